#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace meetingcore {

// Every screen-layout code a room may offer: "WV" followed by n is a grid of n video windows.
inline constexpr std::array<std::string_view, 18> kLayoutCodes = {
    "ALL", "W1",  "W2",  "WVT",  "WVP",  "WVA",  "WV1",  "WV2",  "WV3",
    "WV4", "WV6", "WV9", "WV12", "WV16", "WV25", "WV36", "WV49", "WV64",
};

// The layouts a room offers when the server names none, from how many videos may be
// broadcast: always "W1"; each grid once the count exceeds the next smaller grid.
std::set<std::string> LayoutCodesForBroadcastCount(int32_t videoBrdCount);

}  // namespace meetingcore
