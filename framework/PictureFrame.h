#pragma once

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

}  // namespace kx::framework
