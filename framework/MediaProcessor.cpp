/*
 * Carries media between local components and the meeting's media channel. Local sound and pictures
 * reach the processor through AudioSource and VideoSource objects registered as sinks on a
 * microphone, camera or other component; on that component's thread they are framed or paced,
 * encoded, and published with a per-source sequence number. Packets from the channel arrive
 * through OnKspPacket; subscribed streams in received_ are decoded and handed to play sources,
 * views and taps. StreamCounters keeps totals, one-second rates, loss and jitter for every stream,
 * which GetStreamStats and AppendStreams report. Initialize must come before any source or
 * subscription is accepted, and Uninitialize detaches everything before the components are
 * released.
 */
#include "MediaProcessor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "PictureFrame.h"
#include "base/Trace.h"
#include "kx/IVncComponents.h"

namespace kx::framework {

using platform::net::MediaPacket;
using platform::net::MediaPacketType;

namespace {

constexpr int kOk = 0;
constexpr int kFailed = -1;
// Used by EncoderFor when neither the source's set rate nor its parameters give one;
// kDefaultBitRate plays the same part for the bit rate.
constexpr int kDefaultFrameRate = 15;
constexpr int kDefaultBitRate = 256000;
constexpr auto kSecond = std::chrono::seconds(1);

// A decimal number of at most `max`, with nothing else in the text.
template <class T>
std::optional<T> ParseDecimal(const char* text, T max) {
    // Null and empty text both give no value, so a missing id never parses as 0.
    if (!text || !*text)
        return std::nullopt;
    const std::string_view view(text);
    uint64_t value = 0;
    // from_chars takes no sign or spaces, so "+5", " 5" and "5x" fail; "007" gives 7. A value
    // beyond uint64_t fails with result_out_of_range, and one above `max` is refused after, e.g.
    // "256" for a uint8_t id.
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    if (error != std::errc() || end != view.data() + view.size() || value > max)
        return std::nullopt;
    return static_cast<T>(value);
}

// The largest magnitude among the samples, 0 for an empty span; it becomes the audio level of the
// window.
int32_t PeakOf(std::span<const int16_t> samples) {
    int32_t peak = 0;
    for (int16_t sample : samples)
        peak = std::max(peak, std::abs(static_cast<int32_t>(sample)));
    // The magnitude of -32768 is 32768, so the result is clamped to keep it within the int16_t
    // range.
    return std::min(peak, 32767);
}

int64_t Milliseconds(StreamCounters::Clock::duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

}  // namespace

// Closes the current window once a second or more has passed and publishes its rates. The first
// call only opens a window; a call less than a second in leaves the window open.
void StreamCounters::Roll(Clock::time_point now) {
    if (windowStart_ == Clock::time_point{}) {
        windowStart_ = now;
        return;
    }
    const auto elapsed = now - windowStart_;
    if (elapsed < kSecond)
        return;
    // At least 1 ms, so the divisions below never divide by zero.
    const int64_t ms = std::max<int64_t>(1, Milliseconds(elapsed));
    // A window that ended long ago says nothing about the last second.
    const bool recent = elapsed < 2 * kSecond;
    // Rounded to the nearest frame: 30 frames over 1000 ms give (30000 + 500) / 1000 = 30. For the
    // bit rate, 32000 bytes over 1000 ms give 256000 / 1000 = 256 kbit/s, truncated.
    framesPerSecond_ = recent ? static_cast<uint32_t>((windowFrames_ * 1000 + ms / 2) / ms) : 0;
    kbitPerSecond_ = recent ? static_cast<uint32_t>(windowBytes_ * 8 / ms) : 0;
    level_ = recent ? windowPeak_ : 0;
    // The new window opens at `now`, so a frame counted by the call that rolled falls into the new
    // window.
    windowStart_ = now;
    windowFrames_ = 0;
    windowBytes_ = 0;
    windowPeak_ = 0;
}

// Rolls the window before adding, so the frame is charged to the window its time belongs in; the
// peak of the window is the largest of its frames'.
void StreamCounters::Count(std::size_t bytes, int32_t peak, Clock::time_point now) {
    Roll(now);
    frames_++;
    bytes_ += bytes;
    windowFrames_++;
    windowBytes_ += bytes;
    windowPeak_ = std::max(windowPeak_, peak);
}

// Only packets ahead of the last one count; the first packet of a stream just sets the starting
// sequence and transit.
void StreamCounters::Arrived(uint32_t sequence, uint32_t timestamp, Clock::time_point now) {
    if (lastSequence_) {
        const uint32_t step = sequence - *lastSequence_;  // wraps like the sequence does
        // A step above half the range is a packet behind the last one. With the last at
        // 0xFFFFFFFF, sequence 1 is a step of 2 and counts one loss.
        if (step == 0 || step > 0x80000000u)
            return;  // repeated or late: neither a loss nor a new arrival time
        // From 10 to 13 the step is 3, so packets 11 and 12 are counted lost; a late arrival of
        // either afterwards is dropped by the test above and does not lower the count.
        lost_ += step - 1;
    }
    lastSequence_ = sequence;
    // The difference between two packets' transit times, smoothed as in RTP (1/16 per packet).
    const int64_t transit = Milliseconds(now.time_since_epoch()) - timestamp;
    if (lastTransitMs_) {
        const double difference = std::abs(static_cast<double>(transit - *lastTransitMs_));
        // Each packet moves the estimate a sixteenth of the way towards the latest difference:
        // from 0 with a difference of 32 ms it becomes 2 ms. The transit carries a fixed offset
        // between the two clocks, which cancels in the difference.
        jitterMs_ += (difference - jitterMs_) / 16;
    }
    lastTransitMs_ = transit;
}

// Lost packets as a share of counted frames plus losses, 0 before anything has been counted: 98
// frames and 2 lost give 2%.
double StreamCounters::LossRate() const {
    const uint64_t expected = frames_ + lost_;
    return expected ? 100.0 * lost_ / expected : 0;
}

void StreamCounters::Fill(MediaStreamStats& stats, Clock::time_point now) const {
    // Totals and jitter are always filled; rates and level read 0 when no window has opened or the
    // last one began two seconds or more ago, since Roll only runs when a frame is counted.
    const bool stale = windowStart_ == Clock::time_point{} || now - windowStart_ >= 2 * kSecond;
    stats.frames = frames_;
    stats.bytes = bytes_;
    stats.lostPackets = lost_;
    stats.jitterMs = static_cast<uint32_t>(std::lround(jitterMs_));
    stats.framesPerSecond = stale ? 0 : framesPerSecond_;
    stats.kbitPerSecond = stale ? 0 : kbitPerSecond_;
    stats.audioLevel = stale ? 0 : level_;
}

// A local source of sound sent under a media id: the microphone (the audio component's
// capture) or another component's sound, with its own encoder and 20 ms framing.
class MediaProcessor::AudioSource final : public IAudioDataSink {
public:
    // Exactly one of `microphone` and `other` is expected to be set; the non-null one decides
    // where Attach and Detach go.
    AudioSource(MediaProcessor& owner, int id, IAudioComponent* microphone, IAudioEncSource* other)
        : owner_(owner), mediaId(id), microphone_(microphone), other_(other) {}

