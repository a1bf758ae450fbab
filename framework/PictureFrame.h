#pragma once

#include "kx/IVideoCapture.h"
#include "media/TestPattern.h"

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

}  // namespace kx::framework
