/*
 * Sends subtitle start and stop requests to the meeting server through SendMeetingRequest on the
 * shared data container, and passes the room's subtitle start and stop messages on to every
 * registered subtitle observer via NotifyAll.
 */
#include "room/MeetingSubtitleControl.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

using Self = MeetingRoom::MeetingSubtitleControl;

void Self::StartSubtitle(const std::vector<uint32_t>& receivers, const MeetingSubtitle& subtitle) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingSubtitleControl::StartSubtitle");
    SendMeetingRequest(container_, MeetingServerWriter::WriteSubtitle, receivers, subtitle);
}

void Self::StopSubtitle() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingSubtitleControl::StopSubtitle");
    // Stop carries no body: WriteEmpty writes only the StopSubtitle message id.
    SendMeetingRequest(container_, MeetingServerWriter::WriteEmpty,
                       MeetingServerWriter::StopSubtitle);
}

void Self::OnStartSubtitle(const MeetingSubtitle& subtitle) {
    NotifyAll(&IMeetingSubtitleNotify::OnStartSubtitle, subtitle);
}

void Self::OnStopSubtitle() {
    NotifyAll(&IMeetingSubtitleNotify::OnStopSubtitle);
}

}  // namespace meetingcore
