#pragma once

#include <cstdint>
#include <cstring>
#include <deque>

namespace kx::framework {

// Appends `count` samples to `queue`, keeping at most `most` of them (the oldest go first).
inline void AppendBounded(std::deque<int16_t>& queue, const int16_t* samples, std::size_t count,
                          std::size_t most) {
    queue.insert(queue.end(), samples, samples + count);
    if (queue.size() > most)
        queue.erase(queue.begin(), queue.begin() + (queue.size() - most));
}

// The same for 16-bit PCM handed over as bytes (of any alignment); false, with nothing
// appended, for bytes that are no whole number of samples.
inline bool AppendPcmBytes(std::deque<int16_t>& queue, const uint8_t* data, uint32_t size,
                           std::size_t most) {
    if ((!data && size > 0) || size % 2 != 0)
        return false;
    for (uint32_t at = 0; at < size; at += 2) {
        int16_t sample = 0;
        std::memcpy(&sample, data + at, 2);
        queue.push_back(sample);
    }
    if (queue.size() > most)
        queue.erase(queue.begin(), queue.begin() + (queue.size() - most));
    return true;
}

}  // namespace kx::framework
