// The live push's canvas: where an input's picture lands for each crop mode, its border, and
// pictures as the rings carry them; push addresses as the log shows them.
#include <gtest/gtest.h>

#include "Compositor.h"
#include "LivePush.h"
#include "media/TestPattern.h"

namespace tandrel {
namespace {

struct Yuv {
    int y, u, v;
};

// At reads one pixel of an I420 picture: luma is indexed per pixel, while each U and V sample
// covers a 2x2 block, so the chroma index halves both coordinates; for (5,3) it is 1 *
// ChromaWidth() + 2.
Yuv At(const media::I420Picture& canvas, int x, int y) {
    const std::size_t c = static_cast<std::size_t>(y / 2) * canvas.ChromaWidth() + x / 2;
    return {canvas.y[static_cast<std::size_t>(y) * canvas.width + x], canvas.u[c], canvas.v[c]};
}

::testing::AssertionResult Is(const media::I420Picture& canvas, int x, int y, Colour colour) {
    // The sample is held as int so the difference below can be negative before std::abs takes it.
    const Yuv got = At(canvas, x, y);
    const media::YuvColour want = media::ToYuv(colour.red, colour.green, colour.blue);
    // Each of Y, U and V may differ by up to 4 from the converted colour, so the check does not
    // need exact values from the colour conversion or from chroma shared between neighbours.
    if (std::abs(got.y - want.y) <= 4 && std::abs(got.u - want.u) <= 4 &&
        std::abs(got.v - want.v) <= 4)
        return ::testing::AssertionSuccess();
    // Only the wanted Y is printed; the got values show all three planes.
    return ::testing::AssertionFailure() << "(" << x << "," << y << ") is Y" << got.y << " U"
                                         << got.u << " V" << got.v << ", wanted Y" << int(want.y);
}

constexpr Colour kBlue{20, 20, 230};
constexpr Colour kGreen{20, 220, 20};
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kGrey{120, 120, 120};
constexpr Colour kBorder{57, 62, 68};

// A wide BGRA picture: its outer quarters blue, its middle half green.
SourcePicture Bands(int width, int height) {
    // Four bytes per pixel.
    std::vector<uint8_t> data(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For width 800, columns 0..199 and 600..799 are blue and 200..599 green, so green is
            // the middle half.
            const Colour c = x < width / 4 || x >= width * 3 / 4 ? kBlue : kGreen;
            uint8_t* p = &data[(static_cast<std::size_t>(y) * width + x) * 4];
            // Bytes go in blue, green, red, alpha order, as the Bgra format lays them out.
            p[0] = static_cast<uint8_t>(c.blue);
            p[1] = static_cast<uint8_t>(c.green);
            p[2] = static_cast<uint8_t>(c.red);
            p[3] = 0xFF;
        }
    }
    const uint32_t value = (static_cast<uint32_t>(height) << 16) | static_cast<uint32_t>(width);
    return *SourcePicture::FromBlock(media::PictureFormat::Bgra, value, data.data(), data.size());
}

TEST(CompositorTest, FillCutsTheOverhangAndFitLetterboxesOnTheBackground) {
    Compositor compositor(640, 360);
    // Filled into 200x200, the 800x200 picture scales to 800x200 and keeps its centre 200 columns
    // (source 300..499), which are all green. Fitted, it scales to 200x50, centred at rows
    // 175..224 of the rectangle 100..299.
    const SourcePicture wide = Bands(800, 200);  // 4:1 into a square rectangle
    InputLayout fill;
    fill.cropMode = InputLayout::kCropFill;
    fill.rect = {0, 0, 200, 200};
    InputLayout fit = fill;
    fit.cropMode = InputLayout::kCropFit;
    fit.background = kGrey;
    fit.rect = {300, 100, 200, 200};
    compositor.Place(0, wide, fill);
    compositor.Place(1, wide, fit);
    const auto& canvas = compositor.Canvas();

    // Filled: only the green middle (a quarter of the width) shows, to both edges.
    EXPECT_TRUE(Is(canvas, 2, 100, kGreen));
    EXPECT_TRUE(Is(canvas, 197, 100, kGreen));
    EXPECT_TRUE(Is(canvas, 100, 2, kGreen));
    // Fitted: the whole picture 200x50 in the middle, blue at its sides, grey above and below.
    EXPECT_TRUE(Is(canvas, 302, 200, kBlue));
    EXPECT_TRUE(Is(canvas, 400, 200, kGreen));
    EXPECT_TRUE(Is(canvas, 497, 200, kBlue));
    EXPECT_TRUE(Is(canvas, 400, 110, kGrey));
    EXPECT_TRUE(Is(canvas, 400, 290, kGrey));
    // The rest of the canvas stays black.
    EXPECT_TRUE(Is(canvas, 250, 100, kBlack));
    EXPECT_TRUE(Is(canvas, 600, 350, kBlack));
}

TEST(CompositorTest, TheBorderFramesTheRectangleAndRectanglesAreClippedToTheCanvas) {
    Compositor compositor(320, 180);
    const SourcePicture wide = Bands(400, 100);
    InputLayout layout;
    layout.cropMode = InputLayout::kCropFill;
    layout.borderWidth = 3;
    layout.borderColour = kBorder;
    layout.rect = {20, 20, 100, 100};
    compositor.Place(0, wide, layout);
    const auto& canvas = compositor.Canvas();
    // Only luma is compared, because it is stored per pixel. Chroma samples cover 2x2 blocks, and
    // these can straddle the inner edge of the 3-pixel border at columns 20..22 and 117..119.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(At(canvas, 20 + i, 60).y, media::ToYuv(57, 62, 68).y) << "left edge " << i;
        EXPECT_EQ(At(canvas, 119 - i, 60).y, media::ToYuv(57, 62, 68).y) << "right edge " << i;
        EXPECT_EQ(At(canvas, 60, 20 + i).y, media::ToYuv(57, 62, 68).y) << "top edge " << i;
    }
    EXPECT_TRUE(Is(canvas, 70, 70, kGreen));

