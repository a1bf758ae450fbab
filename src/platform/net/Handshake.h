#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace platform::net {

// The two 8-byte messages that open a connection; integers are big-endian.
//   hello  (client -> server): 'K' 'X' 'S' '1', u16 application id, u16 session type
//   answer (server -> client): 'K' 'X' 'A' '1', u16 status (0 accepted), u16 zero
inline constexpr std::size_t kHandshakeSize = 8;
using HandshakeBytes = std::array<uint8_t, kHandshakeSize>;

// Answer status the acceptor gives to an application it does not serve.
inline constexpr uint16_t kStatusUnknownApplication = 1;

struct Hello {
    uint16_t appId = 0;
    uint16_t sessionType = 0;

    friend bool operator==(const Hello&, const Hello&) = default;
};

HandshakeBytes EncodeHello(const Hello& hello);
// None when the bytes are not a hello.
std::optional<Hello> DecodeHello(std::span<const uint8_t, kHandshakeSize> bytes);

HandshakeBytes EncodeAnswer(uint16_t status);
// The status, or none when the bytes are not an answer.
std::optional<uint16_t> DecodeAnswer(std::span<const uint8_t, kHandshakeSize> bytes);

// Big-endian helpers shared by the handshake and the packet length prefix.
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace platform::net
