#include "RecordingJoin.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <system_error>

#include "base/Trace.h"
#include "media/FfmpegSupport.h"

namespace media {
namespace {

namespace fs = std::filesystem;
using ffmpeg::ErrorText;
using ffmpeg::InputPtr;

bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Opens a file that must be a file on this machine (never a URL) and reads its stream
// information. None, with the reason in *why, when it does not open.
InputPtr OpenInput(const fs::path& file, std::string* why) {
    int code = 0;
    InputPtr input = ffmpeg::OpenLocalFile(file, &code);
    if (!input) {
        *why = "cannot be opened (" + ErrorText(code) + ")";
        return nullptr;
    }
    if (const int found = avformat_find_stream_info(input.get(), nullptr); found < 0) {
        *why = "cannot be read (" + ErrorText(found) + ")";
        return nullptr;
    }
    if (input->nb_streams == 0) {
        *why = "holds no streams";
        return nullptr;
    }
    return input;
}

// A packet's decoding time, its presentation time when it has none.
int64_t DecodingTime(const AVPacket& packet) {
    return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
}

// The latest time a packet reaches, in its stream's time base: the later of its two times plus
// its duration.
int64_t EndOf(const AVPacket& packet) {
    const int64_t at = std::max(packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts,
                                packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts);
    return at + std::max<int64_t>(packet.duration, 0);
}

// How far the packets may fall short of (or run past) the length a file declares (the last packets'
// durations are not always known), in microseconds, beside 1 % of the length.
constexpr int64_t kLengthTolerance = 250000;

// What reading a whole file found: its earliest decoding time, in microseconds.
struct Scan {
    int64_t startUs = INT64_MAX;
};

// Reads every packet of `input` to the end. False, with the reason, on a read error, a damaged
// packet (a file cut short ends in one), or a length the header does not declare or the packets
// do not reach.
bool ReadToEnd(AVFormatContext& input, Scan* scan, std::string* why) {
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet) {
        *why = "no memory for a packet";
        return false;
    }
    // The recorder's containers declare their length in the header once the writer has
    // finished (FLV and ASF rewrite it at the end, MP4 has none before its index): a length that
    // is missing, only guessed from the bit rate, or not reached by the packets means the file is
    // still being written or was cut short. Checked first: a caller waiting for a part reads no
    // packets until the header says the writer has finished.
    if (input.duration == AV_NOPTS_VALUE || input.duration <= 0 ||
        input.duration_estimation_method != AVFMT_DURATION_FROM_STREAM) {
        *why = "does not declare its length (it is still being written or was cut short)";
        return false;
    }
    int64_t endUs = INT64_MIN;
    for (;;) {
        const int code = av_read_frame(&input, packet.get());
        if (code == AVERROR_EOF)
            break;
        if (code < 0) {
            *why = "cannot be read to its end (" + ErrorText(code) + ")";
            return false;
        }
        if (packet->flags & AV_PKT_FLAG_CORRUPT) {
            av_packet_unref(packet.get());
            *why = "ends in a damaged packet (the file is cut short)";
            return false;
        }
        const AVRational base = input.streams[packet->stream_index]->time_base;
        if (const int64_t at = DecodingTime(*packet); at != AV_NOPTS_VALUE) {
            scan->startUs = std::min(scan->startUs, av_rescale_q(at, base, AV_TIME_BASE_Q));
            endUs = std::max(endUs, av_rescale_q(EndOf(*packet), base, AV_TIME_BASE_Q));
        }
        av_packet_unref(packet.get());
    }
    if (scan->startUs == INT64_MAX) {
        *why = "holds no timed packets";
        return false;
    }
    const int64_t start = input.start_time != AV_NOPTS_VALUE ? input.start_time : 0;
    const int64_t missing = start + input.duration - endUs;
    const int64_t tolerance = kLengthTolerance + input.duration / 100;
    if (missing > tolerance) {
        *why = "ends " + std::to_string(missing / 1000) +
               " ms before the length it declares (the file is cut short)";
        return false;
    }
    // Packets beyond it: the header still holds what the writer put there at the start.
    if (-missing > tolerance) {
        *why = "runs " + std::to_string(-missing / 1000) +
               " ms past the length it declares (it is still being written)";
        return false;
    }
    return true;
}

// What differs between stream `index` of a part and of the first part; empty when alike.
std::string StreamDifference(const AVCodecParameters& first, const AVCodecParameters& part,
                             unsigned index) {
    const std::string stream = "stream " + std::to_string(index);
    if (first.codec_type != part.codec_type || first.codec_id != part.codec_id)
        return stream + " is " + avcodec_get_name(part.codec_id) + ", not " +
               avcodec_get_name(first.codec_id);
    if (first.codec_type == AVMEDIA_TYPE_VIDEO &&
        (first.width != part.width || first.height != part.height))
        return stream + " has pictures of " + std::to_string(part.width) + "x" +
               std::to_string(part.height) + ", not " + std::to_string(first.width) + "x" +
               std::to_string(first.height);
    if (first.codec_type == AVMEDIA_TYPE_AUDIO) {
        if (first.sample_rate != part.sample_rate)
            return stream + " has sound at " + std::to_string(part.sample_rate) + " Hz, not " +
                   std::to_string(first.sample_rate) + " Hz";
        if (first.ch_layout.nb_channels != part.ch_layout.nb_channels)
            return stream + " has " + std::to_string(part.ch_layout.nb_channels) +
                   " sound channels, not " + std::to_string(first.ch_layout.nb_channels);
    }
    return {};
}

std::string Streams(unsigned count) {
    return std::to_string(count) + (count == 1 ? " stream" : " streams");
}

std::string PartName(std::size_t index, const fs::path& file) {
    return "part " + std::to_string(index + 1) + " (" + file.string() + ")";
}

// The muxer for the first part's container: the one its file name suggests when that writes
// the same container the demuxer read, else the first of the demuxer's names that has a muxer.
const AVOutputFormat* OutputFormatOf(const AVInputFormat& read, const fs::path& file) {
    const std::string names = std::string(",") + read.name + ",";
    if (const AVOutputFormat* guessed = av_guess_format(nullptr, file.string().c_str(), nullptr))
        if (names.find(std::string(",") + guessed->name + ",") != std::string::npos)
            return guessed;
    std::size_t from = 1;
    while (from < names.size()) {
        const std::size_t to = names.find(',', from);
        const std::string name = names.substr(from, to - from);
        if (const AVOutputFormat* format = av_guess_format(name.c_str(), nullptr, nullptr))
            return format;
        from = to + 1;
    }
    return nullptr;
}

// The output being written: the muxer and its file, closed (and the file removed) unless the
// join completes.
class TemporaryOutput {
public:
    explicit TemporaryOutput(fs::path path) : path_(std::move(path)) {}
    ~TemporaryOutput() {
        Close();
        if (!kept_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    bool Open(const AVOutputFormat& format, std::string* why) {
        int code = avformat_alloc_output_context2(&format_, &format, nullptr, nullptr);
        if (code < 0 || !format_) {
            *why = "the output cannot be made (" + ErrorText(code) + ")";
            return false;
        }
        code = avio_open2(&format_->pb, ("file:" + path_.string()).c_str(), AVIO_FLAG_WRITE,
                          nullptr, nullptr);
        if (code < 0) {
            *why = "cannot write " + path_.string() + " (" + ErrorText(code) + ")";
            return false;
        }
        return true;
    }
    AVFormatContext& Format() { return *format_; }
    // Closes the file; false when what it held could not be written out.
    bool Close() {
        int code = 0;
        if (format_) {
            if (format_->pb)
                code = avio_closep(&format_->pb);
            avformat_free_context(format_);
            format_ = nullptr;
        }
        return code >= 0;
    }
    void Keep() { kept_ = true; }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    AVFormatContext* format_ = nullptr;
    bool kept_ = false;
};

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec))
        return true;
    return fs::weakly_canonical(a, ec) == fs::weakly_canonical(b, ec) && !ec;
}

