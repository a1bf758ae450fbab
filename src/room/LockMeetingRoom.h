#pragma once

#include <cstdint>

#include "room/ILockMeetingRoomAction.h"
#include "room/IMeetingStateAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

class MeetingRoom::LockMeetingRoom final : public ActionBase<ILockMeetingRoomAction> {
public:
    LockMeetingRoom(MeetingDataContainer& container, IMeetingStateAction& room)
        : container_(container), room_(room) {}

    // Both go through the room's SetRoomInfoState (flag 0x1), which stores the lock at once
    // and sends it; a room already in that state is told again.
    void LockRoom() override;
    void UnlockRoom() override;
    void AllowKnockUser(uint32_t userId) override;
    void DisallowKnockUser(uint32_t userId) override;

    // Room-facing: message 6604.
    void OnKnockRoom(uint32_t userId, const WBASELIB::WString& displayName,
                     const WBASELIB::WString& nickName, int32_t value);

private:
    void SetLock(uint8_t lock);

    MeetingDataContainer& container_;
    IMeetingStateAction& room_;
};

}  // namespace meetingcore
