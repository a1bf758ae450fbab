// The whiteboard's graphics helper draws strokes from the page canvas into ARGB pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MultiWBGraphicsHelper.h"
#include "WhiteboardStrokes.h"
#include "kx/KXPtr.h"

namespace kx::framework {
namespace {

// Colours are 0xAARRGGBB words, and At reads each pixel back as one host-order 32-bit word, so a
// pixel and a colour compare directly with EXPECT_EQ.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// A picture the helper draws into, read back pixel by pixel.
class Picture {
public:
    // Every byte starts as 0x5A so bytes the helper leaves alone, such as row padding, differ from
    // drawn white; with width 640 and padding 16 each row takes 640*4+16 = 2576 bytes.
    Picture(int32_t width, int32_t height, int32_t padding = 0)
        : width_(width),
          height_(height),
          stride_(width * 4 + padding),
          bytes_(static_cast<std::size_t>(stride_) * height, 0x5A) {}

    // Passes this picture's own size and stride with the strokes and returns the helper's result
    // code as it is.
    int Render(IMultiWBGraphicsHelper& helper, const std::vector<whiteboard::Stroke>& strokes) {
        return helper.RenderStrokes(strokes.data(), static_cast<int>(strokes.size()), width_,
                                    height_, bytes_.data(), stride_);
    }
    uint32_t At(int x, int y) const {
        uint32_t pixel = 0;
        // The pixel starts y*stride + x*4 bytes in; at (320,180) with a 2576-byte stride that is
        // 180*2576+1280 = 464960, so padding is skipped row by row; x and y must lie inside the
        // picture.
        std::memcpy(&pixel, &bytes_[static_cast<std::size_t>(y) * stride_ + x * 4], 4);
        return pixel;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    int32_t Stride() const { return stride_; }

private:
    int32_t width_;
    int32_t height_;
    int32_t stride_;
    std::vector<uint8_t> bytes_;
};

// Whether a pixel is mostly the colour (antialiased edges are allowed some blending).
bool Near(uint32_t pixel, uint32_t colour) {
    // All four channels are checked, alpha included; 0xFFE01010 is near red because no channel
    // differs from 0xFFFF0000 by more than 48 (the largest gap is 0xFF-0xE0 = 31).
    for (int shift : {0, 8, 16, 24}) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((colour >> shift) & 0xFF);
        if (std::abs(a - b) > 48)
            return false;
    }
    return true;
}

class WBGraphicsHelperTest : public ::testing::Test {
protected:
    whiteboard::Stroke Shape(int32_t kind, uint32_t argb, int32_t width,
                             std::vector<whiteboard::Point> points) {
        return shapes_.Shape(kind, argb, width, std::move(points));
    }
    // The diagonal runs corner to corner of the 1280x720 canvas, so at any picture size it passes
    // through the centre.
    whiteboard::Stroke Diagonal() {
        return Shape(whiteboard::kStrokeLine, kRed, 6, {{0, 0}, {1280, 720}});
    }
    whiteboard::Stroke Box() {
        return Shape(whiteboard::kStrokeRectangle, kBlack, 4, {{100, 100}, {300, 200}});
    }

