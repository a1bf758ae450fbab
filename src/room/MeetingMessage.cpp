#include "room/MeetingMessage.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

using Self = MeetingRoom::MeetingMessage;

void Self::CheckChatMsg(const ChatMsgInfo& msg, int32_t checkResult) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMessage::CheckChatMsg");
    SendMeetingRequest(container_, MeetingServerWriter::WriteChatCheckResult, msg, checkResult);
}

void Self::SendChatMsg(const ChatMsgInfo& msg) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMessage::SendChatMsg");
    SendMeetingRequest(container_, MeetingServerWriter::WriteChatMessage, msg);
}

void Self::OnChatMsg(const ChatMsgInfo& msg) {
    NotifyAll(&IMeetingMessageNotify::OnChatMsg, msg);
}

void Self::OnSystemMsg(const SystemMsg& msg) {
    NotifyAll(&IMeetingMessageNotify::OnSystemMsg, msg);
}

void Self::OnChatMsgCheckResult(uint32_t serialNumber, uint32_t checkUserId, int32_t checkResult) {
    NotifyAll(&IMeetingMessageNotify::OnChatMsgCheckResult, serialNumber, checkUserId, checkResult);
}

}  // namespace meetingcore
