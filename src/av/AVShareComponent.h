/*
 * Declares the per-meeting audio and video component that joins the meeting to the media engine,
 * while AVShareUtil holds the media processor used for the media login. Device notifications
 * become DeviceChange records queued in changes_ under changeLock_, and HandleDeviceChange drains
 * them when message 1006 reaches HandleProcess. View settings are kept per render id in
 * renderStates_, and background flags per window in backgrounds_, next to renderLock_. The stream
 * manager exists only after Init. The media processor exists only after the media login has
 * created it.
 */
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "av/AVShareUtil.h"
#include "av/AppAVDevice.h"
#include "av/IAVShareComponent.h"
#include "av/ILocalAVDevice.h"
#include "av/IMeetingAVShare.h"
#include "av/RenderNotifyUtil.h"
#include "core/IAppConfig.h"
#include "kx/IWNetwork.h"
#include "kx/MsgHandler.h"
#include "stream/MediaStreamManager.h"

namespace meetingcore {

// Only pointers to these are returned, by Config() and Users(), so forward declarations are enough
// here.
class IMeetingConfig;
class IUserManager;

// The audio and video engine room of one meeting. It borrows the application's audio component
// and cameras from AppAVDevice, logs in to the media processor once the media connection is up,
// receives the remote users' audio and video, drives the views, and follows device changes in
// its own pump messages. Everything runs on the meeting's pump; the notifications of the
// devices and of the render managers only post to it.
class AVShareComponent final : public IAVShareComponent,
                               public IMeetingAVShare,
                               public IAudioDeviceChangeNotify,
                               public IVideoDeviceChangeNotify,
                               public ISystemDefaultDeviceChangeNotify,
                               public commonutil::IMsgHandler {
public:
    // Shares its id with AVShareUtil because AVShareUtil::Login posts this message to the pump,
    // with 1 when the connection is usable and 0 when it is not.
    static constexpr uint32_t kMsgAVMPNotify = AVShareUtil::kMsgAVMPNotify;
    static constexpr uint32_t kMsgDeviceChange = 1006;
    static constexpr uint32_t kMsgRestartAudioCapture = 1013;
    static constexpr uint32_t kMsgSystemDefaultDevice = 1014;
    // Message ids handled by HandleProcess on the meeting's pump.
    static constexpr uint32_t kMsgRemoteRenderNotify = 888800;
    // Plus the camera id.
    static constexpr uint32_t kMsgCameraRenderNotifyBase = 999900;
    // Render-state flag bits.
    static constexpr uint32_t kRenderShown = 1;
    // OR-ed together in RenderState::flags; for example, a view that is shown and also receiving
    // holds 1 | 2 = 3.
    static constexpr uint32_t kRenderReceiving = 2;

    // The last known settings of one view, stored in renderStates_ under its renderId and copied
    // out by FindRenderState.
    struct RenderState {
        uint32_t renderId = 0;
        uint8_t mediaId = 0;
        uint32_t userId = 0;
        // Native window handle held as an integer; the same value keys backgrounds_.
        intptr_t window = 0;
        // A combination of kRenderShown and kRenderReceiving.
        uint32_t flags = 0;
    };

    AVShareComponent(kx::IComponentFactory* factory, AppAVDevice* device, IAppConfig* appConfig);
    // Copying is disabled because the component owns unique_ptr members and is registered by
    // address as a message handler and device listener.
    AVShareComponent(const AVShareComponent&) = delete;
    AVShareComponent& operator=(const AVShareComponent&) = delete;
    ~AVShareComponent() override;

    // Logs out, drops the media processor and leaves the device lists and the pump.
    void Release();

    // IAVShareComponent
    kx::KXRESULT Init(PumpHandler* owner, IMeetingDataContainer* container) override;
    bool LoginMultiAVMP(kx::IKspConnection* connection, IAVMPLoginNotify* notify) override;
    void LogoutMultiAVMP() override;
    void SetAllVideoBackground(intptr_t window, bool background) override;
    // Borrowed pointer, null until the audio component exists; RefreshAudio can replace audio_, so
    // callers should not keep it.
    kx::IAudioComponent* GetAudioComponent() override { return audio_.Get(); }
    bool RecvAudio(uint32_t userId, const RoomUserInfo* info, int state, uint8_t mediaId,
                   int flag) override;
    int PauseAudio(uint32_t userId, uint8_t mediaId, bool pause) override;
    void SetAudioDeviceParam(const AudioParam& param) override;
    void SetEnableCapDevice(bool enable) override;
    void SetCapVolume(int volume) override;
    bool SelectCapDevice(int index, int explicitly) override;
    void SetEnablePlayDevice(bool enable) override;
    void SetPlayVolume(int volume) override;
    bool SelectPlayDevice(int index, int explicitly) override;
    void SetPlaySoftMute(bool mute) override;
    void RestartAudioDevice() override;
    void RestartAudioCapture() override;
    int GetAudioDeviceIndexByName(const WBASELIB::WString& name, bool capture) override;
    // Borrowed pointer, null until CreateRemoteRenderComponent has made the manager.
    kx::IVideoRenderManager* GetRemoteRenderManager() override { return remoteRender_.Get(); }
    bool CreateLocalVideoView(VideoView* view, int argument) override;
    bool CreateRemoteVideoView(VideoView* view, int argument) override;
    bool SetRenderNotify(const VideoView& view,
                         const RenderNotifyRegistration& registration) override;
    bool DestroyVideoView(VideoView* view, int flag) override;
    bool SetVideoViewPos(VideoView* view, const ViewRect& rect) override;
    bool ShowVideoView(VideoView* view, bool show) override;
    bool SetVideoDisplayMode(VideoView* view, int mode) override;
    bool UpdateDraw(VideoView* view) override;
    bool RecvVideo(VideoView* view, int state) override;
    bool PauseVideo(VideoView* view, bool pause) override;
    void SetEnableVideo(bool enable) override;
    void SetDefaultVideoDevice(int cameraId) override;
    bool SetVideoDeviceParam(int cameraId, const VideoDeviceConfig& config) override;
    // -1 while no default camera has been chosen.
    int GetDefaultVideoDevice() override { return defaultCameraId_; }
    LocalVideoInfo CopyVideoInfo() override;
    kx::IVideoCapture* GetVideoComponent(int cameraId) override;
    bool StartMediaShare(const WBASELIB::WString& file, kx::MediaGrabberInfo* info) override;
    bool MediaGrabberRequest(int request, kx::MediaGrabberInfo* info) override;
    bool StartNextMediaShare(const WBASELIB::WString& file, kx::MediaGrabberInfo* info) override;
    void StopMediaShare() override;
    void ApplyMediaShareParam() override;
    bool SetMediaVolume(int volume) override;
    int InputMediaData(int mediaType, uint8_t mediaId, int width, int height, uint32_t byteCount,
                       const uint8_t* data) override;
    int InputWhiteBoardData(int width, int height, uint32_t byteCount,
                            const uint8_t* data) override;
    bool SetWhiteBoardStream(bool on, int width, int height) override;
    void SetMediaDataInput(IMediaDataInput* input) override;
    void SetVNCDataSinkNotify(IVNCDataSinkNotify* notify) override;
    // Where received screens are decoded: asked when the media processor is made.
    void SetDataRenderSource(std::function<kx::IVideoRenderManager*()> source) {
        // Must be set before the login that creates the media processor, because the source is
        // only called at that point.
        dataRenderSource_ = std::move(source);
    }
    // The meeting's media processor (none before the media login).
    kx::IMediaProcessor* GetMediaProcessor() const { return Processor(); }
    void ReportRecvStream(uint32_t userId, int mediaType, uint8_t mediaId,
                          bool receiving) override;
    int StartRecord(const RecordRequest& request) override;
    void StopRecord() override;
    void PauseRecord() override;
    void RestoreRecord() override;
    int GetRecordState() override;
    WBASELIB::WString GetRecordFile() override;
    int GetRecordTime() override;
    void SetRecordListener(std::function<void(int, const WBASELIB::WString&, int)> l) override;
    int StartPushLive(const LivePushRequest& request, std::function<void(int)> result,
                      std::function<void(int)> end) override;
    void StopPushLive() override;
    int GetPushLiveState() override;
    int GetPushLiveTime() override;
    // The embedded stream manager (none before Init); the options it is made with.
    MediaStreamManager* GetMediaStreamManager() const { return streams_.get(); }
    void SetStreamOptions(MediaStreamManager::Options options) {
        // Only a stream manager created after this call uses these options; one that already
        // exists keeps its own.
        streamOptions_ = std::move(options);
    }
    // Keeps one listener and replaces any earlier one; passing null clears it.
    void SetAudioDeviceChangeNotify(IAudioDeviceChangeNotify* notify) override {
        audioDeviceNotify_ = notify;
    }
    void SetVideoDeviceChangeNotify(IVideoDeviceChangeNotify* notify) override {
        videoDeviceNotify_ = notify;
    }
    int SetSourceSend(int mediaType, uint8_t mediaId, bool send) override;
    // Starts at kLoginNone until a media login changes it.
    int GetLoginStatus() const override { return loginStatus_; }
    std::vector<kx::MediaStreamStats> GetStreamStats() override;

    // The application asks for capture to be restarted (posts 1013).
    void OnRestartAudioCapture();
    // The render state of a view, when it has one.
    bool FindRenderState(uint32_t renderId, RenderState& out);

    // IMeetingAVShare: the application's device changes, mirrored into this meeting's records.
    void OnApplyAudioParam(const AudioParam& param) override;
    void OnSelectCapDevice(int index, int explicitly) override;
    void OnSelectPlayDevice(int index, int explicitly) override;
    void OnSetCapVolume(int volume) override;
    void OnSetPlayVolume(int volume) override;
    void OnSetDefaultVideoDevice(int cameraId) override;
    void OnApplyVideoParam(int cameraId, const VideoDeviceConfig& config) override;

    // The device notifications of AppAVDevice, from its thread: posted to the meeting's pump.
    void OnAudioDeviceChange(const std::vector<WBASELIB::WString>& captureAdded,
                             const std::vector<WBASELIB::WString>& captureRemoved,
                             const std::vector<WBASELIB::WString>& playAdded,
                             const std::vector<WBASELIB::WString>& playRemoved) override;
    void OnVideoDeviceChange(const std::vector<LocalVideoInfo::Container>& added,
                             const std::vector<LocalVideoInfo::Container>& removed) override;
    void OnSystemDefaultDeviceChange(uint32_t flags) override;

    // IMsgHandler
    bool HandleProcess(commonutil::Message* msg) override;

private:
    // One device change waiting for the pump (message 1006).
    struct DeviceChange {
        // Holds kChangeAudio or kChangeCameras and selects which vectors below are meaningful.
        int kind = 0;  // 1 audio, 2 cameras
        // Filled for audio changes; the camera lists are used for camera changes.
        std::vector<WBASELIB::WString> captureAdded, captureRemoved, playAdded, playRemoved;
        std::vector<LocalVideoInfo::Container> camerasAdded, camerasRemoved;
    };
    static constexpr int kChangeAudio = 1;
    static constexpr int kChangeCameras = 2;

    IMeetingConfig* Config() const;
    IUserManager* Users() const;
    // Null before util_ is made or when util_ has no processor.
    kx::IMediaProcessor* Processor() const { return util_ ? util_->Processor() : nullptr; }
    bool ProductAudio() const;
    bool ProductVideo() const;
    bool LocalIsRecorder() const;

    kx::KXRESULT CreateMultiAVMPComponent(kx::IKspConnection* connection);
    // Creates grabber_, which OpenMediaShare uses to open files for sharing.
    bool CreateMediaGrabelComponent();
    // Opens `file` in the grabber and hands its sources to the media processor.
    bool OpenMediaShare(const WBASELIB::WString& file, kx::MediaGrabberInfo* info);
    bool RoomVideoEnabled() const;
    kx::KXRESULT CreateRemoteRenderComponent();
    void OnAVMPNotify(int value);
    kx::KXRESULT CreateAudioComponent();
    void InitAudioDevAndUserInfo();
    kx::KXRESULT CreateVideoComponent();
    void ChooseDefaultCamera();
    void BuildLocalVideoChannels();
    void ApplyCameraSettings(int cameraId, const VideoDeviceConfig& config);
    // Builds this meeting's configuration for cameraId, which ApplyCameraSettings can then apply.
    VideoDeviceConfig MeetingVideoConfig(int cameraId) const;
    // Takes AppAVDevice's audio component and name lists again; true when the component changed.
    bool RefreshAudio();
    void RegisterAudioSource();
    // Takes the change by value so it can be moved into changes_ before message 1006 is posted.
    void PostDeviceChange(DeviceChange change);
    void HandleDeviceChange();
    void HandleCameraChange(const DeviceChange& change);
    // capture selects the capture list and false selects the playback list; index and explicitly
    // are passed as given by the Select/OnSelect callers.
    void MirrorSelection(bool capture, int index, int explicitly);

    const LocalVideoInfo::Container* FindCamera(int cameraId) const;
    // Maps a render manager to its notifier: remoteNotify_ for the remote manager or a
    // cameraNotify_ entry for a camera.
    RenderNotifyUtil* NotifyUtilOf(kx::IVideoRenderManager* manager);
    // Sets or clears one kRender* bit in the stored state of view.
    void SetRenderFlag(const VideoView& view, uint32_t flag, bool on);
    void StoreRenderState(const VideoView& view);
    bool InBackground(intptr_t window) const;
    void SetUserVideoRender(uint32_t userId, uint8_t mediaId, uint32_t renderId);

    // Borrowed pointers passed in by the constructor.
    kx::IComponentFactory* factory_;
    AppAVDevice* device_;
    IAppConfig* appConfig_;
    PumpHandler* owner_ = nullptr;
    IMeetingDataContainer* container_ = nullptr;
    // Records whether this object is registered on owner_, and for which ids, so that leaving the
    // pump can undo exactly that registration.
    bool handlerRegistered_ = false;
    std::vector<uint32_t> registeredMsgs_;

    kx::KXPtr<kx::IAudioComponent> audio_;
    // Device names in the order AppAVDevice reports them; indexes passed to SelectCapDevice and
    // SelectPlayDevice refer to these lists.
    std::vector<WBASELIB::WString> captureNames_;
    std::vector<WBASELIB::WString> playNames_;
    LocalVideoInfo video_;
    kx::KXPtr<kx::IVideoRenderManager> remoteRender_;
    // Shared with whatever still holds the helper; reset on release so Processor() returns null
    // afterwards.
    std::shared_ptr<AVShareUtil> util_;
    int loginStatus_ = kLoginNone;
    IAVMPLoginNotify* loginNotify_ = nullptr;
    int defaultCameraId_ = -1;

    std::unique_ptr<RenderNotifyUtil> remoteNotify_;
    // One notifier per camera id, matching message kMsgCameraRenderNotifyBase plus that id.
    std::map<int, std::unique_ptr<RenderNotifyUtil>> cameraNotify_;

    // Mutable so that const readers such as InBackground can lock it.
    mutable std::mutex renderLock_;
    std::map<uint32_t, RenderState> renderStates_;
    std::map<intptr_t, bool> backgrounds_;

    std::mutex changeLock_;
    // Written from AppAVDevice's thread and read on the pump, so every access must hold
    // changeLock_.
    std::deque<DeviceChange> changes_;

    IAudioDeviceChangeNotify* audioDeviceNotify_ = nullptr;
    IVideoDeviceChangeNotify* videoDeviceNotify_ = nullptr;

    std::function<kx::IVideoRenderManager*()> dataRenderSource_;
    // Made by CreateMediaGrabelComponent and used by the media-share calls.
    kx::KXPtr<kx::IMediaGrabber> grabber_;
    std::mutex mediaInputLock_;  // the input below, used from the producers' threads
    // Set and read only while mediaInputLock_ is held, because producers call InputMediaData from
    // their own threads.
    IMediaDataInput* mediaInput_ = nullptr;
    IVNCDataSinkNotify* vncDataSink_ = nullptr;

    MediaStreamManager::Options streamOptions_;
    kx::KXPtr<kx::IWNetwork> network_;
    // Made in Init from streamOptions_ and network_.
    std::unique_ptr<MediaStreamManager> streams_;
};

}  // namespace meetingcore
