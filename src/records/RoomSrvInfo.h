#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "records/ServerParam.h"

namespace meetingcore {

// Kinds of the servers a meeting uses.
inline constexpr int32_t kServerFront = 1;
inline constexpr int32_t kServerAV = 3;
inline constexpr int32_t kServerVNC = 4;
inline constexpr int32_t kServerFiles = 5;
inline constexpr int32_t kServerWBDoc = 6;
inline constexpr int32_t kServerWebDoc = 7;

// The meeting server's description of its services.
struct RoomSrvInfo {
    std::string Version;
    uint8_t SupportKSP = 0;
    std::map<int32_t, ServerParam> Servers;  // by kind

    friend bool operator==(const RoomSrvInfo&, const RoomSrvInfo&) = default;
};

}  // namespace meetingcore
