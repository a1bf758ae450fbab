/*
 * Implements the group meeting action. Each request method traces its own name, then hands its
 * arguments to SendMeetingRequest together with the matching MeetingServerWriter function and the
 * shared data container. Each room-facing On* method passes one server message on to every
 * registered IGroupMeetingNotify listener through NotifyAll.
 */
#include "room/GroupMeeting.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

using Self = MeetingRoom::GroupMeeting;

void Self::CreateGroupRoom(const std::vector<GroupRoomInfo>& rooms) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::GroupMeeting::CreateGroupRoom");
    SendMeetingRequest(container_, MeetingServerWriter::WriteCreateGroupRooms, rooms);
}

void Self::EnterGroupRoom(uint32_t roomId, const std::map<uint32_t, uint8_t>& users) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::GroupMeeting::EnterGroupRoom");
    // The per-user byte map is handed to the writer as given; its values are not read here.
    SendMeetingRequest(container_, MeetingServerWriter::WriteEnterGroupRoom, roomId, users);
}

void Self::EnterMainRoom(const std::vector<uint32_t>& userIds) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::GroupMeeting::EnterMainRoom");
    // Entering the main room is written as a bring-user-back request for the listed users.
    SendMeetingRequest(container_, MeetingServerWriter::WriteBringUserBack, userIds);
}

void Self::CloseGroupRoom(const std::vector<uint32_t>& roomIds) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::GroupMeeting::CloseGroupRoom");
    SendMeetingRequest(container_, MeetingServerWriter::WriteCloseGroupRoom, roomIds);
}

void Self::OnGroupRooms(const std::vector<GroupRoomInfo>& rooms) {
    NotifyAll(&IGroupMeetingNotify::OnGroupRooms, rooms);
}

void Self::OnGroupRoomInvite(uint32_t userId, uint8_t right, const GroupRoomInfo& room) {
    // The listener interface takes the room before the right, so the arguments are reordered here.
    NotifyAll(&IGroupMeetingNotify::OnGroupRoomInvite, userId, room, right);
}

void Self::OnGroupRoomsClosed(const std::vector<uint32_t>& roomIds) {
    NotifyAll(&IGroupMeetingNotify::OnGroupRoomsClosed, roomIds);
}

void Self::OnBackToMainRoom(uint32_t userId) {
    NotifyAll(&IGroupMeetingNotify::OnBackToMainRoom, userId);
}

}  // namespace meetingcore
