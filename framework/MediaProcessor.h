#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KspConnection.h"
#include "ListenerSet.h"
#include "MediaStatsRegistry.h"
#include "RefCounted.h"
#include "kx/IMediaProcessor.h"
#include "kx/IStreamComponents.h"
#include "kx/KXPtr.h"
#include "media/OpusCodec.h"
#include "media/Vp8Codec.h"

namespace kx::framework {

// Told of each received audio block right after the processor has written it into its play
// source, on the connection's thread with the processor's lock held (so it must not call the
// processor): the decoded samples with the sender's sequence number, which a probe needs to
// match what arrives to what was sent.
class IReceivedAudioSink {
public:
    virtual void OnReceivedAudio(uint32_t renderId, uint32_t sequence, const int16_t* samples,
                                 uint32_t count) = 0;

protected:
    ~IReceivedAudioSink() = default;
};

// The framework's own side of the media processor, queried from it.
inline constexpr Guid IID_IReceivedAudioTap = MakeGuid("{4196826C-FBFD-4C65-A86A-862602D09885}");

class IReceivedAudioTap : public IKXUnknown {
public:
    virtual int AddReceivedAudioSink(IReceivedAudioSink* sink) = 0;
    // Waits until the sink is no longer being called.
    virtual int RemoveReceivedAudioSink(IReceivedAudioSink* sink) = 0;

protected:
    ~IReceivedAudioTap() = default;
};

// The counters of one stream, sent or received, and the last second's rates.
class StreamCounters {
public:
    using Clock = std::chrono::steady_clock;

    // One frame of `bytes` (and, for audio, its peak level).
    void Count(std::size_t bytes, int32_t peak, Clock::time_point now);
    // A received packet's sequence number and time stamp (ms), for losses and jitter.
    void Arrived(uint32_t sequence, uint32_t timestamp, Clock::time_point now);
    void Fill(MediaStreamStats& stats, Clock::time_point now) const;
    // Lost packets in percent of the expected ones.
    double LossRate() const;

private:
    void Roll(Clock::time_point now);