    void OnAudioData(const uint8_t* data, uint32_t size) override {
        owner_.EncodeAudio(*this, data, size);
    }
    // Registers the source as a data sink on its component; a negative result from AddDataSink is
    // failure.
    bool Attach() {
        return (microphone_ ? microphone_->AddDataSink(this) : other_->AddDataSink(this)) >= 0;
    }
    // Once it returns, the component no longer calls the source.
    void Detach() {
        if (microphone_)
            microphone_->RemoveDataSink(this);
        else
            other_->RemoveDataSink(this);
    }
    // Compares against the microphone only, so a source fed by another component never matches.
    bool Takes(const IAudioComponent* microphone) const { return microphone_.Get() == microphone; }

    MediaProcessor& owner_;
    const int mediaId;
    // Read on the component's thread without the mutex; SetSourceOption flips it under the
    // processor's mutex_.
    std::atomic<bool> send{false};

    std::mutex mutex;  // below, on the component's thread
    media::OpusVoiceEncoder encoder;
    // Samples received but not yet a whole encoder frame, carried to the next callback.
    std::vector<int16_t> pending;
    // Advances only for packets the channel accepted.
    uint32_t sequence = 0;
    StreamCounters counters;

private:
    const KXPtr<IAudioComponent> microphone_;
    const KXPtr<IAudioEncSource> other_;
};

// A local source of pictures sent under a media type and id: a camera or another component's
// pictures (a media file's, the screen's). Its encoder follows the source's parameters, with
// the bit rate and frame rate set for the source in their place.
class MediaProcessor::VideoSource final : public IVideoFrameSink {
public:
    // As with AudioSource, one of `camera` and `other` feeds the source; IsCamera tells which.
    VideoSource(MediaProcessor& owner, int type, int id, IVideoCapture* camera,
                IVideoEncSource* other)
        : owner_(owner), mediaType(type), mediaId(id), camera_(camera), other_(other) {}

    void OnVideoFrame(int32_t, const VideoFrame& frame) override {
        owner_.EncodeVideo(*this, frame);
    }
    bool Attach() {
        return (camera_ ? camera_->AddFrameSink(this) : other_->AddFrameSink(this)) >= 0;
    }
    // Once it returns, the component no longer calls the source.
    void Detach() {
        if (camera_)
            camera_->RemoveFrameSink(this);
        else
            other_->RemoveFrameSink(this);
    }
    bool IsCamera() const { return static_cast<bool>(camera_); }
    // Asks the feeding component for its current parameters each time; EncoderFor uses them when
    // it builds an encoder.
    VideoParam Param() const {
        VideoParam param;
        if (camera_)
            camera_->GetVideoParam(&param);
        else
            other_->GetVideoParam(&param);
        return param;
    }

    MediaProcessor& owner_;
    const int mediaType;
    const int mediaId;
    std::atomic<bool> send{false};
    // True from the start, so the first picture a receiver gets is a key frame.
    std::atomic<bool> forceKeyFrame{true};
    std::atomic<bool> rebuild{false};  // the encoder is to be made anew
    std::atomic<int> bitRate{0};       // set for the source, 0: the source's own
    std::atomic<int> frameRate{0};

