/*
 * Sends the meeting-silent request on behalf of the local user and passes the server's silent
 * notice, with the user who caused it, to every observer.
 */
#include "room/MeetingControl.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/RoomActionRequests.h"

namespace meetingcore {

void MeetingRoom::MeetingControl::MeetingSilent() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingControl::MeetingSilent");
    SendMeetingRequest(container_, MeetingServerWriter::WriteMeetingSilent,
                       RoomActionRequests::LocalUserId(container_));
}

void MeetingRoom::MeetingControl::OnMeetingSilent(uint32_t userId) {
    NotifyAll(&IMeetingControlNotify::OnMeetingSilent, userId);
}

}  // namespace meetingcore
