#include "MediaWriter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "base/Trace.h"
#include "media/FfmpegSupport.h"

namespace media {
namespace {

using ffmpeg::CodecPtr;
using ffmpeg::ErrorText;

// FfmpegSupport.h gives AVAudioFifo no unique_ptr owner, so the FIFO's deleter is defined here.
struct FifoFreer {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

// Returns false so that callers can write return Fail(...); error may be null.
bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Only the final extension counts: "take.MP4" gives ".mp4", and "a.tar.wma" gives ".wma".
std::string LowerExtension(std::string_view path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// videoEncoder is looked up by name and audio by codec id; format is the muxer's short name.
struct Codecs {
    AVCodecID video = AV_CODEC_ID_NONE;
    const char* videoEncoder = nullptr;
    AVCodecID audio = AV_CODEC_ID_NONE;
    const char* format = nullptr;
};

Codecs CodecsOf(Container container) {
    switch (container) {
        case Container::Mp4:
            return {AV_CODEC_ID_H264, "libx264", AV_CODEC_ID_AAC, "mp4"};
        case Container::Wmv:
            return {AV_CODEC_ID_WMV2, "wmv2", AV_CODEC_ID_WMAV2, "asf"};
        case Container::Wma:
            // WMA is sound only, which is why Open turns video off for it.
            return {AV_CODEC_ID_NONE, nullptr, AV_CODEC_ID_WMAV2, "asf"};
        case Container::Flv:
            return {AV_CODEC_ID_H264, "libx264", AV_CODEC_ID_AAC, "flv"};
    }
    return {};
}

}  // namespace

const char* ContainerName(Container container) {
    switch (container) {
        case Container::Mp4:
            return "MP4";
        case Container::Wmv:
            return "WMV";
        case Container::Wma:
            return "WMA";
        case Container::Flv:
            return "FLV";
    }
    return "?";
}

Container RecordingContainer(bool mp4, bool hasVideo, std::string_view path) {
    const std::string extension = LowerExtension(path);
    if (extension == ".wma")
        return Container::Wma;
    if (mp4 || extension == ".mp4")
        return Container::Mp4;
    return hasVideo ? Container::Wmv : Container::Wma;
}

// Expects one contiguous buffer holding Y, then U, then V, with the chroma size rounded up.
// Example: 5x3 gives a Y plane of 15 bytes and chroma planes of 3x2 = 6 bytes each, so U starts at
// 15 and V at 21.
PictureView PictureView::PackedI420(const uint8_t* data, int width, int height) {
    PictureView view;
    view.format = PictureFormat::I420;
    view.width = width;
    view.height = height;
    const int chromaWidth = (width + 1) / 2;
    const int chromaHeight = (height + 1) / 2;
    view.planes[0] = data;
    view.planes[1] = data + static_cast<std::size_t>(width) * height;
    view.planes[2] = view.planes[1] + static_cast<std::size_t>(chromaWidth) * chromaHeight;
    view.strides[0] = width;
    view.strides[1] = chromaWidth;
    view.strides[2] = chromaWidth;
    return view;
}

// Only the first plane is used; stride may exceed width*4 when the rows are padded.
PictureView PictureView::Bgra(const uint8_t* data, int width, int height, int stride) {
    PictureView view;
    view.format = PictureFormat::Bgra;
    view.width = width;
    view.height = height;
    view.planes[0] = data;
    view.strides[0] = stride;
    return view;
}

// Holds every FFmpeg object of one output. The destructor also runs when Open fails midway: it
// frees the conversion buffer, closes the I/O context if one was opened, and frees the format
// context.
struct MediaWriter::State {
    AVFormatContext* format = nullptr;
    bool headerWritten = false;
    bool finished = false;
    bool failed = false;  // the output broke: nothing more is written

    CodecPtr videoCodec;
    AVStream* videoStream = nullptr;
    ffmpeg::FramePtr videoFrame;
    ffmpeg::ScalerPtr scaler;
    // Frame index of the last encoded picture; a later picture that rounds to this index or an
    // earlier one is dropped.
    int64_t lastFrameIndex = -1;
    int64_t pictures = 0;

