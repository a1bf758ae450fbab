#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/WLock.h"
#include "kx/IConfigCenter.h"
#include "kx/KXPtr.h"
#include "kx/MsgHandler.h"
#include "share/IAppShareComponent.h"
#include "share/VNCViewUtil.h"

namespace meetingcore {

class IMeetingConfig;

// The meeting's screen sharing. Screens travel through the meeting's media processor when the
// framework setting "ksp.ss.enable" is on and the room's server supports it, otherwise through
// the stand-alone components and the screen-sharing relay the meeting server names. A host is
// stopped on a thread of its own so that the pump never waits for it.
class AppShareComponent final : public IAppShareComponent, public commonutil::IMsgHandler {
public:
    AppShareComponent();
    ~AppShareComponent() override;
    AppShareComponent(const AppShareComponent&) = delete;
    AppShareComponent& operator=(const AppShareComponent&) = delete;

    kx::KXRESULT Init(kx::IComponentFactory* framework, const std::string& config,
                      IMeetingDataContainer* container, PumpHandler* owner) override;

    void SetMediaSide(MediaSide side) override { media_ = std::move(side); }

    kx::IVncHost* GetVncHost() override { return host_.Get(); }
    kx::IVncHost* StartVncHost(const kx::VncStartData& data, kx::IVncEventSink* sink) override;
    void SetVncHost(const kx::VncHostParam& param) override;
    void StopVncHost() override;
    int SetHostPictureCallback(void* context, kx::VncPictureCallback callback) override;

    kx::IKXUnknown* GetVncView() override;
    uint32_t GetVncViewHandle() override { return viewHandle_; }
    uint32_t GetViewedUser() override { return viewedUser_; }
    kx::IKXUnknown* StartVncView(uint32_t userId, const kx::VncViewParam& param,
                                 kx::IVncEventSink* sink) override;
    void SetVncView(const kx::VncViewParam& param) override;
    void StopVncView() override;
    int SetViewPictureCallback(void* context, kx::VncPictureCallback callback) override;

    kx::IVideoRenderManager* GetDataRenderManager() override;

    bool HandleProcess(commonutil::Message* msg) override;

    // Whether screens go through the media processor.
    bool UseKsp();

private:
    class EventPoster;

    kx::IMediaProcessor* Processor();
    IMeetingConfig* Config();
    // The session record of the screen-sharing relay for the local user (viewing: of whom);
    // false when the meeting server named no usable relay.
    bool Connection(uint32_t viewedUserId, kx::VncConnection& out);
    bool RegisterEvents(uint32_t msgId, std::unique_ptr<EventPoster>& poster);
    void UnregisterEvents(uint32_t msgId);
    void ReleaseViewSide();

    kx::IComponentFactory* framework_ = nullptr;
    kx::KXPtr<kx::IConfigCenter> frameworkConfig_;
    std::string config_;
    IMeetingDataContainer* container_ = nullptr;
    PumpHandler* owner_ = nullptr;
    MediaSide media_;
    bool handlerRegistered_ = false;

    kx::KXPtr<kx::IVncHost> host_;
    bool hostOverKsp_ = false;
    kx::KXPtr<kx::IScreenPaint> screenPaint_;
    std::unique_ptr<EventPoster> hostEvents_;
    std::thread hostStopThread_;

    std::shared_ptr<VNCViewUtil> viewUtil_;
    bool viewOverKsp_ = false;
    uint32_t viewedUser_ = 0;
    uint32_t viewHandle_ = 0;
    kx::VncViewParam viewParam_;
    std::unique_ptr<EventPoster> viewEvents_;
};

}  // namespace meetingcore
