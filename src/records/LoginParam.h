#pragma once

#include <cstdint>
#include <string>

#include "base/WString.h"

namespace meetingcore {

inline constexpr int32_t LAT_NONE = 0;  // anonymous join by room id

// The parameters of one login, as the user interface fills them.
struct LoginParam {
    int32_t AccountType = LAT_NONE;
    WBASELIB::WString UserName;
    WBASELIB::WString Password;
    WBASELIB::WString Token;
    std::string ExtraText;
    int32_t Reserved1 = 0;
    int32_t RememberRoom = 0;  // 0 (with LAT_NONE): the room goes to the recent-room store
    uint32_t RoomID = 0;
    WBASELIB::WString RoomPassword;
    int32_t Reserved2 = 0;
    int32_t Reserved3 = 0;
    int32_t JoinType = 0;
    int32_t RoomAppID = 0;
    std::string RoomNodeID;
    WBASELIB::WString DisplayText;

    friend bool operator==(const LoginParam&, const LoginParam&) = default;
};

}  // namespace meetingcore
