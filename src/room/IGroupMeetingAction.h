#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/IAction.h"
#include "records/GroupRoomInfo.h"

namespace meetingcore {

class IGroupMeetingNotify {
public:
    virtual ~IGroupMeetingNotify() = default;
    // 6623: the group rooms of the meeting.
    virtual void OnGroupRooms(const std::vector<GroupRoomInfo>& rooms) = 0;
    // 6624: `userId` invites into `room` with `right`.
    virtual void OnGroupRoomInvite(uint32_t userId, const GroupRoomInfo& room, uint8_t right) = 0;
    // 6626: `userId` called everyone back into the main room.
    virtual void OnBackToMainRoom(uint32_t userId) = 0;
    // 6625: these group rooms were closed.
    virtual void OnGroupRoomsClosed(const std::vector<uint32_t>& roomIds) = 0;
};

// Group (breakout) meetings.
class IGroupMeetingAction : public IAction<IGroupMeetingNotify> {
public:
    virtual void CreateGroupRoom(const std::vector<GroupRoomInfo>& rooms) = 0;  // 6523
    virtual void EnterGroupRoom(uint32_t roomId,
                                const std::map<uint32_t, uint8_t>& users) = 0;  // 6524
    virtual void EnterMainRoom(const std::vector<uint32_t>& userIds) = 0;       // 6526
    virtual void CloseGroupRoom(const std::vector<uint32_t>& roomIds) = 0;      // 6525
};

}  // namespace meetingcore