// Where one output stream stands: the latest time written and the last decoding time, in the
// output stream's time base, and the input's step between packets (for packets that carry no
// duration).
struct StreamState {
    int64_t lastDts = AV_NOPTS_VALUE;
    int64_t lastInputDts = AV_NOPTS_VALUE;
    int64_t step = 0;
};

}  // namespace

bool RecordingIsComplete(const fs::path& file) {
    ffmpeg::RouteMessages();
    std::string why;
    InputPtr input = OpenInput(file, &why);
    Scan scan;
    if (input && ReadToEnd(*input, &scan, &why))
        return true;
    KX_TRACE("RecordingJoin: %s is not complete: %s\n", file.string().c_str(), why.c_str());
    return false;
}

bool JoinRecordings(const std::vector<fs::path>& parts, const fs::path& output,
                    std::string* error) {
    ffmpeg::RouteMessages();
    if (parts.empty())
        return Fail(error, "no parts to join");
    if (output.empty() || !output.has_filename())
        return Fail(error, "no file to join the parts into");
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (SameFile(parts[i], output))
            return Fail(error, "the joined file would overwrite " + PartName(i, parts[i]));

    // Every part is read whole and compared with the first before anything is written.
    std::vector<Scan> scans(parts.size());
    const AVOutputFormat* muxer = nullptr;
    {
        InputPtr first;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            std::string why;
            InputPtr input = OpenInput(parts[i], &why);
            if (!input || !ReadToEnd(*input, &scans[i], &why))
                return Fail(error, PartName(i, parts[i]) + " " + why);
            if (i == 0) {
                muxer = OutputFormatOf(*input->iformat, parts[0]);
                if (!muxer)
                    return Fail(error, PartName(0, parts[0]) + " is in a container (" +
                                           input->iformat->name + ") that cannot be written");
                first = std::move(input);
                continue;
            }
            if (input->nb_streams != first->nb_streams)
                return Fail(error, PartName(i, parts[i]) + " has " + Streams(input->nb_streams) +
                                       ", not " + std::to_string(first->nb_streams) +
                                       " like part 1");
            for (unsigned s = 0; s < input->nb_streams; ++s) {
                const std::string difference =
                    StreamDifference(*first->streams[s]->codecpar, *input->streams[s]->codecpar, s);
                if (!difference.empty())
                    return Fail(error, PartName(i, parts[i]) + ": " + difference + " like part 1");
            }
            if (std::string(input->iformat->name) != first->iformat->name)
                return Fail(error, PartName(i, parts[i]) + " is " + input->iformat->name +
                                       ", not " + first->iformat->name + " like part 1");
        }
    }

    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    TemporaryOutput temporary(folder / ("." + output.filename().string() + ".joining"));
    std::string why;
    if (!temporary.Open(*muxer, &why))
        return Fail(error, why);
    AVFormatContext& out = temporary.Format();

    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!packet)
        return Fail(error, "no memory for a packet");
    std::vector<StreamState> streams;
    int64_t endUs = INT64_MIN;  // the latest time any stream has reached
    for (std::size_t i = 0; i < parts.size(); ++i) {
        InputPtr input = OpenInput(parts[i], &why);
        if (!input)
            return Fail(error, PartName(i, parts[i]) + " " + why);
        if (i == 0) {
            for (unsigned s = 0; s < input->nb_streams; ++s) {
                AVStream* made = avformat_new_stream(&out, nullptr);
                if (!made)
                    return Fail(error, "no memory for an output stream");
                const AVStream& from = *input->streams[s];
                if (avcodec_parameters_copy(made->codecpar, from.codecpar) < 0)
                    return Fail(error, "no memory for an output stream");
                // The muxer picks its own tag for the codec.
                made->codecpar->codec_tag = 0;
                made->time_base = from.time_base;
                made->avg_frame_rate = from.avg_frame_rate;
                made->r_frame_rate = from.r_frame_rate;
                made->disposition = from.disposition;
            }
            streams.assign(input->nb_streams, {});
            if (const int code = avformat_write_header(&out, nullptr); code < 0)
                return Fail(error, "the header cannot be written (" + ErrorText(code) + ")");
        }
        // One offset for the whole part: its earliest time lands on the latest end so far.
        const int64_t offsetUs = i == 0 ? 0 : endUs - scans[i].startUs;
        for (StreamState& stream : streams) {
            stream.lastInputDts = AV_NOPTS_VALUE;
            stream.step = 0;
        }
        for (;;) {
            int code = av_read_frame(input.get(), packet.get());
            if (code == AVERROR_EOF)
                break;
            if (code < 0)
                return Fail(error, PartName(i, parts[i]) + " cannot be read to its end (" +
                                       ErrorText(code) + ")");
            const unsigned index = static_cast<unsigned>(packet->stream_index);
            StreamState& state = streams[index];
            const AVRational from = input->streams[index]->time_base;
            const AVRational to = out.streams[index]->time_base;
            if (const int64_t dts = DecodingTime(*packet); dts != AV_NOPTS_VALUE) {
                if (state.lastInputDts != AV_NOPTS_VALUE && dts > state.lastInputDts)
                    state.step = dts - state.lastInputDts;
                state.lastInputDts = dts;
            }
            if (packet->duration <= 0 && state.step > 0)
                packet->duration = state.step;
            av_packet_rescale_ts(packet.get(), from, to);
            const int64_t offset =
                av_rescale_q_rnd(offsetUs, AV_TIME_BASE_Q, to,
                                 static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts += offset;
            if (packet->dts != AV_NOPTS_VALUE) {
                packet->dts += offset;
                // Rounding must not let a part's first packet fall back onto the last one.
                if (state.lastDts != AV_NOPTS_VALUE && packet->dts <= state.lastDts) {
                    const int64_t push = state.lastDts + 1 - packet->dts;
                    packet->dts += push;
                    if (packet->pts != AV_NOPTS_VALUE)
                        packet->pts += push;
                }
                state.lastDts = packet->dts;
            }
            if (DecodingTime(*packet) != AV_NOPTS_VALUE)
                endUs = std::max(endUs, av_rescale_q(EndOf(*packet), to, AV_TIME_BASE_Q));
            packet->pos = -1;
            code = av_interleaved_write_frame(&out, packet.get());
            if (code < 0)
                return Fail(error, "the joined file cannot be written while copying " +
                                       PartName(i, parts[i]) + " (" + ErrorText(code) + ")");
        }
    }
    if (const int code = av_write_trailer(&out); code < 0)
        return Fail(error, "the trailer cannot be written (" + ErrorText(code) + ")");
    if (!temporary.Close())
        return Fail(error, "the joined file cannot be written out");
    std::error_code ec;
    fs::rename(temporary.Path(), output, ec);
    if (ec)
        return Fail(error, "the joined file cannot be moved to " + output.string() + " (" +
                               ec.message() + ")");
    temporary.Keep();
    return true;
}

}  // namespace media
