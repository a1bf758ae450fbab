#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "RefCounted.h"
#include "ScreenPicture.h"
#include "kx/IMediaProcessor.h"
#include "kx/IVncComponents.h"

namespace kx::framework {

// The views of shared screens received through the media processor, by render id: each keeps
// its window parameters, its last picture and its picture callback. It holds at most
// kMaxRenders views; a fifth is refused, and the meeting tries again later. Also offered as a
// render manager (CreateView adds a render, DestroyView removes it) and as the views' pictures.
class VNCRenderManager final
    : public RefCounted<IVNCRenderManager, IVideoRenderManager, IVideoViewFrames> {
public:
    static constexpr std::size_t kMaxRenders = 4;

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int AddRender2(const VncViewParam& param, uint32_t* renderId) override;
    int SetRender(uint32_t renderId, const VncViewParam& param) override;
    int RemoveRender(uint32_t renderId) override;
    int SetPictureCallback(uint32_t renderId, void* context, VncPictureCallback callback) override;

    int CreateView(intptr_t window, int argument, uint32_t* renderId) override;
    int SetViewRect(uint32_t renderId, int left, int top, int right, int bottom) override;
    int SetDisplayMode(uint32_t renderId, int mode) override;
    int ShowView(uint32_t renderId, bool show) override;
    int PauseView(uint32_t renderId, bool pause) override;
    int DestroyView(uint32_t renderId) override;
    int GetViewCount() override;

    int DeliverFrame(uint32_t renderId, const VideoFrame& frame) override;
    int GetLastFrame(uint32_t renderId, uint8_t* buffer, uint32_t size, int32_t* width,
                     int32_t* height, uint64_t* frameCount) override;

    // A render's parameters, for the framework's tests; false for an unknown id.
    bool ParamOf(uint32_t renderId, VncViewParam* param);

private:
    struct Render {
        VncViewParam param;
        int displayMode = 0;
        bool shown = true;
        bool paused = false;
        // Shared with a delivery under way, which runs without the manager's lock.
        std::shared_ptr<ScreenPicture> picture = std::make_shared<ScreenPicture>();
    };

    ~VNCRenderManager() override = default;

    // Changes the render of `renderId` under the lock; negative for an unknown id.
    template <class Change>
    int Update(uint32_t renderId, Change&& change);
    std::shared_ptr<ScreenPicture> PictureOf(uint32_t renderId);

    std::mutex mutex_;
    std::map<uint32_t, Render> renders_;
    uint32_t lastId_ = 0;
};

}  // namespace kx::framework