    // A rectangle that runs past the canvas is cut at its edge; one wholly outside draws nothing.
    layout.rect = {250, 120, 200, 200};
    layout.borderWidth = 0;
    compositor.Place(1, wide, layout);
    EXPECT_TRUE(Is(canvas, 318, 178, kGreen));
    // A fresh compositor is used so the earlier placements cannot colour the row being checked.
    Compositor other(320, 180);
    layout.rect = {400, 0, 100, 100};
    other.Place(0, wide, layout);
    for (int x = 0; x < 320; x += 20)
        EXPECT_TRUE(Is(other.Canvas(), x, 50, kBlack));
}

TEST(CompositorTest, RingBlocksBecomePicturesOnlyWhenTheyHoldTheSizeTheirValueSays) {
    // A 64x32 I420 picture needs 64*32 luma bytes plus two 32x16 chroma planes, 2048 + 1024 = 3072
    // bytes.
    const std::vector<uint8_t> i420(64 * 32 * 3 / 2, 0x80);
    const struct {
        media::PictureFormat format;
        uint32_t value;
        std::size_t size;
        bool usable;
    } cases[] = {
        {media::PictureFormat::I420, (32u << 16) | 64, i420.size(), true},
        {media::PictureFormat::I420, (32u << 16) | 64, i420.size() - 1, false},
        {media::PictureFormat::Bgra, (32u << 16) | 64, i420.size(), false},  // needs 8192
        {media::PictureFormat::I420, 0, i420.size(), false},
        {media::PictureFormat::I420, (32u << 16) | 9000, i420.size(), false},
    };
    for (const auto& c : cases) {
        const auto picture = SourcePicture::FromBlock(c.format, c.value, i420.data(), c.size);
        EXPECT_EQ(picture.has_value(), c.usable) << std::hex << c.value << " " << c.size;
        if (picture) {
            EXPECT_EQ(picture->width, 64);
            EXPECT_EQ(picture->height, 32);
        }
    }
}

TEST(PushAddressTest, KeysAfterTheQuestionMarkAreMasked) {
    // Each character after the first '?' becomes '*', so "key=abc" becomes seven stars. An address
    // without a query, or with an empty one, comes back unchanged.
    EXPECT_EQ(MaskedUrl("rtmp://h:1935/live/x?key=abc"), "rtmp://h:1935/live/x?*******");
    EXPECT_EQ(MaskedUrl("rtmp://h/live/x"), "rtmp://h/live/x");
    EXPECT_EQ(MaskedUrl("rtmp://h/live/x?"), "rtmp://h/live/x?");
}

}  // namespace
}  // namespace tandrel
