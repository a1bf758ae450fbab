// Screen pictures turned into I420 for recording and live push: sizes, scaling and colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "room/ScreenPicture.h"

namespace {

using meetingcore::ScreenPicture;
using meetingcore::ScreenPictureConverter;

// An ARGB picture whose left half is white and right half pure red (bytes B, G, R, A).
std::vector<uint8_t> HalfWhiteHalfRed(int width, int height) {
    std::vector<uint8_t> argb(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &argb[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool white = x < width / 2;
            pixel[0] = white ? 255 : 0;
            pixel[1] = white ? 255 : 0;
            pixel[2] = 255;
            pixel[3] = 255;
        }
    }
    return argb;
}

struct SizeCase {
    int width;
    int height;
    int outWidth;
    int outHeight;
};

class ScreenPictureSizes : public testing::TestWithParam<SizeCase> {};

// Odd sizes are rounded down to even; a picture over 1920 x 1080 in either direction becomes
// exactly 1920 x 1080 (3 110 400 bytes). The colours survive: white on the left (Y 235), red on
// the right (BT.601 studio range: Y 81, U 90, V 240), scaled without filtering.
TEST_P(ScreenPictureSizes, ConvertsToEvenSizesAndScalesDownToFullHd) {
    const SizeCase c = GetParam();
    const std::vector<uint8_t> argb = HalfWhiteHalfRed(c.width, c.height);
    ScreenPictureConverter converter;
    const auto out = converter.Convert(
        ScreenPicture{c.width, c.height, argb.data(), static_cast<uint32_t>(argb.size())});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, c.outWidth);
    EXPECT_EQ(out->height, c.outHeight);
    ASSERT_EQ(out->bytes, static_cast<uint32_t>(c.outWidth * c.outHeight * 3 / 2));
    const uint8_t* y = out->data;
    const uint8_t* u = y + c.outWidth * c.outHeight;
    const uint8_t* v = u + c.outWidth * c.outHeight / 4;
    const int row = c.outHeight / 2;
    EXPECT_NEAR(y[row * c.outWidth + 2], 235, 2);
    EXPECT_NEAR(y[row * c.outWidth + c.outWidth - 3], 81, 2);
    const int chromaRow = row / 2 * (c.outWidth / 2);
    EXPECT_NEAR(u[chromaRow + c.outWidth / 2 - 2], 90, 2);
    EXPECT_NEAR(v[chromaRow + c.outWidth / 2 - 2], 240, 2);
    EXPECT_NEAR(u[chromaRow + 1], 128, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ScreenPictureSizes,
    testing::Values(SizeCase{641, 481, 640, 480}, SizeCase{1920, 1080, 1920, 1080},
                    SizeCase{1921, 1081, 1920, 1080}, SizeCase{3840, 2160, 1920, 1080},
                    SizeCase{2000, 600, 1920, 1080}, SizeCase{1280, 1200, 1920, 1080}));

TEST(ScreenPicture, ShortOrEmptyPicturesAreRefused) {
    const std::vector<uint8_t> argb = HalfWhiteHalfRed(64, 48);
    const auto bytes = static_cast<uint32_t>(argb.size());
    ScreenPictureConverter converter;
    EXPECT_FALSE(converter.Convert(ScreenPicture{64, 48, argb.data(), bytes - 1}));
    EXPECT_FALSE(converter.Convert(ScreenPicture{64, 49, argb.data(), bytes}));
    EXPECT_FALSE(converter.Convert(ScreenPicture{1, 48, argb.data(), bytes}));
    EXPECT_FALSE(converter.Convert(ScreenPicture{64, -48, argb.data(), bytes}));
    EXPECT_FALSE(converter.Convert(ScreenPicture{64, 48, nullptr, bytes}));
    // A picture whose size overflows 32 bits in bytes is not taken for a small one.
    EXPECT_FALSE(converter.Convert(ScreenPicture{65536, 65536, argb.data(), bytes}));
    EXPECT_TRUE(converter.Convert(ScreenPicture{64, 48, argb.data(), bytes}));
}

// The conversion buffer follows the pictures' sizes, one after the other.
TEST(ScreenPicture, ASizeChangeBetweenPicturesIsFollowed) {
    ScreenPictureConverter converter;
    for (const auto& [width, height] :
         {std::pair{320, 240}, {3840, 2160}, {1024, 768}, {320, 240}}) {
        const std::vector<uint8_t> argb = HalfWhiteHalfRed(width, height);
        const auto out = converter.Convert(
            ScreenPicture{width, height, argb.data(), static_cast<uint32_t>(argb.size())});
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width, std::min(width, 1920));
        EXPECT_NEAR(out->data[out->width * (out->height / 2) + out->width - 3], 81, 2);
    }
}

}  // namespace
