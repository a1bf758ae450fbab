/*
 * Holds the views of a camera by render id, each View keeping its window, rectangle, display flags
 * and the last picture delivered to it, all under one mutex_. The setters share Update, frames are
 * repacked into the view on delivery and copied out on request, and every call of the
 * render-manager interface is recorded in the journal first.
 */
#include "VideoRenderManager.h"

#include <cstring>

#include "PictureFrame.h"

namespace kx::framework {

KXRESULT VideoRenderManager::QueryInterface(const Guid& iid, void** out) {
    // The null check is made here for this interface only; the other interfaces are left to
    // OfferBoth.
    if (iid == IID_IVideoViewFrames) {
        if (!out)
            return KX_E_POINTER;
        return Give<IVideoViewFrames>(this, out);
    }
    return OfferBoth<IVideoRenderManager, IDeviceJournal>(IID_IVideoRenderManager,
                                                          IID_IDeviceJournal, iid, out);
}

template <class Change>
int VideoRenderManager::Update(uint32_t renderId, Change&& change) {
    // The change runs with mutex_ held and must not call back into the manager.
    std::lock_guard lock(mutex_);
    auto it = views_.find(renderId);
    if (it == views_.end())
        return -1;
    change(it->second);
    return 0;
}

int VideoRenderManager::CreateView(intptr_t window, int argument, uint32_t* renderId) {
    journal_.Record("CreateView(%jd,%d)", static_cast<intmax_t>(window), argument);
    if (!renderId)
        return -1;
    std::lock_guard lock(mutex_);
    // At 256 views CreateView fails until one is destroyed.
    if (views_.size() >= kMaxViews)
        return -1;
    // Render ids count from 1; 0 means "no view" to the callers, so it is never given out.
    do {
        ++lastId_;
    } while (lastId_ == 0 || views_.contains(lastId_));
    View view;
    view.window = window;
    view.argument = argument;
    views_.emplace(lastId_, view);
    *renderId = lastId_;
    return 0;
}

int VideoRenderManager::SetViewRect(uint32_t renderId, int left, int top, int right, int bottom) {
    journal_.Record("SetViewRect(%u,%d,%d,%d,%d)", renderId, left, top, right, bottom);
    return Update(renderId, [&](View& view) {
        view.left = left;
        view.top = top;
        view.right = right;
        view.bottom = bottom;
    });
}

int VideoRenderManager::SetDisplayMode(uint32_t renderId, int mode) {
    journal_.Record("SetDisplayMode(%u,%d)", renderId, mode);
    return Update(renderId, [&](View& view) { view.displayMode = mode; });
}

int VideoRenderManager::ShowView(uint32_t renderId, bool show) {
    journal_.Record("ShowView(%u,%d)", renderId, show);
    return Update(renderId, [&](View& view) { view.shown = show; });
}

int VideoRenderManager::PauseView(uint32_t renderId, bool pause) {
    journal_.Record("PauseView(%u,%d)", renderId, pause);
    return Update(renderId, [&](View& view) { view.paused = pause; });
}

int VideoRenderManager::DestroyView(uint32_t renderId) {
    journal_.Record("DestroyView(%u)", renderId);
    std::lock_guard lock(mutex_);
    // erase returns the number removed, 0 for an unknown id, which becomes -1.
    return views_.erase(renderId) ? 0 : -1;
}

int VideoRenderManager::GetViewCount() {
    journal_.Record("GetViewCount()");
    std::lock_guard lock(mutex_);
    return static_cast<int>(views_.size());
}

int VideoRenderManager::DeliverFrame(uint32_t renderId, const VideoFrame& frame) {
    // An unusable frame is refused before the lock, even for an unknown id.
    if (!UsableFrame(frame))
        return -1;
    std::lock_guard lock(mutex_);
    auto it = views_.find(renderId);
    if (it == views_.end())
        return -1;
    View& view = it->second;
    // A paused view keeps its last picture and count; 1 tells the caller the frame was not taken.
    if (view.paused)
        return 1;  // not taken
    // The picture is repacked into the view's own buffer, so the caller's frame need not outlive
    // the call.
    PackI420(frame, view.picture);
    view.pictureWidth = frame.width;
    view.pictureHeight = frame.height;
    view.frameCount++;
    return 0;
}

int VideoRenderManager::GetLastFrame(uint32_t renderId, uint8_t* buffer, uint32_t size,
                                     int32_t* width, int32_t* height, uint64_t* frameCount) {
    std::lock_guard lock(mutex_);
    auto it = views_.find(renderId);
    // A view that has had no frame yet fails with nothing written.
    if (it == views_.end() || it->second.picture.empty())
        return -1;
    const View& view = it->second;
    if (width)
        *width = view.pictureWidth;
    if (height)
        *height = view.pictureHeight;
    if (frameCount)
        *frameCount = view.frameCount;
    // The size outputs are written before the buffer check, so a call with a null buffer learns
    // the size: a 640×480 picture packed as I420 needs 640*480*3/2 = 460800 bytes.
    if (!buffer || size < view.picture.size())
        return -1;
    std::memcpy(buffer, view.picture.data(), view.picture.size());
    return 0;
}

std::optional<VideoRenderManager::View> VideoRenderManager::FindView(uint32_t renderId) {
    std::lock_guard lock(mutex_);
    auto it = views_.find(renderId);
    if (it == views_.end())
        return std::nullopt;
    // Returns a copy, picture included, so tests can read it without the lock.
    return it->second;
}

}  // namespace kx::framework
