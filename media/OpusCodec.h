#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

namespace media {

// Voice in Opus: 48 kHz mono, 16-bit samples, 20 ms frames (960 samples), the VOIP application.
inline constexpr int kOpusSampleRate = 48000;
inline constexpr int kOpusFrameSamples = kOpusSampleRate / 50;

class OpusVoiceEncoder {
public:
    // Check Valid() before use.
    explicit OpusVoiceEncoder(int bitRate = 32000);
    ~OpusVoiceEncoder();
    OpusVoiceEncoder(const OpusVoiceEncoder&) = delete;
    OpusVoiceEncoder& operator=(const OpusVoiceEncoder&) = delete;

    bool Valid() const { return encoder_ != nullptr; }
    // One packet for exactly kOpusFrameSamples samples; empty on failure.
    std::vector<uint8_t> Encode(std::span<const int16_t> frame);

private:
    struct Free {
        void operator()(OpusEncoder* encoder) const;
    };
    std::unique_ptr<OpusEncoder, Free> encoder_;
};

class OpusVoiceDecoder {
public:
    OpusVoiceDecoder();
    ~OpusVoiceDecoder();
    OpusVoiceDecoder(const OpusVoiceDecoder&) = delete;
    OpusVoiceDecoder& operator=(const OpusVoiceDecoder&) = delete;

    bool Valid() const { return decoder_ != nullptr; }
    // The samples of one packet; empty when the packet cannot be decoded.
    std::vector<int16_t> Decode(std::span<const uint8_t> packet);
    // A frame that stands in for a lost packet (Opus' concealment).
    std::vector<int16_t> Conceal();

private:
    struct Free {
        void operator()(OpusDecoder* decoder) const;
    };
    std::vector<int16_t> Run(const uint8_t* data, int size);
    std::unique_ptr<OpusDecoder, Free> decoder_;
};

}  // namespace media
