#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace media {

// Coverage of a line of text: one byte per pixel, 0 (background) to 255 (ink).
struct AlphaMask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> alpha;  // width * height, row after row
    // Where the text starts: its baseline is this far below the top, its pen starts at this
    // column (for callers that place text by its baseline).
    double baseline = 0;
    int penColumn = 0;

    bool Empty() const { return width <= 0 || height <= 0; }
};

// Largest text height drawn; bigger requests are drawn at this size.
inline constexpr int kMaxTextPixelSize = 256;
// Longest line drawn, in bytes of UTF-8; the rest is left out.
inline constexpr std::size_t kMaxMaskText = 1024;

// Draws one line of UTF-8 text in a sans-serif face `pixelSize` pixels high (clamped to
// 6..kMaxTextPixelSize). Empty text gives an empty mask.
AlphaMask RenderTextMask(std::string_view utf8, int pixelSize);

// Blends `value` into one 8-bit plane through the mask placed with its top-left corner at
// (left, top); what falls outside the plane is cut off.
void BlendMask(uint8_t* plane, int stride, int planeWidth, int planeHeight, const AlphaMask& mask,
               int left, int top, uint8_t value);

}  // namespace media
