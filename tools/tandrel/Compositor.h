#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "media/FfmpegSupport.h"
#include "media/MediaWriter.h"
#include "media/TestPattern.h"

namespace tandrel {

struct Colour {
    int red = 0;
    int green = 0;
    int blue = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// How one input stands on the canvas.
struct InputLayout {
    static constexpr int kCropFill = 2;  // fills the rectangle, the overhang cut off
    static constexpr int kCropFit = 3;   // fits inside, the rest in the background colour
    int cropMode = kCropFill;
    int borderWidth = 0;
    Colour borderColour;
    Colour background;
    Rect rect;
};

// The latest picture of an input, as its ring carries it: I420 with packed planes, or BGRA rows
// of width × 4 bytes.
struct SourcePicture {
    media::PictureFormat format = media::PictureFormat::I420;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;

    // The picture of a ring block whose value packs (height << 16) | width; none when the block
    // is shorter than such a picture or the size is absurd.
    static std::optional<SourcePicture> FromBlock(media::PictureFormat format, uint32_t value,
                                                  const uint8_t* data, std::size_t size);
    media::PictureView View() const;
};

// The live push's canvas: black, with each input's picture scaled into its rectangle. Rectangles
// are clipped to the canvas and laid on even pixels (the canvas is I420).
class Compositor {
public:
    Compositor(int width, int height);

    int Width() const { return canvas_.width; }
    int Height() const { return canvas_.height; }

    void Clear();
    // Draws `picture` into its layout's rectangle; `slot` keeps a scaler per input.
    void Place(int slot, const SourcePicture& picture, const InputLayout& layout);
    // Draws the layout's rectangle in its background colour and its border (an input without a
    // picture yet).
    void PlaceEmpty(const InputLayout& layout);

    const media::I420Picture& Canvas() const { return canvas_; }
    media::PictureView View() const;

private:
    void Fill(const Rect& rect, const Colour& colour);
    void Border(const Rect& rect, int width, const Colour& colour);
    std::optional<Rect> Clip(const Rect& rect) const;

    media::I420Picture canvas_;
    std::map<int, media::ffmpeg::ScalerPtr> scalers_;
};

}  // namespace tandrel
