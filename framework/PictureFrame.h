#pragma once

#include <cstring>
#include <vector>

#include "kx/IVideoCapture.h"
#include "media/TestPattern.h"
#include "media/Vp8Codec.h"

namespace kx::framework {

// A picture of the media toolkit seen as a component's frame (the planes stay the picture's).
inline VideoFrame FrameOf(const media::I420Picture& picture, int64_t timestampUs = 0) {
    VideoFrame frame;
    frame.width = picture.width;
    frame.height = picture.height;
    frame.y = picture.y.data();
    frame.u = picture.u.data();
    frame.v = picture.v.data();
    frame.strideY = picture.width;
    frame.strideU = frame.strideV = picture.ChromaWidth();
    frame.timestampUs = timestampUs;
    return frame;
}

// A decoded picture still held by its decoder, seen as a component's frame.
inline VideoFrame FrameOf(const media::I420View& view) {
    VideoFrame frame;
    frame.width = view.width;
    frame.height = view.height;
    frame.y = view.y;
    frame.u = view.u;
    frame.v = view.v;
    frame.strideY = view.strideY;
    frame.strideU = view.strideU;
    frame.strideV = view.strideV;
    return frame;
}

// The largest picture side a view takes.
inline constexpr int32_t kMaxPictureSide = 8192;

// Whether a frame's planes can be read as its size says.
inline bool UsableFrame(const VideoFrame& frame) {
    const int32_t chromaWidth = (frame.width + 1) / 2;
    return frame.width > 0 && frame.height > 0 && frame.width <= kMaxPictureSide &&
           frame.height <= kMaxPictureSide && frame.y && frame.u && frame.v &&
           frame.strideY >= frame.width && frame.strideU >= chromaWidth &&
           frame.strideV >= chromaWidth;
}

// Copies a usable frame's planes Y, U and V one after the other, without padding, into
// `packed` (resized to fit).
inline void PackI420(const VideoFrame& frame, std::vector<uint8_t>& packed) {
    const int32_t chromaWidth = (frame.width + 1) / 2;
    const int32_t chromaHeight = (frame.height + 1) / 2;
    packed.resize(static_cast<std::size_t>(frame.width) * frame.height +
                  2 * static_cast<std::size_t>(chromaWidth) * chromaHeight);
    uint8_t* out = packed.data();
    const auto copy = [&out](const uint8_t* plane, int32_t stride, int32_t width, int32_t rows) {
        for (int32_t row = 0; row < rows; ++row, out += width)
            std::memcpy(out, plane + static_cast<std::ptrdiff_t>(row) * stride, width);
    };
    copy(frame.y, frame.strideY, frame.width, frame.height);
    copy(frame.u, frame.strideU, chromaWidth, chromaHeight);
    copy(frame.v, frame.strideV, chromaWidth, chromaHeight);
}

}  // namespace kx::framework
