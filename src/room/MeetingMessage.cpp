#include "room/MeetingMessage.h"

#include <algorithm>
#include <climits>

#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "platform/net/SessionFrame.h"
#include "protocol/MeetingServerWriter.h"
#include "room/SendMeetingRequest.h"
#include "session/ServerMsgCodec.h"

namespace meetingcore {

using Self = MeetingRoom::MeetingMessage;

namespace {

// The longest XML text of a chat message: a frame carries at most kFrameMaxText bytes of text
// (compressed or not), and the receiving session's codec keeps the last byte of its buffer for
// the terminator.
constexpr std::size_t kLongestText =
    std::min(platform::net::kFrameMaxText, ServerMsgCodec::kBufferSize - 1);
// The most bytes one character of the text takes in the request: '"', '\'' and the control
// characters are written as six-byte references ("&quot;", "&#x1B;"); no UTF-8 sequence is
// longer.
constexpr std::size_t kMostBytesPerCharacter = 6;

// What the relayed message (6612) may carry beyond the request's fields: its serial number and
// check flag, at their widest.
std::size_t RelayedFieldsSize() {
    std::size_t size = 0;
    for (const char* name : {"SerialNumber", "NeedCheck"}) {
        TiXmlElement field(name);
        field.SetAttribute("val", INT_MIN);
        size += WBASELIB::XmlToCompactString(field).size();
    }
    return size;
}

// The bytes msg's text may take: the longest text less the request without its text and what
// the relay adds.
std::size_t TextRoom(const ChatMsgInfo& msg) {
    ChatMsgInfo empty = msg;
    empty.Text.clear();
    const std::size_t rest =
        MeetingServerWriter::ChatMessageText(empty).size() + RelayedFieldsSize();
    return rest < kLongestText ? kLongestText - rest : 0;
}

}  // namespace

void Self::CheckChatMsg(const ChatMsgInfo& msg, int32_t checkResult) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMessage::CheckChatMsg");
    SendMeetingRequest(container_, MeetingServerWriter::WriteChatCheckResult, msg, checkResult);
}

void Self::SendChatMsg(const ChatMsgInfo& msg) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingMessage::SendChatMsg");
    SendMeetingRequest(container_, MeetingServerWriter::WriteChatMessage, msg);
}

bool Self::ChatMsgFits(const ChatMsgInfo& msg) {
    return MeetingServerWriter::ChatMessageText(msg).size() + RelayedFieldsSize() <= kLongestText;
}

std::size_t Self::MaxChatTextLength(const ChatMsgInfo& msg) {
    return TextRoom(msg) / kMostBytesPerCharacter;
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
