#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "core/IAction.h"
#include "records/RoomUserInfo.h"
#include "records/DeptNodeInfo.h"

namespace meetingcore {

class IMeetingUserControlNotify {
public:
    virtual ~IMeetingUserControlNotify() = default;
    // The organisation's departments (6628) and the server's int32 beside them.
    virtual void OnDeptInfo(const std::vector<DeptNodeInfo>& departments, int32_t complete) = 0;
    // A user was put out of the meeting (6606, `KickID`) by another (its `UserID`, 0 when the
    // server names nobody).
    virtual void OnUserKicked(uint32_t userId, uint32_t byUserId) = 0;
    // The server's answer to a chair-rights request (6611).
    virtual void OnChairRights(int32_t result, uint8_t managerState) = 0;
};

// Handling the meeting's users: departments, offline users, expelling, chair rights, and the
// local user's own record.
class IMeetingUserControlAction : public IAction<IMeetingUserControlNotify> {
public:
    virtual void QueryDeptInfo() = 0;               // 6528
    virtual void QueryOfflineUser() = 0;            // 6503
    virtual void KickUser(uint32_t userId) = 0;     // 6506
    virtual void RequestChairRights(int32_t right,  // 6511
                                    const WBASELIB::WString& password) = 0;
    // A copy of the local user as the room keeps it (role, chair rights, names); false before
    // the meeting server accepted the login.
    virtual bool CopyLocalUser(RoomUserInfo& out) = 0;
};

}  // namespace meetingcore
