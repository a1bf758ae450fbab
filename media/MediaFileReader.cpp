/*
 * Decodes a media file's best video and best audio stream and hands out pictures and runs of sound
 * one at a time, in time-stamp order. Open probes the file, opens the decoders and fixes the
 * output picture size. Next pulls packets through State::ReadMore until each active stream has an
 * item queued or has finished, then returns the queue head with the smaller time stamp. Decoded
 * frames pass through Drain into AddPicture, which scales them to even-sized I420, or into
 * AddSound, which resamples them to 48 kHz mono with a resampler rebuilt whenever the input format
 * changes. All decoding state lives in State, which the reader owns.
 */
#include "MediaFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <deque>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "base/Trace.h"
#include "media/FfmpegSupport.h"

namespace media {
namespace {

// Items waiting in one stream's queue beyond which the reader hands out what it has, so that a
// stream that pauses for long does not make the other pile up; large pictures count by bytes.
constexpr std::size_t kMaxQueued = 64;
// A 1920x1080 stream makes I420 pictures of 3,110,400 bytes, so 64 MiB holds 21 of them; Open
// clamps the result to between 2 and kMaxQueued.
constexpr std::size_t kMaxQueuedPictureBytes = 64u << 20;
// Target time base for every av_rescale_q into milliseconds in this file.
constexpr AVRational kMilliseconds{1, 1000};

using ffmpeg::CodecPtr;
using ffmpeg::ErrorText;

using FormatPtr = ffmpeg::InputPtr;

// One decoded stream and what it has decoded but not yet handed out.
struct StreamDecoder {
    // Stays -1 until Open picks a stream; packets are routed to this decoder by comparing it with
    // the packet's stream_index.
    int index = -1;
    AVRational timeBase{0, 1};
    CodecPtr codec;
    bool finished = false;  // drained after the end of the input
    std::deque<MediaItem> ready;

    // A stream without an opened codec counts as absent, even when its index was set before the
    // decoder failed to open.
    bool Active() const { return codec != nullptr; }
    // True when Next needs no more packets for this stream: it is absent, it is drained, or it has
    // an item ready to compare.
    bool HasOrDone() const { return !Active() || finished || !ready.empty(); }
};

// The decoder of stream `index`, or none when it cannot be opened.
CodecPtr OpenDecoder(const AVStream& stream) {
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!decoder)
        return nullptr;
    CodecPtr codec(avcodec_alloc_context3(decoder));
    // Every failure returns null, and the CodecPtr frees the half-built context.
    if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0)
        return nullptr;
    // Tells the decoder the units of the packet time stamps it will be sent.
    codec->pkt_timebase = stream.time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

// The best stream of `type` with a decoder that opens (cover pictures of sound files are no
// video), or -1.
int FindStream(AVFormatContext& format, AVMediaType type) {
    // av_find_best_stream returns a negative AVERROR when the file has no stream of this type.
    const int index = av_find_best_stream(&format, type, -1, -1, nullptr, 0);
    if (index < 0)
        return -1;
    // An attached picture, such as album art, is a single still, so a sound file with cover art
    // reports no video.
    if (format.streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return -1;
    return index;
}

int RoundedFrameRate(AVFormatContext& format, AVStream& stream) {
    const AVRational rate = av_guess_frame_rate(&format, &stream, nullptr);
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    // Example: a guess of 30000/1001 is 29.97 and rounds to 30; an unknown or non-positive guess
    // gives 0.
    return static_cast<int>(std::lround(av_q2d(rate)));
}

}  // namespace

int64_t MediaItem::DurationMs() const {
    // Sound is always 48 kHz mono, so 4800 samples last 4800*1000/48000 = 100 ms; integer division
    // drops any fractional millisecond, and a picture, having no samples, gives 0.
    return static_cast<int64_t>(samples.size()) * 1000 / MediaFileReader::kSampleRate;
}

// Everything the reader keeps across calls; the header only forward-declares it, which keeps
// FFmpeg's types out of MediaFileReader.h.
struct MediaFileReader::State {
    FormatPtr format;
    StreamDecoder video;
    StreamDecoder audio;
    // One packet and one frame are reused for every read and decode; Open fails if either
    // allocation returned null.
    ffmpeg::PacketPtr packet{av_packet_alloc()};
    ffmpeg::FramePtr frame{av_frame_alloc()};
    ffmpeg::ScalerPtr scaler;
    ffmpeg::ResamplerPtr resampler;
    // Together with soundRate and soundLayout, this is the key EnsureResampler compares to decide
    // whether the current resampler still fits the incoming frames.
    int soundFormat = -1;  // what the resampler was made for
    int soundRate = 0;
    // Owns a copy of a channel layout, which may hold allocated storage for custom orders; the
    // destructor uninitialises it.
    AVChannelLayout soundLayout{};
    int width = 0;
    int height = 0;
    int frameRate = 0;
    // Stays at kMaxQueued for audio-only files; Open lowers it for large pictures.
    std::size_t maxQueuedPictures = kMaxQueued;
    int64_t startMs = 0;         // the file's first time stamp
    // Starting at -1 means that an untimed picture with no earlier picture gets step-1, for
    // example 39 ms at the default 40 ms step.
    int64_t lastPictureMs = -1;  // for pictures without a time stamp
    int64_t soundStartMs = -1;   // the first sound's time stamp
    // Counted in 48 kHz samples; sound time stamps come from this count, not from the decoded
    // frames' time stamps.
    int64_t samplesOut = 0;      // sound samples made since then
    // Set once av_read_frame fails; after that ReadMore does nothing and returns false.
    bool inputDone = false;

