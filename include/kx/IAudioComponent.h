#pragma once

#include <cstdint>

#include "kx/IKXUnknown.h"

namespace kx {

inline constexpr Guid CLSID_AudioComponent = MakeGuid("{F0645FDB-A8E3-45BD-8C1A-54237A1F6EBF}");
inline constexpr Guid IID_IAudioComponent = MakeGuid("{DC26810D-D3CC-48BF-94BB-E56B7FAE58BA}");

// Device index that means "the operating system's default device".
inline constexpr int kSystemDefaultAudioDevice = 255;
// Characters of a device name buffer.
inline constexpr int kAudioDeviceNameLength = 256;

// Option ids of SetOption (the value is a 32-bit integer).
inline constexpr int kAudioOptionAEC = 4097;
inline constexpr int kAudioOptionANS = 4098;
inline constexpr int kAudioOptionVAD = 4099;
inline constexpr int kAudioOptionAGC = 4100;
inline constexpr int kAudioOptionEncoder = 4102;
inline constexpr int kAudioOptionCapVolumeAutoAdjust = 4103;

// Events of IAudioDeviceCallback::OnAudioDeviceEvent.
inline constexpr int kAudioEventPlayFileEnd = 2;

#pragma pack(push, 1)
// The 18-byte wave format description of captured audio.
struct AudioWaveFormat {
    uint16_t formatTag = 1;  // PCM
    uint16_t channels = 1;
    uint32_t samplesPerSec = 48000;
    uint32_t avgBytesPerSec = 96000;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
    uint16_t extraSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(AudioWaveFormat) == 18);

// Receives captured audio on the component's capture thread: blocks of 16-bit PCM in the
// capture format (20 ms of 48 kHz mono, 1 920 bytes, from the generated devices).
class IAudioDataSink {
public:
    virtual void OnAudioData(const uint8_t* data, uint32_t size) = 0;

protected:
    ~IAudioDataSink() = default;
};

// Device events and howling alarms, on the component's own threads.
class IAudioDeviceCallback {
public:
    // kAudioEventPlayFileEnd (value: the play's id) and others the component may add.
    virtual void OnAudioDeviceEvent(int event, int value) = 0;
    // Acoustic feedback detected at `level`.
    virtual void OnHowling(int level) = 0;

protected:
    ~IAudioDeviceCallback() = default;
};

// The microphones and loudspeakers of the machine. Results: negative is failure.
class IAudioComponent : public IKXUnknown {
public:
    virtual int GetCaptureDeviceCount() = 0;
    virtual int GetPlayDeviceCount() = 0;
    // Fills `name` (at most `length` characters with the terminating zero) with the device's
    // name; negative and an empty buffer for an index without a device.
    virtual int GetCaptureDeviceName(int index, char16_t* name, int length) = 0;
    virtual int GetPlayDeviceName(int index, char16_t* name, int length) = 0;

    // Starts on a device index, or kSystemDefaultAudioDevice. Starting a running direction
    // restarts it on the new device.
    virtual int StartCapture(int index) = 0;
    virtual int StopCapture() = 0;
    virtual int StartPlay(int index) = 0;
    virtual int StopPlay() = 0;

    virtual int SetCaptureMute(bool mute) = 0;
    virtual int SetPlayMute(bool mute) = 0;
    // Silences what is played without touching the device's mute.
    virtual int SetPlaySoftMute(bool mute) = 0;
    virtual int GetCaptureMute(bool* mute) = 0;
    virtual int GetPlayMute(bool* mute) = 0;
    // Volumes 0–100.
    virtual int SetCaptureVolume(int volume) = 0;
    virtual int GetCaptureVolume(int* volume) = 0;
    virtual int SetPlayVolume(int volume) = 0;
    virtual int GetPlayVolume(int* volume) = 0;
    virtual int SetCaptureInput(int input) = 0;
    virtual int SelectAudioEngine(int engine) = 0;
    // `value` points at `size` bytes (a 32-bit integer for the kAudioOption ids).
    virtual int SetOption(int id, const void* value, int size) = 0;
    // Stops capture, playback and file playback.
    virtual int StopAll() = 0;

    // Pass-throughs whose arguments belong to the component.
    virtual int CaptureQuery(int a, int b, int c) = 0;
    virtual int PlayQuery(int a, int b, int c) = 0;
    virtual int Call(int a, int b, int c, int d) = 0;

    virtual int GetCaptureFormat(AudioWaveFormat* format) = 0;
    // Sinks are called for every captured block while capture runs; removing a sink waits
    // until it is no longer being called.
    virtual int AddDataSink(IAudioDataSink* sink) = 0;
    virtual int RemoveDataSink(IAudioDataSink* sink) = 0;
    // One callback (none clears it); clearing waits until it is no longer being called.
    virtual int SetDeviceCallback(IAudioDeviceCallback* callback) = 0;

    // Plays a WAV file (path in UTF-8) on the play device at real-time pace and reports
    // kAudioEventPlayFileEnd when it ends. Negative when the file cannot be played.
    virtual int PlayFile(const char* path) = 0;
    // Stops file playback (`id` as PlayFile answered it, 0 for any).
    virtual int StopPlayFile(int id) = 0;

protected:
    ~IAudioComponent() = default;
};

}  // namespace kx
