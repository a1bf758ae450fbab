#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/WString.h"

namespace WBASELIB {

// A 128-bit globally unique identifier: class and interface ids of components, and the ids the
// protocols carry.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    std::array<uint8_t, 8> data4{};

    // A new random (version 4) identifier.
    static Guid Create();
    // Parses the registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case); none
    // for anything else.
    static std::optional<Guid> Parse(std::string_view text);
    static std::optional<Guid> Parse(WStringView text);

    // The registry form: braces and upper-case hexadecimal groups 8-4-4-4-12.
    std::string ToString() const;
    WString ToWString() const;

    bool IsNull() const { return *this == Guid{}; }

    friend bool operator==(const Guid&, const Guid&) = default;
    friend auto operator<=>(const Guid&, const Guid&) = default;
};

// Compile-time identifier from its registry text, for the ids written in headers.
consteval Guid MakeGuid(const char (&text)[39]) {
    auto hex = [&](int pos) -> uint32_t {
        const char c = text[pos];
        if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
        throw "not a hexadecimal digit";
    };
    auto field = [&](int pos, int digits) {
        uint32_t v = 0;
        for (int k = 0; k < digits; ++k) v = (v << 4) | hex(pos + k);
        return v;
    };
    if (text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
        text[24] != '-' || text[37] != '}') {
        throw "not a registry-form identifier";
    }
    Guid g;
    g.data1 = field(1, 8);
    g.data2 = static_cast<uint16_t>(field(10, 4));
    g.data3 = static_cast<uint16_t>(field(15, 4));
    g.data4[0] = static_cast<uint8_t>(field(20, 2));
    g.data4[1] = static_cast<uint8_t>(field(22, 2));
    for (int k = 0; k < 6; ++k) g.data4[2 + k] = static_cast<uint8_t>(field(25 + 2 * k, 2));
    return g;
}

struct GuidHash {
    std::size_t operator()(const Guid& g) const noexcept;
};

}  // namespace WBASELIB
