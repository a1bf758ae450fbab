/*
 * Carries the quick roll call in both directions. Each of the three request methods passes one
 * RelayedMessages writer and its arguments to SendMeetingRequest over the room's data container.
 * OnTransparentData turns the relayed start, stop and answer messages back into
 * IMeetingRollCallNotify calls to every registered observer. Start and stop go from one user to a
 * list of receivers, while an answer goes from one user to one user.
 */
#include "room/MeetingRollCall.h"

#include "base/Trace.h"
#include "protocol/RelayedMessages.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

using Self = MeetingRoom::MeetingRollCall;

void Self::StartQuickRollCall(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                              const WBASELIB::Guid& rollCall, uint32_t duration) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingRollCall::StartQuickRollCall");
    // The writer is passed as a function together with its arguments, and SendMeetingRequest
    // builds and sends the message from them. The duration travels with the receiver list and the
    // roll call's Guid.
    SendMeetingRequest(container_, RelayedMessages::WriteStartRollCall, srcUserId, receivers,
                       rollCall, duration);
}

void Self::QuickRollCallAck(uint32_t srcUserId, uint32_t dstUserId,
                            const WBASELIB::Guid& rollCall) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingRollCall::QuickRollCallAck");
    SendMeetingRequest(container_, RelayedMessages::WriteRollCallAnswer, srcUserId, dstUserId,
                       rollCall);
}

void Self::StopQuickRollCall(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                             const WBASELIB::Guid& rollCall) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingRollCall::StopQuickRollCall");
    SendMeetingRequest(container_, RelayedMessages::WriteStopRollCall, srcUserId, receivers,
                       rollCall);
}

void Self::OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                             const SessionMsg* body) {
    switch (msgId) {
        case RelayedMessages::StartRollCall:
            // A body that does not cast to the start message kind is dropped without any notice. A
            // start's two fields are passed on in order, after the sender.
            if (const auto* m = SessionMsgCast<RelayedMessages::StartRollCallMsg>(body)) {
                NotifyAll(&IMeetingRollCallNotify::OnStartQuickRollCall, srcUserId, m->Get<0>(),
                          m->Get<1>());
            }
            break;
        case RelayedMessages::StopRollCall:
            if (const auto* m = SessionMsgCast<RelayedMessages::RollCallMsg>(body)) {
                NotifyAll(&IMeetingRollCallNotify::OnStopQuickRollCall, srcUserId, m->data);
            }
            break;
        case RelayedMessages::RollCallAnswer:
            // Stop and answer share one body kind and pass on its data field. The answer also
            // passes on the destination user, since it was addressed to a single user.
            if (const auto* m = SessionMsgCast<RelayedMessages::RollCallMsg>(body)) {
                NotifyAll(&IMeetingRollCallNotify::OnQuickRollCallAck, srcUserId, dstUserId,
                          m->data);
            }
            break;
        default:
            break;
    }
}

}  // namespace meetingcore
