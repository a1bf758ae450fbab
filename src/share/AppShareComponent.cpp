/*
 * Drives screen sharing for a meeting. StartVncHost shares the local screen through a host
 * component. It feeds the media processor's screen source when the framework flag and the room's
 * servers both allow KSP, or runs standalone over the screen-sharing server's connection
 * otherwise. StartVncView shows another user's screen through a view util on the same two paths.
 * When no sink is given, host and view events become pump messages through EventPoster;
 * HandleProcess frees them and restarts the view on a reconnect. A separate thread stops the host,
 * owning the host, its processor and its poster, and the next stop or the destructor joins it.
 */
#include "share/AppShareComponent.h"

#include <algorithm>
#include <cstdlib>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "core/IMeetingConfig.h"
#include "core/IMeetingDataContainer.h"
#include "core/PumpHandler.h"
#include "model/IUserManager.h"
#include "records/RoomSrvInfo.h"
#include "records/ServerParam.h"
#include "share/ServerConnection.h"

namespace meetingcore {

// Turns a component's events into messages of the meeting's pump.
class AppShareComponent::EventPoster final : public kx::IVncEventSink {
public:
    EventPoster(PumpHandler* owner, uint32_t msgId) : owner_(owner), msgId_(msgId) {}

    // The event goes in param1 and the value in param2; HandleProcess reads only param1.
    void OnVncEvent(int event, int value) override { owner_->PostMsg(msgId_, event, value); }

private:
    PumpHandler* owner_;
    uint32_t msgId_;
};

AppShareComponent::AppShareComponent() = default;

// StopVncHost may start a new stop thread, so the join follows both stops.
AppShareComponent::~AppShareComponent() {
    StopVncView();
    StopVncHost();
    if (hostStopThread_.joinable()) {
        hostStopThread_.join();
    }
    if (owner_ && handlerRegistered_) {
        owner_->UnregisterHandler(this);
    }
}

// Always answers KX_OK. With a null framework the config center stays unset, which makes UseKsp
// answer false.
kx::KXRESULT AppShareComponent::Init(kx::IComponentFactory* framework, const std::string& config,
                                     IMeetingDataContainer* container, PumpHandler* owner) {
    framework_ = framework;
    config_ = config;
    container_ = container;
    owner_ = owner;
    if (framework_) {
        frameworkConfig_ = kx::QueryAs<kx::IConfigCenter>(framework_, kx::IID_IConfigCenter);
    }
    viewUtil_ = std::make_shared<VNCViewUtil>(framework_);
    return kx::KX_OK;
}

IMeetingConfig* AppShareComponent::Config() {
    return container_ ? container_->GetMeetingConfig() : nullptr;
}

kx::IMediaProcessor* AppShareComponent::Processor() {
    return media_.processor ? media_.processor() : nullptr;
}

// KSP needs both sides: the framework value "ksp.ss.enable" read (GetFrameworkValue answering
// nonzero) and parsing as nonzero, and a room server info with SupportKSP set. atoi gives 0 for
// text that is not a number.
bool AppShareComponent::UseKsp() {
    int enabled = 0;
    if (frameworkConfig_) {
        char value[32] = {};
        int length = sizeof value;
        if (frameworkConfig_->GetFrameworkValue("ksp.ss.enable", value, &length) != 0) {
            enabled = std::atoi(value);
        }
    }
    IMeetingConfig* config = Config();
    const RoomSrvInfo* servers = config ? config->ReadRoomSrvInfo() : nullptr;
    return enabled != 0 && servers && servers->SupportKSP != 0;
}

// StartVncHost passes 0 here; StartVncView passes the viewed user.
bool AppShareComponent::Connection(uint32_t viewedUserId, kx::VncConnection& out) {
    if (!container_ || !FillServerConnection(*container_, kServerVNC, out)) {
        return false;
    }
    out.viewedUserId = viewedUserId;
    return true;
}

// The component registers itself as pump handler once, on first use, then takes msgId. The new
// poster replaces any earlier one in that slot. The answer is whether the handler registration has
// succeeded.
bool AppShareComponent::RegisterEvents(uint32_t msgId, std::unique_ptr<EventPoster>& poster) {
    if (!owner_) {
        return false;
    }
    if (!handlerRegistered_) {
        handlerRegistered_ = owner_->RegisterHandler(this);
    }
    owner_->RegisterMsg(msgId, this);
    poster = std::make_unique<EventPoster>(owner_, msgId);
    return handlerRegistered_;
}

// Only the message id is dropped; the handler stays registered until the destructor.
void AppShareComponent::UnregisterEvents(uint32_t msgId) {
    if (owner_) {
        owner_->UnregisterMsg(msgId);
    }
}

// ---- the local screen -------------------------------------------------------------------------

kx::IVncHost* AppShareComponent::StartVncHost(const kx::VncStartData& data,
                                              kx::IVncEventSink* sink) {
    // A running host is stopped first, which hands it to the stop thread.
    if (host_) {
        StopVncHost();
    }
    if (!framework_ ||
        framework_->CreateComponent(kx::CLSID_VncHost, kx::IID_IVncHost, nullptr,
                                    host_.PutVoid()) != kx::KX_OK ||
        !host_) {
        KX_TRACE("Create VncHostMP Component Failed.\n");
        host_.Reset();
        return nullptr;
    }
    // Without a caller's sink, events are posted to the meeting's pump as kMsgVncHostEvent; if
    // registration fails, the host gets a null sink.
    if (!sink && RegisterEvents(kMsgVncHostEvent, hostEvents_)) {
        sink = hostEvents_.get();
    }
    kx::VncConnection connection;
    bool started = false;
    // The server connection is needed on both paths: without it the host is never initialised and
    // the start fails.
    if (Connection(0, connection)) {
        kx::IMediaProcessor* processor = Processor();
        host_->Initialize(config_.c_str(), sink, processor, media_.audio ? media_.audio() : nullptr);
        // Kept so StopVncHost knows to clear the processor's screen source.
        hostOverKsp_ = UseKsp();
        if (hostOverKsp_) {
            auto source = kx::QueryAs<kx::IVideoEncSource>(host_.Get(), kx::IID_IVideoEncSource);
            // On the KSP path, the host's encoder source fills the processor's local screen slot,
            // and the host starts only when that succeeds.
            started = processor && source &&
                      processor->SetScreenSource(kx::kLocalScreenUser, source.Get()) >= 0 &&
                      host_->Start(data) >= 0;
        } else {
            started = host_->StartStandalone(connection, data) >= 0;
        }
    }
    if (!started) {
        KX_TRACE("AppShareComponent::StartVncHost Start VncHostMP Failed.\n");
        // The failed host also goes to the stop thread.
        StopVncHost();
        return nullptr;
    }
    // A missing screen paint is traced but does not fail the start.
    if (framework_->CreateComponent(kx::CLSID_ScreenPaint, kx::IID_IScreenPaint, nullptr,
                                    screenPaint_.PutVoid()) != kx::KX_OK ||
        !screenPaint_) {
        KX_TRACE("Create ScreenPaint Component Failed.\n");
        screenPaint_.Reset();
    } else {
        screenPaint_->SetRect(0, 0, 0, 0);
        screenPaint_->Show(true);
        screenPaint_->SetText(u"");
    }
    return host_.Get();
}

void AppShareComponent::SetVncHost(const kx::VncHostParam& param) {
    KX_TRACE(
        "AppShareComponent::SetVncHost bShareSound:%d, nQualityBias:%d, bUseMirrorDriver:%d, "
        "nShareMode:%d.\n",
        param.bShareSound, param.nQualityBias, param.bUseMirrorDriver, param.nShareMode);
    if (host_) {
        host_->SetHostParam(param);
    }
}

void AppShareComponent::StopVncHost() {
    UnregisterEvents(kMsgVncHostEvent);
    if (host_) {
        // Only one stop thread runs at a time: the previous one is joined before a new one takes
        // this host.
        if (hostStopThread_.joinable()) {
            hostStopThread_.join();
        }
        // The processor is taken only for a KSP host, so only then is its screen source cleared.
        kx::KXPtr<kx::IMediaProcessor> processor(hostOverKsp_ ? Processor() : nullptr);
        // The host's event sink goes with it: it may post until it has stopped.
        hostStopThread_ = std::thread([host = std::move(host_), processor = std::move(processor),
                                       events = std::move(hostEvents_)]() mutable {
            // The screen source is cleared before the host stops; then the host, processor and
            // poster are released in that order.
            if (processor) {
                processor->SetScreenSource(kx::kLocalScreenUser, nullptr);
            }
            host->Stop();
            host.Reset();
            processor.Reset();
            events.reset();
        });
        hostOverKsp_ = false;
    }
    if (screenPaint_) {
        screenPaint_->Show(false);
        screenPaint_.Reset();
    }
}

int AppShareComponent::SetHostPictureCallback(void* context, kx::VncPictureCallback callback) {
    // -1 without a host.
    return host_ ? host_->SetPictureCallback(context, callback) : -1;
}

// ---- another user's screen --------------------------------------------------------------------

kx::IKXUnknown* AppShareComponent::GetVncView() {
    // viewedUser_ 0 means no view has been started.
    if (!viewUtil_ || viewedUser_ == 0) {
        return nullptr;
    }
    if (viewOverKsp_) {
        return viewUtil_->RenderManager(false);
    }
    return viewUtil_->View();
}

kx::IKXUnknown* AppShareComponent::StartVncView(uint32_t userId, const kx::VncViewParam& param,
                                                kx::IVncEventSink* sink) {
    if (!viewUtil_) {
        return nullptr;
    }
    KX_TRACE("AppShareComponent::StartVncView: user:%d, pos[%d,%d,%d,%d], zoom:%d.\n",
             static_cast<int>(userId), param.left, param.top, param.right, param.bottom,
             param.zoom);
    // Stored before the start, so a reconnect event restarts the same user in the same place.
    viewedUser_ = userId;
    viewParam_ = param;
    if (!sink && RegisterEvents(kMsgVncViewEvent, viewEvents_)) {
        sink = viewEvents_.get();
    }
    // Chosen anew on each start. On the KSP path no sink is passed, and the render manager is
    // answered only for a nonzero handle.
    viewOverKsp_ = UseKsp();
    if (viewOverKsp_) {
        viewHandle_ = viewUtil_->StartRecv(userId, param, Processor());
        return viewHandle_ != 0 ? viewUtil_->RenderManager(false) : nullptr;
    }
    kx::VncConnection connection;
    if (!Connection(userId, connection)) {
        KX_TRACE("AppShareComponent::StartVncView no screen-sharing server.\n");
        return nullptr;
    }
    return viewUtil_->StartView(connection, param, sink);
}

void AppShareComponent::SetVncView(const kx::VncViewParam& param) {
    KX_TRACE("AppShareComponent::SetVncView: pos[%d,%d,%d,%d], zoom:%d.\n", param.left,
             param.top, param.right, param.bottom, param.zoom);
    // Stored even without a view util, so a restart after a reconnect uses the latest position.
    viewParam_ = param;
    if (!viewUtil_) {
        return;
    }
    // The same parameters are still handed on: the view may have been moved by others.
    if (viewOverKsp_) {
        if (kx::IVNCRenderManager* manager = viewUtil_->RenderManager(false)) {
            manager->SetRender(viewHandle_, param);
        }
    } else if (kx::IVncView* view = viewUtil_->View()) {
        view->SetViewParam(param);
    }
}

// Stops whichever side the last start chose; the caller resets viewedUser_ and viewHandle_.
void AppShareComponent::ReleaseViewSide() {
    if (!viewUtil_) {
        return;
    }
    if (viewOverKsp_) {
        viewUtil_->StopRecv(viewedUser_, viewHandle_, Processor());
    } else {
        viewUtil_->StopView();
    }
}

void AppShareComponent::StopVncView() {
    // Only the event route is dropped; the view poster stays until the next RegisterEvents
    // replaces it.
    UnregisterEvents(kMsgVncViewEvent);
    if (viewedUser_ != 0) {
        ReleaseViewSide();
    }
    // Clearing the user makes GetVncView, SetViewPictureCallback and the reconnect handling see no
    // view.
    viewedUser_ = 0;
    viewHandle_ = 0;
}

int AppShareComponent::SetViewPictureCallback(void* context, kx::VncPictureCallback callback) {
    // -1 when no view is started or its view or render manager is missing.
    if (!viewUtil_ || viewedUser_ == 0) {
        return -1;
    }
    if (viewOverKsp_) {
        kx::IVNCRenderManager* manager = viewUtil_->RenderManager(false);
        return manager ? manager->SetPictureCallback(viewHandle_, context, callback) : -1;
    }
    kx::IVncView* view = viewUtil_->View();
    return view ? view->SetPictureCallback(context, callback) : -1;
}

kx::IVideoRenderManager* AppShareComponent::GetDataRenderManager() {
    // RenderManager is asked with true here, while the screen view calls pass false.
    kx::IVNCRenderManager* manager = viewUtil_ ? viewUtil_->RenderManager(true) : nullptr;
    if (!manager) {
        return nullptr;
    }
    // The manager stays alive with the view util; the query's own reference is not kept.
    auto render = kx::QueryAs<kx::IVideoRenderManager>(manager, kx::IID_IVideoRenderManager);
    return render.Get();
}

// Each message is freed before it is acted on, using only its id and param1. Any non-null message
// answers true.
bool AppShareComponent::HandleProcess(commonutil::Message* msg) {
    if (!msg) {
        return false;
    }
    const uint32_t id = msg->msgId;
    const auto event = static_cast<int>(msg->param1);
    if (owner_) {
        owner_->FreeMsg(msg);
    }
    if (id == kMsgVncViewEvent && event == kx::kVncEventReconnect && viewedUser_ != 0) {
        // The view lost its session: the same user is viewed again in the same place.
        const uint32_t user = viewedUser_;
        // The old side is released and the handle reset before StartVncView, which chooses the KSP
        // path again and, with no sink, registers the view events again.
        ReleaseViewSide();
        viewHandle_ = 0;
        StartVncView(user, viewParam_, nullptr);
    }
    return true;
}

}  // namespace meetingcore
