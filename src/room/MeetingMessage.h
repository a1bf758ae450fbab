/*
 * Declares the chat action. Sends and check results go through the container, the fit checks
 * measure the request text against the frame limit, and the room forwards incoming chat, system
 * and check-result messages to observers.
 */
#pragma once

#include <cstdint>

#include "room/IMeetingMessageAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

class MeetingRoom::MeetingMessage final : public ActionBase<IMeetingMessageAction> {
public:
    explicit MeetingMessage(MeetingDataContainer& container) : container_(container) {}

    void CheckChatMsg(const ChatMsgInfo& msg, int32_t checkResult) override;
    void SendChatMsg(const ChatMsgInfo& msg) override;
    bool ChatMsgFits(const ChatMsgInfo& msg) override;
    // A conservative bound: the bytes left for text divided by six bytes per character.
    std::size_t MaxChatTextLength(const ChatMsgInfo& msg) override;

    // Room-facing: messages 6612, 6618 and 6629.
    void OnChatMsg(const ChatMsgInfo& msg);
    void OnSystemMsg(const SystemMsg& msg);
    void OnChatMsgCheckResult(uint32_t serialNumber, uint32_t checkUserId, int32_t checkResult);

private:
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
