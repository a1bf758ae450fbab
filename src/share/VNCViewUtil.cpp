/*
 * Lets a screen viewer watch in one of two ways. One is a render of the VNC render manager, which
 * is made on first use and which a media processor is asked to fill with a user's screen
 * (StartRecv, undone by StopRecv). The other is a single stand-alone VNC view that StartView
 * creates, initialises and starts, replacing any earlier one. StopView stops the view and passes
 * it to the deferred-release thread instead of releasing it in place.
 */
#include "share/VNCViewUtil.h"

#include <string>

#include "base/Trace.h"
#include "core/PointerReleaseUtil.h"

namespace meetingcore {

VNCViewUtil::VNCViewUtil(kx::IComponentFactory* framework) : framework_(framework) {}

VNCViewUtil::~VNCViewUtil() {
    StopView();
}

// If a manager is already held, or `create` is unset, whatever is held is returned, which may be
// null; a failed creation leaves nothing held, so the next call with `create` set tries again.
kx::IVNCRenderManager* VNCViewUtil::RenderManager(bool create) {
    if (renderManager_ || !create) {
        return renderManager_.Get();
    }
    if (!framework_ ||
        framework_->CreateComponent(kx::CLSID_VNCRenderManager, kx::IID_IVNCRenderManager,
                                    nullptr, renderManager_.PutVoid()) != kx::KX_OK ||
        !renderManager_) {
        KX_TRACE("Create VNCRenderManager Component Failed.\n");
        renderManager_.Reset();
    }
    return renderManager_.Get();
}

uint32_t VNCViewUtil::StartRecv(uint32_t userId, const kx::VncViewParam& param,
                                kx::IMediaProcessor* processor) {
    kx::IVNCRenderManager* manager = RenderManager(true);
    if (!manager) {
        return 0;
    }
    uint32_t renderId = 0;
    // A try counts only when AddRender2 answers non-negative with a non-zero id; after three
    // failures (kRenderTries) the answer is 0 and no receive is asked for.
    for (int tryCount = 0; tryCount < kRenderTries; ++tryCount) {
        if (manager->AddRender2(param, &renderId) >= 0 && renderId != 0) {
            break;
        }
        renderId = 0;
        KX_TRACE("StartVncView AddRender2 Failed: tryCount %d.\n", tryCount);
    }
    if (renderId == 0) {
        return 0;
    }
    // The user id goes to the processor as decimal text, so 42 becomes "42".
    const std::string user = std::to_string(userId);
    if (processor && processor->StartRecvMedia2(user.c_str(), kx::kMediaTypeScreen, "0", renderId,
                                                1) >= 0) {
        KX_TRACE("StartVncView StartRecvMedia2 Success.\n");
    } else {
        KX_TRACE("StartVncView StartRecvMedia2 Failed.\n");
    }
    // The render id is answered even when the processor is null or refused, so the caller still
    // holds a render that StopRecv must remove.
    return renderId;
}

void VNCViewUtil::StopRecv(uint32_t userId, uint32_t renderId, kx::IMediaProcessor* processor) {
    if (renderManager_ && renderId != 0) {
        renderManager_->RemoveRender(renderId);
    }
    if (processor) {
        const std::string user = std::to_string(userId);
        processor->StopRecvMedia(user.c_str(), kx::kMediaTypeScreen, "0");
    }
}

kx::IVncView* VNCViewUtil::StartView(const kx::VncConnection& connection,
                                     const kx::VncViewParam& param, kx::IVncEventSink* sink) {
    StopView();
    if (!framework_ ||
        framework_->CreateComponent(kx::CLSID_VncView, kx::IID_IVncView, nullptr,
                                    view_.PutVoid()) != kx::KX_OK ||
        !view_) {
        KX_TRACE("Create VncViewMP Component Failed.\n");
        view_.Reset();
        return nullptr;
    }
    if (view_->Initialize(sink) < 0) {
        KX_TRACE("Initialize VncViewMP Failed.\n");
        // StopView stops and hands off the half-set-up view, so view_ is empty on every failure
        // path.
        StopView();
        return nullptr;
    }
    if (view_->Start(connection, param) < 0) {
        KX_TRACE("VNCViewUtil::StartView Start VncViewMP Failed.\n");
        StopView();
        return nullptr;
    }
    return view_.Get();
}

void VNCViewUtil::StopView() {
    if (!view_) {
        return;
    }
    view_->Stop();
    // A view waits for its own threads as it goes: the pump does not wait with it.
    kx::IVncView* view = view_.Detach();
    PointerReleaseUtil* releaser = PointerReleaseUtil::Instance();
    if (!releaser->IsRunning()) {
        releaser->Start(true, nullptr);
    }
    // If the deferred release does not take the pointer, it is released here at once.
    if (!releaser->ReleaseComoponentPointerLater(view, nullptr)) {
        view->Release();
    }
}

}  // namespace meetingcore
