#pragma once

#include <cstdint>

#include "base/WString.h"
#include "core/IAction.h"

namespace meetingcore {

class ILockMeetingRoomNotify {
public:
    virtual ~ILockMeetingRoomNotify() = default;
    // A user knocks at the locked room (6604): the user, the two names and the int32 the server
    // sends with them.
    virtual void OnKnockRoom(uint32_t userId, const WBASELIB::WString& displayName,
                             const WBASELIB::WString& nickName, int32_t value) = 0;
};

// Locking the room and admitting the users who knock.
class ILockMeetingRoomAction : public IAction<ILockMeetingRoomNotify> {
public:
    virtual void LockRoom() = 0;
    virtual void UnlockRoom() = 0;
    virtual void AllowKnockUser(uint32_t userId) = 0;     // 6504, Allow 1
    virtual void DisallowKnockUser(uint32_t userId) = 0;  // 6504, Allow 0
};

}  // namespace meetingcore
