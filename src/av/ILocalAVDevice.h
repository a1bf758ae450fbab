#pragma once

#include <cstdint>
#include <vector>

#include "av/LocalVideoInfo.h"
#include "base/WString.h"
#include "kx/IAudioComponent.h"
#include "kx/IVideoCapture.h"
#include "records/AudioParam.h"
#include "records/VideoDeviceConfig.h"
#include "records/VideoView.h"

namespace meetingcore {

// Hears that microphones or loudspeakers came or went (names as the device lists keep them).
class IAudioDeviceChangeNotify {
public:
    virtual void OnAudioDeviceChange(const std::vector<WBASELIB::WString>& captureAdded,
                                     const std::vector<WBASELIB::WString>& captureRemoved,
                                     const std::vector<WBASELIB::WString>& playAdded,
                                     const std::vector<WBASELIB::WString>& playRemoved) = 0;

protected:
    ~IAudioDeviceChangeNotify() = default;
};

// Hears that cameras came or went. A removed record's components are already released.
class IVideoDeviceChangeNotify {
public:
    virtual void OnVideoDeviceChange(const std::vector<LocalVideoInfo::Container>& added,
                                     const std::vector<LocalVideoInfo::Container>& removed) = 0;

protected:
    ~IVideoDeviceChangeNotify() = default;
};

// Hears that the system's default audio devices changed (bit 0 capture, bit 1 playback).
class ISystemDefaultDeviceChangeNotify {
public:
    virtual void OnSystemDefaultDeviceChange(uint32_t flags) = 0;

protected:
    ~ISystemDefaultDeviceChangeNotify() = default;
};

// The machine's microphones, loudspeakers and cameras as every part of the core uses them.
// Devices are chosen by index and remembered by name (cameras by device path). Everything is
// called on the application's main thread.
class ILocalAVDevice {
public:
    // Once per process: the default camera becomes the one whose path is the stored default
    // camera path (0 when none matches). False on later calls.
    virtual bool InitDefaultData() = 0;

    virtual void AddAudioDeviceChangeNotify(IAudioDeviceChangeNotify* notify) = 0;
    virtual void RemoveAudioDeviceChangeNotify(IAudioDeviceChangeNotify* notify) = 0;
    virtual void ClearAudioDeviceChangeNotify() = 0;
    virtual void AddVideoDeviceChangeNotify(IVideoDeviceChangeNotify* notify) = 0;
    virtual void RemoveVideoDeviceChangeNotify(IVideoDeviceChangeNotify* notify) = 0;
    virtual void ClearVideoDeviceChangeNotify() = 0;
    virtual void AddSystemDefaultDeviceChangeNotify(ISystemDefaultDeviceChangeNotify* notify) = 0;
    virtual void RemoveSystemDefaultDeviceChangeNotify(
        ISystemDefaultDeviceChangeNotify* notify) = 0;
    virtual void ClearSystemDefaultDeviceChangeNotify() = 0;

    virtual int GetCapDeviceCount() = 0;
    // Copies at most `length` characters of the name (the zero included); an index without a
    // name clears the buffer.
    virtual bool GetCapDeviceInfo(int index, char16_t* buffer, int length) = 0;
    virtual bool GetEnableCapDevice() = 0;
    virtual void SetEnableCapDevice(bool enable) = 0;
    virtual int GetCapVolume(int* volume) = 0;
    virtual void SetCapVolume(int volume) = 0;
    virtual int CapDeviceQuery(int a, int b, int c) = 0;
    // `explicitly`: the user chose it, so capture no longer follows the system default.
    virtual bool SelectCapDevice(int index, int explicitly) = 0;
    virtual int GetCurCapDeviceIndex() = 0;

    virtual int GetPlayDeviceCount() = 0;
    virtual bool GetPlayDeviceInfo(int index, char16_t* buffer, int length) = 0;
    virtual bool GetEnablePlayDevice() = 0;
    virtual void SetEnablePlayDevice(bool enable) = 0;
    virtual void SetPlaySoftMute(bool mute) = 0;
    virtual int GetPlayVolume(int* volume) = 0;
    virtual void SetPlayVolume(int volume) = 0;
    virtual int PlayDeviceQuery(int a, int b, int c) = 0;
    virtual bool SelectPlayDevice(int index, int explicitly) = 0;
    virtual int GetCurPlayDeviceIndex() = 0;

    virtual int GetVideoInputCount(int cameraId) = 0;
    virtual int GetVideoInputInfo(int cameraId, int index, char16_t* name, int length) = 0;
    virtual int GetVideoDeviceCount() = 0;
    // Copies each camera's description into consecutive slots of `buffer` (room for
    // kMaxCameras) and sets *count.
    virtual bool GetLocalVideoDevice(kx::VideoDeviceInfo* buffer, int* count) = 0;
    virtual bool HasVideoDevicePath(const char16_t* path) = 0;
    virtual bool GetEnableVideo() = 0;
    virtual void SetEnableVideo(bool enable) = 0;
    virtual int GetDefaultVideoDevice() = 0;
    virtual bool SetDefaultVideoDevice(int cameraId) = 0;
    virtual int GetVideoDeviceIndexByID(int cameraId) = 0;
    virtual int GetVideoDeviceIDByIndex(int index) = 0;
    virtual bool CreateLocalVideoView(VideoView* view, int argument) = 0;
    virtual bool DestroyVideoView(VideoView* view) = 0;
    virtual int ShowPropertyPage(int cameraId, intptr_t window) = 0;
    virtual int AudioCall(int a, int b, int c, int d) = 0;
    virtual void ApplyAudioParam(const AudioParam& param) = 0;
    virtual bool ApplyVideoParam(int cameraId, const VideoDeviceConfig& config) = 0;
    virtual bool ApplyVideoParam(const VideoDeviceConfig& config) = 0;
    // A further device source, which this device has none of: always -2.
    virtual int EnumExtraDevices(void* buffer, int* count) = 0;
    virtual kx::IAudioComponent* GetAudioComponent() = 0;

protected:
    ~ILocalAVDevice() = default;
};

}  // namespace meetingcore
