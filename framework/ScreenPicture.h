#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "kx/IVideoCapture.h"
#include "kx/IVncComponents.h"

namespace kx::framework {

// The view of one shared screen: keeps the last picture it was given (I420, as decoded) with
// the count of pictures, and hands each picture as ARGB to its picture callback. Pictures come
// on one thread (the media connection's); the callback runs with no lock of the view held but
// its own, so that clearing it waits until it is no longer called.
class ScreenPicture {
public:
    // Negative for an unusable picture.
    int Deliver(const VideoFrame& frame);
    // As IVideoViewFrames::GetLastFrame.
    int GetLast(uint8_t* buffer, uint32_t size, int32_t* width, int32_t* height,
                uint64_t* frameCount);
    // None clears; waits until a running call has returned, unless asked from inside it.
    void SetCallback(void* context, VncPictureCallback callback);

private:
    std::mutex mutex_;  // the last picture
    std::vector<uint8_t> picture_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint64_t frameCount_ = 0;

    std::recursive_mutex callMutex_;  // the callback and its ARGB picture, held while calling
    void* context_ = nullptr;
    VncPictureCallback callback_ = nullptr;
    std::vector<uint8_t> argb_;
};

}  // namespace kx::framework
