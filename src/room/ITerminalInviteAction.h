#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "core/IAction.h"
#include "records/CallInfo.h"

namespace meetingcore {

class ITerminalInviteNotify {
public:
    virtual ~ITerminalInviteNotify() = default;
    // 6742: the calls of a kind and the server's result.
    virtual void OnTerminalCallList(CallInfo::CallType type, int32_t result,
                                    const std::vector<CallInfo>& calls) = 0;
    // 6745: a call's state, release cause and number.
    virtual void OnTerminalCallState(CallInfo::CallType type, int32_t state, int32_t cause,
                                     const WBASELIB::WString& number) = 0;
    // 6744: the answer for one call.
    virtual void OnTerminalCallAnswer(CallInfo::CallType type, int32_t result,
                                      const CallInfo& call) = 0;
};

// Calls to telephone and room-system terminals.
class ITerminalInviteAction : public IAction<ITerminalInviteNotify> {
public:
    virtual void InviteTerminals(CallInfo::CallType type,
                                 const std::vector<CallInfo>& calls) = 0;  // 6741
    virtual void RequestTerminalCallList(CallInfo::CallType type,
                                         const std::vector<CallInfo>& calls) = 0;  // 6743
    virtual void TerminalCallIntoRoom(CallInfo::CallType type, uint32_t callerUserId,
                                      uint32_t roomId) = 0;  // 6746
};

}  // namespace meetingcore
