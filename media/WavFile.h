#pragma once

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace media {

// Largest WAV file read (about six minutes of 48 kHz stereo).
inline constexpr std::uintmax_t kMaxWavFileBytes = 64u * 1024 * 1024;

// 16-bit PCM audio read from a WAV file.
struct WavAudio {
    int channels = 0;
    int sampleRate = 0;
    std::vector<int16_t> samples;  // interleaved

    std::size_t Frames() const { return channels > 0 ? samples.size() / channels : 0; }
    std::chrono::microseconds Duration() const;
};

// Reads a RIFF/WAVE image of 16-bit PCM (1 to 8 channels, 8 to 192 kHz). On failure answers
// nothing and says why in *error.
std::optional<WavAudio> ParseWav(std::span<const uint8_t> bytes, std::string* error);
// The same from a file of at most kMaxWavFileBytes.
std::optional<WavAudio> ReadWavFile(const std::filesystem::path& file, std::string* error);

// The 44-byte RIFF/WAVE header of 16-bit PCM audio followed by `samples` (tests and recordings).
std::vector<uint8_t> MakeWav(int channels, int sampleRate, std::span<const int16_t> samples);

// Writes 16-bit PCM into a WAV file as it comes, the header kept right after every append so
// that the file is whole at any moment. Stops taking samples at kMaxWavFileBytes.
class WavWriter {
public:
    // Opens (truncates) the file; Ok() says whether it could.
    WavWriter(const std::filesystem::path& file, int channels, int sampleRate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Ok() const { return file_ != nullptr; }
    // False when the file cannot take the samples (full, or a write failed).
    bool Append(std::span<const int16_t> samples);

private:
    std::FILE* file_ = nullptr;
    uint32_t dataBytes_ = 0;
};

}  // namespace media
