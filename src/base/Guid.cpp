/*
 * Creates, parses, formats and hashes Guid values. Create draws from a per-thread 64-bit Mersenne
 * Twister. Parse checks the fixed 38-character registry form before reading its hexadecimal fields
 * with ReadHex, and ToString writes that same form back.
 */
#include "base/Guid.h"

#include <cstdio>
#include <random>

#include "base/TextConv.h"

namespace WBASELIB {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Does no bounds check of its own; Parse supplies only positions inside a text already checked to
// be 38 characters long.
bool ReadHex(std::string_view text, std::size_t pos, int digits, uint32_t& out) {
    out = 0;
    for (int k = 0; k < digits; ++k) {
        const int v = HexValue(text[pos + k]);
        if (v < 0) {
            return false;
        }
        out = (out << 4) | static_cast<uint32_t>(v);
    }
    return true;
}

}  // namespace

Guid Guid::Create() {
    // Seeded once per thread from six random_device draws, so threads never share engine state.
    thread_local std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    const uint64_t high = engine();
    const uint64_t low = engine();
    Guid g;
    // data1 takes the top 32 bits of high and data2 the next 16; data3 keeps only the low 12 bits
    // of high under the version nibble.
    g.data1 = static_cast<uint32_t>(high >> 32);
    g.data2 = static_cast<uint16_t>(high >> 16);
    g.data3 = static_cast<uint16_t>((high & 0x0FFF) | 0x4000);  // version 4
    for (int k = 0; k < 8; ++k) {
        g.data4[k] = static_cast<uint8_t>(low >> (56 - 8 * k));
    }
    g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return g;
}

std::optional<Guid> Guid::Parse(std::string_view text) {
    if (text.size() != 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-' || text[37] != '}') {
        return std::nullopt;
    }
    Guid g;
    uint32_t v = 0;
    if (!ReadHex(text, 1, 8, g.data1)) return std::nullopt;
    if (!ReadHex(text, 10, 4, v)) return std::nullopt;
    g.data2 = static_cast<uint16_t>(v);
    if (!ReadHex(text, 15, 4, v)) return std::nullopt;
    g.data3 = static_cast<uint16_t>(v);
    for (int k = 0; k < 8; ++k) {
        // The fourth group holds data4[0..1] at positions 20 and 22, and the last group starts at
        // 25, so k = 2 reads position 25 and k = 7 reads position 35.
        const std::size_t pos = k < 2 ? 20 + 2 * k : 25 + 2 * (k - 2);
        if (!ReadHex(text, pos, 2, v)) return std::nullopt;
        g.data4[k] = static_cast<uint8_t>(v);
    }
    return g;
}

std::optional<Guid> Guid::Parse(WStringView text) {
    // Any character above 0x7F is refused, so only ASCII text is converted and handed to the
    // narrow Parse.
    for (char16_t c : text) {
        if (c > 0x7F) {
            return std::nullopt;
        }
    }
    return Parse(std::string_view(ToUtf8(text)));
}

std::string Guid::ToString() const {
    // The 38 characters plus the terminator fit in 40 bytes.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  data1, data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                  data4[6], data4[7]);
    return buffer;
}

WString Guid::ToWString() const { return FromUtf8(ToString()); }

std::size_t GuidHash::operator()(const Guid& g) const noexcept {
    // data1, data2 and data3 are packed into 64 bits, then each data4 byte is folded in by
    // multiplying by a fixed constant and XORing the byte.
    uint64_t h = (static_cast<uint64_t>(g.data1) << 32) | (static_cast<uint64_t>(g.data2) << 16) |
                 g.data3;
    for (uint8_t b : g.data4) {
        h = h * 1099511628211ULL ^ b;
    }
    return static_cast<std::size_t>(h);
}

}  // namespace WBASELIB