    KXPtr<MultiWBGraphicsHelper> helper_ =
        KXPtr<MultiWBGraphicsHelper>::Attach(new MultiWBGraphicsHelper());
    wbtest::StrokeShapes shapes_;
};

TEST_F(WBGraphicsHelperTest, ALineAndARectangleOnAWhitePageAtTheCanvasSize) {
    Picture page(1280, 720);
    ASSERT_EQ(page.Render(*helper_, {Diagonal(), Box()}), KX_OK);
    for (int x : {10, 320, 640, 900, 1270}) {
        // Scaling x to the canvas height puts each sample on the diagonal: x 320 gives y
        // 320*720/1280 = 180.
        const int y = x * 720 / 1280;
        EXPECT_EQ(page.At(x, y), kRed) << x;
    }
    // Corners away from both strokes show that the page is filled white before anything is drawn.
    EXPECT_EQ(page.At(1270, 10), kWhite);
    EXPECT_EQ(page.At(10, 710), kWhite);
    // The rectangle is an outline: its edges are black, its inside and outside white.
    EXPECT_EQ(page.At(200, 100), kBlack);
    // x 300 is the rectangle's right side, and y 150 is halfway between its top at 100 and bottom
    // at 200.
    EXPECT_EQ(page.At(300, 150), kBlack);
    EXPECT_EQ(page.At(200, 150), kWhite);
    EXPECT_EQ(page.At(200, 90), kWhite);
}

TEST_F(WBGraphicsHelperTest, StrokesAreScaledToTheAskedSize) {
    Picture page(640, 360, 16);  // rows with room to spare
    ASSERT_EQ(page.Render(*helper_, {Diagonal(), Box()}), KX_OK);
    // At half the canvas size every coordinate halves and thin lines blend at their edges, hence
    // Near; the diagonal at x 100 is at y 100*360/640 = 56.
    EXPECT_TRUE(Near(page.At(320, 180), kRed)) << std::hex << page.At(320, 180);
    EXPECT_TRUE(Near(page.At(100, 56), kRed)) << std::hex << page.At(100, 56);
    EXPECT_EQ(page.At(635, 5), kWhite);
    // The box's top edge at canvas y 100 lands on y 50, its right side at canvas x 300 on x 150.
    EXPECT_TRUE(Near(page.At(100, 50), kBlack)) << std::hex << page.At(100, 50);
    EXPECT_TRUE(Near(page.At(150, 75), kBlack)) << std::hex << page.At(150, 75);
    EXPECT_EQ(page.At(100, 75), kWhite);
    // The padding after each row is left alone.
    EXPECT_EQ(page.Bytes()[640 * 4], 0x5A);
}

TEST_F(WBGraphicsHelperTest, EllipsesTextAndColoursWithAlpha) {
    Picture page(1280, 720);
    whiteboard::Stroke ring =
        Shape(whiteboard::kStrokeEllipse, 0xFF0000FF, 6, {{400, 200}, {800, 600}});
    whiteboard::Stroke text = Shape(whiteboard::kStrokeText, kBlack, 60, {{100, 600}});
    text.text = u"Whiteboard";
    // Half-transparent green over white is a light green.
    whiteboard::Stroke glaze =
        Shape(whiteboard::kStrokeLine, 0x8000FF00, 20, {{900, 100}, {1200, 100}});
    ASSERT_EQ(page.Render(*helper_, {ring, text, glaze}), KX_OK);
    // The two points bound the ellipse, so its top is at (600,200), its left at (400,400), and
    // only its outline is drawn.
    EXPECT_EQ(page.At(600, 200), 0xFF0000FF);  // top of the ellipse
    EXPECT_EQ(page.At(400, 400), 0xFF0000FF);  // its left
    EXPECT_EQ(page.At(600, 400), kWhite);      // its centre
    // Alpha 0x80 mixes about half green with the white page, so red and blue fall to about 0x80
    // while the result stays opaque.
    EXPECT_TRUE(Near(page.At(1000, 100), 0xFF80FF80)) << std::hex << page.At(1000, 100);
    // The text stands on its baseline at y 600, to the right of x 100.
    int ink = 0;
    // The 400x60 box above the baseline must hold over 1000 inked pixels of its 24000.
    for (int y = 540; y < 600; ++y) {
        for (int x = 100; x < 500; ++x) {
            ink += page.At(x, y) != kWhite ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 1000);
    // Row 520 is 80 pixels above the baseline; stopping before x 390 keeps the ellipse's left side
    // at x 400 out of the check.
    for (int x = 0; x < 390; ++x) {
        EXPECT_EQ(page.At(x, 520), kWhite) << x;  // nothing above a 60-pixel text
    }
}

TEST_F(WBGraphicsHelperTest, TheSameStrokesGiveTheSameBytes) {
    whiteboard::Stroke text = Shape(whiteboard::kStrokeText, 0xFF336699, 40, {{50, 300}});
    text.text = u"\u00e9t\u00e9 \u2713";
    const std::vector<whiteboard::Stroke> strokes = {
        Diagonal(), Box(), text,
        Shape(whiteboard::kStrokeEllipse, 0xC0804020, 3, {{10, 10}, {500, 90}})};
    // An odd size, non-ASCII text and a translucent ellipse all have to give the same bytes twice,
    // so the output depends only on the strokes and the size.
    Picture first(777, 333);
    Picture second(777, 333);
    ASSERT_EQ(first.Render(*helper_, strokes), KX_OK);
    ASSERT_EQ(second.Render(*helper_, strokes), KX_OK);
    EXPECT_EQ(first.Bytes(), second.Bytes());
}

TEST_F(WBGraphicsHelperTest, PicturesThatCannotBeDrawnIntoAreRefusedAndBadStrokesLeftOut) {
    std::vector<uint8_t> bytes(64 * 64 * 4);
    const whiteboard::Stroke line = Diagonal();
    struct Case {
        const char* what;
        int32_t width;
        int32_t height;
        int32_t stride;
        uint8_t* argb;
    };
    // Each case breaks one rule: 252 is below 64*4, 254 is not a multiple of 4, and one case is a
    // pixel wider than kMaxWhiteboardPicture.
    const std::vector<Case> cases = {
        {"no pixels", 64, 64, 256, nullptr},
        {"no width", 0, 64, 256, bytes.data()},
        {"a negative height", 64, -1, 256, bytes.data()},
        {"a stride too small", 64, 64, 252, bytes.data()},
        {"a stride not of whole pixels", 63, 64, 254, bytes.data()},
        {"too wide", kMaxWhiteboardPicture + 1, 1, (kMaxWhiteboardPicture + 1) * 4, bytes.data()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(helper_->RenderStrokes(&line, 1, c.width, c.height, c.argb, c.stride),
                  KX_E_INVALIDARG)
            << c.what;
    }
    // A null stroke array with a non-zero count is refused as well.
    EXPECT_EQ(helper_->RenderStrokes(nullptr, 3, 64, 64, bytes.data(), 256), KX_E_INVALIDARG);

    // Strokes that cannot be drawn are left out; the rest of the page is drawn.
    whiteboard::Stroke onePoint = Shape(whiteboard::kStrokeLine, kBlack, 4, {{5, 5}});
    // 99 is not a stroke kind, noText never has its text set, and flat has zero height.
    whiteboard::Stroke noKind = Shape(99, kBlack, 4, {{0, 700}, {1280, 700}});
    whiteboard::Stroke noText = Shape(whiteboard::kStrokeText, kBlack, 20, {{5, 5}});
    whiteboard::Stroke flat = Shape(whiteboard::kStrokeEllipse, kBlack, 4, {{10, 650}, {600, 650}});
    Picture page(1280, 720);
    // The result is still KX_OK even though strokes are left out.
    ASSERT_EQ(page.Render(*helper_, {onePoint, noKind, noText, flat, Diagonal()}), KX_OK);
    EXPECT_EQ(page.At(640, 360), kRed);
    // (10,5) is on the diagonal, since 10*720/1280 is about 5, and is also where the one-point
    // line and the empty text would have gone.
    EXPECT_EQ(page.At(10, 5), kRed);  // the diagonal, drawn over what was left out
    // The line with the unknown kind, at y 700, is not drawn.
    EXPECT_EQ(page.At(640, 700), kWhite);
    EXPECT_EQ(page.At(300, 650), kBlack);  // a flat ellipse is its line
}

}  // namespace
}  // namespace kx::framework
