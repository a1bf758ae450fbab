#pragma once

#include <array>
#include <string_view>

namespace meetingcore {

// Every screen-layout code a room may offer: "WV" followed by n is a grid of n video windows.
inline constexpr std::array<std::string_view, 18> kLayoutCodes = {
    "ALL", "W1",  "W2",  "WVT",  "WVP",  "WVA",  "WV1",  "WV2",  "WV3",
    "WV4", "WV6", "WV9", "WV12", "WV16", "WV25", "WV36", "WV49", "WV64",
};

}  // namespace meetingcore
