// Running programs from the tests without a shell, and ffprobe's view of a media file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

// Texts and the null-ended pointer array that posix_spawn takes, kept together.
class ArgumentVector {
public:
    // The pointers are taken only after the texts are moved into the member, so they point at this
    // object's own strings.
    explicit ArgumentVector(std::vector<std::string> texts) : texts_(std::move(texts)) {
        for (std::string& text : texts_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    // A copy would carry pointers into the source object's strings, so copying is forbidden.
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;
    char* const* Get() const { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// Read in binary mode, so the program's bytes come back unchanged.
inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a program to its end and answers its standard output (none when it failed).
inline std::optional<std::string> RunForOutput(const std::vector<std::string>& arguments,
                                               const fs::path& folder) {
    const fs::path out = folder / "program-output.txt";
    // The child's open of standard output creates the file afresh with O_CREAT|O_TRUNC.
    fs::remove(out);
    {
        const ArgumentVector argv(arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // Standard error goes to /dev/null, so only standard output reaches the file.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // posix_spawnp looks the program up on PATH; at(0) throws std::out_of_range for an empty
        // argument list.
        const int spawned =
            ::posix_spawnp(&pid, arguments.at(0).c_str(), &actions, nullptr, argv.Get(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return std::nullopt;
        int status = 0;
        // A failed wait, a child ended by a signal, or a non-zero exit status all give none.
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
    }
    // The file is read only after the child has exited, so it holds the program's whole output.
    return ReadFile(out);
}

// What ffprobe says about a file's streams and format.
struct Probe {
    struct Stream {
        std::string type;  // "video" or "audio"
        std::string codec;
        int width = 0;
        int height = 0;
    };
    std::vector<Stream> streams;
    std::string format;
    double duration = 0;

    // Returns the first stream of that type in ffprobe's order, or nullptr when there is none.
    const Stream* Of(const std::string& type) const {
        for (const Stream& stream : streams)
            if (stream.type == type)
                return &stream;
        return nullptr;
    }
};

// ffprobe writes JSON, which is parsed here; any parse failure or a non-object root gives none.
inline std::optional<Probe> ProbeFile(const fs::path& file, const fs::path& folder) {
    const auto json = RunForOutput(
        {"ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", file.string()},
        folder);
    if (!json)
        return std::nullopt;
    rapidjson::Document document;
    document.Parse(json->c_str());
    if (document.HasParseError() || !document.IsObject())
        return std::nullopt;
    Probe probe;
    if (document.HasMember("streams") && document["streams"].IsArray()) {
        for (const auto& stream : document["streams"].GetArray()) {
            Probe::Stream s;
            if (stream.HasMember("codec_type"))
                s.type = stream["codec_type"].GetString();
            if (stream.HasMember("codec_name"))
                s.codec = stream["codec_name"].GetString();
            if (stream.HasMember("width"))
                s.width = stream["width"].GetInt();
            if (stream.HasMember("height"))
                s.height = stream["height"].GetInt();
            // Each stream is kept, including one with missing fields, which then stay empty or
            // zero.
            probe.streams.push_back(s);
        }
    }
    if (document.HasMember("format") && document["format"].IsObject()) {
        const auto& format = document["format"];
        if (format.HasMember("format_name"))
            probe.format = format["format_name"].GetString();
        if (format.HasMember("duration"))
            probe.duration = std::stod(format["duration"].GetString());
    }
    return probe;
}

// The file's sound decoded by ffmpeg as 48 kHz mono 16-bit samples.
inline std::vector<int16_t> DecodedSound(const fs::path& file, const fs::path& folder) {
    const auto raw = RunForOutput({"ffmpeg", "-v", "error", "-i", file.string(), "-vn", "-ac", "1",
                                   "-ar", "48000", "-f", "s16le", "-"},
                                  folder);
    std::vector<int16_t> samples;
    if (raw) {
        // Each s16le sample is two bytes, so 96000 bytes give 48000 samples, one second at 48 kHz;
        // an odd trailing byte is dropped. If ffmpeg fails, the result is empty.
        samples.resize(raw->size() / 2);
        std::memcpy(samples.data(), raw->data(), samples.size() * 2);
    }
    return samples;
}

// One picture of the file at `seconds` as RGB24 rows; empty when there is none.
inline std::vector<uint8_t> DecodedPicture(const fs::path& file, double seconds,
                                           const fs::path& folder) {
    // -ss before -i makes ffmpeg seek in the input. A single frame in rgb24 is three bytes per
    // pixel, so a 640×360 picture is 691200 bytes.
    const auto raw = RunForOutput({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i",
                                   file.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                   "rgb24", "-"},
                                  folder);
    return raw ? std::vector<uint8_t>(raw->begin(), raw->end()) : std::vector<uint8_t>{};
}

}  // namespace testsupport
