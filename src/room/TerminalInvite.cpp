/*
 * Sends the terminal calling requests to the meeting server and passes the server's replies on to
 * the observers. Each outgoing method writes one request with a MeetingServerWriter function and
 * drops the result of SendMeetingRequest, so the caller never learns whether it went out. The
 * incoming methods are called by the room and pass their arguments unchanged through NotifyAll.
 */
#include "room/TerminalInvite.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

using Self = MeetingRoom::TerminalInvite;

void Self::InviteTerminals(CallInfo::CallType type, const std::vector<CallInfo>& calls) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::TerminalInvite::InviteTerminals");
    SendMeetingRequest(container_, MeetingServerWriter::WriteCallTerminals, type, calls);
}

void Self::RequestTerminalCallList(CallInfo::CallType type, const std::vector<CallInfo>& calls) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::TerminalInvite::RequestTerminalCallList");
    // This request is written by WriteHangUpCalls with the same type and call list.
    SendMeetingRequest(container_, MeetingServerWriter::WriteHangUpCalls, type, calls);
}

void Self::TerminalCallIntoRoom(CallInfo::CallType type, uint32_t callerUserId, uint32_t roomId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::TerminalInvite::TerminalCallIntoRoom");
    SendMeetingRequest(container_, MeetingServerWriter::WriteAnswerCall, type, callerUserId,
                       roomId);
}

void Self::OnTerminalCallList(CallInfo::CallType type, int32_t result,
                              const std::vector<CallInfo>& calls) {
    // The result code is passed through uninterpreted.
    NotifyAll(&ITerminalInviteNotify::OnTerminalCallList, type, result, calls);
}

void Self::OnTerminalCallAnswer(CallInfo::CallType type, int32_t result, const CallInfo& call) {
    NotifyAll(&ITerminalInviteNotify::OnTerminalCallAnswer, type, result, call);
}

void Self::OnTerminalCallState(CallInfo::CallType type, int32_t state, int32_t cause,
                               const WBASELIB::WString& number) {
    NotifyAll(&ITerminalInviteNotify::OnTerminalCallState, type, state, cause, number);
}

}  // namespace meetingcore
