/*
 * Wraps libopus for 48 kHz mono voice: the encoder turns exactly one 20 ms frame into one packet,
 * and the decoder turns a packet, or a lost one, back into samples. Each wrapper owns its libopus
 * state through a unique_ptr whose deleter calls the matching destroy function. A failed create
 * leaves that pointer empty, after which every call answers an empty vector. Decode and Conceal
 * share Run.
 */
#include "media/OpusCodec.h"

#include <opus/opus.h>

namespace media {
namespace {

// Room for the largest packet Opus makes of one 20 ms frame.
constexpr int kMaxPacketBytes = 1500;
// Room for the longest frame a packet may hold (120 ms).
constexpr int kMaxDecodedSamples = kOpusSampleRate / 1000 * 120;

}  // namespace

void OpusVoiceEncoder::Free::operator()(OpusEncoder* encoder) const {
    opus_encoder_destroy(encoder);
}

OpusVoiceEncoder::OpusVoiceEncoder(int bitRate) {
    int error = OPUS_OK;
    encoder_.reset(opus_encoder_create(kOpusSampleRate, 1, OPUS_APPLICATION_VOIP, &error));
    // On failure the pointer is cleared, so Valid() is false and Encode answers empty from then
    // on.
    if (error != OPUS_OK) {
        encoder_.reset();
        return;
    }
    opus_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(bitRate));
}

OpusVoiceEncoder::~OpusVoiceEncoder() = default;

std::vector<uint8_t> OpusVoiceEncoder::Encode(std::span<const int16_t> frame) {
    // opus_encode is always told the frame holds kOpusFrameSamples, so any other length is refused
    // rather than read short or past its end.
    if (!encoder_ || frame.size() != static_cast<std::size_t>(kOpusFrameSamples))
        return {};
    std::vector<uint8_t> packet(kMaxPacketBytes);
    const opus_int32 size = opus_encode(encoder_.get(), frame.data(), kOpusFrameSamples,
                                        packet.data(), kMaxPacketBytes);
    // A negative size is a libopus error code, not a length.
    if (size < 0)
        return {};
    packet.resize(size);
    return packet;
}

void OpusVoiceDecoder::Free::operator()(OpusDecoder* decoder) const {
    opus_decoder_destroy(decoder);
}

OpusVoiceDecoder::OpusVoiceDecoder() {
    int error = OPUS_OK;
    decoder_.reset(opus_decoder_create(kOpusSampleRate, 1, &error));
    if (error != OPUS_OK)
        decoder_.reset();
}

OpusVoiceDecoder::~OpusVoiceDecoder() = default;

std::vector<int16_t> OpusVoiceDecoder::Decode(std::span<const uint8_t> packet) {
    if (packet.empty())
        return {};
    return Run(packet.data(), static_cast<int>(packet.size()));
}

std::vector<int16_t> OpusVoiceDecoder::Conceal() {
    return Run(nullptr, 0);
}

std::vector<int16_t> OpusVoiceDecoder::Run(const uint8_t* data, int size) {
    if (!decoder_)
        return {};
    // A null pointer asks for concealment, which yields one 20 ms frame (960 samples); a real
    // packet may hold up to 120 ms, which is 48000 / 1000 × 120 = 5760 samples.
    std::vector<int16_t> samples(data ? kMaxDecodedSamples : kOpusFrameSamples);
    const int count = opus_decode(decoder_.get(), data, size, samples.data(),
                                  static_cast<int>(samples.size()), 0);
    if (count < 0)
        return {};
    // The count is samples per channel, which for mono is all the samples.
    samples.resize(count);
    return samples;
}

}  // namespace media
