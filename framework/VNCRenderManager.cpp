/*
 * Keeps the views of shared screens by render id, each a Render holding its view parameters,
 * display flags and a shared ScreenPicture that stores the last frame and calls the picture
 * callback. Every change to the map runs under mutex_, while picture work (delivery, setting the
 * callback, reading the last frame) takes a shared_ptr copy under the lock and runs after the lock
 * is released. The render-manager calls CreateView and DestroyView map onto AddRender2 and
 * RemoveRender, so both interfaces share one set of ids.
 */
#include "VNCRenderManager.h"

#include "base/Trace.h"

namespace kx::framework {

KXRESULT VNCRenderManager::QueryInterface(const Guid& iid, void** out) {
    if (!out)
        return KX_E_POINTER;
    *out = nullptr;
    // IKXUnknown is answered with the IVNCRenderManager pointer, so every identity query yields
    // the same pointer.
    if (iid == IID_IVNCRenderManager || iid == IID_IKXUnknown)
        return Give<IVNCRenderManager>(this, out);
    if (iid == IID_IVideoRenderManager)
        return Give<IVideoRenderManager>(this, out);
    if (iid == IID_IVideoViewFrames)
        return Give<IVideoViewFrames>(this, out);
    return KX_E_NOINTERFACE;
}

// The change runs while mutex_ is held; since std::mutex is not recursive, it must not call back
// into the manager.
template <class Change>
int VNCRenderManager::Update(uint32_t renderId, Change&& change) {
    std::lock_guard lock(mutex_);
    auto it = renders_.find(renderId);
    if (it == renders_.end())
        return -1;
    change(it->second);
    return 0;
}

std::shared_ptr<ScreenPicture> VNCRenderManager::PictureOf(uint32_t renderId) {
    std::lock_guard lock(mutex_);
    auto it = renders_.find(renderId);
    // The copy keeps the picture alive for the caller even if RemoveRender erases the render
    // meanwhile.
    return it == renders_.end() ? nullptr : it->second.picture;
}

int VNCRenderManager::AddRender2(const VncViewParam& param, uint32_t* renderId) {
    if (!renderId)
        return -1;
    std::lock_guard lock(mutex_);
    // With kMaxRenders at 4, a fifth render is refused until one is removed.
    if (renders_.size() >= kMaxRenders) {
        KX_TRACE("VNCRenderManager::AddRender2 no room: %zu renders.\n", renders_.size());
        return -1;
    }
    // Render ids count from 1; 0 means "no render" to the callers.
    do {
        ++lastId_;
    } while (lastId_ == 0 || renders_.contains(lastId_));
    renders_[lastId_].param = param;
    *renderId = lastId_;
    return 0;
}

int VNCRenderManager::SetRender(uint32_t renderId, const VncViewParam& param) {
    return Update(renderId, [&](Render& render) { render.param = param; });
}

int VNCRenderManager::RemoveRender(uint32_t renderId) {
    std::shared_ptr<ScreenPicture> picture;
    {
        std::lock_guard lock(mutex_);
        auto it = renders_.find(renderId);
        if (it == renders_.end())
            return -1;
        // The picture leaves the map under the lock, and its callback is cleared only after the
        // lock is released, so no ScreenPicture call is made while mutex_ is held.
        picture = std::move(it->second.picture);
        renders_.erase(it);
    }
    // Once removed, the render's callback is no longer called.
    picture->SetCallback(nullptr, nullptr);
    return 0;
}

int VNCRenderManager::SetPictureCallback(uint32_t renderId, void* context,
                                         VncPictureCallback callback) {
    const auto picture = PictureOf(renderId);
    if (!picture)
        return -1;
    picture->SetCallback(context, callback);
    return 0;
}

// The int argument is not used; the render starts with only its window set and the rest of
// VncViewParam default-constructed.
int VNCRenderManager::CreateView(intptr_t window, int, uint32_t* renderId) {
    VncViewParam param;
    param.window = window;
    return AddRender2(param, renderId);
}

int VNCRenderManager::SetViewRect(uint32_t renderId, int left, int top, int right, int bottom) {
    return Update(renderId, [&](Render& render) {
        render.param.left = left;
        render.param.top = top;
        render.param.right = right;
        render.param.bottom = bottom;
    });
}

int VNCRenderManager::SetDisplayMode(uint32_t renderId, int mode) {
    return Update(renderId, [&](Render& render) { render.displayMode = mode; });
}

int VNCRenderManager::ShowView(uint32_t renderId, bool show) {
    return Update(renderId, [&](Render& render) { render.shown = show; });
}

int VNCRenderManager::PauseView(uint32_t renderId, bool pause) {
    return Update(renderId, [&](Render& render) { render.paused = pause; });
}

int VNCRenderManager::DestroyView(uint32_t renderId) {
    return RemoveRender(renderId);
}

int VNCRenderManager::GetViewCount() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(renders_.size());
}

int VNCRenderManager::DeliverFrame(uint32_t renderId, const VideoFrame& frame) {
    std::shared_ptr<ScreenPicture> picture;
    {
        std::lock_guard lock(mutex_);
        auto it = renders_.find(renderId);
        if (it == renders_.end())
            return -1;
        // A paused render returns 1 without touching its picture, so its last frame stays the one
        // from before the pause.
        if (it->second.paused)
            return 1;  // not taken
        picture = it->second.picture;
    }
    // Deliver runs outside the lock on the copied pointer, so a slow delivery does not block calls
    // for other renders.
    return picture->Deliver(frame);
}

int VNCRenderManager::GetLastFrame(uint32_t renderId, uint8_t* buffer, uint32_t size,
                                   int32_t* width, int32_t* height, uint64_t* frameCount) {
    const auto picture = PictureOf(renderId);
    // An unknown id returns -1 with nothing written.
    return picture ? picture->GetLast(buffer, size, width, height, frameCount) : -1;
}

bool VNCRenderManager::ParamOf(uint32_t renderId, VncViewParam* param) {
    // param is written only when the id is known.
    return Update(renderId, [&](Render& render) { *param = render.param; }) == 0;
}

}  // namespace kx::framework