    std::mutex mutex;  // below, on the component's thread
    std::unique_ptr<media::Vp8Encoder> encoder;
    uint32_t sequence = 0;
    StreamCounters counters;
    // The capture time of the last picture encoded, for the frame-rate pacing in EncodeVideo.
    std::optional<int64_t> lastSentUs;

private:
    const KXPtr<IVideoCapture> camera_;
    const KXPtr<IVideoEncSource> other_;
};

MediaProcessor::MediaProcessor(std::shared_ptr<MediaStatsRegistry> registry)
    : registry_(std::move(registry)) {}

MediaProcessor::~MediaProcessor() {
    Uninitialize();
}

// IMediaDataTap is answered here, with its own null check on `out`; every other interface is left
// to OfferBoth.
KXRESULT MediaProcessor::QueryInterface(const Guid& iid, void** out) {
    if (iid == IID_IMediaDataTap) {
        if (!out)
            return KX_E_POINTER;
        return Give<IMediaDataTap>(this, out);
    }
    return OfferBoth<IMediaProcessor, IReceivedAudioTap>(IID_IMediaProcessor, IID_IReceivedAudioTap,
                                                         iid, out);
}

// These four report kFailed whenever the sink set refuses the add or remove.
int MediaProcessor::AddMediaDataSink(IMediaDataSink* sink) {
    return mediaDataSinks_.Add(sink) ? kOk : kFailed;
}

int MediaProcessor::RemoveMediaDataSink(IMediaDataSink* sink) {
    return mediaDataSinks_.Remove(sink) ? kOk : kFailed;
}

int MediaProcessor::AddReceivedAudioSink(IReceivedAudioSink* sink) {
    return receivedAudioSinks_.Add(sink) ? kOk : kFailed;
}

int MediaProcessor::RemoveReceivedAudioSink(IReceivedAudioSink* sink) {
    return receivedAudioSinks_.Remove(sink) ? kOk : kFailed;
}

// Fails without changing anything when the connection has no media channel; otherwise any earlier
// set-up is torn down first.
int MediaProcessor::Initialize(IAudioComponent* audio, IVideoRenderManager* remoteRender,
                               IVideoRenderManager* dataRender, IKspConnection* connection,
                               IConfigCenter* config) {
    // The channel is taken from the connection and kept both in channel_ (for sending) and as the
    // source of incoming packets.
    auto channel = QueryAs<IKspMediaChannel>(connection, IID_IKspMediaChannel);
    if (!channel) {
        KX_TRACE("MediaProcessor::Initialize no media connection.\n");
        return kFailed;
    }
    // Runs before mutex_ is taken, because Uninitialize takes it itself and detaches sources
    // outside it.
    Uninitialize();
    {
        std::lock_guard lock(mutex_);
        audio_ = KXPtr<IAudioComponent>(audio);
        playSources_ = QueryAs<IAudioPlaySources>(audio, IID_IAudioPlaySources);
        remoteRender_ = KXPtr<IVideoRenderManager>(remoteRender);
        viewFrames_ = QueryAs<IVideoViewFrames>(remoteRender, IID_IVideoViewFrames);
        dataRender_ = KXPtr<IVideoRenderManager>(dataRender);
        dataFrames_ = QueryAs<IVideoViewFrames>(dataRender, IID_IVideoViewFrames);
        connection_ = KXPtr<IKspConnection>(connection);
        SetChannel(channel);
        config_ = KXPtr<IConfigCenter>(config);
        initialized_ = true;
    }
    // Registered only after initialized_ is set and the lock released, so the first packets find
    // the processor ready.
    channel->AddPacketSink(this);
    if (registry_)
        registry_->Add(this);
    return kOk;
}

// Unregisters, detaches every source and drops every subscription and component; it also runs from
// the destructor and from Initialize.
int MediaProcessor::Uninitialize() {
    if (registry_)
        registry_->Remove(this);
    KXPtr<IKspMediaChannel> channel;
    std::map<int, std::unique_ptr<AudioSource>> audioSources;
    std::map<SourceKey, std::unique_ptr<VideoSource>> videoSources;
    {
        std::lock_guard lock(mutex_);
        // Once this and the cleared channel are seen, new sources and subscriptions are refused
        // and publishes fail.
        initialized_ = false;
        channel = Channel();
        SetChannel(nullptr);
        // Sources move out under the lock but are detached outside it: packet callbacks take
        // mutex_, so removing sinks while holding it could wait on a callback that waits on the
        // lock.
        audioSources.swap(audioSources_);
        videoSources.swap(videoSources_);
    }
    // Once these return, no thread of another component calls into the processor.
    if (channel)
        channel->RemovePacketSink(this);
    // The sources are destroyed with these local maps at the end of the function, after every
    // Detach has returned.
    for (auto& [id, source] : audioSources)
        source->Detach();
    for (auto& [key, source] : videoSources)
        source->Detach();
    // Subscriptions and component references go only after the packet sink is removed, so OnMedia
    // cannot run against them.
    std::lock_guard lock(mutex_);
    received_.clear();
    audio_.Reset();
    playSources_.Reset();
    remoteRender_.Reset();
    viewFrames_.Reset();
    dataRender_.Reset();
    dataFrames_.Reset();
    connection_.Reset();
    config_.Reset();
    return kOk;
}

// A stream is named by the user id, the media type and the media id; a user id above UINT32_MAX, a
// media id above 255 or an unknown type gives no key.
std::optional<MediaProcessor::StreamKey> MediaProcessor::ParseKey(const char* user, int mediaType,
                                                                  const char* mediaId) {
    const auto userId = ParseDecimal<uint32_t>(user, UINT32_MAX);
    const auto id = ParseDecimal<uint8_t>(mediaId, 255);
    const bool known = mediaType == kMediaTypeAudio || mediaType == kMediaTypeVideo ||
                       mediaType == kMediaTypeScreen;
    if (!userId || !id || !known)
        return std::nullopt;
    return StreamKey{*userId, static_cast<uint8_t>(mediaType), *id};
}

// The channel has its own lock so that encoding threads can reach it without taking mutex_;
// callers keep the returned reference for the whole send.
KXPtr<IKspMediaChannel> MediaProcessor::Channel() {
    std::lock_guard lock(channelMutex_);
    return channel_;
}

void MediaProcessor::SetChannel(KXPtr<IKspMediaChannel> channel) {
    std::lock_guard lock(channelMutex_);
    channel_ = std::move(channel);
}

// False when there is no channel; the key's three fields go into the packet, and `pause` is only
// given a meaning by kPause requests.
bool MediaProcessor::SendRequest(MediaPacketType type, const StreamKey& key, bool pause) {
    const KXPtr<IKspMediaChannel> channel = Channel();
    if (!channel)
        return false;
    MediaPacket packet;
    packet.type = type;
    std::tie(packet.userId, packet.mediaType, packet.mediaId) = key;
    packet.pause = pause;
    return channel->SendMedia(packet);
}

// `kind` is only traced. Calling again for a stream already subscribed moves it to the new render
// id and keeps its decoder.
int MediaProcessor::StartRecvMedia2(const char* user, int mediaType, const char* mediaId,
                                    uint32_t renderId, int kind) {
    const auto key = ParseKey(user, mediaType, mediaId);
    KX_TRACE("MediaProcessor::StartRecvMedia2 user %s type %d id %s render %u kind %d.\n",
             user ? user : "", mediaType, mediaId ? mediaId : "", renderId, kind);
    if (!key || renderId == 0)
        return kFailed;
    {
        std::lock_guard lock(mutex_);
        if (!initialized_)
            return kFailed;
        // The key's media type picks the decoder: audio streams get an Opus decoder, video and
        // screen streams a VP8 decoder.
        ReceivedStream& stream = received_[*key];
        stream.renderId = renderId;
        if (mediaType == kMediaTypeAudio && !stream.audio)
            stream.audio = std::make_unique<media::OpusVoiceDecoder>();
        if (mediaType != kMediaTypeAudio && !stream.video)
            stream.video = std::make_unique<media::Vp8Decoder>();
    }
    // Before the connection is up the subscription waits for it (OnKspChannelStatus).
    SendRequest(MediaPacketType::kSubscribe, *key, false);
    return kOk;
}

// Fails for a stream that was never started; the decoder goes with the erased entry before the
// unsubscribe is sent.
int MediaProcessor::StopRecvMedia(const char* user, int mediaType, const char* mediaId) {
    const auto key = ParseKey(user, mediaType, mediaId);
    if (!key)
        return kFailed;
    {
        std::lock_guard lock(mutex_);
        if (!received_.erase(*key))
            return kFailed;
    }
    SendRequest(MediaPacketType::kUnsubscribe, *key, false);
    return kOk;
}

// A paused stream stays in received_, so OnKspChannelStatus can subscribe it again and re-pause
// it; OnMedia drops its packets meanwhile.
int MediaProcessor::PauseRecvMedia(const char* user, int mediaType, const char* mediaId,
                                   bool pause) {
    const auto key = ParseKey(user, mediaType, mediaId);
    if (!key)
        return kFailed;
    {
        std::lock_guard lock(mutex_);
        auto it = received_.find(*key);
        if (it == received_.end())
            return kFailed;
        it->second.paused = pause;
    }
    SendRequest(MediaPacketType::kPause, *key, pause);
    return kOk;
}

// The source is entered under its id before Attach, so a second add for the same id fails while
// the first is still attaching.
bool MediaProcessor::AddAudio(int mediaId, std::unique_ptr<AudioSource> source) {
    AudioSource* added = source.get();
    {
        std::lock_guard lock(mutex_);
        if (!initialized_ || audioSources_.contains(mediaId))
            return false;
        audioSources_.emplace(mediaId, std::move(source));
    }
    // Attach runs outside mutex_; the component may start calling the source as soon as it
    // succeeds.
    if (added->Attach())
        return true;
    // On failure the entry is removed, which destroys the source.
    std::lock_guard lock(mutex_);
    audioSources_.erase(mediaId);
    return false;
}

// Like AddAudio, keyed by media type and id.
bool MediaProcessor::AddVideo(const SourceKey& key, std::unique_ptr<VideoSource> source) {
    VideoSource* added = source.get();
    {
        std::lock_guard lock(mutex_);
        if (!initialized_ || videoSources_.contains(key))
            return false;
        // Rates set earlier through SetSourceEncodeParam for this key apply to a source that is
        // not a camera as it arrives.
        auto set = encodeParams_.find(key);
        if (set != encodeParams_.end() && !added->IsCamera()) {
            added->bitRate = set->second.first;
            added->frameRate = set->second.second;
        }
        videoSources_.emplace(key, std::move(source));
    }
    if (added->Attach())
        return true;
    std::lock_guard lock(mutex_);
    videoSources_.erase(key);
    return false;
}

// The source leaves the map under the lock, is detached outside it, and is destroyed when `source`
// goes out of scope, after the component has stopped calling it.
bool MediaProcessor::DropAudio(int mediaId) {
    std::unique_ptr<AudioSource> source;
    {
        std::lock_guard lock(mutex_);
        auto it = audioSources_.find(mediaId);
        if (it == audioSources_.end())
            return false;
        source = std::move(it->second);
        audioSources_.erase(it);
    }
    source->Detach();
    return true;
}

bool MediaProcessor::DropVideo(const SourceKey& key) {
    std::unique_ptr<VideoSource> source;
    {
        std::lock_guard lock(mutex_);
        auto it = videoSources_.find(key);
        if (it == videoSources_.end())
            return false;
        source = std::move(it->second);
        videoSources_.erase(it);
    }
    source->Detach();
    return true;
}

// Only the media type and id are filled; the user id stays as the packet's default.
void MediaProcessor::Unpublish(int mediaType, int mediaId) {
    const KXPtr<IKspMediaChannel> channel = Channel();
    if (!channel)
        return;
    MediaPacket unpublish;
    unpublish.type = MediaPacketType::kUnpublish;
    unpublish.mediaType = static_cast<uint8_t>(mediaType);
    unpublish.mediaId = static_cast<uint8_t>(mediaId);
    channel->SendMedia(unpublish);
}

// The microphone always uses audio media id 0. Passing the component already in use is a no-op;
// any other replaces the source without an unpublish.
int MediaProcessor::SetAudioSource(IAudioComponent* audio) {
    if (!audio)
        return kFailed;
    {
        std::lock_guard lock(mutex_);
        if (!initialized_)
            return kFailed;
        auto it = audioSources_.find(0);
        if (it != audioSources_.end() && it->second->Takes(audio))
            return kOk;
    }
    // Drops whatever source holds id 0, which may be one not fed by a microphone.
    DropAudio(0);
    return AddAudio(0, std::make_unique<AudioSource>(*this, 0, audio, nullptr)) ? kOk : kFailed;
}

// Fails when a video source already holds `mediaId`, since AddVideo refuses taken keys.
int MediaProcessor::AddVideoSource(int mediaId, IVideoCapture* camera) {
    if (!camera || mediaId < 0 || mediaId > 255)
        return kFailed;
    auto source = std::make_unique<VideoSource>(*this, kMediaTypeVideo, mediaId, camera, nullptr);
    return AddVideo({kMediaTypeVideo, mediaId}, std::move(source)) ? kOk : kFailed;
}

// The unpublish is sent only when a source was actually removed.
int MediaProcessor::RemoveSource(int mediaType, int mediaId) {
    const bool removed =
        mediaType == kMediaTypeAudio ? DropAudio(mediaId) : DropVideo({mediaType, mediaId});
    if (!removed)
        return kFailed;
    Unpublish(mediaType, mediaId);
    return kOk;
}

// Only the send option is known, with 0 (stop) or 1 (send).
int MediaProcessor::SetSourceOption(int mediaType, int mediaId, int option, int value) {
    if (option != kSourceOptionSend || (value != 0 && value != 1))
        return kFailed;
    std::lock_guard lock(mutex_);
    if (mediaType == kMediaTypeAudio) {
        auto it = audioSources_.find(mediaId);
        if (it == audioSources_.end())
            return kFailed;
        it->second->send = value == 1;
        return kOk;
    }
    auto it = videoSources_.find({mediaType, mediaId});
    if (it == videoSources_.end())
        return kFailed;
    // What the receivers get after a pause must start with a picture they can decode.
    if (value == 1 && !it->second->send)
        it->second->forceKeyFrame = true;
    it->second->send = value == 1;
    return kOk;
}

int MediaProcessor::SetScreenSource(const char* user, IVideoEncSource* source) {
    // Only the local user's screen is sent from here.
    if (!user || std::string_view(user) != kLocalScreenUser) {
        KX_TRACE("MediaProcessor::SetScreenSource refused for user %s.\n", user ? user : "");
        return kFailed;
    }
    // The local screen always goes out under screen media id 0.
    const SourceKey key{kMediaTypeScreen, 0};
    // A null source withdraws the screen and unpublishes it.
    if (!source)
        return RemoveSource(kMediaTypeScreen, 0);
    // A new screen source replaces the old one under the same key, with no unpublish between them.
    DropVideo(key);
    auto added = std::make_unique<VideoSource>(*this, kMediaTypeScreen, 0, nullptr, source);
    return AddVideo(key, std::move(added)) ? kOk : kFailed;
}

// Pictures of another component, such as a shared media file, are sent as video under `mediaId`.
int MediaProcessor::AddVideoEncSource(int mediaId, IVideoEncSource* source) {
    if (!source || mediaId < 0 || mediaId > 255)
        return kFailed;
    auto added = std::make_unique<VideoSource>(*this, kMediaTypeVideo, mediaId, nullptr, source);
    return AddVideo({kMediaTypeVideo, mediaId}, std::move(added)) ? kOk : kFailed;
}

// Fails when `mediaId` is already held by another audio source.
int MediaProcessor::AddAudioEncSource(int mediaId, IAudioEncSource* source) {
    // Audio id 0 is the microphone's.
    if (!source || mediaId <= 0 || mediaId > 255)
        return kFailed;
    return AddAudio(mediaId, std::make_unique<AudioSource>(*this, mediaId, nullptr, source))
               ? kOk
               : kFailed;
}

// A zero rate leaves what was set before: (500000, 0) followed by (0, 10) leaves 500000 bit/s and
// 10 fps in place. Cameras are refused.
int MediaProcessor::SetSourceEncodeParam(int mediaType, int mediaId, int bitRate, int frameRate) {
    const bool pictures = mediaType == kMediaTypeVideo || mediaType == kMediaTypeScreen;
    if (!pictures || mediaId < 0 || mediaId > 255 || bitRate < 0 || frameRate < 0)
        return kFailed;
    const SourceKey key{mediaType, mediaId};
    std::lock_guard lock(mutex_);
    auto it = videoSources_.find(key);
    // A camera is encoded as its applied parameters say.
    if (it != videoSources_.end() && it->second->IsCamera())
        return kFailed;
    // A key seen for the first time starts from zeros, which means the source's own rates.
    auto& [setBitRate, setFrameRate] = encodeParams_[key];
    if (bitRate > 0)
        setBitRate = bitRate;
    if (frameRate > 0)
        setFrameRate = frameRate;
    // The values are kept for a source added later under this key.
    if (it == videoSources_.end())
        return kOk;  // for the source when it comes
    VideoSource& source = *it->second;
    source.bitRate = setBitRate;
    source.frameRate = setFrameRate;
    // The next picture makes EncoderFor build a fresh encoder with the new rates.
    source.rebuild = true;
    return kOk;
}

// These two only record the values per media id in adjustments_, under mutex_.
int MediaProcessor::EnableAutoAdjust(int mediaId, int windowAuto) {
    std::lock_guard lock(mutex_);
    adjustments_[mediaId].first = windowAuto;
    return kOk;
}

int MediaProcessor::EnableAdaptiveBandwidth(int mediaId, int modal) {
    std::lock_guard lock(mutex_);
    adjustments_[mediaId].second = modal;
    return kOk;
}

// Milliseconds since start_ cut to 32 bits, so it wraps about every 49.7 days;
// StreamCounters::Arrived works on the difference between these and arrival times.
uint32_t MediaProcessor::Timestamp() const {
    return static_cast<uint32_t>(Milliseconds(StreamCounters::Clock::now() - start_));
}

// False when there is no channel or the channel refuses the packet; the timestamp is taken at send
// time, not at capture.
bool MediaProcessor::Publish(uint8_t mediaType, uint8_t mediaId, bool keyFrame, uint32_t sequence,
                             std::span<const uint8_t> payload) {
    const KXPtr<IKspMediaChannel> channel = Channel();
    if (!channel)
        return false;
    MediaPacket packet;
    packet.type = MediaPacketType::kPublish;
    packet.mediaType = mediaType;
    packet.mediaId = mediaId;
    // Only video sources pass true; audio packets are always published without the key-frame flag.
    packet.flags = keyFrame ? platform::net::kMediaKeyFrame : 0;
    packet.sequence = sequence;
    packet.timestamp = Timestamp();
    packet.payload = payload;
    return channel->SendMedia(packet);
}

// Runs on the component's thread under the source's mutex and cuts the incoming stream into whole
// encoder frames.
void MediaProcessor::EncodeAudio(AudioSource& source, const uint8_t* data, uint32_t size) {
    std::lock_guard lock(source.mutex);
    std::vector<int16_t>& pending = source.pending;
    // While not sending, buffered samples are dropped, so sound after a resume does not start with
    // old samples.
    if (!source.send) {
        pending.clear();
        return;
    }
    // The data is 16-bit samples; an odd last byte is ignored.
    const std::size_t count = size / 2;
    const std::size_t old = pending.size();
    pending.resize(old + count);
    std::memcpy(pending.data() + old, data, count * 2);
    std::size_t used = 0;
    // With a frame of F samples, 2.5 F buffered samples give two frames and leave 0.5 F for the
    // next callback.
    for (; pending.size() - used >= media::kOpusFrameSamples; used += media::kOpusFrameSamples) {
        const std::span<const int16_t> frame(pending.data() + used, media::kOpusFrameSamples);
        const std::vector<uint8_t> packet = source.encoder.Encode(frame);
        // A frame the encoder gives nothing for is still consumed.
        if (packet.empty())
            continue;
        // The sequence and counters move only for a packet the channel took, so a failed send
        // leaves no gap in the numbers receivers see.
        if (Publish(kMediaTypeAudio, static_cast<uint8_t>(source.mediaId), false, source.sequence,
                    packet)) {
            source.sequence++;
            source.counters.Count(packet.size(), PeakOf(frame), StreamCounters::Clock::now());
        }
    }
    // The whole frames are removed from the front in one step after the loop.
    pending.erase(pending.begin(), pending.begin() + used);
}

// Reuses the encoder while the picture size stays the same and no rebuild is asked for; otherwise
// builds one from the source's set rates, then its parameters, then the defaults.
media::Vp8Encoder* MediaProcessor::EncoderFor(VideoSource& source, const VideoFrame& frame) {
    const media::Vp8Settings* current = source.encoder ? &source.encoder->Settings() : nullptr;
    const bool rebuild = source.rebuild.exchange(false);
    // Clearing the rebuild flag before this test means one request causes exactly one rebuild.
    if (current && !rebuild && current->width == frame.width && current->height == frame.height)
        return source.encoder.get();
    // A new size means new parameters were applied: the encoder follows them.
    const VideoParam param = source.Param();
    media::Vp8Settings settings;
    settings.width = frame.width;
    settings.height = frame.height;
    // With no rate set, an encoder rate of 0 and a capture rate of 25, the encoder runs at 25 fps;
    // with all three at 0 it runs at kDefaultFrameRate.
    settings.frameRate = source.frameRate > 0         ? source.frameRate.load()
                         : param.encoderFrameRate > 0 ? param.encoderFrameRate
                         : param.captureFrameRate > 0 ? param.captureFrameRate
                                                      : kDefaultFrameRate;
    settings.bitRate = source.bitRate > 0  ? source.bitRate.load()
                       : param.bitRate > 0 ? param.bitRate
                                           : kDefaultBitRate;
    // A negative interval from the source is treated as 0.
    settings.keyFrameInterval = std::max(0, param.keyFrameInterval);
    settings.screenContent = source.mediaType == kMediaTypeScreen;
    source.encoder = std::make_unique<media::Vp8Encoder>(settings);
    // The receivers' decoders start over with the new stream.
    source.forceKeyFrame = true;
    // An encoder that cannot be used is dropped and null returned; because no encoder remains, the
    // next picture tries to build one again.
    if (!source.encoder->Valid()) {
        KX_TRACE("MediaProcessor::EncodeVideo cannot encode %dx%d at %d fps.\n", frame.width,
                 frame.height, settings.frameRate);
        source.encoder.reset();
    }
    return source.encoder.get();
}

// Runs on the component's thread; pictures are dropped before any encoding while the source is not
// sending.
void MediaProcessor::EncodeVideo(VideoSource& source, const VideoFrame& frame) {
    if (!source.send)
        return;
    std::lock_guard lock(source.mutex);
    // A frame rate set for the source below the source's own: pictures that come too soon
    // are left out.
    const int frameRate = source.frameRate;
    // The frame's own capture time is used when it has one, else the current clock in
    // microseconds.
    const int64_t nowUs = frame.timestampUs ? frame.timestampUs
                                            : std::chrono::duration_cast<std::chrono::microseconds>(
                                                  StreamCounters::Clock::now().time_since_epoch())
                                                  .count();
    // Allows 90% of the interval to absorb jitter: at 10 fps the gap is 90000 µs, so a picture 95
    // ms after the last one is sent and one after 85 ms is left out.
    if (frameRate > 0 && source.lastSentUs && nowUs - *source.lastSentUs < 900000 / frameRate)
        return;
    media::Vp8Encoder* encoder = EncoderFor(source, frame);
    if (!encoder)
        return;
    const bool forceKeyFrame = source.forceKeyFrame.exchange(false);
    const auto encoded = encoder->Encode(frame.y, frame.strideY, frame.u, frame.strideU, frame.v,
                                         frame.strideV, frame.width, frame.height, forceKeyFrame);
    if (!encoded)
        return;
    // Recorded before publishing, so a picture the channel refuses still counts for pacing.
    source.lastSentUs = nowUs;
    if (!Publish(static_cast<uint8_t>(source.mediaType), static_cast<uint8_t>(source.mediaId),
                 encoded->keyFrame, source.sequence, encoded->data)) {
        // The receivers miss this picture: the next one they get must stand alone.
        source.forceKeyFrame = true;
        return;
    }
    // Like audio, the sequence and counters advance only for published packets.
    source.sequence++;
    source.counters.Count(encoded->data.size(), 0, StreamCounters::Clock::now());
}

// Called from the channel's thread; every packet type but media and key-frame requests is only
// traced or ignored.
void MediaProcessor::OnKspPacket(const MediaPacket& packet) {
    switch (packet.type) {
        case MediaPacketType::kMedia:
            OnMedia(packet);
            return;
        // A receiver asked for a key frame: the next picture of that local source is encoded as
        // one.
        case MediaPacketType::kKeyFrameRequest: {
            std::lock_guard lock(mutex_);
            auto it = videoSources_.find({packet.mediaType, packet.mediaId});
            if (it != videoSources_.end())
                it->second->forceKeyFrame = true;
            return;
        }
        case MediaPacketType::kRefused:
            KX_TRACE("MediaProcessor::OnKspPacket %s refused, status %u [%u,%u,%u].\n",
                     platform::net::MediaPacketTypeName(packet.request),
                     static_cast<unsigned>(packet.status), packet.userId, packet.mediaType,
                     packet.mediaId);
            return;
        case MediaPacketType::kStreamEnded:
            KX_TRACE("MediaProcessor::OnKspPacket stream ended [%u,%u,%u].\n", packet.userId,
                     packet.mediaType, packet.mediaId);
            return;
        default:
            return;
    }
}

// Runs for every status change; only a connected status acts.
void MediaProcessor::OnKspChannelStatus(int status) {
    if (status != kKspStatusConnected)
        return;
    // A new session knows nothing of what was asked before it.
    std::vector<std::pair<StreamKey, bool>> wanted;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, stream] : received_)
            wanted.emplace_back(key, stream.paused);
        for (const auto& [key, source] : videoSources_)
            source->forceKeyFrame = true;
    }
    // The requests go out after the lock is released, in the order received_ holds them, and each
    // paused stream is re-paused right after its subscribe.
    for (const auto& [key, paused] : wanted) {
        SendRequest(MediaPacketType::kSubscribe, key, false);
        if (paused)
            SendRequest(MediaPacketType::kPause, key, true);
    }
}

