#include "platform/net/SessionFrame.h"

#include <zlib.h>

namespace platform::net {

std::optional<std::vector<uint8_t>> EncodeFrame(std::string_view text, bool compress) {
    if (text.size() > kFrameMaxText) {
        return std::nullopt;
    }
    std::vector<uint8_t> frame;
    if (compress && text.size() > kFrameCompressAbove) {
        frame.resize(1 + kFrameMaxText);
        uLongf packed = kFrameMaxText;
        if (compress2(frame.data() + 1, &packed, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION) == Z_OK) {
            frame[0] = kFrameCompressed;
            frame.resize(1 + packed);
            return frame;
        }
    }
    frame.resize(1 + text.size());
    frame[0] = kFramePlain;
    std::copy(text.begin(), text.end(), frame.begin() + 1);
    return frame;
}

std::optional<std::string> DecodeFrame(std::span<const uint8_t> frame) {
    if (frame.size() <= 1) {
        return std::nullopt;
    }
    const std::span<const uint8_t> body = frame.subspan(1);
    if (frame[0] == kFramePlain) {
        if (body.size() > kFrameMaxText) {
            return std::nullopt;
        }
        return std::string(body.begin(), body.end());
    }
    if (frame[0] != kFrameCompressed) {
        return std::nullopt;
    }
    // One byte more than the limit tells "too long" apart from "exactly the limit".
    std::string text(kFrameMaxText + 1, '\0');
    uLongf size = static_cast<uLongf>(text.size());
    const int rc = uncompress(reinterpret_cast<Bytef*>(text.data()), &size, body.data(),
                              static_cast<uLong>(body.size()));
    if (rc != Z_OK || size > kFrameMaxText) {
        return std::nullopt;
    }
    text.resize(size);
    return text;
}

}  // namespace platform::net
