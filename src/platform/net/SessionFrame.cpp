#include "platform/net/SessionFrame.h"

#include <algorithm>

#include <zlib.h>

namespace platform::net {

namespace {

// One deflate and one inflate stream per thread, reset for every frame: setting a stream up
// allocates about 300 KB, and allocating and freeing that for every message made malloc hand
// the pages back to the system and fault them in again each time.
class Deflater {
public:
    Deflater() { ready_ = deflateInit(&stream_, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~Deflater() {
        if (ready_) {
            deflateEnd(&stream_);
        }
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The size of the deflated text written to `out`, or 0 when it does not fit.
    std::size_t Pack(std::string_view text, std::span<uint8_t> out) {
        if (!ready_ || deflateReset(&stream_) != Z_OK) {
            return 0;
        }
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream_.avail_in = static_cast<uInt>(text.size());
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) {
            return 0;
        }
        return out.size() - stream_.avail_out;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

class Inflater {
public:
    Inflater() { ready_ = inflateInit(&stream_) == Z_OK; }
    ~Inflater() {
        if (ready_) {
            inflateEnd(&stream_);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // The size of the text inflated into `out`; none for a body that is not one whole zlib
    // stream or whose text does not fit.
    std::optional<std::size_t> Unpack(std::span<const uint8_t> body, std::span<char> out) {
        if (!ready_ || inflateReset(&stream_) != Z_OK) {
            return std::nullopt;
        }
        stream_.next_in = const_cast<Bytef*>(body.data());
        stream_.avail_in = static_cast<uInt>(body.size());
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = static_cast<uInt>(out.size());
        if (inflate(&stream_, Z_FINISH) != Z_STREAM_END) {
            return std::nullopt;
        }
        return out.size() - stream_.avail_out;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

Deflater& ThreadDeflater() {
    thread_local Deflater deflater;
    return deflater;
}

Inflater& ThreadInflater() {
    thread_local Inflater inflater;
    return inflater;
}

}  // namespace

std::size_t EncodeFrameInto(std::string_view text, bool compress, std::span<uint8_t> out) {
    if (text.size() > kFrameMaxText || out.size() < 1 + text.size()) {
        return 0;
    }
    if (compress && text.size() > kFrameCompressAbove) {
        const std::size_t room = std::min(out.size() - 1, kFrameMaxText);
        const std::size_t packed = ThreadDeflater().Pack(text, out.subspan(1, room));
        if (packed != 0) {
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
    return ThreadInflater().Unpack(body, out.first(room));
}

std::optional<std::vector<uint8_t>> EncodeFrame(std::string_view text, bool compress) {
    // Room for the text as it is and for the most deflate can make of it.
    std::vector<uint8_t> frame(
        1 + std::max<std::size_t>(text.size(), compressBound(static_cast<uLong>(text.size()))));
    const std::size_t length = EncodeFrameInto(text, compress, frame);
    if (length == 0) {
        return std::nullopt;
    }
    frame.resize(length);
    return frame;
}

std::optional<std::string> DecodeFrame(std::span<const uint8_t> frame) {
    thread_local std::string scratch(kFrameMaxText, '\0');
    const std::optional<std::size_t> length = DecodeFrameInto(frame, scratch);
    if (!length) {
        return std::nullopt;
    }
    return scratch.substr(0, *length);
}

}  // namespace platform::net