// Runs under mutex_, so the decoders and the sinks and views called from DecodeAudio and
// DecodeVideo are called with it held.
void MediaProcessor::OnMedia(const MediaPacket& packet) {
    // Taken before the lock so waiting for it does not add to the measured transit time.
    const auto now = StreamCounters::Clock::now();
    std::lock_guard lock(mutex_);
    auto it = received_.find({packet.userId, packet.mediaType, packet.mediaId});
    // Packets for streams not subscribed or paused are dropped without counting an arrival.
    if (it == received_.end() || it->second.paused)
        return;
    ReceivedStream& stream = it->second;
    // The arrival is counted before decoding, so an undecodable packet still counts for loss and
    // jitter but not as a frame.
    stream.counters.Arrived(packet.sequence, packet.timestamp, now);
    if (stream.audio)
        DecodeAudio(stream.renderId, *stream.audio, packet, stream.counters);
    else if (stream.video)
        // Shared screens go to the data render manager's views, other pictures to the remote
        // users' views.
        DecodeVideo(packet.mediaType == kMediaTypeScreen ? dataFrames_.Get() : viewFrames_.Get(),
                    stream.renderId, *stream.video, packet, stream.counters);
}

// Decoded samples go to the audio component's play source for the render id, then to every
// received-audio sink and every media-data sink.
void MediaProcessor::DecodeAudio(uint32_t renderId, media::OpusVoiceDecoder& decoder,
                                 const MediaPacket& packet, StreamCounters& counters) {
    const std::vector<int16_t> samples = decoder.Decode(packet.payload);
    // A packet that decodes to nothing is traced and reaches none of the sinks.
    if (samples.empty()) {
        KX_TRACE("MediaProcessor::DecodeAudio undecodable packet from %u.\n", packet.userId);
        return;
    }
    counters.Count(packet.payload.size(), PeakOf(samples), StreamCounters::Clock::now());
    const auto count = static_cast<uint32_t>(samples.size());
    // Without the play-sources interface the sound is not played, but the sinks still get it.
    if (playSources_)
        playSources_->WritePlaySource(renderId, samples.data(), count);
    receivedAudioSinks_.ForEach([&](IReceivedAudioSink* sink) {
        sink->OnReceivedAudio(renderId, packet.sequence, samples.data(), count);
    });
    // The media-data sinks get bytes, two per sample, with the Opus sample rate in the parameter
    // that carries the picture size for video.
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    mediaDataSinks_.ForEach([&](IMediaDataSink* sink) {
        sink->OnMediaData(kMediaTypeAudio, packet.mediaId, bytes, count * 2,
                          media::kOpusSampleRate, packet.userId);
    });
}

