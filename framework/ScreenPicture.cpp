/*
 * Deliver stores each usable frame as packed I420 under mutex_. Then, under callMutex_, it
 * converts the frame to ARGB and hands it to the callback if one is set. GetLast copies the stored
 * picture out. The two locks are taken one after the other and never nested, so GetLast is not
 * held up by a slow callback.
 */
#include "ScreenPicture.h"

#include <libyuv/convert_argb.h>

#include <cstring>

#include "PictureFrame.h"

namespace kx::framework {

int ScreenPicture::Deliver(const VideoFrame& frame) {
    if (!UsableFrame(frame))
        return -1;
    {
        std::lock_guard lock(mutex_);
        PackI420(frame, picture_);
        width_ = frame.width;
        height_ = frame.height;
        frameCount_++;
    }
    std::lock_guard calling(callMutex_);
    if (!callback_)
        return 0;
    // Only a view that someone watches pays for the ARGB picture.
    argb_.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
    libyuv::I420ToARGB(frame.y, frame.strideY, frame.u, frame.strideU, frame.v, frame.strideV,
                       argb_.data(), frame.width * 4, frame.width, frame.height);
    VncPicture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    picture.data = argb_.data();
    picture.size = static_cast<uint32_t>(argb_.size());
    callback_(context_, picture);
    return 0;
}

int ScreenPicture::GetLast(uint8_t* buffer, uint32_t size, int32_t* width, int32_t* height,
                           uint64_t* frameCount) {
    std::lock_guard lock(mutex_);
    // Returns -1 before writing any output when no picture has been delivered yet.
    if (picture_.empty())
        return -1;
    if (width)
        *width = width_;
    if (height)
        *height = height_;
    if (frameCount)
        *frameCount = frameCount_;
    // The sizes and the count are written even when the buffer is missing or too small, so a
    // caller can read the dimensions first and then ask again with a large enough buffer.
    if (!buffer || size < picture_.size())
        return -1;
    std::memcpy(buffer, picture_.data(), picture_.size());
    return 0;
}

void ScreenPicture::SetCallback(void* context, VncPictureCallback callback) {
    std::lock_guard calling(callMutex_);
    context_ = callback ? context : nullptr;
    callback_ = callback;
}

}  // namespace kx::framework
