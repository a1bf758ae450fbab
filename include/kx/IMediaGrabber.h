#pragma once

#include <cstdint>

#include "kx/IAudioComponent.h"
#include "kx/IKXUnknown.h"
#include "kx/IVideoCapture.h"

namespace kx {

// The media grabber plays a media file into the meeting in real time: its pictures and its
// sound are sources the media processor encodes and sends (media id 240).
inline constexpr Guid CLSID_MediaGrabber = MakeGuid("{987C257D-0157-4923-9B68-3C7C1864AB5F}");
inline constexpr Guid IID_IMediaGrabber = MakeGuid("{00839B82-9115-4B9D-987C-1408F7AECEC8}");
inline constexpr Guid IID_IAudioEncSource = MakeGuid("{5B0C7D1E-8E42-4F65-A1D3-6C2E9B7F0A14}");
inline constexpr Guid IID_IVideoEncSource = MakeGuid("{E2A49F63-1B7C-4D8E-9F05-3A6D2C8B4E71}");

// Pictures for the media processor to encode (I420), on the source's thread.
class IVideoEncSource : public IKXUnknown {
public:
    virtual int AddFrameSink(IVideoFrameSink* sink) = 0;
    // Waits until the sink is no longer being called.
    virtual int RemoveFrameSink(IVideoFrameSink* sink) = 0;
    // Size, frame rate and bit rate the pictures are to be encoded at.
    virtual int GetVideoParam(VideoParam* param) = 0;

protected:
    ~IVideoEncSource() = default;
};

// Sound for the media processor to encode: 16-bit PCM, 48 kHz mono, on the source's thread.
class IAudioEncSource : public IKXUnknown {
public:
    virtual int AddDataSink(IAudioDataSink* sink) = 0;
    // Waits until the sink is no longer being called.
    virtual int RemoveDataSink(IAudioDataSink* sink) = 0;

protected:
    ~IAudioEncSource() = default;
};

// What the grabber found in a file.
struct MediaGrabberInfo {
    int32_t hasAudio = 0;
    int32_t hasVideo = 0;
    int64_t durationMs = 0;  // 0 when the file does not say
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameRate = 0;
    int32_t playState = 0;  // 0 stopped, 1 playing, 2 paused, 3 ended
    int64_t positionMs = 0;
};

// Requests.
inline constexpr int kMediaGrabberPause = 1;
inline constexpr int kMediaGrabberResume = 2;

class IMediaGrabber : public IKXUnknown {
public:
    // Opens `file` (UTF-16 path) and starts playing it; a playing file is closed first.
    // Negative for a file that cannot be read or has neither audio nor video.
    virtual int Open(const char16_t* file, MediaGrabberInfo* info) = 0;
    virtual int Close() = 0;
    virtual int Request(int request) = 0;
    // 0-100 on the file's sound.
    virtual int SetVolume(int volume) = 0;
    virtual int GetInfo(MediaGrabberInfo* info) = 0;

protected:
    ~IMediaGrabber() = default;
};

}  // namespace kx
