#pragma once

#include <cstdint>

#include "kx/IAudioComponent.h"
#include "kx/IConfigCenter.h"
#include "kx/IKXUnknown.h"
#include "kx/IKspConnection.h"
#include "kx/IMediaGrabber.h"
#include "kx/IVideoCapture.h"

namespace kx {

// The media processor ("videomp") of a meeting: encodes the local sources (Opus audio in 20 ms
// frames, VP8 video at the camera's VideoParam), sends them over the media connection, and
// decodes what it receives into play sources of the audio component and views of the remote
// render manager.
inline constexpr Guid CLSID_MediaProcessor = MakeGuid("{314525EE-6D98-4565-9252-6B69B12A992C}");
inline constexpr Guid IID_IMediaProcessor = MakeGuid("{ABC48877-A366-4FB7-80BB-5DAA30939C77}");

// The render manager of the remote users' pictures (IVideoRenderManager; its views also offer
// IVideoViewFrames): the media processor delivers decoded video into its views.
inline constexpr Guid CLSID_RemoteVideoRenderManager =
    MakeGuid("{03663AB5-FBFA-43D8-B16A-0FDF52BB9BB7}");

// Media types.
inline constexpr int kMediaTypeAudio = 1;
inline constexpr int kMediaTypeVideo = 2;
inline constexpr int kMediaTypeScreen = 3;
// The media id of a shared media file's video.
inline constexpr int kMediaIdSharedFile = 240;

// Options of SetSourceOption.
inline constexpr int kSourceOptionSend = 1;  // value 1: the source is sent, 0: it is not

// The counters of one stream, sent (local user) or received.
struct MediaStreamStats {
    uint32_t userId = 0;  // the sender
    uint8_t mediaType = 0;
    uint8_t mediaId = 0;
    uint8_t sending = 0;  // 1 for a local source
    uint8_t reserved = 0;
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint32_t lostPackets = 0;
    uint32_t jitterMs = 0;
    uint32_t framesPerSecond = 0;  // over the last second
    uint32_t kbitPerSecond = 0;    // over the last second
    int32_t audioLevel = 0;        // peak of the last second, 0-32767 (audio only)
};

class IMediaProcessor : public IKXUnknown {
public:
    // 0 on success. The processor keeps references on what it is given.
    virtual int Initialize(IAudioComponent* audio, IVideoRenderManager* remoteRender,
                           IVideoRenderManager* dataRender, IKspConnection* connection,
                           IConfigCenter* config) = 0;
    virtual int Uninitialize() = 0;

    // Receiving a remote user's stream: `user` and `mediaId` are decimal texts. For audio the
    // render id is the play source the audio component gave; for video the view's render id at
    // the remote render manager; for a screen (type 3) the render id at the data render manager.
    // 0 on success.
    virtual int StartRecvMedia2(const char* user, int mediaType, const char* mediaId,
                                uint32_t renderId, int kind) = 0;
    virtual int StopRecvMedia(const char* user, int mediaType, const char* mediaId) = 0;
    virtual int PauseRecvMedia(const char* user, int mediaType, const char* mediaId,
                               bool pause) = 0;

    // Local sources. The audio component's capture is the audio source (media id 0); a camera
    // is a video source under its camera id. Sources start not sent (kSourceOptionSend 0).
    virtual int SetAudioSource(IAudioComponent* audio) = 0;
    virtual int AddVideoSource(int mediaId, IVideoCapture* camera) = 0;
    virtual int RemoveSource(int mediaType, int mediaId) = 0;
    virtual int SetSourceOption(int mediaType, int mediaId, int option, int value) = 0;
    // The local screen (`user` "0"), sent as media type 3, id 0; none removes it.
    virtual int SetScreenSource(const char* user, IVideoEncSource* source) = 0;
    // A media file's pictures (type 2) or sound (type 1) under `mediaId` (240).
    virtual int AddVideoEncSource(int mediaId, IVideoEncSource* source) = 0;
    virtual int AddAudioEncSource(int mediaId, IAudioEncSource* source) = 0;
    // Encoding of a source that is not a camera: bit rate (bit/s) and frame rate, 0 keeps.
    virtual int SetSourceEncodeParam(int mediaType, int mediaId, int bitRate, int frameRate) = 0;
    virtual int EnableAutoAdjust(int mediaId, int windowAuto) = 0;
    virtual int EnableAdaptiveBandwidth(int mediaId, int modal) = 0;

    // Fills up to `room` records; answers how many streams there are.
    virtual int GetStreamStats(MediaStreamStats* table, int room) = 0;

protected:
    ~IMediaProcessor() = default;
};

// Played audio per source, queried from the audio component: the media processor writes decoded
// audio into a play source, which is mixed into playback and handed to the play sinks.
inline constexpr Guid IID_IAudioPlaySources = MakeGuid("{99DC833F-244C-42C8-BF58-9CB7DE1864E7}");

class IAudioPlaySink {
public:
    // 16-bit PCM, 48 kHz mono, of one source, on the playback thread.
    virtual void OnPlayData(uint32_t sourceId, const int16_t* samples, uint32_t count) = 0;

protected:
    ~IAudioPlaySink() = default;
};

class IAudioPlaySources : public IKXUnknown {
public:
    // A new play source (ids are never 0).
    virtual int CreatePlaySource(uint32_t* sourceId) = 0;
    virtual int RemovePlaySource(uint32_t sourceId) = 0;
    // Decoded audio of the source, queued for playback (bounded: the oldest goes first).
    virtual int WritePlaySource(uint32_t sourceId, const int16_t* samples, uint32_t count) = 0;
    virtual int AddPlaySink(IAudioPlaySink* sink) = 0;
    // Waits until the sink is no longer being called.
    virtual int RemovePlaySink(IAudioPlaySink* sink) = 0;

protected:
    ~IAudioPlaySources() = default;
};

// Decoded pictures of the views, queried from a render manager.
inline constexpr Guid IID_IVideoViewFrames = MakeGuid("{7D1E5F0A-3C2B-4E8D-9A61-2F4B8C0D5E17}");

class IVideoViewFrames : public IKXUnknown {
public:
    // A decoded picture for the view (copied).
    virtual int DeliverFrame(uint32_t renderId, const VideoFrame& frame) = 0;
    // Copies the view's last picture as I420 into `buffer` (room `size` bytes; planes Y, U, V
    // without padding) with its size and the count of pictures the view received. Negative
    // without a picture or when the buffer is short (then *width and *height still say the size).
    virtual int GetLastFrame(uint32_t renderId, uint8_t* buffer, uint32_t size, int32_t* width,
                             int32_t* height, uint64_t* frameCount) = 0;

protected:
    ~IVideoViewFrames() = default;
};

}  // namespace kx
