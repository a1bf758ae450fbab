/*
 * Draws every value from one std::random_device held by the object; NextBelow and both fill
 * routines build on NextUInt32.
 */
#include "base/CRandomGenerator.h"

namespace WBASELIB {

uint32_t CRandomGenerator::NextUInt32() {
    return static_cast<uint32_t>(device_());
}

uint32_t CRandomGenerator::NextBelow(uint32_t bound) {
    if (bound == 0) {
        return 0;
    }
    // Reject the top partial range so every value is equally likely.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
    uint32_t value = NextUInt32();
    while (value >= limit) {
        value = NextUInt32();
    }
    return value % bound;
}

void CRandomGenerator::Fill(uint8_t* buffer, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        // Only the low byte of each draw is kept.
        buffer[i] = static_cast<uint8_t>(NextUInt32());
    }
}

void CRandomGenerator::FillNonZero(uint8_t* buffer, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        // NextBelow(255) gives 0..254, so adding 1 yields 1..255.
        buffer[i] = static_cast<uint8_t>(1 + NextBelow(255));
    }
}

}  // namespace WBASELIB
