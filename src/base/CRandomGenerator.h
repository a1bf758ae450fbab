#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace WBASELIB {

// Random numbers from the operating system's generator, for keys and padding.
class CRandomGenerator {
public:
    CRandomGenerator() = default;
    CRandomGenerator(const CRandomGenerator&) = delete;
    CRandomGenerator& operator=(const CRandomGenerator&) = delete;

    uint32_t NextUInt32();
    // A value in [0, bound); 0 when bound is 0.
    uint32_t NextBelow(uint32_t bound);
    void Fill(uint8_t* buffer, std::size_t length);
    // Bytes in 1..255, for padding that must not contain a zero.
    void FillNonZero(uint8_t* buffer, std::size_t length);

private:
    std::random_device device_;
};

}  // namespace WBASELIB
