#pragma once

#include <cstdint>
#include <vector>

#include "session/SessionMsg.h"
#include "records/LocalDoMainInfo.h"
#include "records/RoomInfo.h"

// The typed messages the front server's answers become.
namespace meetingcore {

// 30001: (result, the logged-in user).
using FrontUserLoginMsg = SessionMsgMultiData<int32_t, LocalDoMainInfo>;
// 30003: (result, the rooms, top-node flag).
using FrontRoomListMsg = SessionMsgMultiData<int32_t, std::vector<RoomInfo>, int32_t>;
// 30005: (result, the seat in the room).
using FrontRoomLoginMsg = SessionMsgMultiData<int32_t, RoomInfo>;

}  // namespace meetingcore
