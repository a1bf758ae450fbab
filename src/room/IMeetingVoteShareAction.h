/*
 * Declares the vote interface pair. The action side sends each step of a vote (start, stop, close,
 * result broadcast, one participant's answer), and the notify side receives the same steps, each
 * tagged with the user who sent it.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "core/IAction.h"
#include "records/VoteInfo.h"

namespace meetingcore {

class IMeetingVoteShareNotify {
public:
    virtual ~IMeetingVoteShareNotify() = default;
    virtual void OnVoteStarted(uint32_t srcUserId, const VoteInfo& vote) = 0;
    virtual void OnVoteStopped(uint32_t srcUserId, uint32_t voteId) = 0;
    virtual void OnVoteClosed(uint32_t srcUserId, uint32_t voteId) = 0;
    virtual void OnVoteResult(uint32_t srcUserId, const VoteInfo& vote) = 0;
    virtual void OnVoteAnswer(uint32_t srcUserId, uint32_t voteId, int32_t giveUp,
                              const std::vector<VoteItemResult>& answers) = 0;
};

// Votes among the participants, relayed through the meeting server.
class IMeetingVoteShareAction : public IAction<IMeetingVoteShareNotify> {
public:
    // Start and result broadcasts carry the whole VoteInfo to a receiver list, while stop and
    // close name the vote only by its id.
    virtual void StartVote(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                           const VoteInfo& vote) = 0;
    // Stopping and closing go to everyone.
    virtual void StopVote(uint32_t srcUserId, uint32_t voteId) = 0;
    virtual void CloseVote(uint32_t srcUserId, uint32_t voteId) = 0;
    virtual void BroadVoteResult(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                                 const VoteInfo& vote) = 0;
    // A participant's answer goes to a single user, dstUserId, rather than to a receiver list; its
    // vote id, giveUp and answers mirror the arguments of OnVoteAnswer.
    virtual void SendVoteResult(uint32_t srcUserId, uint32_t dstUserId, uint32_t voteId,
                                int32_t giveUp, const std::vector<VoteItemResult>& answers) = 0;
};

}  // namespace meetingcore
