#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "av/AppVideoDevice.h"
#include "av/ILocalAVDevice.h"
#include "av/IMeetingAVShare.h"
#include "av/LocalAudioDevice.h"
#include "core/IAppConfig.h"
#include "core/NotifyList.h"
#include "core/PumpHandler.h"
#include "diag/IAVDeviceNames.h"
#include "kx/IComponentFactory.h"
#include "kx/MsgHandler.h"

namespace meetingcore {

// The application-wide owner of the microphones, loudspeakers and cameras: device choice by
// index remembered by name, volumes and mutes, the audio parameter set, camera parameters
// within the product's limits, hot-plugging, the system time drawn into the local picture and
// the local preview views. Every change a meeting must know of goes to each meeting's AV share
// component. The operations are called from the shell's loop (device timers), the application's
// pump (the system time), the meetings' threads and the user interface: each holds the device's
// lock for its whole run.
class AppAVDevice final : public ILocalAVDevice,
                          public IAVDeviceNames,
                          public commonutil::IMsgHandler {
public:
    // Posted once a second while the system time is shown.
    static constexpr uint32_t kMsgShowSystemTime = 1007;

    AppAVDevice(kx::IComponentFactory* factory, IAppConfig* config);
    AppAVDevice(const AppAVDevice&) = delete;
    AppAVDevice& operator=(const AppAVDevice&) = delete;
    ~AppAVDevice() override;

    // Makes the audio component and probes the cameras (each only when the product has it).
    kx::KXRESULT PreInit();
    // Once: attaches to the pump, opens the devices and takes the default camera.
    kx::KXRESULT Init(PumpHandler* pump);
    void Release();
    // Starts the thread that has the time redrawn once a second (once per process).
    void ShowVideoSystemTime();
    // Draws (or removes) the time on every camera after its show-system-time setting.
    void DrawSystemTime();
    // Re-reads the device lists; true when anything changed.
    bool CheckDeviceChange(bool withVideo);
    // The system's default audio devices changed (bit 0 capture, bit 1 playback).
    void OnSystemDefaultDeviceChange(uint32_t flags);
    // The initialised flag.
    int GetDeviceState() const { return initialised_ ? 1 : 0; }
    LocalVideoInfo CopyVideoInfo() const;
    // Starts capture and playback on the record's devices (indices resolved by name and stored
    // back into it); false when neither starts or without audio.
    bool StartAudioDevice(AudioParam& param);

    // A meeting's AV share component hears the device changes while it is registered.
    void AddMeetingAVShare(IMeetingAVShare* share);
    void RemoveMeetingAVShare(IMeetingAVShare* share);

    // ILocalAVDevice
    bool InitDefaultData() override;
    void AddAudioDeviceChangeNotify(IAudioDeviceChangeNotify* notify) override;
    void RemoveAudioDeviceChangeNotify(IAudioDeviceChangeNotify* notify) override;
    void ClearAudioDeviceChangeNotify() override;
    void AddVideoDeviceChangeNotify(IVideoDeviceChangeNotify* notify) override;
    void RemoveVideoDeviceChangeNotify(IVideoDeviceChangeNotify* notify) override;
    void ClearVideoDeviceChangeNotify() override;
    void AddSystemDefaultDeviceChangeNotify(ISystemDefaultDeviceChangeNotify* notify) override;
    void RemoveSystemDefaultDeviceChangeNotify(ISystemDefaultDeviceChangeNotify* notify) override;
    void ClearSystemDefaultDeviceChangeNotify() override;
    int GetCapDeviceCount() override;
    bool GetCapDeviceInfo(int index, char16_t* buffer, int length) override;
    bool GetEnableCapDevice() override;
    void SetEnableCapDevice(bool enable) override;
    int GetCapVolume(int* volume) override;
    void SetCapVolume(int volume) override;
    int CapDeviceQuery(int a, int b, int c) override;
    bool SelectCapDevice(int index, int explicitly) override;
    int GetCurCapDeviceIndex() override;
    int GetPlayDeviceCount() override;
    bool GetPlayDeviceInfo(int index, char16_t* buffer, int length) override;
    bool GetEnablePlayDevice() override;
    void SetEnablePlayDevice(bool enable) override;
    void SetPlaySoftMute(bool mute) override;
    int GetPlayVolume(int* volume) override;
    void SetPlayVolume(int volume) override;
    int PlayDeviceQuery(int a, int b, int c) override;
    bool SelectPlayDevice(int index, int explicitly) override;
    int GetCurPlayDeviceIndex() override;
    int GetVideoInputCount(int cameraId) override;
    int GetVideoInputInfo(int cameraId, int index, char16_t* name, int length) override;
    int GetVideoDeviceCount() override;
    bool GetLocalVideoDevice(kx::VideoDeviceInfo* buffer, int* count) override;
    bool HasVideoDevicePath(const char16_t* path) override;
    bool GetEnableVideo() override;
    void SetEnableVideo(bool enable) override;
    int GetDefaultVideoDevice() override;
    bool SetDefaultVideoDevice(int cameraId) override;
    int GetVideoDeviceIndexByID(int cameraId) override;
    int GetVideoDeviceIDByIndex(int index) override;
    bool CreateLocalVideoView(VideoView* view, int argument) override;
    bool DestroyVideoView(VideoView* view) override;
    int ShowPropertyPage(int cameraId, intptr_t window) override;
    int AudioCall(int a, int b, int c, int d) override;
    void ApplyAudioParam(const AudioParam& param) override;
    bool ApplyVideoParam(int cameraId, const VideoDeviceConfig& config) override;
    bool ApplyVideoParam(const VideoDeviceConfig& config) override;
    int EnumExtraDevices(void* buffer, int* count) override;
    kx::IAudioComponent* GetAudioComponent() override;

    // IAVDeviceNames
    std::vector<WBASELIB::WString> GetCameraNames() const override;
    std::vector<WBASELIB::WString> GetCaptureDeviceNames() const override;
    std::vector<WBASELIB::WString> GetPlayDeviceNames() const override;

    // IMsgHandler
    bool HandleProcess(commonutil::Message* msg) override;

private:
    bool AudioEnabled() const;
    bool VideoEnabledByProduct() const;
    bool MultiCameraEnabled() const;
    LocalVideoDevice* Cameras() const { return video_ ? &video_->Local() : nullptr; }

    bool GetDeviceInfo(AudioSide side, int index, char16_t* buffer, int length);
    bool SelectDevice(AudioSide side, int index, int explicitly);
    int CurrentDeviceIndex(AudioSide side);
    // Playback or capture for a new parameter set: keeps, restarts or leaves the device.
    bool ApplyDeviceOf(AudioSide side, const AudioParam& current, AudioParam& next);
    bool CheckAudioChange();
    bool CheckVideoChange();
    // The camera whose path is the stored default camera path; 0 when none matches.
    int StoredDefaultCameraId() const;
    VideoDeviceConfig StoredVideoConfig(int cameraId) const;
    // Tells each meeting's AV share component.
    void ForEachMeetingAVShare(const std::function<void(IMeetingAVShare&)>& call);
    void StopTimeThread();

    kx::IComponentFactory* factory_;
    IAppConfig* config_;
    bool initialised_ = false;
    bool defaultDataDone_ = false;
    std::unique_ptr<LocalAudioDevice> ownedAudio_;
    std::unique_ptr<AppVideoDevice> ownedVideo_;
    // Set only once their initialisation succeeded.
    LocalAudioDevice* audio_ = nullptr;
    AppVideoDevice* video_ = nullptr;
    PumpHandler* pump_ = nullptr;
    int defaultCameraId_ = -1;

    NotifyList<IAudioDeviceChangeNotify> audioNotify_;
    NotifyList<IVideoDeviceChangeNotify> videoNotify_;
    NotifyList<ISystemDefaultDeviceChangeNotify> systemDefaultNotify_;
    std::vector<IMeetingAVShare*> meetingShares_;

    // Held by every operation; recursive because operations call one another and listeners may
    // call back.
    mutable std::recursive_mutex mutex_;

    std::thread timeThread_;
    std::atomic<bool> timeThreadStarted_{false};
    std::atomic<bool> timeThreadStop_{false};
};

}  // namespace meetingcore
