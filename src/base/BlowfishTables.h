/*
 * Declares the sizes and the extern constant initial tables of Blowfish: an 18-word P-array and
 * four S-boxes of 256 words each.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace WBASELIB::blowfish_tables {

inline constexpr std::size_t kPCount = 18;
inline constexpr std::size_t kSBoxCount = 4;
inline constexpr std::size_t kSBoxSize = 256;

extern const uint32_t kInitialP[kPCount];
extern const uint32_t kInitialS[kSBoxCount][kSBoxSize];

}  // namespace WBASELIB::blowfish_tables
