#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

// What ffprobe and ffmpeg (Debian's ffmpeg package) tell of a media file, the way a person
// checks a recording: its streams, its length, its sound and its pictures.
namespace testsupport {

// Runs a program found on PATH with an argument vector and answers what it wrote on standard
// output; none when it could not start or did not exit with 0.
inline std::optional<std::string> RunForOutput(const std::vector<std::string>& words) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buffer[65536];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(out[0]);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return text;
}

struct ProbedStream {
    std::string type;  // "video" or "audio"
    std::string codec;
    int width = 0;
    int height = 0;
};

struct Probed {
    std::vector<ProbedStream> streams;
    double duration = 0;  // seconds

    const ProbedStream* First(const std::string& type) const {
        for (const ProbedStream& stream : streams) {
            if (stream.type == type) {
                return &stream;
            }
        }
        return nullptr;
    }
    std::size_t Count(const std::string& type) const {
        std::size_t count = 0;
        for (const ProbedStream& stream : streams) {
            count += stream.type == type ? 1 : 0;
        }
        return count;
    }
};

// ffprobe's view of `target` (a file or a stream address); none when ffprobe cannot read it.
inline std::optional<Probed> Probe(const std::string& target) {
    const auto text = RunForOutput({"ffprobe", "-v", "error", "-show_entries",
                                    "stream=codec_type,codec_name,width,height:format=duration",
                                    "-of", "default=noprint_wrappers=1", target});
    if (!text) {
        return std::nullopt;
    }
    Probed probed;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_name") {
            probed.streams.push_back({});
            probed.streams.back().codec = value;
        } else if (key == "codec_type" && !probed.streams.empty()) {
            probed.streams.back().type = value;
        } else if (key == "width" && !probed.streams.empty() && value != "N/A") {
            probed.streams.back().width = std::atoi(value.c_str());
        } else if (key == "height" && !probed.streams.empty() && value != "N/A") {
            probed.streams.back().height = std::atoi(value.c_str());
        } else if (key == "duration" && value != "N/A") {
            probed.duration = std::atof(value.c_str());
        }
    }
    return probed;
}

// The file's sound decoded by ffmpeg as 48 kHz mono 16-bit samples.
inline std::vector<int16_t> DecodedSound(const std::filesystem::path& file) {
    const auto raw = RunForOutput({"ffmpeg", "-v", "error", "-i", file.string(), "-vn", "-ac", "1",
                                   "-ar", "48000", "-f", "s16le", "-"});
    std::vector<int16_t> samples;
    if (raw) {
        samples.resize(raw->size() / 2);
        std::memcpy(samples.data(), raw->data(), samples.size() * 2);
    }
    return samples;
}

// One picture of the file at `seconds`, as RGB24 rows of `width` pixels; empty when none.
inline std::vector<uint8_t> DecodedPicture(const std::string& target, double seconds) {
    const auto raw = RunForOutput({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i",
                                   target, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                   "rgb24", "-"});
    return raw ? std::vector<uint8_t>(raw->begin(), raw->end()) : std::vector<uint8_t>{};
}

}  // namespace testsupport