    CodecPtr audioCodec;
    AVStream* audioStream = nullptr;
    ffmpeg::FramePtr audioFrame;
    ffmpeg::ResamplerPtr resampler;
    // The input rate and channel count the resampler was built for; a change in either rebuilds
    // it.
    int resamplerRate = 0;
    int resamplerChannels = 0;
    std::unique_ptr<AVAudioFifo, FifoFreer> fifo;
    std::vector<uint8_t*> converted;  // planes of the converted sound, one buffer
    // Capacity of that buffer in samples per channel; it only ever grows.
    int convertedCapacity = 0;
    int64_t audioSamples = 0;  // encoded so far, in the encoder's rate
    // Samples per encoder frame; Open replaces it with the encoder's frame_size when the encoder
    // reports one.
    int audioFrameSize = 1024;

    ffmpeg::PacketPtr packet{av_packet_alloc()};
    PacketObserver observer;

    ~State() {
        // Every plane pointer points into one allocation that starts at converted[0], so only that
        // pointer is freed.
        if (!converted.empty())
            av_free(converted[0]);
        if (format) {
            // A muxer with AVFMT_NOFILE has no pb of its own, so only a context opened with
            // avio_open2 is closed here.
            if (format->pb && !(format->oformat->flags & AVFMT_NOFILE))
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Takes every packet the encoder has ready to the output.
    bool Drain(AVCodecContext& codec, AVStream& stream, std::string* error) {
        for (;;) {
            const int got = avcodec_receive_packet(&codec, packet.get());
            // EAGAIN means the encoder wants more input and EOF means a flush is complete; in both
            // cases there is nothing more to write now.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return Fail(error, "the encoder failed (" + ErrorText(got) + ")");
            // Encoder time stamps are in the codec's time base, while the muxer expects the
            // stream's, which avformat_write_header may have changed.
            av_packet_rescale_ts(packet.get(), codec.time_base, stream.time_base);
            packet->stream_index = stream.index;
            const bool video = &stream == videoStream;
            // The time is taken before writing because av_interleaved_write_frame takes over the
            // packet's contents and leaves the packet blank.
            const int64_t ms = av_rescale_q(packet->pts, stream.time_base, AVRational{1, 1000});
            const int written = av_interleaved_write_frame(format, packet.get());
            if (written < 0) {
                // A write failure marks the whole output as broken, so later writes are refused
                // and the finish skips encoding and the trailer.
                failed = true;
                return Fail(error, "the output cannot be written (" + ErrorText(written) + ")");
            }
            if (observer)
                observer(video, ms);
        }
    }

    bool Encode(AVCodecContext& codec, AVStream& stream, AVFrame* frame, std::string* error) {
        // A null frame starts the encoder's flush; AVERROR_EOF means it was already flushing,
        // which is not treated as an error, and any remaining packets are still drained.
        const int sent = avcodec_send_frame(&codec, frame);
        if (sent < 0 && sent != AVERROR_EOF)
            return Fail(error, "the encoder refused a frame (" + ErrorText(sent) + ")");
        return Drain(codec, stream, error);
    }

    // Encodes whole encoder frames from the FIFO; with `all`, the rest too, padded with silence.
    bool EncodeSound(bool all, std::string* error) {
        // Without all, a partial frame stays in the FIFO for the next call; with all, the last
        // partial frame is read as well.
        while (av_audio_fifo_size(fifo.get()) >= audioFrameSize ||
               (all && av_audio_fifo_size(fifo.get()) > 0)) {
            // The encoder may still hold references to the frame's buffers from the previous send;
            // av_frame_make_writable supplies fresh buffers in that case.
            if (av_frame_make_writable(audioFrame.get()) < 0)
                return Fail(error, "no memory for a sound frame");
            const int taken = av_audio_fifo_read(
                fifo.get(), reinterpret_cast<void**>(audioFrame->data), audioFrameSize);
            if (taken < audioFrameSize) {
                // Example: with 1024-sample frames and 300 samples left, 724 samples of silence
                // fill the end of the frame.
                av_samples_set_silence(audioFrame->data, taken, audioFrameSize - taken,
                                       audioCodec->ch_layout.nb_channels, audioCodec->sample_fmt);
            }
            // pts counts samples, which matches the codec time base of 1/sampleRate.
            audioFrame->pts = audioSamples;
            audioSamples += audioFrameSize;
            if (!Encode(*audioCodec, *audioStream, audioFrame.get(), error))
                return false;
        }
        return true;
    }
};

MediaWriter::MediaWriter(WriterSettings settings, std::unique_ptr<State> state)
    : settings_(std::move(settings)), state_(std::move(state)) {}

// Finishing from the destructor means a writer dropped without Finish still flushes and closes its
// output; a failure here can only be traced.
MediaWriter::~MediaWriter() {
    std::lock_guard lock(mutex_);
    std::string error;
    if (!FinishLocked(&error))
        KX_TRACE("MediaWriter: the output was not finished whole: %s\n", error.c_str());
}

std::unique_ptr<MediaWriter> MediaWriter::Open(const WriterSettings& requested,
                                               std::string* error) {
    ffmpeg::RouteMessages();
    WriterSettings settings = requested;
    if (settings.container == Container::Wma)
        settings.video = false;
    // Sizes are rounded down to even for I420; the check below uses the rounded size but reports
    // the requested one. Example: 3x3 becomes 2x2 and passes, while 1x1 becomes 0x0 and fails.
    settings.width &= ~1;
    settings.height &= ~1;
    auto fail = [&](std::string text) -> std::unique_ptr<MediaWriter> {
        Fail(error, std::move(text));
        return nullptr;
    };
    if (!settings.video && !settings.audio)
        return fail("neither video nor sound to write");
    if (settings.video && (settings.width < 2 || settings.height < 2 || settings.width > 8192 ||
                           settings.height > 8192))
        return fail("a picture size of " + std::to_string(requested.width) + "x" +
                    std::to_string(requested.height) + " cannot be encoded");
    // Frame rates from 1 to 120 only; the rate also sets the time base and the keyframe interval
    // below.
    if (settings.video && (settings.frameRate < 1 || settings.frameRate > 120))
        return fail("a frame rate of " + std::to_string(settings.frameRate) + " cannot be encoded");
    if (settings.audio && (settings.sampleRate < 8000 || settings.sampleRate > 96000 ||
                           settings.channels < 1 || settings.channels > 2))
        return fail("sound of " + std::to_string(settings.sampleRate) + " Hz and " +
                    std::to_string(settings.channels) + " channels cannot be encoded");
    if (settings.target.empty())
        return fail("no file or address to write to");

    const bool network = settings.target.rfind("rtmp://", 0) == 0;
    if (network && settings.container != Container::Flv)
        return fail("only FLV goes to an rtmp:// address");
    if (network)
        avformat_network_init();

    const Codecs codecs = CodecsOf(settings.container);
    auto state = std::make_unique<State>();
    if (!state->packet)
        return fail("no memory for a packet");
    int code = avformat_alloc_output_context2(&state->format, nullptr, codecs.format,
                                              settings.target.c_str());
    if (code < 0 || !state->format)
        return fail(std::string("the ") + codecs.format + " format is missing (" + ErrorText(code) +
                    ")");
    // When the muxer sets AVFMT_GLOBALHEADER, the encoders must put their codec headers in
    // extradata rather than in the packets.
    const bool globalHeader = state->format->oformat->flags & AVFMT_GLOBALHEADER;

    if (settings.video) {
        const AVCodec* encoder = avcodec_find_encoder_by_name(codecs.videoEncoder);
        if (!encoder)
            return fail(std::string("the video encoder ") + codecs.videoEncoder + " is missing");
        state->videoCodec.reset(avcodec_alloc_context3(encoder));
        AVCodecContext& c = *state->videoCodec;
        c.width = settings.width;
        c.height = settings.height;
        c.pix_fmt = AV_PIX_FMT_YUV420P;
        // A time base of 1/frameRate lets a frame's pts be its index, which is how WritePicture
        // sets it.
        c.time_base = AVRational{1, settings.frameRate};
        c.framerate = AVRational{settings.frameRate, 1};
        c.bit_rate = settings.videoBitrate;
        // A keyframe every two seconds, for example every 60 frames at 30 fps.
        c.gop_size = settings.frameRate * 2;
        // With no B-frames, the encoder emits packets in the order the pictures were sent.
        c.max_b_frames = 0;
        c.thread_count = std::max(1, settings.encoderThreads);
        if (globalHeader)
            c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        // These option names are libx264's; the other video encoders get no options.
        if (codecs.video == AV_CODEC_ID_H264) {
            av_dict_set(&options, "preset", "veryfast", 0);
            if (settings.lowLatency)
                av_dict_set(&options, "tune", "zerolatency", 0);
        }
        code = avcodec_open2(&c, encoder, &options);
        av_dict_free(&options);
        if (code < 0)
            return fail(std::string("the video encoder ") + codecs.videoEncoder +
                        " cannot be opened (" + ErrorText(code) + ")");
        state->videoStream = avformat_new_stream(state->format, nullptr);
        if (!state->videoStream)
            return fail("no memory for the video stream");
        // The stream's time base is only a request that the muxer may change while writing the
        // header, which Drain accounts for by rescaling.
        state->videoStream->time_base = c.time_base;
        avcodec_parameters_from_context(state->videoStream->codecpar, &c);
        state->videoFrame.reset(av_frame_alloc());
        state->videoFrame->format = c.pix_fmt;
        state->videoFrame->width = c.width;
        state->videoFrame->height = c.height;
        if (av_frame_get_buffer(state->videoFrame.get(), 0) < 0)
            return fail("no memory for a picture");
    }

    if (settings.audio) {
        const AVCodec* encoder = avcodec_find_encoder(codecs.audio);
        if (!encoder)
            return fail(std::string("the sound encoder ") + avcodec_get_name(codecs.audio) +
                        " is missing");
        state->audioCodec.reset(avcodec_alloc_context3(encoder));
        AVCodecContext& c = *state->audioCodec;
        // Planar float is requested for both audio encoders; WriteSound's resampler converts the
        // caller's 16-bit sound to it.
        c.sample_fmt = AV_SAMPLE_FMT_FLTP;
        c.sample_rate = settings.sampleRate;
        av_channel_layout_default(&c.ch_layout, settings.channels);
        c.bit_rate = settings.audioBitrate;
        c.time_base = AVRational{1, settings.sampleRate};
        if (globalHeader)
            c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        code = avcodec_open2(&c, encoder, nullptr);
        if (code < 0)
            return fail(std::string("the sound encoder ") + encoder->name + " cannot be opened (" +
                        ErrorText(code) + ")");
        // An encoder that reports a frame_size of 0 gets 1024-sample frames from the FIFO.
        state->audioFrameSize = c.frame_size > 0 ? c.frame_size : 1024;
        state->audioStream = avformat_new_stream(state->format, nullptr);
        if (!state->audioStream)
            return fail("no memory for the sound stream");
        state->audioStream->time_base = c.time_base;
        avcodec_parameters_from_context(state->audioStream->codecpar, &c);
        // Starts with room for four frames; av_audio_fifo_write grows the FIFO as needed.
        state->fifo.reset(
            av_audio_fifo_alloc(c.sample_fmt, c.ch_layout.nb_channels, state->audioFrameSize * 4));
        state->audioFrame.reset(av_frame_alloc());
        AVFrame& frame = *state->audioFrame;
        frame.format = c.sample_fmt;
        frame.sample_rate = c.sample_rate;
        frame.nb_samples = state->audioFrameSize;
        av_channel_layout_copy(&frame.ch_layout, &c.ch_layout);
        if (!state->fifo || av_frame_get_buffer(&frame, 0) < 0)
            return fail("no memory for sound");
    }

    // A muxer without AVFMT_NOFILE needs an I/O context opened on the target before the header is
    // written.
    if (!(state->format->oformat->flags & AVFMT_NOFILE)) {
        AVDictionary* options = nullptr;
        if (network)
            av_dict_set(&options, "rw_timeout", "5000000", 0);
        code = avio_open2(&state->format->pb, settings.target.c_str(), AVIO_FLAG_WRITE, nullptr,
                          &options);
        av_dict_free(&options);
        if (code < 0)
            return fail("cannot open " + std::string(network ? "the push address" : "the file") +
                        " (" + ErrorText(code) + ")");
    }
    AVDictionary* muxOptions = nullptr;
    if (settings.container == Container::Flv && network)
        av_dict_set(&muxOptions, "flvflags", "no_duration_filesize", 0);
    code = avformat_write_header(state->format, &muxOptions);
    av_dict_free(&muxOptions);
    if (code < 0)
        return fail("the header cannot be written (" + ErrorText(code) + ")");
    // Lets FinishLocked write the trailer.
    state->headerWritten = true;
    return std::unique_ptr<MediaWriter>(new MediaWriter(std::move(settings), std::move(state)));
}

void MediaWriter::SetPacketObserver(PacketObserver observer) {
    std::lock_guard lock(mutex_);
    state_->observer = std::move(observer);
}

int64_t MediaWriter::PicturesWritten() const {
    std::lock_guard lock(mutex_);
    return state_->pictures;
}

int64_t MediaWriter::SoundMs() const {
    std::lock_guard lock(mutex_);
    if (!state_->audioCodec)
        return 0;
    // Counts the samples already encoded plus those waiting in the FIFO; at 44100 Hz, 88200
    // samples give 2000 ms.
    const int64_t samples = state_->audioSamples + av_audio_fifo_size(state_->fifo.get());
    return samples * 1000 / state_->audioCodec->sample_rate;
}

bool MediaWriter::WritePicture(const PictureView& picture, int64_t ms, std::string* error) {
    std::lock_guard lock(mutex_);
    State& s = *state_;
    if (!s.videoCodec)
        return Fail(error, "this output has no video");
    if (s.finished || s.failed)
        return Fail(error, "the output is closed");
    // Pictures up to 16384 per side are accepted even though the encoder is at most 8192; the
    // scaler resizes them to the encoder's size.
    if (picture.width < 1 || picture.height < 1 || picture.width > 16384 ||
        picture.height > 16384 || !picture.planes[0])
        return Fail(error, "a picture of " + std::to_string(picture.width) + "x" +
                               std::to_string(picture.height) + " cannot be written");
    // Rounds the time to the nearest frame index, and negative times count as 0. Example: at 30
    // fps, 1016 ms gives (30480+500)/1000 = 30, while 1017 ms gives 31.
    const int64_t index = (std::max<int64_t>(ms, 0) * settings_.frameRate + 500) / 1000;
    // A picture that arrives faster than the frame rate or out of order maps to an index already
    // used and is skipped without an error.
    if (index <= s.lastFrameIndex)
        return true;
    const AVPixelFormat from =
        picture.format == PictureFormat::Bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
    // Any input size and format is scaled to the encoder's size in one step; the cached context is
    // rebuilt only when the input changes.
    s.scaler.reset(sws_getCachedContext(
        s.scaler.release(), picture.width, picture.height, from, s.videoCodec->width,
        s.videoCodec->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!s.scaler)
        return Fail(error, "the picture cannot be scaled");
    if (av_frame_make_writable(s.videoFrame.get()) < 0)
        return Fail(error, "no memory for a picture");
    // The scaler reads the full input height, and the view's strides allow padded rows.
    sws_scale(s.scaler.get(), picture.planes, picture.strides, 0, picture.height,
              s.videoFrame->data, s.videoFrame->linesize);
    s.videoFrame->pts = index;
    s.lastFrameIndex = index;
    if (!s.Encode(*s.videoCodec, *s.videoStream, s.videoFrame.get(), error))
        return false;
    ++s.pictures;
    return true;
}

bool MediaWriter::WriteSound(const int16_t* samples, int frames, int sampleRate, int channels,
                             std::string* error) {
    std::lock_guard lock(mutex_);
    State& s = *state_;
    if (!s.audioCodec)
        return Fail(error, "this output has no sound");
    if (s.finished || s.failed)
        return Fail(error, "the output is closed");
    // An empty call does nothing, even before the sample pointer is checked.
    if (frames <= 0)
        return true;
    if (!samples || sampleRate < 1000 || sampleRate > 384000 || channels < 1 || channels > 8)
        return Fail(error, "sound of " + std::to_string(sampleRate) + " Hz and " +
                               std::to_string(channels) + " channels cannot be written");
    AVCodecContext& c = *s.audioCodec;
    // Input is always interleaved signed 16-bit; the resampler is rebuilt whenever the caller's
    // rate or channel count changes.
    if (!s.resampler || s.resamplerRate != sampleRate || s.resamplerChannels != channels) {
        AVChannelLayout in;
        av_channel_layout_default(&in, channels);
        SwrContext* made = nullptr;
        const int code = swr_alloc_set_opts2(&made, &c.ch_layout, c.sample_fmt, c.sample_rate, &in,
                                             AV_SAMPLE_FMT_S16, sampleRate, 0, nullptr);
        av_channel_layout_uninit(&in);
        // Ownership is taken before the checks, so a half-built context is freed on failure.
        s.resampler.reset(made);
        if (code < 0 || swr_init(made) < 0) {
            s.resampler.reset();
            return Fail(error, "the sound cannot be converted");
        }
        s.resamplerRate = sampleRate;
        s.resamplerChannels = channels;
    }
    // Upper bound, per channel, on the output for this input plus what the resampler still holds.
    const int capacity = swr_get_out_samples(s.resampler.get(), frames);
    if (capacity > s.convertedCapacity) {
        // One buffer holds every plane; converted[0] owns it.
        if (!s.converted.empty())
            av_free(s.converted[0]);
        s.converted.assign(static_cast<std::size_t>(c.ch_layout.nb_channels), nullptr);
        s.convertedCapacity = 0;
        if (av_samples_alloc(s.converted.data(), nullptr, c.ch_layout.nb_channels, capacity,
                             c.sample_fmt, 0) < 0) {
            s.converted.clear();
            return Fail(error, "no memory for sound");
        }
        s.convertedCapacity = capacity;
    }
    uint8_t** planes = s.converted.data();
    const uint8_t* input = reinterpret_cast<const uint8_t*>(samples);
    // Interleaved S16 is a single plane, so one input pointer is enough.
    const int made = swr_convert(s.resampler.get(), planes, s.convertedCapacity, &input, frames);
    if (made < 0)
        return Fail(error, "the sound cannot be converted (" + ErrorText(made) + ")");
    // Converted samples go into the FIFO, which separates the caller's chunk size from the
    // encoder's frame size.
    if (made > 0 &&
        av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(planes), made) < made)
        return Fail(error, "no memory for sound");
    return s.EncodeSound(false, error);
}

bool MediaWriter::Finish(std::string* error) {
    std::lock_guard lock(mutex_);
    return FinishLocked(error);
}

bool MediaWriter::FinishLocked(std::string* error) {
    State& s = *state_;
    if (s.finished)
        return true;
    // Set first, so a second call, including the destructor's, returns true without repeating any
    // step.
    s.finished = true;
    bool ok = !s.failed;
    std::string first;
    // Only the first failing step's text is kept, but the remaining steps still run so that the
    // output gets closed.
    auto keep = [&](bool step, const std::string& text) {
        if (!step && ok) {
            ok = false;
            first = text;
        }
    };
    std::string text;
    // Sound is flushed in two stages: first the FIFO's remainder, padded to a full frame, then the
    // encoder's own flush.
    if (!s.failed && s.audioCodec) {
        keep(s.EncodeSound(true, &text), text);
        keep(s.Encode(*s.audioCodec, *s.audioStream, nullptr, &text), text);
    }
    if (!s.failed && s.videoCodec)
        keep(s.Encode(*s.videoCodec, *s.videoStream, nullptr, &text), text);
    // The trailer is skipped once a write has broken, but the output is still closed below.
    if (s.headerWritten && !s.failed) {
        const int code = av_write_trailer(s.format);
        keep(code >= 0, "the trailer cannot be written (" + ErrorText(code) + ")");
    }
    if (s.format && s.format->pb && !(s.format->oformat->flags & AVFMT_NOFILE)) {
        const int code = avio_closep(&s.format->pb);
        keep(code >= 0, "the output cannot be closed (" + ErrorText(code) + ")");
    }
    if (!ok) {
        // When an earlier write set failed, ok starts out false, so keep records nothing and first
        // is still empty here.
        if (s.failed && first.empty())
            first = "the output broke before the end";
        return Fail(error, first);
    }
    return true;
}

}  // namespace media