// Copies the picture into tapped_ only when there is a sink and the frame passes UsableFrame;
// tapped_ is reused, and stays guarded by mutex_ held by OnMedia.
void MediaProcessor::TapPicture(const MediaPacket& packet, const VideoFrame& frame) {
    if (mediaDataSinks_.Empty() || !UsableFrame(frame))
        return;
    PackI420(frame, tapped_);
    // Height in the upper 16 bits and width in the lower: 1280x720 gives (720 << 16) | 1280 =
    // 47187200.
    const uint32_t size = (static_cast<uint32_t>(frame.height) << 16) |
                          static_cast<uint32_t>(frame.width);
    mediaDataSinks_.ForEach([&](IMediaDataSink* sink) {
        sink->OnMediaData(packet.mediaType, packet.mediaId, tapped_.data(),
                          static_cast<uint32_t>(tapped_.size()), size, packet.userId);
    });
}

// `frames` may be null when the render manager has no view-frames interface; the picture is then
// only tapped.
void MediaProcessor::DecodeVideo(IVideoViewFrames* frames, uint32_t renderId,
                                 media::Vp8Decoder& decoder, const MediaPacket& packet,
                                 StreamCounters& counters) {
    // The view copies the picture straight out of the decoder.
    const auto picture = decoder.DecodeView(packet.payload);
    if (!picture) {
        KX_TRACE("MediaProcessor::DecodeVideo undecodable frame from %u.\n", packet.userId);
        return;
    }
    counters.Count(packet.payload.size(), 0, StreamCounters::Clock::now());
    const VideoFrame frame = FrameOf(*picture);
    // The view takes the picture before the tap, both from the same decoded frame.
    if (frames)
        frames->DeliverFrame(renderId, frame);
    TapPicture(packet, frame);
}

