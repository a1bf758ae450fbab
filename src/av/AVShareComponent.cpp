/*
 * Connects a meeting to the local audio and video device layer and to a media processor reached
 * through AVShareUtil, and handles rendering, receiving, file sharing, recording and live push
 * over that processor. Init registers the component with a message pump and with device-change
 * notifications, then builds the MediaStreamManager that recording, push and raw media input all
 * use. LoginMultiAVMP only starts an asynchronous login; the kMsgAVMPNotify message that follows
 * is handled on the pump thread, where success creates the audio and video sources. Device
 * callbacks queue a change and post a pump message, so HandleProcess applies device changes in
 * order on the pump thread. Render state, the change queue and the media input pointer are each
 * kept under their own mutex, and Release undoes Init and the login.
 */
#include "av/AVShareComponent.h"

#include <algorithm>

#include "av/AVMPCall.h"
#include "base/TextConv.h"
#include "base/Trace.h"
#include "core/IMeetingConfig.h"
#include "core/IMeetingDataContainer.h"
#include "model/IUserManager.h"

namespace meetingcore {
namespace {

// Passed with user index 0 to IsTerminalOfType by LocalIsRecorder.
constexpr int32_t kTerminalRecorder = 16;
// Size, in char16_t units, of the buffer MirrorSelection lets the device layer fill with a device
// name.
constexpr int kNameRoom = 256;

// Used only to build trace text.
std::string Utf8(const WBASELIB::WString& text) {
    return WBASELIB::ToUtf8(text);
}

// Casts ids for %d trace output; values above INT_MAX print as negative numbers.
int Int(uint32_t value) {
    return static_cast<int>(value);
}

}  // namespace

// Only stores the pointers; nothing is registered or created until Init.
AVShareComponent::AVShareComponent(kx::IComponentFactory* factory, AppAVDevice* device,
                                   IAppConfig* appConfig)
    : factory_(factory), device_(device), appConfig_(appConfig) {}

// Release checks every pointer and flag before it acts, so destroying a component that was never
// initialised, or was already released, does no harm.
AVShareComponent::~AVShareComponent() {
    Release();
}

// Returns null until Init sets container_, so every caller checks the result.
IMeetingConfig* AVShareComponent::Config() const {
    return container_ ? container_->GetMeetingConfig() : nullptr;
}

IUserManager* AVShareComponent::Users() const {
    return container_ ? container_->GetUserManager() : nullptr;
}

// Reads the application's product configuration, not the meeting's room configuration; with no
// appConfig_ or no product config, audio counts as disabled.
bool AVShareComponent::ProductAudio() const {
    const ProductConfig* product = appConfig_ ? appConfig_->GetProductConfig() : nullptr;
    return product && product->Room.EnableAudio != 0;
}

bool AVShareComponent::ProductVideo() const {
    const ProductConfig* product = appConfig_ ? appConfig_->GetProductConfig() : nullptr;
    return product && product->Room.EnableVideo != 0;
}

// False when there is no user manager, so a component that is not yet initialised never counts as
// a recorder.
bool AVShareComponent::LocalIsRecorder() const {
    IUserManager* users = Users();
    return users && users->IsTerminalOfType(0, kTerminalRecorder);
}

// ---- life -----------------------------------------------------------------------------------

kx::KXRESULT AVShareComponent::Init(PumpHandler* owner, IMeetingDataContainer* container) {
    // On any failure here nothing has been stored. handlerRegistered_ is set only after
    // RegisterHandler succeeds, so Release never unregisters a handler that was never registered.
    if (!owner || !container || !owner->RegisterHandler(this)) {
        return kx::KX_E_FAIL;
    }
    handlerRegistered_ = true;
    owner_ = owner;
    container_ = container;
    // Every id the component registers is recorded in registeredMsgs_, including ids added later
    // by login and view creation, so Release unregisters exactly that set.
    for (uint32_t id : {kMsgDeviceChange, kMsgRestartAudioCapture, kMsgSystemDefaultDevice}) {
        owner_->RegisterMsg(id, this);
        registeredMsgs_.push_back(id);
    }
    // These registrations are the source of the asynchronous On... callbacks below; Release
    // removes them in the same group.
    if (device_) {
        device_->AddAudioDeviceChangeNotify(this);
        device_->AddVideoDeviceChangeNotify(this);
        device_->AddSystemDefaultDeviceChangeNotify(this);
        device_->AddMeetingAVShare(this);
    }
    // Fetches the audio component and the device-name lists before the stream manager is set up,
    // because the stream manager is given audio_.
    RefreshAudio();
    video_ = device_ ? device_->CopyVideoInfo() : LocalVideoInfo{};
    // The device's default is only a starting point; ChooseDefaultCamera and the device callbacks
    // can change defaultCameraId_ later.
    defaultCameraId_ = video_.defaultCameraId;
    // The network interface is queried only once and the result is not checked, so network_ may
    // stay null and be passed on as null.
    if (factory_ && !network_) {
        factory_->QueryInterface(kx::IID_IWNetwork, network_.PutVoid());
    }
    // The stream manager is installed as the media data input last, so InputMediaData and the
    // whiteboard calls reach it only after it is initialised. Init succeeds even when there is no
    // device.
    streams_ = std::make_unique<MediaStreamManager>(factory_, network_.Get(), streamOptions_);
    streams_->Init(container_, audio_.Get());
    SetMediaDataInput(streams_.get());
    return kx::KX_OK;
}

void AVShareComponent::Release() {
    // Logging out first stops recording and push and detaches the processor while streams_ still
    // exists.
    LogoutMultiAVMP();
    if (streams_) {
        // The input is cleared under mediaInputLock_ before the manager is released, so a
        // concurrent InputMediaData either finishes first or finds null.
        SetMediaDataInput(nullptr);
        streams_->Release();
        streams_.reset();
    }
    network_.Reset();
    if (grabber_) {
        grabber_->Close();
        grabber_.Reset();
    }
    if (util_) {
        util_->Uninit();
        util_.reset();
    }
    if (device_) {
        device_->RemoveMeetingAVShare(this);
        device_->RemoveAudioDeviceChangeNotify(this);
        device_->RemoveVideoDeviceChangeNotify(this);
        device_->RemoveSystemDefaultDeviceChangeNotify(this);
    }
    if (owner_) {
        // This covers the login message and the remote and per-camera render-notify ids that were
        // added after Init.
        for (uint32_t id : registeredMsgs_) {
            owner_->UnregisterMsg(id);
        }
        if (handlerRegistered_) {
            owner_->UnregisterHandler(this);
        }
    }
    registeredMsgs_.clear();
    handlerRegistered_ = false;
    owner_ = nullptr;
    // The notify utilities are dropped only after their message ids are unregistered, so no pump
    // message is left to reach them.
    remoteNotify_.reset();
    cameraNotify_.clear();
    remoteRender_.Reset();
    video_ = LocalVideoInfo{};
    audio_.Reset();
}

// ---- media processor login ------------------------------------------------------------------

kx::KXRESULT AVShareComponent::CreateRemoteRenderComponent() {
    // Starts from failure so that a missing factory returns KX_E_FAIL.
    kx::KXRESULT hr = kx::KX_E_FAIL;
    if (factory_) {
        hr = factory_->CreateComponent(kx::CLSID_RemoteVideoRenderManager,
                                       kx::IID_IVideoRenderManager, nullptr,
                                       remoteRender_.PutVoid());
    }
    // A success code with a null output also counts as failure; the caller gets the failing code,
    // or KX_E_FAIL when the code itself was a success.
    if (kx::KX_FAILED(hr) || !remoteRender_) {
        remoteRender_.Reset();
        KX_TRACE("Create Remote VideoRenderManager Failed.\n");
        return kx::KX_FAILED(hr) ? hr : kx::KX_E_FAIL;
    }
    return kx::KX_OK;
}

kx::KXRESULT AVShareComponent::CreateMultiAVMPComponent(kx::IKspConnection* connection) {
    // When the product enables neither audio nor video, this returns success without creating
    // anything, so success does not mean util_ exists.
    if (!ProductAudio() && !ProductVideo()) {
        return kx::KX_OK;
    }
    // The remote render manager is created once and reused on every later login.
    if (!remoteRender_) {
        const kx::KXRESULT hr = CreateRemoteRenderComponent();
        if (kx::KX_FAILED(hr)) {
            KX_TRACE("Initializing multiavmp CreateRemoteRenderComponent Fail.\n");
            return hr;
        }
    }
    // util_ outlives a logout and is reused; Release uninitialises it.
    if (!util_) {
        util_ = std::make_shared<AVShareUtil>(factory_);
    }
    auto config = kx::QueryAs<kx::IConfigCenter>(factory_, kx::IID_IConfigCenter);
    // dataRenderSource_ is an optional callback; without it the util gets a null data render
    // manager.
    kx::IVideoRenderManager* dataRender = dataRenderSource_ ? dataRenderSource_() : nullptr;
    return util_->Init(audio_.Get(), remoteRender_.Get(), dataRender, connection, config.Get());
}

bool AVShareComponent::LoginMultiAVMP(kx::IKspConnection* connection, IAVMPLoginNotify* notify) {
    // Login is gated on the meeting's room configuration, while CreateMultiAVMPComponent checks
    // the product configuration; each must allow audio or video.
    IMeetingConfig* config = Config();
    const RoomConfig room = config ? config->CopyRoomConfig() : RoomConfig{};
    if (!room.EnableAudio && !room.EnableVideo) {
        KX_TRACE(
            "AVShareComponent::LoginMultiAVMP !roomCfg->enable_audio && !roomCfg->enable_video "
            ".\n");
        return false;
    }
    // An owner is required because the login result arrives as a pump message, and Processor()
    // must be available once the components exist.
    if (!owner_ || kx::KX_FAILED(CreateMultiAVMPComponent(connection)) || !Processor()) {
        return false;
    }
    loginNotify_ = notify;
    // Resetting to kLoginNone makes the next kMsgAVMPNotify count as the login result.
    loginStatus_ = kLoginNone;
    // Repeated logins would otherwise register kMsgAVMPNotify again and add duplicate entries to
    // registeredMsgs_.
    if (std::find(registeredMsgs_.begin(), registeredMsgs_.end(), kMsgAVMPNotify) ==
        registeredMsgs_.end()) {
        owner_->RegisterMsg(kMsgAVMPNotify, this);
        registeredMsgs_.push_back(kMsgAVMPNotify);
    }
    // Login is asynchronous; true only means the request was sent, and the outcome comes through
    // OnAVMPNotify.
    util_->Login(connection, owner_);
    return true;
}

// The first notify after LoginMultiAVMP decides the login; any later value is handled by the
// branch below.
void AVShareComponent::OnAVMPNotify(int value) {
    KX_TRACE("AVShareComponent::HandleProcess:MEETING_MSG_AVMP_NOTIFY %d.\n", value);
    if (loginStatus_ != kLoginNone) {
        // Only the loss of a working connection matters after the login.
        if (value == 2 && loginNotify_) {
            loginNotify_->OnAVMPNotify(value);
        }
        return;
    }
    // A nonzero value means success, zero means failure. For example, value 1 gives kLoginDone:
    // the processor is handed to the stream manager, the audio and video sources are created and
    // each camera gets its settings. A failed login stays kLoginFailed, so LogoutMultiAVMP later
    // does nothing.
    loginStatus_ = value != 0 ? kLoginDone : kLoginFailed;
    if (loginStatus_ == kLoginDone) {
        if (streams_) {
            streams_->SetMediaProcessor(Processor());
        }
        // The audio result is ignored. Camera settings are applied only when video creation
        // succeeds and the local terminal is not a recorder.
        CreateAudioComponent();
        if (kx::KX_SUCCEEDED(CreateVideoComponent()) && !LocalIsRecorder()) {
            for (const auto& camera : video_.cameras) {
                ApplyCameraSettings(camera.id, MeetingVideoConfig(camera.id));
            }
        }
    }
    // The listener hears both outcomes through the same call.
    if (loginNotify_) {
        loginNotify_->OnAVMPLogin(loginStatus_);
    }
}

void AVShareComponent::LogoutMultiAVMP() {
    // A pending or failed login is not logged out here, and its status is left unchanged.
    if (loginStatus_ != kLoginDone) {
        return;
    }
    if (streams_) {
        // Recording and push are stopped before the processor is detached from the stream manager
        // they depend on.
        StopRecord();
        StopPushLive();
        streams_->SetMediaProcessor(nullptr);
    }
    if (audio_) {
        KX_TRACE("AVShareComponent::LogoutMultiAVMP Stop Audio Catputre.\n");
        audio_->StopCapture();
        KX_TRACE("AVShareComponent::LogoutMultiAVMP Stop Audio Play.\n");
        audio_->StopPlay();
    }
    // Clearing the status lets the next LoginMultiAVMP start fresh.
    loginNotify_ = nullptr;
    loginStatus_ = kLoginNone;
    KX_TRACE("AVShareComponent::LogoutMultiAVMP Logout.\n");
    if (util_) {
        util_->Logout();
    }
}

// ---- local audio ----------------------------------------------------------------------------

bool AVShareComponent::RefreshAudio() {
    // Returns whether the device layer now hands out a different audio component than the one
    // held, so callers can register the new one with the processor. It also refreshes the cached
    // device-name lists.
    kx::IAudioComponent* now = device_ ? device_->GetAudioComponent() : nullptr;
    const bool changed = now != audio_.Get();
    audio_ = kx::KXPtr<kx::IAudioComponent>(now);
    captureNames_ = device_ ? device_->GetCaptureDeviceNames() : std::vector<WBASELIB::WString>{};
    playNames_ = device_ ? device_->GetPlayDeviceNames() : std::vector<WBASELIB::WString>{};
    return changed;
}

// A failure is only traced; the caller goes on as if the source were set.
void AVShareComponent::RegisterAudioSource() {
    if (AVMPCall::SetAudioSource(Processor(), audio_.Get()) != 0) {
        KX_TRACE("add audio device failed.\n");
    }
}

// Fails when the product disables audio or the device layer has no audio component. A recorder
// terminal does not start the audio device, but its audio source is still registered.
kx::KXRESULT AVShareComponent::CreateAudioComponent() {
    if (!ProductAudio()) {
        KX_TRACE("Creating CreateAudioComponent Not Enable.\n");
        return kx::KX_E_FAIL;
    }
    RefreshAudio();
    if (!audio_) {
        return kx::KX_E_FAIL;
    }
    if (!LocalIsRecorder()) {
        InitAudioDevAndUserInfo();
    }
    RegisterAudioSource();
    return kx::KX_OK;
}

// The meeting's audio parameters are started on the device and written back afterwards, and the
// local user's microphone name is taken from the same copy.
void AVShareComponent::InitAudioDevAndUserInfo() {
    IMeetingConfig* config = Config();
    if (!config || !device_) {
        return;
    }
    AudioParam param = config->CopyAudioParam();
    device_->StartAudioDevice(param);
    config->StoreAudioParam(param);
    // The local user's microphone is the device now in use.
    if (IUserManager* users = Users()) {
        if (RoomUserInfo* local = users->GetLocalUser()) {
            local->Audio.Name = param.CapName;
        }
    }
}

// Makes no recorder check, unlike CreateAudioComponent.
void AVShareComponent::RestartAudioDevice() {
    InitAudioDevAndUserInfo();
}

// Capture is stopped and then started again. When the meeting's defaults follow the system, the
// fixed index 255 is passed instead of the stored CapDevId. The outcome is only traced.
void AVShareComponent::RestartAudioCapture() {
    IMeetingConfig* config = Config();
    if (!config || !audio_) {
        return;
    }
    const AudioParam param = config->CopyAudioParam();
    KX_TRACE("AVShareComponent::RestartAudioCapture Index = %d.\n", param.CapDevId);
    const bool followSystem = config->CopyDeviceDefaults().CaptureFollowSystem != 0;
    audio_->StopCapture();
    const bool started = audio_->StartCapture(followSystem ? 255 : param.CapDevId) >= 0;
    KX_TRACE("AVShareComponent::RestartAudioCapture Start Audio Capture Device %s %s.\n",
             Utf8(param.CapName).c_str(), started ? "Success" : "Failed");
}

// Only posts a message, so the restart runs on the pump thread; HandleProcess acts on it only
// while logged in.
void AVShareComponent::OnRestartAudioCapture() {
    if (owner_) {
        owner_->PostMsg(kMsgRestartAudioCapture);
    }
}

// Searches the name list cached by the last RefreshAudio, so newly plugged devices are missing
// until a refresh. For example, with names {A, B}, looking up B returns 1 and C returns -1.
int AVShareComponent::GetAudioDeviceIndexByName(const WBASELIB::WString& name, bool capture) {
    const auto& names = capture ? captureNames_ : playNames_;
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : static_cast<int>(at - names.begin());
}

// Like the device setters below, this forwards to the device layer and does nothing without a
// device. The meeting configuration is written by the On... methods further down.
void AVShareComponent::SetAudioDeviceParam(const AudioParam& param) {
    if (device_) {
        device_->ApplyAudioParam(param);
    }
}

void AVShareComponent::SetEnableCapDevice(bool enable) {
    if (device_) {
        device_->SetEnableCapDevice(enable);
    }
}

void AVShareComponent::SetCapVolume(int volume) {
    if (device_) {
        device_->SetCapVolume(volume);
    }
}

// False when there is no device.
bool AVShareComponent::SelectCapDevice(int index, int explicitly) {
    return device_ && device_->SelectCapDevice(index, explicitly);
}

void AVShareComponent::SetEnablePlayDevice(bool enable) {
    if (device_) {
        device_->SetEnablePlayDevice(enable);
    }
}

void AVShareComponent::SetPlayVolume(int volume) {
    if (device_) {
        device_->SetPlayVolume(volume);
    }
}

bool AVShareComponent::SelectPlayDevice(int index, int explicitly) {
    return device_ && device_->SelectPlayDevice(index, explicitly);
}

void AVShareComponent::SetPlaySoftMute(bool mute) {
    if (device_) {
        device_->SetPlaySoftMute(mute);
    }
}

// Sets the send option of one processor source to 1 or 0 and returns the processor's code.
int AVShareComponent::SetSourceSend(int mediaType, uint8_t mediaId, bool send) {
    return AVMPCall::SetSourceOption(Processor(), mediaType, mediaId, kx::kSourceOptionSend,
                                     send ? 1 : 0);
}

std::vector<kx::MediaStreamStats> AVShareComponent::GetStreamStats() {
    kx::IMediaProcessor* processor = Processor();
    if (!processor) {
        return {};
    }
    // The streams may change between the count and the copy: ask until the table was roomy.
    std::vector<kx::MediaStreamStats> table(8);
    for (;;) {
        const int count = processor->GetStreamStats(table.data(), static_cast<int>(table.size()));
        if (count <= static_cast<int>(table.size())) {
            table.resize(static_cast<std::size_t>(std::max(count, 0)));
            return table;
        }
        table.resize(static_cast<std::size_t>(count));
    }
}

// ---- receiving audio ------------------------------------------------------------------------

bool AVShareComponent::RecvAudio(uint32_t userId, const RoomUserInfo* info, int state,
                                 uint8_t mediaId, int /*flag*/) {
    // Both the processor and the audio component's play-source interface are needed.
    auto sources = kx::QueryAs<kx::IAudioPlaySources>(audio_.Get(), kx::IID_IAudioPlaySources);
    kx::IMediaProcessor* processor = Processor();
    if (!processor || !sources) {
        KX_TRACE("AVShareComponent::RecvAudio Fail.\n");
        return false;
    }
    // Only state 2 starts receiving; any other state stops it.
    const bool receive = state == 2;
    // Without the caller's record, only a stop can proceed, and it runs without looking up the
    // play source. A stop returns true; a receive request returns false.
    if (!info) {
        KX_TRACE("AVShareComponent::RecvAudio info == nullptr.\n");
        if (!receive) {
            AVMPCall::StopRecvMedia(processor, userId, kx::kMediaTypeAudio, mediaId);
            ReportRecvStream(userId, kx::kMediaTypeAudio, mediaId, false);
        }
        return !receive;
    }
    IUserManager* users = Users();
    // A user id of 0 and the local user are never received.
    if (!users || userId == 0 || userId == users->GetLocalUserID()) {
        KX_TRACE("AVShareComponent::RecvAudio is LocalUser.\n");
        return false;
    }
    // The channel is read from and written back to the user manager's own record, which may be
    // newer than the caller's copy; a user who already left is known only by that copy.
    const RoomUserInfo* current = users->FindAnyUser(userId);
    const bool known = current != nullptr;
    if (!known && receive) {
        // A play source could not be kept for a user the meeting does not know.
        KX_TRACE("AVShareComponent::RecvAudio Fail.\n");
        return false;
    }
    // The work is done on a copy, which is written back below only for a user the manager still
    // knows.
    RoomUserInfo user = known ? *current : *info;
    auto& playSources = user.Audio.PlaySources;
    const auto found = playSources.find(mediaId);
    uint32_t sourceId = found == playSources.end() ? 0 : found->second;
    if (receive) {
        // An existing source for this mediaId is reused. For example, with PlaySources {1: 7},
        // receiving mediaId 1 starts the receive with source 7 and creates nothing. A failed
        // creation leaves sourceId at 0, so the function returns false below.
        if (sourceId == 0 && sources->CreatePlaySource(&sourceId) >= 0 && sourceId != 0) {
            playSources[mediaId] = sourceId;
            KX_TRACE("AVShareComponent::RecvAudio User Source [%d,%d] source id:%d.\n", Int(userId),
                     mediaId, Int(sourceId));
        }
    } else {
        // The source goes back to the audio component whatever the processor answers below.
        playSources.erase(mediaId);
        if (sourceId != 0) {
            sources->RemovePlaySource(sourceId);
            KX_TRACE("AVShareComponent::RecvAudio Remove User Source [%d,%d] source id:%d.\n",
                     Int(userId), mediaId, Int(sourceId));
        }
    }
    if (known) {
        users->UpdateUser(userId, user);
    }
    // Without a source, neither a start nor a stop reaches the processor, even though the map
    // entry was already erased.
    if (sourceId == 0) {
        return false;
    }
    if (receive) {
        AVMPCall::StartRecvMedia2(processor, userId, kx::kMediaTypeAudio, mediaId, sourceId, 1);
    } else {
        AVMPCall::StopRecvMedia(processor, userId, kx::kMediaTypeAudio, mediaId);
    }
    // The stream manager hears of every start or stop that was sent to the processor.
    ReportRecvStream(userId, kx::kMediaTypeAudio, mediaId, receive);
    return true;
}

// Returns the processor's code unchanged, or KX_E_FAIL when there is no processor.
int AVShareComponent::PauseAudio(uint32_t userId, uint8_t mediaId, bool pause) {
    kx::IMediaProcessor* processor = Processor();
    if (!processor) {
        KX_TRACE("AVShareComponent::PauseAudio Fail :%d.\n", Int(userId));
        return kx::KX_E_FAIL;
    }
    const int hr = AVMPCall::PauseRecvMedia(processor, userId, kx::kMediaTypeAudio, mediaId, pause);
    KX_TRACE("AVShareComponent::PauseAudio [%d,%d]:pause:%d,hr:0x%x.\n", Int(userId), mediaId,
             pause ? 1 : 0, static_cast<unsigned>(hr));
    return hr;
}

// ---- views ----------------------------------------------------------------------------------

const LocalVideoInfo::Container* AVShareComponent::FindCamera(int cameraId) const {
    // Returns a pointer into video_.cameras, which becomes invalid whenever video_ is reassigned
    // (CreateVideoComponent, HandleCameraChange, Release).
    for (const auto& camera : video_.cameras) {
        if (camera.id == cameraId) {
            return &camera;
        }
    }
    return nullptr;
}

// Entries are keyed by RenderID. Storing again overwrites the ids and the window but keeps any
// flags already set.
void AVShareComponent::StoreRenderState(const VideoView& view) {
    std::lock_guard guard(renderLock_);
    RenderState& state = renderStates_[view.RenderID];
    state.renderId = view.RenderID;
    state.mediaId = view.MediaID;
    state.userId = view.UserID;
    state.window = view.Window;
}

// Unknown render ids are ignored. kRenderShown and kRenderReceiving are the flags
// SetAllVideoBackground acts on.
void AVShareComponent::SetRenderFlag(const VideoView& view, uint32_t flag, bool on) {
    std::lock_guard guard(renderLock_);
    const auto it = renderStates_.find(view.RenderID);
    if (it == renderStates_.end()) {
        return;
    }
    it->second.flags = on ? (it->second.flags | flag) : (it->second.flags & ~flag);
}

// Copies the entry under the lock so the caller never holds a reference into the map.
bool AVShareComponent::FindRenderState(uint32_t renderId, RenderState& out) {
    std::lock_guard guard(renderLock_);
    const auto it = renderStates_.find(renderId);
    if (it == renderStates_.end()) {
        return false;
    }
    out = it->second;
    return true;
}

// A window with no entry counts as in the foreground.
bool AVShareComponent::InBackground(intptr_t window) const {
    std::lock_guard guard(renderLock_);
    const auto it = backgrounds_.find(window);
    return it != backgrounds_.end() && it->second;
}

// A local view uses the camera whose id equals view->MediaID and that camera's own render manager.
// If CreateView fails, the view is left as it was and false is returned.
bool AVShareComponent::CreateLocalVideoView(VideoView* view, int argument) {
    if (!view || video_.cameras.empty()) {
        KX_TRACE("AVShareComponent::CreateLocalVideoView Fail.\n");
        return false;
    }
    const LocalVideoInfo::Container* camera = FindCamera(view->MediaID);
    if (!camera || !camera->renderManager) {
        KX_TRACE("AVShareComponent::CreateLocalVideoView Fail 2.\n");
        return false;
    }
    uint32_t renderId = 0;
    if (kx::KX_SUCCEEDED(camera->renderManager->CreateView(view->Window, argument, &renderId)) &&
        renderId != 0) {
        view->RenderID = renderId;
        view->RenderManager = camera->renderManager.Get();
        view->Component = camera->component.Get();
        // created = 1 marks a local camera view; remote views get 0.
        view->created = 1;
        const ViewRect& rect = view->Rect;
        // A rectangle is applied only when both its width and its height are nonzero; for example,
        // {0,0,0,0} is skipped.
        if (rect.left != rect.right && rect.top != rect.bottom) {
            view->RenderManager->SetViewRect(renderId, rect.left, rect.top, rect.right,
                                             rect.bottom);
        }
        view->RenderManager->SetDisplayMode(renderId, view->DisplayMode);
        StoreRenderState(*view);
    }
    KX_TRACE("AVShareComponent::CreateLocalVideoView [%d,%d] render id:%d, view:%d.\n",
             Int(view->UserID), view->MediaID, Int(view->RenderID), static_cast<int>(view->Window));
    return renderId != 0;
}

bool AVShareComponent::CreateRemoteVideoView(VideoView* view, int argument) {
    if (!view || !remoteRender_) {
        KX_TRACE("AVShareComponent::CreateRemoteVideoView Fail.\n");
        return false;
    }
    // The remote notify utility and its message id are created once, on the first remote view.
    if (!remoteNotify_) {
        remoteNotify_ = std::make_unique<RenderNotifyUtil>();
        if (owner_) {
            owner_->RegisterMsg(kMsgRemoteRenderNotify, this);
            registeredMsgs_.push_back(kMsgRemoteRenderNotify);
        }
    }
    uint32_t renderId = 0;
    if (kx::KX_FAILED(remoteRender_->CreateView(view->Window, argument, &renderId)) ||
        renderId == 0) {
        return false;
    }
    // Registers an empty entry so the utility knows this render id before SetRenderNotify fills
    // it.
    remoteNotify_->Register(renderId, RenderNotifyRegistration{});
    view->RenderID = renderId;
    view->RenderManager = remoteRender_.Get();
    view->Component = nullptr;
    view->created = 0;
    // A zero rectangle is skipped there, and the view gets its position later.
    SetVideoViewPos(view, view->Rect);
    remoteRender_->SetDisplayMode(renderId, view->DisplayMode);
    StoreRenderState(*view);
    KX_TRACE("AVShareComponent::CreateRemoteVideoView [%d,%d] render id:%d, view:%d.\n",
             Int(view->UserID), view->MediaID, Int(renderId), static_cast<int>(view->Window));
    return true;
}

// The remote render manager maps to remoteNotify_, and a camera's render manager maps to that
// camera's utility, which is created on first use. Its message id is the base plus the camera id,
// so camera 3 uses kMsgCameraRenderNotifyBase + 3, and HandleProcess maps the id back. A null or
// unknown manager gives null.
RenderNotifyUtil* AVShareComponent::NotifyUtilOf(kx::IVideoRenderManager* manager) {
    if (manager && manager == remoteRender_.Get()) {
        return remoteNotify_.get();
    }
    for (const auto& camera : video_.cameras) {
        if (!manager || camera.renderManager.Get() != manager) {
            continue;
        }
        auto& util = cameraNotify_[camera.id];
        if (!util) {
            util = std::make_unique<RenderNotifyUtil>();
            const uint32_t msgId = kMsgCameraRenderNotifyBase + static_cast<uint32_t>(camera.id);
            if (owner_) {
                owner_->RegisterMsg(msgId, this);
                registeredMsgs_.push_back(msgId);
            }
        }
        return util.get();
    }
    return nullptr;
}

bool AVShareComponent::SetRenderNotify(const VideoView& view,
                                       const RenderNotifyRegistration& registration) {
    // A view that was never created, with a RenderID of 0, cannot take a notify registration.
    RenderNotifyUtil* util = view.RenderID != 0 ? NotifyUtilOf(view.RenderManager) : nullptr;
    if (!util) {
        KX_TRACE("AVShareComponent::SetRenderNotify Fail.\n");
        return false;
    }
    util->Register(view.RenderID, registration);
    return true;
}

// Unregisters the notify entry, destroys the render view and drops its render state. The view's
// fields are then cleared, so a second call returns false. Looking up the utility can create a
// camera's utility as a side effect.
bool AVShareComponent::DestroyVideoView(VideoView* view, int flag) {
    if (!view || view->RenderID == 0 || !view->RenderManager) {
        return false;
    }
    KX_TRACE("AVShareComponent::DestroyVideoView [render:%d],%d.\n", Int(view->RenderID), flag);
    if (RenderNotifyUtil* util = NotifyUtilOf(view->RenderManager)) {
        util->Unregister(view->RenderID);
    }
    view->RenderManager->DestroyView(view->RenderID);
    {
        std::lock_guard guard(renderLock_);
        renderStates_.erase(view->RenderID);
    }
    view->RenderID = 0;
    view->RenderManager = nullptr;
    view->Component = nullptr;
    return true;
}

bool AVShareComponent::SetVideoViewPos(VideoView* view, const ViewRect& rect) {
    if (!view) {
        return false;
    }
    // An all-zero rectangle is rejected before it is stored. Any other rectangle is stored even
    // when the view has no render yet, and in that case false is returned.
    if (rect == ViewRect{}) {
        KX_TRACE("AVShareComponent::SetVideoViewPos Zero Pos.\n");
        return false;
    }
    view->Rect = rect;
    KX_TRACE("AVShareComponent::SetVideoViewPos :[render:%d],[%d,%d,%d,%d].\n", Int(view->RenderID),
             rect.left, rect.top, rect.right, rect.bottom);
    if (view->RenderID == 0 || !view->RenderManager) {
        return false;
    }
    return view->RenderManager->SetViewRect(view->RenderID, rect.left, rect.top, rect.right,
                                            rect.bottom) >= 0;
}

bool AVShareComponent::ShowVideoView(VideoView* view, bool show) {
    if (!view || view->RenderID == 0 || !view->RenderManager) {
        return false;
    }
    KX_TRACE("AVShareComponent::ShowVideoView [%d,%d],render:%d, view:%d, render id:%d,show:%d.\n",
             Int(view->UserID), view->MediaID, Int(view->RenderID), static_cast<int>(view->Window),
             Int(view->RenderID), show ? 1 : 0);
    // The flag follows the request whether or not ShowView succeeds.
    SetRenderFlag(*view, kRenderShown, show);
    return view->RenderManager->ShowView(view->RenderID, show) >= 0;
}

bool AVShareComponent::SetVideoDisplayMode(VideoView* view, int mode) {
    if (!view || view->RenderID == 0 || !view->RenderManager) {
        return false;
    }
    // The mode is stored in the view even when the manager rejects it.
    view->DisplayMode = mode;
    return view->RenderManager->SetDisplayMode(view->RenderID, mode) >= 0;
}

bool AVShareComponent::UpdateDraw(VideoView* view) {
    if (!view || view->RenderID == 0 || !view->RenderManager) {
        return false;
    }
    // Redrawing is applying the view's rectangle again.
    const ViewRect& rect = view->Rect;
    return view->RenderManager->SetViewRect(view->RenderID, rect.left, rect.top, rect.right,
                                            rect.bottom) >= 0;
}

// Writes into the user manager's record through the pointer it returns. Only an existing channel
// is updated; an unknown mediaId is ignored.
void AVShareComponent::SetUserVideoRender(uint32_t userId, uint8_t mediaId, uint32_t renderId) {
    IUserManager* users = Users();
    RoomUserInfo* user = users ? users->FindUser(userId) : nullptr;
    if (!user) {
        return;
    }
    const auto it = user->Video.find(mediaId);
    if (it != user->Video.end()) {
        it->second.RenderID = renderId;
    }
}

bool AVShareComponent::RecvVideo(VideoView* view, int state) {
    if (!view) {
        return false;
    }
    KX_TRACE("AVShareComponent::RecvVideo [%d,%d] render id:%d, view:%d;state:%d.\n",
             Int(view->UserID), view->MediaID, Int(view->RenderID), static_cast<int>(view->Window),
             state);
    // The receiving flag is set before the processor call and stays set even if the call fails.
    const bool receive = state == 2;
    SetRenderFlag(*view, kRenderReceiving, receive);
    kx::IMediaProcessor* processor = Processor();
    const int hr = receive ? AVMPCall::StartRecvMedia2(processor, view->UserID, kx::kMediaTypeVideo,
                                                       view->MediaID, view->RenderID, 1)
                           : AVMPCall::StopRecvMedia(processor, view->UserID, kx::kMediaTypeVideo,
                                                     view->MediaID);
    if (hr == 0) {
        ReportRecvStream(view->UserID, kx::kMediaTypeVideo, view->MediaID, receive);
    }
    // A view that starts receiving while its window is in the background is paused at once;
    // SetAllVideoBackground resumes it later.
    if (receive && InBackground(view->Window)) {
        AVMPCall::PauseRecvMedia(processor, view->UserID, kx::kMediaTypeVideo, view->MediaID, true);
    }
    // The user's channel records the render id on receive and 0 on stop, whatever the processor
    // answered.
    SetUserVideoRender(view->UserID, view->MediaID, receive ? view->RenderID : 0);
    return hr == 0;
}

bool AVShareComponent::PauseVideo(VideoView* view, bool pause) {
    if (!view) {
        return false;
    }
    KX_TRACE("AVShareComponent::PauseVideo [%d,%d] render id:%d, view:%d,%d;pause:%d.\n",
             Int(view->UserID), view->MediaID, Int(view->RenderID), static_cast<int>(view->Window),
             view->created, pause ? 1 : 0);
    // The render view pauses in every case, but the processor's receive is left alone in the
    // background, because the background state controls it.
    if (view->RenderManager && view->RenderID != 0) {
        view->RenderManager->PauseView(view->RenderID, pause);
    }
    // In the background receiving is paused already and resumes with the window.
    if (InBackground(view->Window)) {
        return true;
    }
    return AVMPCall::PauseRecvMedia(Processor(), view->UserID, kx::kMediaTypeVideo, view->MediaID,
                                    pause) == 0;
}

// Does nothing when the window is already in the requested state. Matching entries are gathered
// under the lock, and the processor and renderer are called outside it. For example, moving window
// W to the background pauses and hides a view flagged receiving and shown, while a view with no
// flags is skipped. Showing and hiding go through remoteRender_.
void AVShareComponent::SetAllVideoBackground(intptr_t window, bool background) {
    KX_TRACE("AVShareComponent::SetAllVideoBackground %d,%d.\n", static_cast<int>(window),
             background ? 1 : 0);
    std::vector<RenderState> entries;
    {
        std::lock_guard guard(renderLock_);
        const auto it = backgrounds_.find(window);
        const bool before = it != backgrounds_.end() && it->second;
        if (before == background) {
            return;
        }
        backgrounds_[window] = background;
        for (const auto& [renderId, state] : renderStates_) {
            if (state.window == window && state.userId != 0 && renderId != 0 && state.flags != 0) {
                entries.push_back(state);
            }
        }
    }
    kx::IMediaProcessor* processor = Processor();
    for (const RenderState& state : entries) {
        if (state.flags & kRenderReceiving) {
            KX_TRACE(background ? "Pause Recv Media [%d,%d] render id:%d.\n"
                                : "Restore Recv Media [%d,%d] render id:%d.\n",
                     Int(state.userId), state.mediaId, Int(state.renderId));
            AVMPCall::PauseRecvMedia(processor, state.userId, kx::kMediaTypeVideo, state.mediaId,
                                     background);
        }
        if ((state.flags & kRenderShown) && remoteRender_) {
            KX_TRACE(background ? "Hide Media [%d,%d] render id:%d.\n"
                                : "Show Media [%d,%d] render id:%d.\n",
                     Int(state.userId), state.mediaId, Int(state.renderId));
            remoteRender_->ShowView(state.renderId, !background);
        }
    }
}

// ---- cameras --------------------------------------------------------------------------------

void AVShareComponent::SetEnableVideo(bool enable) {
    if (device_) {
        device_->SetEnableVideo(enable);
    }
}

void AVShareComponent::SetDefaultVideoDevice(int cameraId) {
    // A negative id stands for no camera: nothing to choose.
    if (cameraId < 0 || !device_) {
        return;
    }
    device_->SetDefaultVideoDevice(cameraId);
}

bool AVShareComponent::SetVideoDeviceParam(int cameraId, const VideoDeviceConfig& config) {
    return device_ && device_->ApplyVideoParam(cameraId, config);
}

// The copy carries defaultCameraId_, which can differ from the default in the device snapshot.
LocalVideoInfo AVShareComponent::CopyVideoInfo() {
    LocalVideoInfo copy = video_;
    copy.defaultCameraId = defaultCameraId_;
    return copy;
}

kx::IVideoCapture* AVShareComponent::GetVideoComponent(int cameraId) {
    const LocalVideoInfo::Container* camera = FindCamera(cameraId);
    return camera ? camera->component.Get() : nullptr;
}

// The meeting's stored config for the camera comes first. Otherwise the application's default for
// that camera is used, or an empty config, with CapDevId set to the camera id. The meeting lookup
// narrows the id to uint8_t.
VideoDeviceConfig AVShareComponent::MeetingVideoConfig(int cameraId) const {
    VideoDeviceConfig config;
    IMeetingConfig* meeting = Config();
    if (meeting && meeting->CopyVideoConfig(static_cast<uint8_t>(cameraId), config)) {
        return config;
    }
    const VideoDeviceConfig* fallback =
        appConfig_ ? appConfig_->GetDefaultVideoConfig(cameraId) : nullptr;
    config = fallback ? *fallback : VideoDeviceConfig{};
    config.CapDevId = cameraId;
    return config;
}

// With no cameras the default is -1. The device's default is kept when that camera exists;
// otherwise the first camera is used. For example, with cameras {2, 5} and a device default of 7,
// camera 2 is chosen.
void AVShareComponent::ChooseDefaultCamera() {
    if (video_.cameras.empty()) {
        defaultCameraId_ = -1;
        return;
    }
    if (!FindCamera(video_.defaultCameraId)) {
        defaultCameraId_ = video_.cameras.front().id;
        return;
    }
    defaultCameraId_ = video_.defaultCameraId;
}

void AVShareComponent::BuildLocalVideoChannels() {
    IMeetingConfig* meeting = Config();
    IUserManager* users = Users();
    if (!meeting || !users) {
        return;
    }
    // Without multi-video only the default camera gets a channel.
    const bool several = meeting->CopyRoomConfig().EnableMultiVideo != 0;
    RoomUserInfo local;
    // If the local user cannot be copied, no camera config is stored or applied.
    if (!users->CopyUser(users->GetLocalUserID(), local)) {
        return;
    }
    for (const auto& camera : video_.cameras) {
        if (!several && camera.id != defaultCameraId_) {
            continue;
        }
        const auto id = static_cast<uint8_t>(camera.id);
        VideoDeviceConfig config = MeetingVideoConfig(camera.id);
        // Each processed camera's config is stored with its DefCamera flag, applied to the device,
        // and added to the local user's copy as a channel. The user manager is updated once, after
        // the loop.
        config.DefCamera = camera.id == defaultCameraId_ ? 1 : 0;
        meeting->StoreVideoConfig(id, config);
        SetVideoDeviceParam(camera.id, config);
        VideoChannel& channel = local.Video[id];
        channel.ID = id;
        channel.Name = camera.info.name;
        // The camera is a source of the media processor; it is sent once its channel opens.
        AVMPCall::AddVideoSource(Processor(), id, camera.component.Get());
    }
    users->UpdateUser(local.UserID, local);
    KX_TRACE("Finished initialize video device.\n");
}

// Takes a fresh snapshot of the device's cameras. Fails without product video, a device or any
// camera. When room video is off it still succeeds, but no channels are built.
kx::KXRESULT AVShareComponent::CreateVideoComponent() {
    if (!ProductVideo() || !device_) {
        return kx::KX_E_FAIL;
    }
    video_ = device_->CopyVideoInfo();
    if (video_.cameras.empty()) {
        return kx::KX_E_FAIL;
    }
    ChooseDefaultCamera();
    IMeetingConfig* meeting = Config();
    if (meeting && meeting->CopyRoomConfig().EnableVideo) {
        BuildLocalVideoChannels();
    }
    return kx::KX_OK;
}

// Does nothing unless a processor exists and the room enables video.
void AVShareComponent::ApplyCameraSettings(int cameraId, const VideoDeviceConfig& config) {
    kx::IMediaProcessor* processor = Processor();
    IMeetingConfig* meeting = Config();
    if (!processor || !meeting || !meeting->CopyRoomConfig().EnableVideo) {
        return;
    }
    KX_TRACE("EnableAutoAdjust:Device: %d,WndAuto:%d.\n", cameraId, config.AutoAdjust);
    processor->EnableAutoAdjust(cameraId, config.AutoAdjust);
    KX_TRACE("EnableAdaptiveBandwidth:Device: %d,Modal:%d.\n", cameraId, config.VideoModal);
    processor->EnableAdaptiveBandwidth(cameraId, config.VideoModal);
}

// ---- media share: not played into this meeting ----------------------------------------------

bool AVShareComponent::RoomVideoEnabled() const {
    IMeetingConfig* config = Config();
    return config && config->CopyRoomConfig().EnableVideo != 0;
}

bool AVShareComponent::CreateMediaGrabelComponent() {
    if (!factory_) {
        KX_TRACE("AVShareComponent::CreateMediaGrabelComponent Fail!\n");
        return false;
    }
    // Any result other than exactly KX_OK counts as failure here, and the pointer is reset.
    if (factory_->CreateComponent(kx::CLSID_MediaGrabber, kx::IID_IMediaGrabber, nullptr,
                                  grabber_.PutVoid()) != kx::KX_OK ||
        !grabber_) {
        KX_TRACE("Create MediaGraber Component Failed.\n");
        grabber_.Reset();
        return false;
    }
    return true;
}

// Both callers make sure grabber_ exists before calling. A file with neither audio nor video is
// treated as a failed open, and the share is stopped.
bool AVShareComponent::OpenMediaShare(const WBASELIB::WString& file, kx::MediaGrabberInfo* info) {
    kx::MediaGrabberInfo found;
    if (grabber_->Open(file.c_str(), &found) < 0 || (!found.hasAudio && !found.hasVideo)) {
        KX_TRACE("AVShareComponent::StartMediaShare MediaOpen Fail!\n");
        StopMediaShare();
        return false;
    }
    // The video of the file is dropped when room video is off, so no video source is added and the
    // caller sees hasVideo as 0.
    if (!RoomVideoEnabled()) {
        found.hasVideo = 0;
    }
    kx::IMediaProcessor* processor = Processor();
    IMeetingConfig* config = Config();
    const MediaShareSettings settings = config ? config->CopyMediaShareSettings() : MediaShareSettings{};
    // Shared media is sent as soon as it plays.
    if (found.hasVideo) {
        auto pictures = kx::QueryAs<kx::IVideoEncSource>(grabber_.Get(), kx::IID_IVideoEncSource);
        // Sending is switched on only for a source the processor accepted.
        if (pictures && processor->AddVideoEncSource(kx::kMediaIdSharedFile, pictures.Get()) >= 0) {
            processor->SetSourceOption(kx::kMediaTypeVideo, kx::kMediaIdSharedFile,
                                       kx::kSourceOptionSend, 1);
        }
    }
    if (found.hasAudio) {
        auto sound = kx::QueryAs<kx::IAudioEncSource>(grabber_.Get(), kx::IID_IAudioEncSource);
        if (sound && processor->AddAudioEncSource(kx::kMediaIdSharedFile, sound.Get()) >= 0) {
            processor->SetSourceOption(kx::kMediaTypeAudio, kx::kMediaIdSharedFile,
                                       kx::kSourceOptionSend, 1);
        }
    }
    // The settings are read before the sources are added and written back unchanged afterwards.
    if (config) {
        config->WriteMediaShareSettings(settings);
    }
    if (info) {
        *info = found;
    }
    return true;
}

// Creates the grabber on first use, stops any share already playing, and clears info so a failed
// open leaves it zeroed.
bool AVShareComponent::StartMediaShare(const WBASELIB::WString& file, kx::MediaGrabberInfo* info) {
    if (!Processor()) {
        KX_TRACE("AVShareComponent::StartMediaShare Fail!\n");
        return false;
    }
    if (!grabber_ && !CreateMediaGrabelComponent()) {
        return false;
    }
    StopMediaShare();
    if (info) {
        *info = {};
    }
    return OpenMediaShare(file, info);
}

bool AVShareComponent::MediaGrabberRequest(int request, kx::MediaGrabberInfo* info) {
    if (!grabber_) {
        KX_TRACE("AVShareComponent::CreateMediaGrabelComponent Fail!\n");
        return false;
    }
    // The returned info shows the grabber's state after the request, whether or not the request
    // succeeded, with video hidden when room video is off.
    const bool done = grabber_->Request(request) >= 0;
    kx::MediaGrabberInfo state;
    grabber_->GetInfo(&state);
    if (!RoomVideoEnabled()) {
        state.hasVideo = 0;
    }
    if (info) {
        *info = state;
    }
    return done;
}

bool AVShareComponent::StartNextMediaShare(const WBASELIB::WString& file,
                                           kx::MediaGrabberInfo* info) {
    // Unlike StartMediaShare, this needs a grabber that already exists.
    if (!Processor() || !grabber_) {
        KX_TRACE("AVShareComponent::StartNextMediaShare Fail!\n");
        return false;
    }
    StopMediaShare();
    if (info) {
        *info = {};
    }
    if (!OpenMediaShare(file, info)) {
        KX_TRACE("AVShareComponent::StartNextMediaShare Fail!\n");
        return false;
    }
    return true;
}

// Removes both shared-file sources from the processor and closes the file; the grabber object is
// kept for reuse.
void AVShareComponent::StopMediaShare() {
    if (kx::IMediaProcessor* processor = Processor()) {
        processor->RemoveSource(kx::kMediaTypeVideo, kx::kMediaIdSharedFile);
        processor->RemoveSource(kx::kMediaTypeAudio, kx::kMediaIdSharedFile);
    }
    if (grabber_) {
        grabber_->Close();
    }
}

void AVShareComponent::ApplyMediaShareParam() {
    kx::IMediaProcessor* processor = Processor();
    IMeetingConfig* config = Config();
    if (!grabber_ || !processor || !config) {
        KX_TRACE("AVShareComponent::CreateMediaGrabelComponent Fail!\n");
        return;
    }
    // These queries only add a trace line; the result is not used.
    if (kx::QueryAs<kx::IAudioEncSource>(grabber_.Get(), kx::IID_IAudioEncSource)) {
        KX_TRACE("QueryInterface IAudioEncSource Success");
    }
    if (kx::QueryAs<kx::IVideoEncSource>(grabber_.Get(), kx::IID_IVideoEncSource)) {
        KX_TRACE("QueryInterface IVideoEncSource Success");
    }
    // The media-share settings begin with the video bit rate (kbit/s) and frame rate.
    const MediaShareSettings settings = config->CopyMediaShareSettings();
    // The bit rate is multiplied by 1000. For example, Values {512, 15} sets 512000 and 15.
    processor->SetSourceEncodeParam(kx::kMediaTypeVideo, kx::kMediaIdSharedFile,
                                    settings.Values[0] * 1000, settings.Values[1]);
}

bool AVShareComponent::SetMediaVolume(int volume) {
    return grabber_ && grabber_->SetVolume(volume) >= 0;
}

namespace {

// The stream manager's packing of a picture's size: width low, height high.
uint32_t PackedSize(int width, int height) {
    // For example, 1280 × 720 packs to 0x02D00500. A width above 65535 loses its high bits.
    return (static_cast<uint32_t>(width) & 0xFFFF) | (static_cast<uint32_t>(height) << 16);
}

}  // namespace

int AVShareComponent::InputMediaData(int mediaType, uint8_t mediaId, int width, int height,
                                     uint32_t byteCount, const uint8_t* data) {
    // The lock is held through the call, so Release's SetMediaDataInput(nullptr) waits for input
    // already in progress. kNoStreamManager is returned when no input is set.
    std::lock_guard lock(mediaInputLock_);
    if (!mediaInput_) {
        return kNoStreamManager;
    }
    return mediaInput_->InputMediaData(mediaType, mediaId, PackedSize(width, height), byteCount,
                                       data);
}

int AVShareComponent::InputWhiteBoardData(int width, int height, uint32_t byteCount,
                                          const uint8_t* data) {
    std::lock_guard lock(mediaInputLock_);
    if (!mediaInput_) {
        return kNoStreamManager;
    }
    return mediaInput_->InputWhiteBoardData(PackedSize(width, height), byteCount, data);
}

bool AVShareComponent::SetWhiteBoardStream(bool on, int width, int height) {
    std::lock_guard lock(mediaInputLock_);
    return mediaInput_ && mediaInput_->SetWhiteBoardStream(on, width, height);
}

// The pointer is swapped under the lock, and the VNC sink is then told whether an input exists.
void AVShareComponent::SetMediaDataInput(IMediaDataInput* input) {
    {
        std::lock_guard lock(mediaInputLock_);
        mediaInput_ = input;
    }
    if (vncDataSink_) {
        vncDataSink_->OnVNCDataSink(input != nullptr);
    }
}

// Stored without mediaInputLock_.
void AVShareComponent::SetVNCDataSinkNotify(IVNCDataSinkNotify* notify) {
    vncDataSink_ = notify;
}

// ---- the application's device settings, mirrored ---------------------------------------------

void AVShareComponent::OnApplyAudioParam(const AudioParam& param) {
    // Stores the parameters in the meeting configuration; the rest is a trace line.
    if (IMeetingConfig* meeting = Config()) {
        meeting->StoreAudioParam(param);
    }
    KX_TRACE(
        "UseAudioParam:capIndex=%d,playIndex=%d,capVolume=%d, playVolume=%d, \n "
        "\t\tis_auto_adjust=%d,is_cap_volume_auto_adjust=%d,encoder_id=%d,\n "
        "aec=%d,ans=%d,fec=%d,agc=%d,\n \t\t,vad=%d,audio_engine=%d \n",
        param.CapDevId, param.PlayDevId, param.CapVolume, param.PlayVolume, param.AutoAdjust,
        param.CapVolumeAutoAdjust, param.EncoderID, param.AEC, param.ANS, param.FEC, param.AGC,
        param.VAD, param.AudioEngine);
}

// The device name is read into a zeroed buffer and stays empty without a device. The index and the
// name go into the audio parameters, and the name into the device defaults. Only an explicit
// selection turns off following the system. For example, capture index 2 chosen explicitly gives
// CapDevId 2 and CaptureFollowSystem 0.
void AVShareComponent::MirrorSelection(bool capture, int index, int explicitly) {
    IMeetingConfig* meeting = Config();
    if (!meeting) {
        return;
    }
    char16_t buffer[kNameRoom] = {};
    if (device_) {
        if (capture) {
            device_->GetCapDeviceInfo(index, buffer, kNameRoom);
        } else {
            device_->GetPlayDeviceInfo(index, buffer, kNameRoom);
        }
    }
    const WBASELIB::WString name(buffer);
    AudioParam param = meeting->CopyAudioParam();
    (capture ? param.CapDevId : param.PlayDevId) = index;
    (capture ? param.CapName : param.PlayName) = name;
    meeting->StoreAudioParam(param);
    AVDeviceDefaults defaults = meeting->CopyDeviceDefaults();
    (capture ? defaults.CaptureName : defaults.PlayName) = name;
    if (explicitly) {
        (capture ? defaults.CaptureFollowSystem : defaults.PlayFollowSystem) = 0;
    }
    meeting->StoreDeviceDefaults(defaults);
}

void AVShareComponent::OnSelectCapDevice(int index, int explicitly) {
    MirrorSelection(true, index, explicitly);
}

void AVShareComponent::OnSelectPlayDevice(int index, int explicitly) {
    MirrorSelection(false, index, explicitly);
}

void AVShareComponent::OnSetCapVolume(int volume) {
    if (IMeetingConfig* meeting = Config()) {
        AudioParam param = meeting->CopyAudioParam();
        param.CapVolume = volume;
        meeting->StoreAudioParam(param);
    }
}

void AVShareComponent::OnSetPlayVolume(int volume) {
    if (IMeetingConfig* meeting = Config()) {
        AudioParam param = meeting->CopyAudioParam();
        param.PlayVolume = volume;
        meeting->StoreAudioParam(param);
    }
}

// Only records the id; video_ and the local channels are left as they are.
void AVShareComponent::OnSetDefaultVideoDevice(int cameraId) {
    KX_TRACE("AVShareComponent::OnSetDefaultVideoDevice Default ID=%d.\n", cameraId);
    defaultCameraId_ = cameraId;
}

void AVShareComponent::OnApplyVideoParam(int cameraId, const VideoDeviceConfig& config) {
    // Unknown cameras, and cameras without a component, are ignored. Otherwise the config is
    // stored in the meeting and applied to the processor.
    const LocalVideoInfo::Container* camera = FindCamera(cameraId);
    IMeetingConfig* meeting = Config();
    if (!camera || !camera->component || !meeting) {
        KX_TRACE("UseVideoParam  nIndex = %d Failed.\n", cameraId);
        return;
    }
    meeting->StoreVideoConfig(static_cast<uint8_t>(cameraId), config);
    ApplyCameraSettings(cameraId, config);
}

// ---- device changes -------------------------------------------------------------------------

void AVShareComponent::PostDeviceChange(DeviceChange change) {
    {
        std::lock_guard guard(changeLock_);
        // One change is queued for each posted message. If posting fails, the last entry is
        // removed again, so HandleDeviceChange, which takes one change per message, never falls
        // behind the queue.
        changes_.push_back(std::move(change));
    }
    if (!owner_ || !owner_->PostMsg(kMsgDeviceChange)) {
        std::lock_guard guard(changeLock_);
        changes_.pop_back();
    }
}

void AVShareComponent::OnAudioDeviceChange(const std::vector<WBASELIB::WString>& captureAdded,
                                           const std::vector<WBASELIB::WString>& captureRemoved,
                                           const std::vector<WBASELIB::WString>& playAdded,
                                           const std::vector<WBASELIB::WString>& playRemoved) {
    if (!captureAdded.empty() || !captureRemoved.empty()) {
        KX_TRACE("AVShareComponent::OnMicChange:add:%d,remove:%d.\n",
                 static_cast<int>(captureAdded.size()), static_cast<int>(captureRemoved.size()));
    }
    if (!playAdded.empty() || !playRemoved.empty()) {
        KX_TRACE("AVShareComponent::OnPlayChange:add:%d,remove:%d.\n",
                 static_cast<int>(playAdded.size()), static_cast<int>(playRemoved.size()));
    }
    // The vectors are copied because the change is handled later, on the pump thread.
    DeviceChange change;
    change.kind = kChangeAudio;
    change.captureAdded = captureAdded;
    change.captureRemoved = captureRemoved;
    change.playAdded = playAdded;
    change.playRemoved = playRemoved;
    PostDeviceChange(std::move(change));
}

void AVShareComponent::OnVideoDeviceChange(const std::vector<LocalVideoInfo::Container>& added,
                                           const std::vector<LocalVideoInfo::Container>& removed) {
    KX_TRACE("AVShareComponent::OnVideoDeviceChange:add:%d,remove:%d.\n",
             static_cast<int>(added.size()), static_cast<int>(removed.size()));
    DeviceChange change;
    change.kind = kChangeCameras;
    change.camerasAdded = added;
    change.camerasRemoved = removed;
    PostDeviceChange(std::move(change));
}

// The flags are ignored; the message refreshes the audio component just as an audio change does.
void AVShareComponent::OnSystemDefaultDeviceChange(uint32_t /*flags*/) {
    if (owner_) {
        owner_->PostMsg(kMsgSystemDefaultDevice);
    }
}

// Takes a fresh camera snapshot, removes the processor sources of cameras that left, and adds
// sources for new cameras, using the snapshot's component when the camera is found there.
void AVShareComponent::HandleCameraChange(const DeviceChange& change) {
    video_ = device_ ? device_->CopyVideoInfo() : LocalVideoInfo{};
    kx::IMediaProcessor* processor = Processor();
    for (const auto& camera : change.camerasRemoved) {
        AVMPCall::RemoveSource(processor, kx::kMediaTypeVideo, static_cast<uint8_t>(camera.id));
    }
    IMeetingConfig* meeting = Config();
    const WBASELIB::WString wanted =
        meeting ? meeting->CopyDeviceDefaults().CameraPath : WBASELIB::WString{};
    bool defaultTaken = false;
    for (const auto& camera : change.camerasAdded) {
        const LocalVideoInfo::Container* now = FindCamera(camera.id);
        AVMPCall::AddVideoSource(processor, static_cast<uint8_t>(camera.id),
                                 now ? now->component.Get() : camera.component.Get());
        // The first new camera whose path matches the saved CameraPath becomes the default. An
        // empty saved path never matches.
        if (!defaultTaken && !wanted.empty() && wanted == camera.info.path) {
            defaultCameraId_ = camera.id;
            defaultTaken = true;
        }
    }
    // Every active camera with a config stored in the meeting gets that config again, including
    // cameras that were already present.
    for (const auto& camera : video_.cameras) {
        VideoDeviceConfig config;
        if (camera.active && meeting &&
            meeting->CopyVideoConfig(static_cast<uint8_t>(camera.id), config)) {
            SetVideoDeviceParam(camera.id, config);
        }
    }
    if (videoDeviceNotify_) {
        videoDeviceNotify_->OnVideoDeviceChange(change.camerasAdded, change.camerasRemoved);
    }
}

void AVShareComponent::HandleDeviceChange() {
    DeviceChange change;
    {
        std::lock_guard guard(changeLock_);
        if (changes_.empty()) {
            return;
        }
        // Changes are handled oldest first, one per message.
        change = std::move(changes_.front());
        changes_.pop_front();
    }
    KX_TRACE("AVShareComponent::HandleProcess:MEETING_MSG_DEVICE_CHANGE_NOTIFY %d.\n", change.kind);
    if (change.kind == kChangeCameras) {
        HandleCameraChange(change);
        return;
    }
    // The source is registered again only when the audio component changed and a processor exists.
    if (RefreshAudio() && Processor()) {
        RegisterAudioSource();
    }
    if (audioDeviceNotify_) {
        audioDeviceNotify_->OnAudioDeviceChange(change.captureAdded, change.captureRemoved,
                                                change.playAdded, change.playRemoved);
    }
}

bool AVShareComponent::HandleProcess(commonutil::Message* msg) {
    if (!msg) {
        return false;
    }
    // The fields are copied before FreeMsg because the message is not used after it is freed.
    const uint32_t id = msg->msgId;
    const intptr_t param1 = msg->param1;
    const intptr_t param2 = msg->param2;
    if (owner_) {
        owner_->FreeMsg(msg);
    }
    if (id == kMsgAVMPNotify) {
        OnAVMPNotify(static_cast<int>(param1));
    } else if (id == kMsgDeviceChange) {
        HandleDeviceChange();
    } else if (id == kMsgRestartAudioCapture) {
        KX_TRACE("MEETING_MSG_RESTART_AUDIO_CAPTURE_NOTIFY.\n");
        if (loginStatus_ == kLoginDone) {
            RestartAudioCapture();
        }
    } else if (id == kMsgSystemDefaultDevice) {
        if (RefreshAudio() && Processor()) {
            RegisterAudioSource();
        }
    } else if (id == kMsgRemoteRenderNotify) {
        if (remoteNotify_) {
            remoteNotify_->Process(static_cast<int>(param1), static_cast<uint32_t>(param2));
        }
    } else if (id >= kMsgCameraRenderNotifyBase) {
        const auto it = cameraNotify_.find(static_cast<int>(id - kMsgCameraRenderNotifyBase));
        if (it != cameraNotify_.end()) {
            it->second->Process(static_cast<int>(param1), static_cast<uint32_t>(param2));
        }
    }
    // Every non-null message counts as handled.
    return true;
}

// ---- Recording and live push: the embedded stream manager ---------------------------------------

void AVShareComponent::ReportRecvStream(uint32_t userId, int mediaType, uint8_t mediaId,
                                        bool receiving) {
    if (streams_) {
        streams_->ReportRecvStream(userId, mediaType, mediaId, receiving);
    }
}

// Playback starts on the stored play device when its index is not negative, and the current
// processor is handed to the stream manager before recording starts.
int AVShareComponent::StartRecord(const RecordRequest& request) {
    if (!streams_) {
        return kNoStreamManager;
    }
    if (IMeetingConfig* config = Config(); config && audio_) {
        const int playIndex = config->CopyAudioParam().PlayDevId;
        if (playIndex >= 0) {
            audio_->StartPlay(playIndex);
        }
    }
    streams_->SetMediaProcessor(Processor());
    return streams_->StartRecord(request);
}

void AVShareComponent::StopRecord() {
    if (streams_) {
        streams_->StopRecord();
    }
}

void AVShareComponent::PauseRecord() {
    if (streams_) {
        streams_->PauseRecord();
    }
}

void AVShareComponent::RestoreRecord() {
    if (streams_) {
        streams_->RestoreRecord();
    }
}

// Reports 0 when there is no stream manager, as the other getters below do.
int AVShareComponent::GetRecordState() {
    return streams_ ? streams_->GetRecordState() : 0;
}

WBASELIB::WString AVShareComponent::GetRecordFile() {
    return streams_ ? streams_->GetRecordFile() : WBASELIB::WString{};
}

int AVShareComponent::GetRecordTime() {
    return streams_ ? streams_->GetRecordTime() : 0;
}

void AVShareComponent::SetRecordListener(
    std::function<void(int, const WBASELIB::WString&, int)> listener) {
    if (streams_) {
        streams_->SetRecordListener(std::move(listener));
    }
}

int AVShareComponent::StartPushLive(const LivePushRequest& request,
                                    std::function<void(int)> result,
                                    std::function<void(int)> end) {
    if (!streams_) {
        return kNoStreamManager;
    }
    // The stream manager gets the current processor before the push starts.
    streams_->SetMediaProcessor(Processor());
    const int started = streams_->StartPushLive(request, std::move(result), std::move(end));
    // The shared screen's pictures are taken only while a push wants them.
    if (started == 0 && vncDataSink_) {
        vncDataSink_->OnVNCDataSink(true);
    }
    return started;
}

void AVShareComponent::StopPushLive() {
    // Does nothing unless a push is active, so the VNC sink is switched off only after a push it
    // was switched on for.
    if (!streams_ || streams_->GetPushLiveState() == 0) {
        return;
    }
    streams_->StopPushLive();
    if (vncDataSink_) {
        vncDataSink_->OnVNCDataSink(false);
    }
}

int AVShareComponent::GetPushLiveState() {
    return streams_ ? streams_->GetPushLiveState() : 0;
}

int AVShareComponent::GetPushLiveTime() {
    return streams_ ? streams_->GetPushLiveTime() : 0;
}

}  // namespace meetingcore
