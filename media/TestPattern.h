#pragma once

#include <cstdint>
#include <vector>

namespace media {

// One I420 picture with tightly packed planes (strides: width, and width / 2 for U and V).
struct I420Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> y;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;

    // Sizes the planes for an even width and height (contents unspecified).
    void Resize(int newWidth, int newHeight);
    int ChromaWidth() const { return width / 2; }
    int ChromaHeight() const { return height / 2; }
};

// Draws a camera's test picture: eight vertical colour bars whose hues turn with `seed` (so
// two cameras give different pictures) and a white box that moves one step to the right per
// frame and wraps around (so consecutive frames differ).
void DrawTestPattern(I420Picture& picture, int seed, int64_t frameNumber);

// The luma and chroma of a colour given as red, green and blue (0..255), BT.601 studio range.
struct YuvColour {
    uint8_t y;
    uint8_t u;
    uint8_t v;
};
YuvColour ToYuv(int red, int green, int blue);

}  // namespace media
