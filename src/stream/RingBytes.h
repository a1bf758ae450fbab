#pragma once

#include <cstdint>
#include <cstring>

namespace meetingcore {

// 32-bit fields of the rings, in the machine's own byte order (the helper runs on the same
// machine), read and written without alignment assumptions.
inline uint32_t LoadRingWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline void StoreRingWord(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}

}  // namespace meetingcore
