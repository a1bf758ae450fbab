/*
 * Implements room locking and knock admission. Lock and unlock rewrite the lock field in a copy of
 * the configured room info and pass it to the room's state controller. Admission answers go
 * straight to the meeting server, and knock messages the room receives are fanned out to every
 * listener.
 */
#include "room/LockMeetingRoom.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

using Self = MeetingRoom::LockMeetingRoom;

void Self::LockRoom() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::LockMeetingRoom::LockRoom");
    SetLock(1);
}

void Self::UnlockRoom() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::LockMeetingRoom::UnlockRoom");
    SetLock(0);
}

void Self::AllowKnockUser(uint32_t userId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::LockMeetingRoom::AllowKnockUser");
    // The boolean chooses admit (true) or refuse (false) within the same request.
    SendMeetingRequest(container_, MeetingServerWriter::WriteAdmitUser, userId, true);
}

void Self::DisallowKnockUser(uint32_t userId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::LockMeetingRoom::DisallowKnockUser");
    SendMeetingRequest(container_, MeetingServerWriter::WriteAdmitUser, userId, false);
}

void Self::OnKnockRoom(uint32_t userId, const WBASELIB::WString& displayName,
                       const WBASELIB::WString& nickName, int32_t value) {
    NotifyAll(&ILockMeetingRoomNotify::OnKnockRoom, userId, displayName, nickName, value);
}

// Starts from a copy of the current room info, so the request carrying only the lock flag keeps
// the other fields as they are; without a config it uses a default RoomInfo.
void Self::SetLock(uint8_t lock) {
    IMeetingConfig* config = container_.GetMeetingConfig();
    RoomInfo room = config ? config->CopyRoomInfo() : RoomInfo{};
    room.Lock = lock;
    room_.SetRoomInfoState(RoomInfoFlag::Lock, room);
}

}  // namespace meetingcore
