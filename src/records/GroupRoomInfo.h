#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "base/WString.h"

namespace meetingcore {

// One group (breakout) room.
struct GroupRoomInfo {
    uint32_t RoomID = 0;
    uint32_t Creator = 0;
    int32_t Duration = 0;
    int32_t MaxUserCount = -1;
    uint8_t EnableJoin = 1;
    uint8_t EnableLeave = 1;
    WBASELIB::WString Theme;
    std::map<uint32_t, uint8_t> Users;  // user id -> right
    // Where to log into the group room (an invitation carries them).
    std::string RoomSrvNodeID;
    std::string Token;
    std::string SrvAddr;
    friend bool operator==(const GroupRoomInfo&, const GroupRoomInfo&) = default;
};

}  // namespace meetingcore
