#pragma once

#include <cstddef>
#include <string_view>

#include "base/CBigNumber.h"

namespace WBASELIB {

// RSA over CBigNumber: one key half (exponent and modulus), applied by modular exponentiation.
// The client holds only the public half; the private half lives with the packing tool.
class CRSA {
public:
    CRSA() = default;

    // Hexadecimal exponent and modulus; false (and no key) when either does not parse or the
    // modulus is zero.
    bool SetKey(std::string_view exponentHex, std::string_view modulusHex);
    bool HasKey() const { return !modulus_.IsZero(); }

    // input ^ exponent mod modulus; false without a key.
    bool Transform(const CBigNumber& input, CBigNumber& output) const;

    // The modulus length in bytes (128 for a 1024-bit key).
    std::size_t ModulusBytes() const { return modulus_.ByteLength(); }

private:
    CBigNumber exponent_;
    CBigNumber modulus_;
};

}  // namespace WBASELIB
