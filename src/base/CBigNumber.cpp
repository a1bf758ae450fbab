/*
 * Implements unsigned big integers stored as little-endian 32-bit limbs, with hex and byte
 * conversion, comparison, multiplication, remainder and modular exponentiation. Every operation
 * leaves the limbs trimmed: no zero limb at the top, and zero as an empty vector. Compare,
 * BitLength and ToHex rely on that. ModExp builds on Multiply and Mod.
 */
#include "base/CBigNumber.h"

#include <bit>

namespace WBASELIB {

namespace {

// -1 marks a character that is not a hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

CBigNumber::CBigNumber(uint32_t value) {
    if (value != 0) {
        limbs_.push_back(value);
    }
}

void CBigNumber::Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) {
        limbs_.pop_back();
    }
}

bool CBigNumber::ParseHex(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    // One limb per eight digits, rounded up.
    std::vector<uint32_t> limbs((text.size() + 7) / 8, 0);
    std::size_t digit = 0;  // counted from the least significant end
    for (auto it = text.rbegin(); it != text.rend(); ++it, ++digit) {
        const int value = HexValue(*it);
        if (value < 0) {
            // An invalid digit returns before limbs_ is assigned, so the number keeps its old
            // value.
            return false;
        }
        // Example: "1A2B3C4D5" has nine digits and gives limb 0 = 0xA2B3C4D5 and limb 1 = 0x1.
        // Leading zero digits only produce zero limbs, which Trim drops.
        limbs[digit / 8] |= static_cast<uint32_t>(value) << (4 * (digit % 8));
    }
    limbs_ = std::move(limbs);
    Trim();
    return true;
}

std::string CBigNumber::ToHex() const {
    if (limbs_.empty()) {
        return "0";
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (auto it = limbs_.rbegin(); it != limbs_.rend(); ++it) {
        for (int shift = 28; shift >= 0; shift -= 4) {
            text.push_back(kDigits[(*it >> shift) & 0xF]);
        }
    }
    // The top limb is nonzero after trimming, so a nonzero digit always exists here; zero was
    // answered above as "0".
    const std::size_t first = text.find_first_not_of('0');
    return text.substr(first);
}

CBigNumber CBigNumber::FromBytesLE(const uint8_t* bytes, std::size_t count) {
    CBigNumber number;
    // A null pointer gives zero, and so does a count of 0, through the empty limb vector.
    if (!bytes) {
        return number;
    }
    number.limbs_.assign((count + 3) / 4, 0);
    for (std::size_t i = 0; i < count; ++i) {
        number.limbs_[i / 4] |= uint32_t{bytes[i]} << (8 * (i % 4));
    }
    number.Trim();
    return number;
}

uint8_t CBigNumber::GetByte(std::size_t index) const {
    const std::size_t limb = index / 4;
    // Bytes beyond the number read as 0, so ToBytesLE pads to `count` with zeros and drops any
    // bytes above it.
    if (limb >= limbs_.size()) {
        return 0;
    }
    return static_cast<uint8_t>(limbs_[limb] >> (8 * (index % 4)));
}

std::vector<uint8_t> CBigNumber::ToBytesLE(std::size_t count) const {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = GetByte(i);
    }
    return bytes;
}

std::size_t CBigNumber::BitLength() const {
    if (limbs_.empty()) {
        return 0;
    }
    // Example: limbs {any, 0x5} give 32 + 3 = 35 bits.
    return 32 * (limbs_.size() - 1) + static_cast<std::size_t>(std::bit_width(limbs_.back()));
}

std::size_t CBigNumber::ByteLength() const {
    return (BitLength() + 7) / 8;
}

bool CBigNumber::TestBit(std::size_t bit) const {
    const std::size_t limb = bit / 32;
    return limb < limbs_.size() && ((limbs_[limb] >> (bit % 32)) & 1U) != 0;
}

int CBigNumber::Compare(const CBigNumber& a, const CBigNumber& b) {
    // The limb count decides first, which is correct only because both sides are trimmed.
    if (a.limbs_.size() != b.limbs_.size()) {
        return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    }
    for (std::size_t i = a.limbs_.size(); i-- > 0;) {
        if (a.limbs_[i] != b.limbs_[i]) {
            return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        }
    }
    return 0;
}

