#pragma once

#include <cstdint>

#include "kx/IKXUnknown.h"

// The components that recording and live push drive: the local screen recorder, the audio
// group, and the taps through which the audio component and the media processor hand the
// meeting's sound and decoded pictures to the stream manager.
namespace kx {

// ---- Local screen recorder -------------------------------------------------------------------

inline constexpr Guid CLSID_ScreenRecorder = MakeGuid("{16FA842A-CE2E-42A5-B581-AC71B4DD65FE}");
inline constexpr Guid IID_IScreenRecorder = MakeGuid("{15CCDE4A-9EBA-47EB-BA1B-F4FD5099C928}");

// The recorder parameters: 17 signed 32-bit fields in this order (68 bytes). The same values go
// to the recording helper field by field.
struct RecorderParams {
    int32_t Size = 68;
    int32_t HasVideo = 0;
    int32_t Profile = 0;
    int32_t ClipUponWnd = 0;
    int32_t CapWnd = 0;
    int32_t CapLeft = 0;
    int32_t CapTop = 0;
    int32_t CapWidth = 0;
    int32_t CapHeight = 0;
    int32_t VideoFrameRate = 0;
    int32_t VideoBitrate = 0;
    int32_t HasAudio = 0;
    int32_t AudioSampleRate = 0;
    int32_t AudioChannels = 0;
    int32_t BitsPerSample = 0;
    int32_t AudioBitrate = 0;
    int32_t MP4 = 0;
};
static_assert(sizeof(RecorderParams) == 68);

// Records the screen area of the parameters (the X11 screen named by DISPLAY, a generated
// desktop without one) and the audio it is fed into one file: H.264 and AAC in MP4 (MP4 1),
// WMV (a ".wmv" name), or sound only in WMA (HasVideo 0, a ".wma" name).
class IScreenRecorder : public IKXUnknown {
public:
    // `fileName` is a UTF-16 path. 0 when the file is open and recording runs.
    virtual int Start(const RecorderParams& params, const char16_t* fileName) = 0;
    // 1 pauses, 0 resumes; the file's time line has no gap for the pause.
    virtual int Pause(int on) = 0;
    // Finishes and closes the file. 0 when it was written whole.
    virtual int Stop() = 0;
    // Sound in the parameters' format (16-bit PCM), any block size; any thread.
    virtual int InputAudio(const uint8_t* data, uint32_t size) = 0;

protected:
    ~IScreenRecorder() = default;
};

// ---- Audio group -----------------------------------------------------------------------------

// Mixes the sound of the group stream (source 242) of a group meeting.
inline constexpr Guid CLSID_AudioGroup = MakeGuid("{4C3B1F6E-2A7D-4E59-B8C0-91D5E6A7F302}");
inline constexpr Guid IID_IAudioGroup = MakeGuid("{8E2D6A41-57B3-4C1F-A9E8-0B6C3D2F7154}");

class IAudioGroup : public IKXUnknown {
public:
    // 16-bit PCM of one source of the group; mixed with the other sources' sound.
    virtual int InputSource(uint32_t sourceId, const uint8_t* data, uint32_t size) = 0;
    // Takes up to `size` bytes of the mix; answers how many were taken.
    virtual int ReadMix(uint8_t* out, uint32_t size) = 0;
    virtual int ClearSources() = 0;
    virtual int SourceCount() = 0;

protected:
    ~IAudioGroup() = default;
};

// ---- Taps of the audio component and the media processor ---------------------------------------

// Sound by source, in the audio component's capture format (16-bit PCM), on the component's
// threads. Source ids: kAudioSourceMeetingMix for what the meeting sounds like (the microphone
// mixed with everything played), kAudioSourceSharedMedia for shared media's sound,
// kAudioSourceGroup for the group stream; other ids are single play sources.
inline constexpr uint32_t kAudioSourceMeetingMix = 0;
inline constexpr uint32_t kAudioSourceSharedMedia = 240;
inline constexpr uint32_t kAudioSourceGroup = 242;

class IAudioSourceSink {
public:
    virtual void OnAudioSourceData(const uint8_t* data, uint32_t size, uint32_t sourceId) = 0;

protected:
    ~IAudioSourceSink() = default;
};

// Queried from the audio component.
inline constexpr Guid IID_IAudioStreamTap = MakeGuid("{A7F3C2D9-1E64-4B8A-9C05-D2E81F6B3A47}");

class IAudioStreamTap : public IKXUnknown {
public:
    // The meeting's mix, one block per 20 ms of playback (the microphone's latest block mixed
    // with every play source), as kAudioSourceMeetingMix.
    virtual int AddMixSink(IAudioSourceSink* sink) = 0;
    virtual int RemoveMixSink(IAudioSourceSink* sink) = 0;
    // Every play source's blocks under their own ids.
    virtual int AddSourceSink(IAudioSourceSink* sink) = 0;
    virtual int RemoveSourceSink(IAudioSourceSink* sink) = 0;
    // Sound mixed into what the meeting plays (shared media played locally).
    virtual int MixIntoPlayback(const uint8_t* data, uint32_t size) = 0;

protected:
    ~IAudioStreamTap() = default;
};

// Decoded media of the meeting, on the media processor's threads.
//   video: I420 (planes Y, U, V without padding), media type 2, the camera's media id (240 for
//          shared media), value (height << 16) | width, second value the sender's user id;
//   audio: 16-bit PCM 48 kHz mono, media type 1, the stream's media id, value the sample rate,
//          second value the sender's user id.
class IMediaDataSink {
public:
    virtual void OnMediaData(int mediaType, int mediaId, const uint8_t* data, uint32_t size,
                             uint32_t value, uint32_t secondValue) = 0;

protected:
    ~IMediaDataSink() = default;
};

// Queried from the media processor.
inline constexpr Guid IID_IMediaDataTap = MakeGuid("{3D9B6E20-C4F1-4A7E-8B52-6F0A1C9D2E83}");

class IMediaDataTap : public IKXUnknown {
public:
    virtual int AddMediaDataSink(IMediaDataSink* sink) = 0;
    // Waits until the sink is no longer being called.
    virtual int RemoveMediaDataSink(IMediaDataSink* sink) = 0;

protected:
    ~IMediaDataTap() = default;
};

}  // namespace kx
