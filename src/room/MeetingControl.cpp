#include "room/MeetingControl.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

void MeetingRoom::MeetingControl::MeetingSilent() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingControl::MeetingSilent");
    IUserManager* users = container_.GetUserManager();
    const uint32_t localUser = users ? users->GetLocalUserID() : 0;
    SendMeetingRequest(container_, MeetingServerWriter::WriteMeetingSilent, localUser);
}

void MeetingRoom::MeetingControl::OnMeetingSilent(uint32_t userId) {
    NotifyAll(&IMeetingControlNotify::OnMeetingSilent, userId);
}

}  // namespace meetingcore
