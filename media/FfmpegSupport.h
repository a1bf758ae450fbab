#pragma once

#include <filesystem>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// What the toolkit's FFmpeg readers and writers share: FFmpeg's messages routed into the traces,
// error texts, and owners of FFmpeg's objects.
namespace media::ffmpeg {

// FFmpeg's own error messages go to the traces instead of standard error; the rest is dropped.
void RouteMessages();
std::string ErrorText(int code);

struct InputCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecCloser {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFreer {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct ResamplerFreer {
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFreer>;

// Opens `file` for reading as a file on this machine, never a URL ("http:…" or "data:…" stays a
// file name, and no protocol but the file's may be used). None, with FFmpeg's code in *code,
// when it does not open.
InputPtr OpenLocalFile(const std::filesystem::path& file, int* code);

}  // namespace media::ffmpeg
