/*
 * Declares the group meeting action nested in MeetingRoom. It sends its requests through a
 * MeetingDataContainer, and the room calls its On* methods to pass server messages on to the
 * listeners.
 */
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "room/IGroupMeetingAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

// A forward declaration is enough because only a reference is held.
class MeetingDataContainer;

class MeetingRoom::GroupMeeting final : public ActionBase<IGroupMeetingAction> {
public:
    // Only the reference is stored, so the container must outlive this object.
    explicit GroupMeeting(MeetingDataContainer& container) : container_(container) {}

    void CreateGroupRoom(const std::vector<GroupRoomInfo>& rooms) override;
    void EnterGroupRoom(uint32_t roomId, const std::map<uint32_t, uint8_t>& users) override;
    void EnterMainRoom(const std::vector<uint32_t>& userIds) override;
    void CloseGroupRoom(const std::vector<uint32_t>& roomIds) override;

    // Room-facing: messages 6623, 6624 (inviting user, right, room), 6625 and 6626.
    void OnGroupRooms(const std::vector<GroupRoomInfo>& rooms);
    void OnGroupRoomInvite(uint32_t userId, uint8_t right, const GroupRoomInfo& room);
    void OnGroupRoomsClosed(const std::vector<uint32_t>& roomIds);
    void OnBackToMainRoom(uint32_t userId);

private:
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
