#include "platform/net/SessionFrame.h"

#include <algorithm>

#include <zlib.h>

namespace platform::net {

std::size_t EncodeFrameInto(std::string_view text, bool compress, std::span<uint8_t> out) {
    if (text.size() > kFrameMaxText || out.size() < 1 + text.size()) {
        return 0;
    }
    if (compress && text.size() > kFrameCompressAbove) {
        uLongf packed = static_cast<uLongf>(std::min(out.size() - 1, kFrameMaxText));
        if (compress2(out.data() + 1, &packed, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION) == Z_OK) {
            out[0] = kFrameCompressed;
            return 1 + packed;
        }
    }
    out[0] = kFramePlain;
    std::copy(text.begin(), text.end(), out.begin() + 1);
    return 1 + text.size();
}

std::optional<std::size_t> DecodeFrameInto(std::span<const uint8_t> frame, std::span<char> out) {
    if (frame.size() <= 1) {
        return std::nullopt;
    }
    const std::span<const uint8_t> body = frame.subspan(1);
    const std::size_t room = std::min(out.size(), kFrameMaxText);
    if (frame[0] == kFramePlain) {
        if (body.size() > room) {
            return std::nullopt;
        }
        std::copy(body.begin(), body.end(), out.begin());
        return body.size();
    }
    if (frame[0] != kFrameCompressed) {
        return std::nullopt;
    }
    // A text longer than the room makes zlib answer Z_BUF_ERROR: refused like a bad body.
    uLongf size = static_cast<uLongf>(room);
    const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, body.data(),
                              static_cast<uLong>(body.size()));
    if (rc != Z_OK) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(size);
}

std::optional<std::vector<uint8_t>> EncodeFrame(std::string_view text, bool compress) {
    std::vector<uint8_t> frame(1 + std::max(text.size(), kFrameMaxText));
    const std::size_t length = EncodeFrameInto(text, compress, frame);
    if (length == 0) {
        return std::nullopt;
    }
    frame.resize(length);
    return frame;
}

std::optional<std::string> DecodeFrame(std::span<const uint8_t> frame) {
    std::string text(kFrameMaxText, '\0');
    const std::optional<std::size_t> length = DecodeFrameInto(frame, text);
    if (!length) {
        return std::nullopt;
    }
    text.resize(*length);
    return text;
}

}  // namespace platform::net
