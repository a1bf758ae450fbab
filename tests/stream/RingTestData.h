#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <numeric>
#include <vector>

namespace streamtest {

// A ring key no other test process uses at the same time: CTest runs the cases of this program
// in parallel processes, and rings of the same name would replace each other.
inline uint32_t UniqueRingKey() {
    static std::atomic<uint32_t> next{0};
    return static_cast<uint32_t>(getpid()) * 64 + next++ % 64;
}

// `size` bytes counting up from `first`, so that a block out of place shows.
inline std::vector<uint8_t> Bytes(std::size_t size, uint8_t first) {
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

}  // namespace streamtest