// Returns the number of streams however many fit, and copies at most `room` of them into `table`
// in the order local audio, local video, received streams.
int MediaProcessor::GetStreamStats(MediaStreamStats* table, int room) {
    const auto now = StreamCounters::Clock::now();
    std::vector<MediaStreamStats> streams;
    std::lock_guard lock(mutex_);
    // Local streams are reported under the channel's user id, 0 without a channel.
    const uint32_t self = channel_ ? channel_->UserId() : 0;
    for (const auto& [id, source] : audioSources_) {
        MediaStreamStats& stats = streams.emplace_back();
        stats.userId = self;
        stats.mediaType = kMediaTypeAudio;
        stats.mediaId = static_cast<uint8_t>(id);
        stats.sending = 1;
        // Lock order is mutex_ first, then a source's mutex; the encode paths take only the
        // source's mutex and the channel's, never mutex_.
        std::lock_guard audio(source->mutex);
        source->counters.Fill(stats, now);
    }
    for (const auto& [key, source] : videoSources_) {
        MediaStreamStats& stats = streams.emplace_back();
        stats.userId = self;
        stats.mediaType = static_cast<uint8_t>(key.first);
        stats.mediaId = static_cast<uint8_t>(key.second);
        stats.sending = 1;
        std::lock_guard video(source->mutex);
        source->counters.Fill(stats, now);
    }
    for (const auto& [key, stream] : received_) {
        MediaStreamStats& stats = streams.emplace_back();
        std::tie(stats.userId, stats.mediaType, stats.mediaId) = key;
        stream.counters.Fill(stats, now);
    }
    // Null `table` or no room only counts, which AppendStreams uses to size its table.
    if (table && room > 0)
        std::copy_n(streams.begin(), std::min<std::size_t>(room, streams.size()), table);
    return static_cast<int>(streams.size());
}

