/*
 * Sends a manual roll call to the chosen receivers through the meeting request path, and turns a
 * relayed roll-call message back into OnStartManualRollCall notifications. The sending half and
 * the receiving half share no state. Only container_ ties the sender to the meeting's connection.
 */
#include "room/MeetingManualRollCall.h"

#include "base/Trace.h"
#include "protocol/RelayedMessages.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

using Self = MeetingRoom::MeetingManualRollCall;

void Self::StartManualRollCall(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                               const WBASELIB::Guid& rollCall, ManualRollCallType type) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingManualRollCall::StartManualRollCall");
    SendMeetingRequest(container_, RelayedMessages::WriteManualRollCall, srcUserId, receivers,
                       rollCall, type);
}

void Self::OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t /*dstUserId*/,
                             const SessionMsg* body) {
    if (msgId != RelayedMessages::ManualRollCall) {
        return;
    }
    // A body that does not cast to the roll-call message is dropped silently, with no trace.
    if (const auto* m = SessionMsgCast<RelayedMessages::ManualRollCallMsg>(body)) {
        NotifyAll(&IMeetingManualRollCallNotify::OnStartManualRollCall, srcUserId, m->Get<0>(),
                  m->Get<1>());
    }
}

}  // namespace meetingcore
