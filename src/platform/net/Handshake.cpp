/*
 * Builds and reads the two 8-byte opening messages: four magic bytes, then two big-endian u16
 * fields. A decoder answers none only when the magic does not match.
 */
#include "platform/net/Handshake.h"

namespace platform::net {
namespace {

constexpr std::array<uint8_t, 4> kHelloMagic{'K', 'X', 'S', '1'};
constexpr std::array<uint8_t, 4> kAnswerMagic{'K', 'X', 'A', '1'};

// Only the four magic bytes are compared; the u16 fields are not checked.
bool HasMagic(std::span<const uint8_t, kHandshakeSize> bytes, const std::array<uint8_t, 4>& m) {
    return bytes[0] == m[0] && bytes[1] == m[1] && bytes[2] == m[2] && bytes[3] == m[3];
}

// Bytes 4 and 5 take `a`, bytes 6 and 7 take `b`, each big-endian.
HandshakeBytes Make(const std::array<uint8_t, 4>& magic, uint16_t a, uint16_t b) {
    HandshakeBytes out{magic[0], magic[1], magic[2], magic[3], 0, 0, 0, 0};
    PutU16(&out[4], a);
    PutU16(&out[6], b);
    return out;
}

}  // namespace

HandshakeBytes EncodeHello(const Hello& hello) {
    return Make(kHelloMagic, hello.appId, hello.sessionType);
}

std::optional<Hello> DecodeHello(std::span<const uint8_t, kHandshakeSize> bytes) {
    if (!HasMagic(bytes, kHelloMagic)) {
        return std::nullopt;
    }
    return Hello{GetU16(&bytes[4]), GetU16(&bytes[6])};
}

// The answer's second field is always written as zero.
HandshakeBytes EncodeAnswer(uint16_t status) { return Make(kAnswerMagic, status, 0); }

std::optional<uint16_t> DecodeAnswer(std::span<const uint8_t, kHandshakeSize> bytes) {
    if (!HasMagic(bytes, kAnswerMagic)) {
        return std::nullopt;
    }
    // The second field is ignored on decoding.
    return GetU16(&bytes[4]);
}

}  // namespace platform::net
