/*
 * Wraps CBigNumber::ModExp with a stored exponent and modulus. SetKey must succeed before
 * Transform, and a failed SetKey clears both halves so HasKey reports false.
 */
#include "base/CRSA.h"

namespace WBASELIB {

bool CRSA::SetKey(std::string_view exponentHex, std::string_view modulusHex) {
    CBigNumber exponent;
    CBigNumber modulus;
    if (!exponent.ParseHex(exponentHex) || !modulus.ParseHex(modulusHex) || modulus.IsZero()) {
        exponent_ = CBigNumber();
        modulus_ = CBigNumber();
        return false;
    }
    exponent_ = exponent;
    modulus_ = modulus;
    return true;
}

bool CRSA::Transform(const CBigNumber& input, CBigNumber& output) const {
    if (!HasKey()) {
        return false;
    }
    output = CBigNumber::ModExp(input, exponent_, modulus_);
    return true;
}

}  // namespace WBASELIB
