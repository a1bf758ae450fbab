/*
 * Declares the room's terminal calling action. It has three requests that go out through the data
 * container and three room-facing callbacks that carry the server's replies to the registered
 * observers. Only a reference to the container is kept, so the container must outlive the action.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "room/ITerminalInviteAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

class MeetingRoom::TerminalInvite final : public ActionBase<ITerminalInviteAction> {
public:
    explicit TerminalInvite(MeetingDataContainer& container) : container_(container) {}

    void InviteTerminals(CallInfo::CallType type, const std::vector<CallInfo>& calls) override;
    void RequestTerminalCallList(CallInfo::CallType type,
                                 const std::vector<CallInfo>& calls) override;
    void TerminalCallIntoRoom(CallInfo::CallType type, uint32_t callerUserId,
                              uint32_t roomId) override;

    // Room-facing: messages 6742, 6744 and 6745.
    void OnTerminalCallList(CallInfo::CallType type, int32_t result,
                            const std::vector<CallInfo>& calls);
    void OnTerminalCallAnswer(CallInfo::CallType type, int32_t result, const CallInfo& call);
    void OnTerminalCallState(CallInfo::CallType type, int32_t state, int32_t cause,
                             const WBASELIB::WString& number);

private:
    // Not owned; each request reaches the meeting processor through it at call time.
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