    uint64_t frames_ = 0;
    uint64_t bytes_ = 0;
    uint32_t lost_ = 0;
    double jitterMs_ = 0;
    std::optional<uint32_t> lastSequence_;
    std::optional<int64_t> lastTransitMs_;
    Clock::time_point windowStart_{};
    uint32_t windowFrames_ = 0;
    uint64_t windowBytes_ = 0;
    int32_t windowPeak_ = 0;
    uint32_t framesPerSecond_ = 0;
    uint32_t kbitPerSecond_ = 0;
    int32_t level_ = 0;
};

// The media processor ("videomp"): encodes the local sources and publishes them through the
// media connection, subscribes to the remote streams asked for and decodes them into the play
// sources of the audio component (audio), the views of the remote render manager (video) and
// those of the data render manager (shared screens). The sources are the microphone (audio 0),
// other sound (a media file's, the shared screen's) under other audio ids, the cameras and a
// media file's pictures (video) and the local screen (screen 0).
// It runs on the threads of others: each source's thread encodes its audio or pictures, the
// connection's thread decodes what arrives.
//
// Recording and live push take what is decoded (IMediaDataTap): each received picture as I420
// under its stream's media type and id with its size and sender, each received audio block as
// 48 kHz PCM with its sender, on the connection's thread with the processor's lock held (so a
// media-data sink must not call the processor).
class MediaProcessor final
    : public RefCounted<IMediaProcessor, IReceivedAudioTap, IMediaDataTap>,
                             private IKspPacketSink,
                             private IMediaStatsSource {
public:
    explicit MediaProcessor(std::shared_ptr<MediaStatsRegistry> registry);

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int Initialize(IAudioComponent* audio, IVideoRenderManager* remoteRender,
                   IVideoRenderManager* dataRender, IKspConnection* connection,
                   IConfigCenter* config) override;
    int Uninitialize() override;
    int StartRecvMedia2(const char* user, int mediaType, const char* mediaId, uint32_t renderId,
                        int kind) override;
    int StopRecvMedia(const char* user, int mediaType, const char* mediaId) override;
    int PauseRecvMedia(const char* user, int mediaType, const char* mediaId, bool pause) override;
    int SetAudioSource(IAudioComponent* audio) override;
    int AddVideoSource(int mediaId, IVideoCapture* camera) override;
    int RemoveSource(int mediaType, int mediaId) override;
    int SetSourceOption(int mediaType, int mediaId, int option, int value) override;
    int SetScreenSource(const char* user, IVideoEncSource* source) override;
    int AddVideoEncSource(int mediaId, IVideoEncSource* source) override;
    int AddAudioEncSource(int mediaId, IAudioEncSource* source) override;
    int SetSourceEncodeParam(int mediaType, int mediaId, int bitRate, int frameRate) override;
    int EnableAutoAdjust(int mediaId, int windowAuto) override;
    int EnableAdaptiveBandwidth(int mediaId, int modal) override;
    int GetStreamStats(MediaStreamStats* table, int room) override;

    int AddReceivedAudioSink(IReceivedAudioSink* sink) override;
    int RemoveReceivedAudioSink(IReceivedAudioSink* sink) override;

    int AddMediaDataSink(IMediaDataSink* sink) override;
    int RemoveMediaDataSink(IMediaDataSink* sink) override;

private:
    class AudioSource;
    class VideoSource;
    // A remote stream: user, media type, media id.
    using StreamKey = std::tuple<uint32_t, uint8_t, uint8_t>;
    // A local video source: media type (video or screen), media id.
    using SourceKey = std::pair<int, int>;
    struct ReceivedStream {
        uint32_t renderId = 0;
        bool paused = false;
        std::unique_ptr<media::OpusVoiceDecoder> audio;
        std::unique_ptr<media::Vp8Decoder> video;
        StreamCounters counters;
    };

    ~MediaProcessor() override;

    // IKspPacketSink, on the connection's thread.
    void OnKspPacket(const platform::net::MediaPacket& packet) override;
    void OnKspChannelStatus(int status) override;
    void AppendStreams(std::string& streams) override;

    // A source's sound, on its thread: framed into 20 ms blocks and encoded.
    void EncodeAudio(AudioSource& source, const uint8_t* data, uint32_t size);
    // A source's picture, on its thread.
    void EncodeVideo(VideoSource& source, const VideoFrame& frame);
    // The encoder for a picture of `frame`'s size under the source's parameters, made anew when
    // the size or the parameters changed; null when the picture cannot be encoded.
    media::Vp8Encoder* EncoderFor(VideoSource& source, const VideoFrame& frame);
    void OnMedia(const platform::net::MediaPacket& packet);
    void DecodeAudio(uint32_t renderId, media::OpusVoiceDecoder& decoder,
                     const platform::net::MediaPacket& packet, StreamCounters& counters);
    void DecodeVideo(IVideoViewFrames* frames, uint32_t renderId, media::Vp8Decoder& decoder,
                     const platform::net::MediaPacket& packet, StreamCounters& counters);
    // Hands a decoded picture to the media-data sinks, packed.
    void TapPicture(const platform::net::MediaPacket& packet, const VideoFrame& frame);
    bool Publish(uint8_t mediaType, uint8_t mediaId, bool keyFrame, uint32_t sequence,
                 std::span<const uint8_t> payload);
    // Sends a subscription-side request (subscribe, unsubscribe, pause) for `key`.
    bool SendRequest(platform::net::MediaPacketType type, const StreamKey& key, bool pause);
    static std::optional<StreamKey> ParseKey(const char* user, int mediaType, const char* mediaId);
    uint32_t Timestamp() const;
    // The channel is read by the encoding threads with their own locks held: it has a lock of
    // its own that is always taken last.
    KXPtr<IKspMediaChannel> Channel();
    void SetChannel(KXPtr<IKspMediaChannel> channel);
    // Adds a source made for `key` unless one is there; false when refused.
    bool AddVideo(const SourceKey& key, std::unique_ptr<VideoSource> source);
    bool AddAudio(int mediaId, std::unique_ptr<AudioSource> source);
    // Takes the source out and waits until its component no longer calls it; false for none.
    bool DropVideo(const SourceKey& key);
    bool DropAudio(int mediaId);
    void Unpublish(int mediaType, int mediaId);

    const std::shared_ptr<MediaStatsRegistry> registry_;
    const StreamCounters::Clock::time_point start_ = StreamCounters::Clock::now();

    std::mutex mutex_;  // everything below
    bool initialized_ = false;
    KXPtr<IAudioComponent> audio_;
    KXPtr<IAudioPlaySources> playSources_;
    KXPtr<IVideoRenderManager> remoteRender_;
    KXPtr<IVideoViewFrames> viewFrames_;
    KXPtr<IVideoRenderManager> dataRender_;
    KXPtr<IVideoViewFrames> dataFrames_;
    KXPtr<IKspConnection> connection_;
    std::mutex channelMutex_;
    KXPtr<IKspMediaChannel> channel_;  // written under both locks
    KXPtr<IConfigCenter> config_;
    std::map<StreamKey, ReceivedStream> received_;
    std::map<int, std::pair<int, int>> adjustments_;  // media id -> (window auto, modal)

    // By media id; the microphone is id 0.
    std::map<int, std::unique_ptr<AudioSource>> audioSources_;
    std::map<SourceKey, std::unique_ptr<VideoSource>> videoSources_;
    // Bit rate and frame rate set for a source that is not a camera (0 keeps the source's own),
    // also before it is added: it is encoded with them whenever it comes.
    std::map<SourceKey, std::pair<int, int>> encodeParams_;

    ListenerSet<IReceivedAudioSink> receivedAudioSinks_;
    ListenerSet<IMediaDataSink> mediaDataSinks_;
    std::vector<uint8_t> tapped_;  // a picture packed for the media-data sinks, under the lock
};

}  // namespace kx::framework
