#pragma once

#include <cstddef>
#include <cstdint>

#include "core/IAction.h"
#include "records/ChatMsgInfo.h"
#include "records/SystemMsg.h"

namespace meetingcore {

class IMeetingMessageNotify {
public:
    virtual ~IMeetingMessageNotify() = default;
    virtual void OnSystemMsg(const SystemMsg& msg) = 0;  // 6618
    virtual void OnChatMsg(const ChatMsgInfo& msg) = 0;  // 6612
    // 6629: a checker's verdict on a chat message; -1 (as uint32 for the checker) when the
    // server left the value out.
    virtual void OnChatMsgCheckResult(uint32_t serialNumber, uint32_t checkUserId,
                                      int32_t checkResult) = 0;
};

// The meeting's chat.
class IMeetingMessageAction : public IAction<IMeetingMessageNotify> {
public:
    virtual void CheckChatMsg(const ChatMsgInfo& msg, int32_t checkResult) = 0;  // 6529
    virtual void SendChatMsg(const ChatMsgInfo& msg) = 0;                        // 6512
    // Whether `msg` goes out as one request and can come back as one message: its request as
    // written, with what the server adds when it relays it, fits a frame both ways. A message
    // that does not fit would be lost on the way.
    virtual bool ChatMsgFits(const ChatMsgInfo& msg) = 0;
    // The most characters a text may have, whatever they are, for a message with msg's other
    // fields to fit.
    virtual std::size_t MaxChatTextLength(const ChatMsgInfo& msg) = 0;
};

}  // namespace meetingcore
