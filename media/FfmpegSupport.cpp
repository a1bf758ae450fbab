/*
 * Glue shared by the FFmpeg readers and writers. RouteMessages installs, only on its first call, a
 * log hook that sends FFmpeg's lines of error level or worse to the traces. ErrorText turns FFmpeg
 * error codes into text, and OpenLocalFile opens an input limited to the file protocol.
 */
#include "FfmpegSupport.h"

#include <cstdarg>
#include <mutex>
#include <string_view>

#include "base/Trace.h"

namespace media::ffmpeg {
namespace {

void TraceFfmpegMessage(void* object, int level, const char* format, va_list arguments) {
    // FFmpeg's levels grow less severe as the number rises, so warnings, info and debug lines are
    // dropped here.
    if (level > AV_LOG_ERROR)
        return;
    char line[1024] = {};
    int printPrefix = 1;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
    std::string_view text(line);
    // FFmpeg lines usually end in a newline, and the trace format adds its own, so trailing
    // newlines are stripped.
    while (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    KX_TRACE("FFmpeg: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace

void RouteMessages() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(TraceFfmpegMessage); });
}

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

InputPtr OpenLocalFile(const std::filesystem::path& file, int* code) {
    // The explicit file: prefix makes FFmpeg read the whole path as a file name, so a path that
    // begins like another scheme is not opened through that protocol.
    const std::string url = "file:" + file.string();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* opened = nullptr;
    *code = avformat_open_input(&opened, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    return InputPtr(*code < 0 ? nullptr : opened);
}

}  // namespace media::ffmpeg
