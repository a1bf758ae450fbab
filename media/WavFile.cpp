/*
 * Reads and writes RIFF/WAVE files of 16-bit little-endian PCM. ParseWav walks the chunks of an
 * image in memory, needing a fmt chunk before the data chunk, and ReadWavFile feeds it a whole
 * file; MakeWav builds the 44-byte header with samples, and WavWriter writes that header once and
 * then rewrites its two size fields after each append.
 */
#include "WavFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace media {
namespace {

// The top byte is widened to uint32_t before the shift, since shifting it as an int by 24 could
// overflow.
uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void PutLe16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
// Byte by byte: GCC 12 at -O3 warns of an overflow (-Wstringop-overflow) that is not there when
// a list is inserted after reserve().
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (; *tag; ++tag)
        out.push_back(static_cast<uint8_t>(*tag));
}

// Returns false so a check can end with return Fail(...).
bool Fail(std::string* error, const char* why) {
    if (error)
        *error = why;
    return false;
}

struct Format {
    int channels = 0;
    int sampleRate = 0;
};

// Fields are read at fixed offsets in the fmt chunk: tag 0, channels 2, rate 4, block size 12,
// bits 14.
bool ReadFormat(std::span<const uint8_t> chunk, Format& format, std::string* error) {
    if (chunk.size() < 16)
        return Fail(error, "the format chunk is too short");
    const uint16_t tag = Le16(&chunk[0]);
    const uint16_t channels = Le16(&chunk[2]);
    const uint32_t rate = Le32(&chunk[4]);
    const uint16_t blockAlign = Le16(&chunk[12]);
    const uint16_t bits = Le16(&chunk[14]);
    if (tag != 1 || bits != 16)
        return Fail(error, "the audio is not 16-bit PCM");
    if (channels < 1 || channels > 8)
        return Fail(error, "the channel count is not 1 to 8");
    if (rate < 8000 || rate > 192000)
        return Fail(error, "the sample rate is not 8 to 192 kHz");
    // Each frame holds one 16-bit sample per channel, so stereo needs a block size of 4.
    if (blockAlign != channels * 2)
        return Fail(error, "the block size does not match the channels");
    format = {channels, static_cast<int>(rate)};
    return true;
}

}  // namespace

std::chrono::microseconds WavAudio::Duration() const {
    if (sampleRate <= 0)
        return {};
    // Whole frames over the rate in microseconds, rounded down: 48000 frames at 48 kHz give
    // 1,000,000.
    return std::chrono::microseconds(static_cast<int64_t>(Frames()) * 1'000'000 / sampleRate);
}

std::optional<WavAudio> ParseWav(std::span<const uint8_t> bytes, std::string* error) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        Fail(error, "not a RIFF/WAVE file");
        return std::nullopt;
    }
    std::optional<Format> format;
    std::size_t at = 12;
    // A chunk header needs 8 bytes; fewer trailing bytes end the walk.
    while (bytes.size() - at >= 8) {
        const uint8_t* header = bytes.data() + at;
        const uint32_t size = Le32(header + 4);
        at += 8;
        // The size is compared with what remains rather than adding it to at, which cannot
        // overflow.
        if (size > bytes.size() - at) {
            Fail(error, "a chunk runs past the end of the file");
            return std::nullopt;
        }
        const auto chunk = bytes.subspan(at, size);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            format.emplace();
            if (!ReadFormat(chunk, *format, error))
                return std::nullopt;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!format) {
                Fail(error, "the data chunk comes before the format chunk");
                return std::nullopt;
            }
            WavAudio audio;
            audio.channels = format->channels;
            audio.sampleRate = format->sampleRate;
            // Bytes past the last whole frame are dropped: 10 data bytes in stereo give 2 frames,
            // 4 samples.
            const std::size_t frames = size / (2 * audio.channels);
            audio.samples.resize(frames * audio.channels);
            for (std::size_t i = 0; i < audio.samples.size(); ++i) {
                audio.samples[i] = static_cast<int16_t>(Le16(&chunk[2 * i]));
            }
            return audio;
        }
        at += size + (size & 1);  // chunks are padded to an even size
        // Clamping keeps at inside the image, so the loop's subtraction cannot wrap when the last
        // padding byte is missing.
        at = std::min(at, bytes.size());
    }
    Fail(error, "the file has no data chunk");
    return std::nullopt;
}

std::optional<WavAudio> ReadWavFile(const std::filesystem::path& file, std::string* error) {
    std::error_code ec;
    // The size is checked before any byte is read, so an oversize file is never loaded.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) {
        Fail(error, "the file cannot be read");
        return std::nullopt;
    }
    if (size > kMaxWavFileBytes) {
        Fail(error, "the file is larger than 64 MiB");
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        Fail(error, "the file cannot be read");
        return std::nullopt;
    }
    return ParseWav(bytes, error);
}

std::vector<uint8_t> MakeWav(int channels, int sampleRate, std::span<const int16_t> samples) {
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    PutTag(out, "RIFF");
    // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus
    // the data.
    PutLe32(out, 36 + dataBytes);
    PutTag(out, "WAVEfmt ");
    PutLe32(out, 16);
    PutLe16(out, 1);
    PutLe16(out, static_cast<uint16_t>(channels));
    PutLe32(out, static_cast<uint32_t>(sampleRate));
    // Byte rate, then block size: 16-bit samples take 2 bytes per channel.
    PutLe32(out, static_cast<uint32_t>(sampleRate * channels * 2));
    PutLe16(out, static_cast<uint16_t>(channels * 2));
    PutLe16(out, 16);
    PutTag(out, "data");
    PutLe32(out, dataBytes);
    for (int16_t sample : samples)
        PutLe16(out, static_cast<uint16_t>(sample));
    return out;
}

// The header is written with a data size of 0; if it cannot be written and flushed the file is
// closed and Ok turns false.
WavWriter::WavWriter(const std::filesystem::path& file, int channels, int sampleRate)
    : file_(std::fopen(file.c_str(), "wb")) {
    const std::vector<uint8_t> header = MakeWav(channels, sampleRate, {});
    if (file_ && (std::fwrite(header.data(), 1, header.size(), file_) != header.size() ||
                  std::fflush(file_) != 0)) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

WavWriter::~WavWriter() {
    if (file_) {
        std::fclose(file_);
    }
}

bool WavWriter::Append(std::span<const int16_t> samples) {
    const std::size_t bytes = samples.size() * 2;
    // The limit counts the 44 header bytes, so an append that would pass kMaxWavFileBytes is
    // refused whole.
    if (!file_ || 44 + dataBytes_ + bytes > kMaxWavFileBytes) {
        return false;
    }
    std::vector<uint8_t> data;
    data.reserve(bytes);
    for (int16_t sample : samples) {
        PutLe16(data, static_cast<uint16_t>(sample));
    }
    if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
        return false;
    }
    dataBytes_ += static_cast<uint32_t>(bytes);
    // The RIFF size at 4 and the data size at 40, then back to the end.
    std::vector<uint8_t> sizes;
    PutLe32(sizes, 36 + dataBytes_);
    PutLe32(sizes, dataBytes_);
    // Each write goes after its seek, and the final seek to the end makes the next append continue
    // after the data.
    const bool ok =
        std::fseek(file_, 4, SEEK_SET) == 0 && std::fwrite(sizes.data(), 1, 4, file_) == 4 &&
        std::fseek(file_, 40, SEEK_SET) == 0 && std::fwrite(sizes.data() + 4, 1, 4, file_) == 4 &&
        std::fseek(file_, 0, SEEK_END) == 0 && std::fflush(file_) == 0;
    return ok;
}

}  // namespace media
