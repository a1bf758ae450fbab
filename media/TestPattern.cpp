/*
 * Paints colour bars and a moving white box straight into the planes of an I420Picture, which must
 * be sized by Resize first. HueColour turns a hue into YUV through ToYuv, and FillRect writes luma
 * rows and the matching half-size chroma rows.
 */
#include "TestPattern.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {
namespace {

constexpr int kBars = 8;

uint8_t ClampByte(double value) {
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// A fully saturated colour of `hue` degrees at three-quarter brightness.
YuvColour HueColour(int hue) {
    // h is the hue in sixths of the circle; for hue 100, h is 1.67, x is 0.33 and case 1 gives red
    // 0.33, green 1.
    const double h = std::fmod(hue, 360) / 60.0;
    const double x = 1 - std::fabs(std::fmod(h, 2.0) - 1);
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
        case 0:
            r = 1, g = x;
            break;
        case 1:
            r = x, g = 1;
            break;
        case 2:
            g = 1, b = x;
            break;
        case 3:
            g = x, b = 1;
            break;
        case 4:
            r = x, b = 1;
            break;
        default:
            r = 1, b = x;
            break;
    }
    return ToYuv(static_cast<int>(r * 191), static_cast<int>(g * 191), static_cast<int>(b * 191));
}

void FillRect(I420Picture& picture, int left, int top, int width, int height, YuvColour colour) {
    // Both edges are rounded down to even pixels because each chroma sample covers a 2 by 2 luma
    // block; left 5 with width 10 becomes columns 4 to 13.
    left &= ~1, top &= ~1;
    const int right = std::min(picture.width, left + width) & ~1;
    const int bottom = std::min(picture.height, top + height) & ~1;
    if (right <= left || bottom <= top)
        return;
    for (int row = top; row < bottom; ++row) {
        std::memset(&picture.y[static_cast<size_t>(row) * picture.width + left], colour.y,
                    right - left);
    }
    const int chromaWidth = picture.ChromaWidth();
    for (int row = top / 2; row < bottom / 2; ++row) {
        const size_t at = static_cast<size_t>(row) * chromaWidth + left / 2;
        std::memset(&picture.u[at], colour.u, (right - left) / 2);
        std::memset(&picture.v[at], colour.v, (right - left) / 2);
    }
}

}  // namespace

void I420Picture::Resize(int newWidth, int newHeight) {
    width = newWidth;
    height = newHeight;
    y.resize(static_cast<size_t>(width) * height);
    u.resize(static_cast<size_t>(ChromaWidth()) * ChromaHeight());
    v.resize(u.size());
}

YuvColour ToYuv(int red, int green, int blue) {
    return {ClampByte(16 + 0.257 * red + 0.504 * green + 0.098 * blue),
            ClampByte(128 - 0.148 * red - 0.291 * green + 0.439 * blue),
            ClampByte(128 + 0.439 * red - 0.368 * green - 0.071 * blue)};
}

void DrawTestPattern(I420Picture& picture, int seed, int64_t frameNumber) {
    // Unsigned arithmetic keeps negative seeds in range; seed 1 starts at 47 degrees, seed 2 at
    // 94.
    const int hueOffset = static_cast<int>((static_cast<unsigned>(seed) * 47u) % 360u);
    const int barWidth = std::max(2, picture.width / kBars);
    for (int bar = 0; bar < kBars; ++bar) {
        // The last bar takes what the division leaves; at width 100 the bars are 12 wide and the
        // last one 16.
        const int width = bar == kBars - 1 ? picture.width - bar * barWidth : barWidth;
        FillRect(picture, bar * barWidth, 0, width, picture.height,
                 HueColour(hueOffset + bar * 360 / kBars));
    }
    // The box walks its own width in eight frames, across the whole picture and around.
    const int box = std::max(2, std::min(picture.width, picture.height) / 4) & ~1;
    const int span = std::max(1, picture.width - box);
    const int step = std::max(2, box / 8);
    // At 640 by 480 the box is 120, span 520 and step 15, so frame 40 puts it at 600 mod 520 = 80.
    const int left = static_cast<int>((frameNumber * step) % span);
    FillRect(picture, left, (picture.height - box) / 2, box, box, ToYuv(235, 235, 235));
}

}  // namespace media
