/*
 * Turns user-management requests (department and offline-user queries, kicking a user, asking for
 * chair rights) into server messages written by MeetingServerWriter, and relays the room's replies
 * to the user-control observers. The chair-rights reply also edits the local user's record in the
 * container's user manager and reports the change through a callback the room passes in.
 */
#include "room/MeetingUserControl.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

using Self = MeetingRoom::MeetingUserControl;

void Self::QueryDeptInfo() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingUserControl::QueryDeptInfo");
    SendMeetingRequest(container_, MeetingServerWriter::WriteEmpty,
                       MeetingServerWriter::QueryDepartments);
}

void Self::QueryOfflineUser() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingUserControl::QueryOfflineUser");
    SendMeetingRequest(container_, MeetingServerWriter::WriteEmpty,
                       MeetingServerWriter::QueryOfflineUsers);
}

void Self::KickUser(uint32_t userId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingUserControl::KickUser");
    SendMeetingRequest(container_, MeetingServerWriter::WriteKickUser, userId);
}

void Self::RequestChairRights(int32_t right, const WBASELIB::WString& password) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingUserControl::RequestChairRights");
    SendMeetingRequest(container_, MeetingServerWriter::WriteChairRights, right, password);
}

bool Self::CopyLocalUser(RoomUserInfo& out) {
    IUserManager* users = container_.GetUserManager();
    // False when there is no user manager or the local user id is still 0; otherwise the result of
    // copying user 0, the same id OnChairRights reads and writes for the local user.
    return users && users->GetLocalUserID() != 0 && users->CopyUser(0, out);
}

void Self::OnDeptInfo(const std::vector<DeptNodeInfo>& departments, int32_t complete) {
    NotifyAll(&IMeetingUserControlNotify::OnDeptInfo, departments, complete);
}

void Self::OnUserKicked(uint32_t userId, uint32_t byUserId) {
    NotifyAll(&IMeetingUserControlNotify::OnUserKicked, userId, byUserId);
}

void Self::OnChairRights(int32_t result, uint8_t managerState,
                         const RoomUserStateChanged& roomNotify) {
    // Observers hear every reply, refused or not; only result 0 goes on to change the stored user.
    NotifyAll(&IMeetingUserControlNotify::OnChairRights, result, managerState);
    if (result != 0) {
        return;
    }
    // Copied and written back under the user manager's lock: the user interface reads the
    // local user from its own thread.
    IUserManager* users = container_.GetUserManager();
    RoomUserInfo local;
    if (!users || !users->CopyUser(0, local)) {
        return;
    }
    local.ManagerState = managerState;
    users->UpdateUser(0, local);
    // An empty std::function is skipped, so the record is still updated but the room's observers
    // are not told.
    if (roomNotify) {
        roomNotify(UserStateFlag::ManagerState, local);
    }
}

}  // namespace meetingcore
