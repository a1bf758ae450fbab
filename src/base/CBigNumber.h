#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace WBASELIB {

// A non-negative integer of any size, enough for RSA over the keys the configuration files use.
class CBigNumber {
public:
    CBigNumber() = default;
    explicit CBigNumber(uint32_t value);

    // Parses hexadecimal digits (either case, most significant first). Refuses an empty text
    // or any other character, leaving the number unchanged.
    bool ParseHex(std::string_view text);
    std::string ToHex() const;  // upper case, "0" for zero

    static CBigNumber FromBytesLE(const uint8_t* bytes, std::size_t count);
    // Byte `index` of the little-endian form; positions beyond the number read as 0.
    uint8_t GetByte(std::size_t index) const;
    std::vector<uint8_t> ToBytesLE(std::size_t count) const;

    std::size_t ByteLength() const;
    bool IsZero() const { return limbs_.empty(); }

    // base ^ exponent mod modulus; a zero modulus gives zero.
    static CBigNumber ModExp(const CBigNumber& base, const CBigNumber& exponent,
                             const CBigNumber& modulus);

    friend bool operator==(const CBigNumber&, const CBigNumber&) = default;
    friend bool operator<(const CBigNumber& a, const CBigNumber& b) { return Compare(a, b) < 0; }

private:
    static int Compare(const CBigNumber& a, const CBigNumber& b);
    static CBigNumber Multiply(const CBigNumber& a, const CBigNumber& b);
    // Remainder of a divided by a non-zero m.
    static CBigNumber Mod(const CBigNumber& a, const CBigNumber& m);
    bool TestBit(std::size_t bit) const;
    std::size_t BitLength() const;
    void Trim();

    std::vector<uint32_t> limbs_;  // least significant first, no leading zero limbs
};

}  // namespace WBASELIB
