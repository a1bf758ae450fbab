#pragma once

#include <cstdint>

#include "kx/IComponentFactory.h"
#include "kx/IMediaProcessor.h"
#include "kx/IVncComponents.h"
#include "kx/KXPtr.h"

namespace meetingcore {

// The viewing side of screen sharing, shared by a meeting's screen-sharing component: over the
// media connection a render of the VNC render manager that the media processor decodes the
// sharer's screen into, otherwise a stand-alone VNC view with its own session to the
// screen-sharing relay. Used on the meeting's pump.
class VNCViewUtil {
public:
    // How often a render is asked of the render manager before viewing is given up.
    static constexpr int kRenderTries = 3;

    explicit VNCViewUtil(kx::IComponentFactory* framework);
    ~VNCViewUtil();
    VNCViewUtil(const VNCViewUtil&) = delete;
    VNCViewUtil& operator=(const VNCViewUtil&) = delete;

    // The VNC render manager, made on first use when `create` is set.
    kx::IVNCRenderManager* RenderManager(bool create);

    // Over the media connection: a render for the parameters, and the media processor asked to
    // receive the user's screen into it. Answers the render id, 0 when there is none.
    uint32_t StartRecv(uint32_t userId, const kx::VncViewParam& param,
                       kx::IMediaProcessor* processor);
    // Removes the render and tells the media processor to stop receiving the user's screen.
    void StopRecv(uint32_t userId, uint32_t renderId, kx::IMediaProcessor* processor);

    // Stand-alone: a previous view is stopped, a new one made, initialised and started.
    kx::IVncView* StartView(const kx::VncConnection& connection, const kx::VncViewParam& param,
                            kx::IVncEventSink* sink);
    // Stops the view; its release goes to the deferred-release thread.
    void StopView();
    kx::IVncView* View() const { return view_.Get(); }

private:
    kx::IComponentFactory* framework_;
    kx::KXPtr<kx::IVNCRenderManager> renderManager_;
    kx::KXPtr<kx::IVncView> view_;
};

}  // namespace meetingcore
