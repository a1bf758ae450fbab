/*
 * Sends vote traffic (start, stop, close, broadcast results, a single answer) as messages relayed
 * through the meeting server, and decodes the same messages arriving from other users into vote
 * notifications. Outgoing calls carry the sender id and either a receiver list or a single
 * destination. Incoming messages are dispatched on the relayed message id and checked for the
 * expected body type before any observer is told.
 */
#include "room/MeetingVoteShare.h"

#include "base/Trace.h"
#include "protocol/RelayedMessages.h"
#include "room/RoomActionRequests.h"

namespace meetingcore {

namespace {
namespace Relay = RelayedMessages;
}  // namespace

// Keeps only the container reference, which must outlive this object.
MeetingRoom::MeetingVoteShare::MeetingVoteShare(MeetingDataContainer& container)
    : container_(container) {}

void MeetingRoom::MeetingVoteShare::StartVote(uint32_t srcUserId,
                                              const std::vector<uint32_t>& receivers,
                                              const VoteInfo& vote) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVoteShare::StartVote");
    SendMeetingRequest(container_, Relay::WriteStartVote, srcUserId, receivers, vote);
}

void MeetingRoom::MeetingVoteShare::StopVote(uint32_t srcUserId, uint32_t voteId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVoteShare::StopVote");
    SendMeetingRequest(container_, Relay::WriteStopVote, srcUserId, voteId);
}

void MeetingRoom::MeetingVoteShare::CloseVote(uint32_t srcUserId, uint32_t voteId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVoteShare::CloseVote");
    SendMeetingRequest(container_, Relay::WriteCloseVote, srcUserId, voteId);
}

void MeetingRoom::MeetingVoteShare::BroadVoteResult(uint32_t srcUserId,
                                                    const std::vector<uint32_t>& receivers,
                                                    const VoteInfo& vote) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVoteShare::BroadVoteResult");
    // Uses the same receiver-list form as StartVote but the result message, which reaches
    // receivers as OnVoteResult.
    SendMeetingRequest(container_, Relay::WriteVoteResult, srcUserId, receivers, vote);
}

void MeetingRoom::MeetingVoteShare::SendVoteResult(uint32_t srcUserId, uint32_t dstUserId,
                                                   uint32_t voteId, int32_t giveUp,
                                                   const std::vector<VoteItemResult>& answers) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingVoteShare::SendVoteResult");
    // An answer goes to a single user, dstUserId, with the vote id, the giveUp flag and the
    // per-item answers, and reaches that user's observers as OnVoteAnswer with the same three
    // values.
    SendMeetingRequest(container_, Relay::WriteVoteAnswer, srcUserId, dstUserId, voteId, giveUp,
                       answers);
}

void MeetingRoom::MeetingVoteShare::OnTransparentData(int32_t msgId, uint32_t srcUserId,
                                                      uint32_t /*dstUserId*/,
                                                      const std::shared_ptr<SessionMsg>& msg) {
    // The destination id is ignored, and every matching message is reported with its sender. Each
    // case returns once its body casts to the expected type. A case whose body does not cast
    // breaks out to the trace below, while an unknown message id returns without tracing. Example:
    // a StopVote message whose body is not a VoteIdMsg is traced with its id and reaches no
    // observer.
    switch (msgId) {
        case Relay::StartVote:
            if (const auto* body = SessionMsgCast<Relay::VoteMsg>(msg)) {
                NotifyAll(&Notify::OnVoteStarted, srcUserId, body->data);
                return;
            }
            break;
        case Relay::StopVote:
            if (const auto* body = SessionMsgCast<Relay::VoteIdMsg>(msg)) {
                NotifyAll(&Notify::OnVoteStopped, srcUserId, body->data);
                return;
            }
            break;
        case Relay::CloseVote:
            if (const auto* body = SessionMsgCast<Relay::VoteIdMsg>(msg)) {
                NotifyAll(&Notify::OnVoteClosed, srcUserId, body->data);
                return;
            }
            break;
        case Relay::VoteResult:
            if (const auto* body = SessionMsgCast<Relay::VoteMsg>(msg)) {
                NotifyAll(&Notify::OnVoteResult, srcUserId, body->data);
                return;
            }
            break;
        case Relay::VoteAnswer:
            if (const auto* body = SessionMsgCast<Relay::VoteAnswerMsg>(msg)) {
                // The answer body holds three fields, passed in order as fields 0, 1 and 2.
                NotifyAll(&Notify::OnVoteAnswer, srcUserId, body->Get<0>(), body->Get<1>(),
                          body->Get<2>());
                return;
            }
            break;
        default:
            return;
    }
    RoomActionRequests::TraceWithoutBody("meetingcore::MeetingRoom::MeetingVoteShare", msgId);
}

}  // namespace meetingcore
