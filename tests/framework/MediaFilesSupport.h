// Media files the grabber's tests play, made with the ffmpeg program into a temporary folder,
// and what a test measures in the sound it received.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace mediafiles {

// Whether an ffmpeg program is on the PATH.
inline bool HaveFfmpeg() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path folder(std::string(rest.substr(0, colon)));
        if (::access((folder / "ffmpeg").c_str(), X_OK) == 0)
            return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

// Runs ffmpeg with `arguments` (a fixed list, no shell), quiet; true when it succeeded.
inline bool RunFfmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"ffmpeg",    "-nostdin", "-hide_banner",
                                    "-loglevel", "error",    "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The frequency of a tone counted from its upward zero crossings (48 kHz samples).
inline double ToneFrequency(const std::vector<int16_t>& samples) {
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0)
            ++crossings;
    }
    return samples.empty() ? 0 : crossings * 48000.0 / samples.size();
}

inline double Rms(const std::vector<int16_t>& samples) {
    double squares = 0;
    for (int16_t sample : samples)
        squares += double(sample) * sample;
    return samples.empty() ? 0 : std::sqrt(squares / samples.size());
}

// The middle part of `samples`, `keep` of them (edges hold encoder ramps and padding).
inline std::vector<int16_t> Middle(const std::vector<int16_t>& samples, std::size_t keep) {
    if (samples.size() <= keep)
        return samples;
    const std::size_t start = (samples.size() - keep) / 2;
    return {samples.begin() + start, samples.begin() + start + keep};
}

}  // namespace mediafiles