    ~State() { av_channel_layout_uninit(&soundLayout); }
    bool ReadMore();
    void Drain(StreamDecoder& decoder);
    void EndInput();
    void AddPicture(const AVFrame& frame);
    void AddSound(const AVFrame* frame);
    bool EnsureResampler(const AVFrame& frame);
    int64_t ToMs(int64_t timestamp, AVRational timeBase) const {
        // Rescales to milliseconds, subtracts the file's start so the first item lands near 0, and
        // clamps anything earlier to 0. Example: pts 90000 in a 1/90000 base with startMs 500
        // gives 1000 - 500 = 500.
        return std::max<int64_t>(0, av_rescale_q(timestamp, timeBase, kMilliseconds) - startMs);
    }
};

std::unique_ptr<MediaFileReader> MediaFileReader::Open(const std::filesystem::path& file,
                                                       std::string* error) {
    // Every failure goes through here so that *error is prefixed with the file name; error may be
    // null.
    auto fail = [&](const std::string& why) -> std::unique_ptr<MediaFileReader> {
        if (error)
            *error = file.string() + ": " + why;
        return nullptr;
    };
    // Installs the log hook only on the first call in the process.
    ffmpeg::RouteMessages();
    auto state = std::make_unique<State>();
    if (!state->packet || !state->frame)
        return fail("out of memory");
    int code = 0;
    state->format = ffmpeg::OpenLocalFile(file, &code);
    if (!state->format)
        return fail("cannot be opened (" + ErrorText(code) + ")");
    AVFormatContext& format = *state->format;
    // Probing reads some packets to fill in the codec parameters, sizes and frame-rate hints that
    // the checks and guesses below depend on.
    if (const int found = avformat_find_stream_info(&format, nullptr); found < 0)
        return fail("cannot be read (" + ErrorText(found) + ")");

    if (const int index = FindStream(format, AVMEDIA_TYPE_VIDEO); index >= 0) {
        AVStream& stream = *format.streams[index];
        const int width = stream.codecpar->width;
        const int height = stream.codecpar->height;
        // The size is checked from the stream parameters before any decoder opens; a size outside
        // 2..kMaxSide rejects the whole file, not just its video.
        if (width < 2 || height < 2 || width > kMaxSide || height > kMaxSide) {
            return fail("has pictures of " + std::to_string(width) + "x" + std::to_string(height) +
                        ", outside 2x2 to " + std::to_string(kMaxSide) + "x" +
                        std::to_string(kMaxSide));
        }
        state->video.codec = OpenDecoder(stream);
        state->video.index = index;
        state->video.timeBase = stream.time_base;
        // Rounding down to even keeps I420's half-size chroma planes whole; a 1921x1081 stream is
        // read as 1920x1080.
        state->width = width & ~1;
        state->height = height & ~1;
        state->frameRate = RoundedFrameRate(format, stream);
        // I420 takes one byte per pixel for Y and a quarter byte each for U and V, which is 1.5
        // bytes per pixel.
        const std::size_t pictureBytes = std::size_t(state->width) * state->height * 3 / 2;
        // At 4096x4096, pictureBytes is 25,165,824, and 64 MiB divided by that is 2, the floor;
        // small pictures reach the ceiling of 64.
        state->maxQueuedPictures =
            std::clamp<std::size_t>(kMaxQueuedPictureBytes / pictureBytes, 2, kMaxQueued);
    }
    if (const int index = FindStream(format, AVMEDIA_TYPE_AUDIO); index >= 0) {
        AVStream& stream = *format.streams[index];
        state->audio.codec = OpenDecoder(stream);
        state->audio.index = index;
        state->audio.timeBase = stream.time_base;
    }
    // A stream whose decoder failed to open leaves codec null, so a file in which every decoder
    // fails is rejected here.
    if (!state->video.Active() && !state->audio.Active())
        return fail("holds neither audio nor video that can be decoded");
    // start_time is in AV_TIME_BASE units (microseconds); when it is unknown, startMs stays 0.
    if (format.start_time != AV_NOPTS_VALUE)
        state->startMs = av_rescale_q(format.start_time, AV_TIME_BASE_Q, kMilliseconds);
    return std::unique_ptr<MediaFileReader>(new MediaFileReader(std::move(state)));
}

MediaFileReader::MediaFileReader(std::unique_ptr<State> state) : state_(std::move(state)) {
    const AVFormatContext& format = *state_->format;
    info_.hasVideo = state_->video.Active();
    info_.hasAudio = state_->audio.Active();
    // The container's duration is in microseconds; an unknown or non-positive duration leaves 0.
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        info_.durationMs = av_rescale_q(format.duration, AV_TIME_BASE_Q, kMilliseconds);
    if (info_.hasVideo) {
        info_.width = state_->width;
        info_.height = state_->height;
        info_.frameRate = state_->frameRate;
    }
}

MediaFileReader::~MediaFileReader() = default;

std::optional<MediaItem> MediaFileReader::Next() {
    State& state = *state_;
    // Reading stops once either queue reaches its cap, so a stream with a long gap cannot make the
    // other grow without bound; Next then returns from what is already queued.
    auto full = [&] {
        return state.video.ready.size() >= state.maxQueuedPictures ||
               state.audio.ready.size() >= kMaxQueued;
    };
    // Every stream needs its next item (or its end) before the earliest can be told.
    while (!(state.video.HasOrDone() && state.audio.HasOrDone()) && !full()) {
        // ReadMore returns false only after the input has ended, by which point every active
        // decoder has been drained and marked finished.
        if (!state.ReadMore())
            break;
    }
    std::deque<MediaItem>* from = nullptr;
    // Picks the queue whose head has the smaller time stamp; on a tie video wins, because it is
    // checked first and the comparison is strict.
    for (std::deque<MediaItem>* queue : {&state.video.ready, &state.audio.ready}) {
        if (!queue->empty() && (!from || queue->front().timestampMs < from->front().timestampMs))
            from = queue;
    }
    // Both queues being empty here means every stream is finished or absent, which is the end of
    // the file.
    if (!from)
        return std::nullopt;
    MediaItem item = std::move(from->front());
    from->pop_front();
    return item;
}

// Reads and decodes one packet; false once there is nothing more to read.
bool MediaFileReader::State::ReadMore() {
    if (inputDone)
        return false;
    // Any read error, end of file included, is treated as the end of the input.
    if (av_read_frame(format.get(), packet.get()) < 0) {
        EndInput();
        // Returns true because EndInput may have flushed more items into the queues that Next must
        // still see.
        return true;
    }
    // A packet matches at most one decoder, since the two indices come from different streams.
    for (StreamDecoder* decoder : {&video, &audio}) {
        if (decoder->Active() && packet->stream_index == decoder->index) {
            // A packet the decoder refuses is lost; the ones after it may still decode.
            if (avcodec_send_packet(decoder->codec.get(), packet.get()) >= 0)
                Drain(*decoder);
        }
    }
    // The packet is unreferenced after each read so its buffer is released before av_read_frame
    // fills it again.
    av_packet_unref(packet.get());
    return true;
}

void MediaFileReader::State::EndInput() {
    inputDone = true;
    for (StreamDecoder* decoder : {&video, &audio}) {
        if (!decoder->Active())
            continue;
        // A null packet puts the decoder into draining mode, so the frames it holds back, such as
        // reordered video, come out through Drain.
        avcodec_send_packet(decoder->codec.get(), nullptr);
        Drain(*decoder);
        decoder->finished = true;
    }
    // A resampler exists only if some sound has been decoded; a null frame asks it for its
    // buffered tail.
    if (resampler)
        AddSound(nullptr);  // what the resampler still holds
}

void MediaFileReader::State::Drain(StreamDecoder& decoder) {
    // receive_frame returns EAGAIN when it needs more input and EOF after draining, and either
    // ends the loop.
    while (avcodec_receive_frame(decoder.codec.get(), frame.get()) == 0) {
        if (&decoder == &video)
            AddPicture(*frame);
        else
            AddSound(frame.get());
        // The shared frame is unreferenced after each use so the decoder can fill it again.
        av_frame_unref(frame.get());
    }
}

void MediaFileReader::State::AddPicture(const AVFrame& source) {
    // A frame whose size changed mid-stream to something out of range is dropped; any other size
    // is scaled to the size fixed in Open.
    if (source.width <= 0 || source.height <= 0 || source.width > kMaxSide ||
        source.height > kMaxSide)
        return;
    // sws_getCachedContext returns the same context when the parameters match and frees it when it
    // builds a new one, so releasing into it and resetting with the result keeps a single owner.
    scaler.reset(sws_getCachedContext(scaler.release(), source.width, source.height,
                                      static_cast<AVPixelFormat>(source.format), width, height,
                                      AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        return;
    MediaItem item;
    item.kind = MediaItem::Kind::Picture;
    item.picture.Resize(width, height);
    uint8_t* planes[4] = {item.picture.y.data(), item.picture.u.data(), item.picture.v.data(),
                          nullptr};
    // The planes are tightly packed: Y rows are width bytes and chroma rows width/2 bytes, which
    // relies on the even width set in Open.
    const int strides[4] = {width, width / 2, width / 2, 0};
    sws_scale(scaler.get(), source.data, source.linesize, 0, source.height, planes, strides);
    // Example: at 25 fps the step is 40 ms, and an unknown frame rate also uses 40.
    const int64_t step = frameRate > 0 ? 1000 / frameRate : 40;
    item.timestampMs = source.best_effort_timestamp != AV_NOPTS_VALUE
                           ? ToMs(source.best_effort_timestamp, video.timeBase)
                           : lastPictureMs + step;
    lastPictureMs = item.timestampMs;
    video.ready.push_back(std::move(item));
}

// The resampler made for the frame's format, rate and channels (made again when they change).
bool MediaFileReader::State::EnsureResampler(const AVFrame& source) {
    // A layout of unspecified order carries only a count, so it is replaced by the default layout
    // for that many channels, giving the resampler a real layout.
    AVChannelLayout layout{};
    if (source.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&layout, source.ch_layout.nb_channels);
    else if (av_channel_layout_copy(&layout, &source.ch_layout) < 0)
        return false;
    if (resampler && source.format == soundFormat && source.sample_rate == soundRate &&
        av_channel_layout_compare(&layout, &soundLayout) == 0) {
        av_channel_layout_uninit(&layout);
        return true;
    }
    SwrContext* made = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    // The input is the frame's layout, sample format and rate; the output is mono signed 16-bit at
    // kSampleRate. A failure to allocate or to initialise frees the half-made context.
    if (swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_S16, kSampleRate, &layout,
                            static_cast<AVSampleFormat>(source.format), source.sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(made) < 0) {
        swr_free(&made);
        av_channel_layout_uninit(&layout);
        return false;
    }
    resampler.reset(made);
    soundFormat = source.format;
    soundRate = source.sample_rate;
    av_channel_layout_uninit(&soundLayout);
    // Plain assignment hands over any allocated custom map, so layout must not be uninitialised
    // after this.
    soundLayout = layout;  // the copy's storage moves here
    return true;
}

// Resamples one decoded frame (none: the resampler's remainder) into 48 kHz mono.
void MediaFileReader::State::AddSound(const AVFrame* source) {
    if (source && !EnsureResampler(*source))
        return;
    // Gives an upper bound on the output for this input plus what is buffered; with no input it is
    // just the buffered remainder. Example: 1024 samples at 44.1 kHz come to about 1115 at 48 kHz,
    // plus anything buffered.
    const int room = swr_get_out_samples(resampler.get(), source ? source->nb_samples : 0);
    if (room <= 0)
        return;
    MediaItem item;
    item.kind = MediaItem::Kind::Sound;
    item.samples.resize(room);
    // Packed mono S16 has a single plane, so one pointer to the sample vector is all swr_convert
    // needs.
    uint8_t* out = reinterpret_cast<uint8_t*>(item.samples.data());
    const int made =
        swr_convert(resampler.get(), &out, room,
                    source ? const_cast<const uint8_t**>(source->extended_data) : nullptr,
                    source ? source->nb_samples : 0);
    if (made <= 0)
        return;
    // Trims the bound from swr_get_out_samples down to what was actually produced.
    item.samples.resize(made);
    // Only the first sound that produces output sets the start; if that first output comes from
    // the final flush, the start is 0.
    if (soundStartMs < 0) {
        soundStartMs = source && source->best_effort_timestamp != AV_NOPTS_VALUE
                           ? ToMs(source->best_effort_timestamp, audio.timeBase)
                           : 0;
    }
    // Sound runs on without gaps: its time is the samples made so far.
    item.timestampMs = soundStartMs + samplesOut * 1000 / kSampleRate;
    samplesOut += made;
    audio.ready.push_back(std::move(item));
}

}  // namespace media