CBigNumber CBigNumber::Multiply(const CBigNumber& a, const CBigNumber& b) {
    CBigNumber product;
    if (a.IsZero() || b.IsZero()) {
        return product;
    }
    // Schoolbook multiplication. Each row's final carry goes to a position that no earlier row
    // wrote.
    product.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (std::size_t i = 0; i < a.limbs_.size(); ++i) {
        uint64_t carry = 0;
        for (std::size_t j = 0; j < b.limbs_.size(); ++j) {
            const uint64_t t = uint64_t{a.limbs_[i]} * b.limbs_[j] + product.limbs_[i + j] + carry;
            product.limbs_[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product.limbs_[i + b.limbs_.size()] = static_cast<uint32_t>(carry);
    }
    product.Trim();
    return product;
}

// Long division by Knuth's algorithm D, keeping only the remainder.
CBigNumber CBigNumber::Mod(const CBigNumber& a, const CBigNumber& m) {
    if (Compare(a, m) < 0) {
        return a;
    }
    const std::size_t n = m.limbs_.size();
    if (n == 1) {
        uint64_t remainder = 0;
        for (std::size_t i = a.limbs_.size(); i-- > 0;) {
            // The remainder stays below the 32-bit divisor, so shifting it up and adding a limb
            // fits in 64 bits.
            remainder = ((remainder << 32) | a.limbs_[i]) % m.limbs_[0];
        }
        return CBigNumber(static_cast<uint32_t>(remainder));
    }

    // Normalise so that the divisor's top limb has its high bit set.
    const int shift = std::countl_zero(m.limbs_.back());
    // Example: a top divisor limb of 0x00010000 gives shift 15. Shifting both numbers by the same
    // amount scales the remainder by 2^shift, which is undone at the end.
    std::vector<uint32_t> v(n);
    for (std::size_t i = n; i-- > 0;) {
        uint64_t value = uint64_t{m.limbs_[i]} << shift;
        if (shift != 0 && i > 0) {
            value |= m.limbs_[i - 1] >> (32 - shift);
        }
        v[i] = static_cast<uint32_t>(value);
    }
    const std::size_t size = a.limbs_.size();
    std::vector<uint32_t> u(size + 1, 0);
    // u gets one extra limb for the bits shifted out of the dividend's top limb.
    u[size] = shift != 0 ? a.limbs_[size - 1] >> (32 - shift) : 0;
    for (std::size_t i = size; i-- > 0;) {
        uint64_t value = uint64_t{a.limbs_[i]} << shift;
        if (shift != 0 && i > 0) {
            value |= a.limbs_[i - 1] >> (32 - shift);
        }
        u[i] = static_cast<uint32_t>(value);
    }

    constexpr uint64_t kBase = uint64_t{1} << 32;
    // One step per quotient limb, from the top window down; only the remainder left in u is used.
    for (std::size_t j = size - n + 1; j-- > 0;) {
        const uint64_t top = (uint64_t{u[j + n]} << 32) | u[j + n - 1];
        // qhat is estimated from the top two limbs of the current window. The loop lowers it while
        // the test with the next divisor limb shows it too large, and stops once rhat no longer
        // fits in one limb.
        uint64_t qhat = top / v[n - 1];
        uint64_t rhat = top % v[n - 1];
        while (qhat >= kBase || qhat * v[n - 2] > ((rhat << 32) | u[j + n - 2])) {
            --qhat;
            rhat += v[n - 1];
            if (rhat >= kBase) {
                break;
            }
        }
        // u[j .. j+n] -= qhat * v
        int64_t borrow = 0;
        uint64_t carry = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const uint64_t p = qhat * v[i] + carry;
            carry = p >> 32;
            const int64_t t = int64_t{u[i + j]} - borrow - static_cast<int64_t>(p & 0xFFFFFFFFU);
            u[i + j] = static_cast<uint32_t>(t);
            borrow = t < 0 ? 1 : 0;
        }
        const int64_t t = int64_t{u[j + n]} - borrow - static_cast<int64_t>(carry);
        u[j + n] = static_cast<uint32_t>(t);
        if (t < 0) {
            // qhat was one too large: add the divisor back.
            uint64_t c = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const uint64_t s = uint64_t{u[i + j]} + v[i] + c;
                u[i + j] = static_cast<uint32_t>(s);
                c = s >> 32;
            }
            // The final carry cancels the earlier borrow and is discarded by the 32-bit cast.
            u[j + n] = static_cast<uint32_t>(uint64_t{u[j + n]} + c);
        }
    }

    // Undo the normalisation on the low n limbs.
    CBigNumber remainder;
    remainder.limbs_.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // Bits from the limb above fill the top of each shifted limb; u has more than n limbs, so
        // u[i + 1] exists.
        uint64_t value = u[i] >> shift;
        if (shift != 0) {
            value |= uint64_t{u[i + 1]} << (32 - shift);
        }
        remainder.limbs_[i] = static_cast<uint32_t>(value);
    }
    remainder.Trim();
    return remainder;
}

CBigNumber CBigNumber::ModExp(const CBigNumber& base, const CBigNumber& exponent,
                              const CBigNumber& modulus) {
    // A zero modulus gives zero instead of dividing by it.
    if (modulus.IsZero()) {
        return CBigNumber();
    }
    // Starting from 1 mod m makes a modulus of 1 give 0, and an exponent of 0 gives 1 mod m.
    CBigNumber result = Mod(CBigNumber(1), modulus);
    const CBigNumber b = Mod(base, modulus);
    // Left-to-right square and multiply: exponent 5 (binary 101) gives b, then b^2, then b^4 * b =
    // b^5, with a reduction after each product.
    for (std::size_t bit = exponent.BitLength(); bit-- > 0;) {
        result = Mod(Multiply(result, result), modulus);
        if (exponent.TestBit(bit)) {
            result = Mod(Multiply(result, b), modulus);
        }
    }
    return result;
}

}  // namespace WBASELIB