// Appends one JSON object per stream to `streams`, joined by commas, sent streams under "sqos" and
// received ones under "rqos".
void MediaProcessor::AppendStreams(std::string& streams) {
    const int count = GetStreamStats(nullptr, 0);
    std::vector<MediaStreamStats> table(count);
    // The number of streams may change between the two calls, so only the entries actually filled
    // are written.
    const int filled = std::min(count, GetStreamStats(table.data(), count));
    uint32_t self = 0;
    {
        std::lock_guard lock(mutex_);
        self = channel_ ? channel_->UserId() : 0;
    }
    for (int i = 0; i < filled; ++i) {
        const MediaStreamStats& s = table[i];
        // The same loss share as StreamCounters::LossRate, worked out again from the copied
        // totals.
        const uint64_t expected = s.frames + s.lostPackets;
        const double lossRate = expected ? 100.0 * s.lostPackets / expected : 0;
        char entry[512];
        // A sent stream gives its own user as "suid", 0 as "duid" and its bytes as "totsb"; a
        // received one gives the sender as "suid", the local user as "duid" and its bytes as
        // "totrb".
        std::snprintf(entry, sizeof entry,
                      R"({"%s":{"suid":"%u","duid":"%u","mtype":%u,"mid":%u,"frmr":%u,)"
                      R"("pktlr":%.2f,"jitter":%u,"totsb":%llu,"totrb":%llu,"level":%d}})",
                      s.sending ? "sqos" : "rqos", s.userId, s.sending ? 0u : self, s.mediaType,
                      s.mediaId, s.framesPerSecond, lossRate, s.jitterMs,
                      static_cast<unsigned long long>(s.sending ? s.bytes : 0),
                      static_cast<unsigned long long>(s.sending ? 0 : s.bytes), s.audioLevel);
        // A comma goes in front whenever the string already holds text, including text the caller
        // had put there.
        if (!streams.empty())
            streams += ',';
        streams += entry;
    }
}

}  // namespace kx::framework
