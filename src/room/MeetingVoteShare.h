#pragma once

#include <memory>

#include "room/IMeetingVoteShareAction.h"
#include "room/MeetingRoom.h"
#include "session/SessionMsg.h"

namespace meetingcore {

class MeetingDataContainer;

// Votes among the participants: each step is relayed (6739 start, 6740 stop, 6741 close, 6742
// result broadcast, 6743 one voter's answer) and reported to the observers on arrival.
class MeetingRoom::MeetingVoteShare final : public ActionBase<IMeetingVoteShareAction> {
public:
    explicit MeetingVoteShare(MeetingDataContainer& container);

    void StartVote(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                   const VoteInfo& vote) override;
    void StopVote(uint32_t srcUserId, uint32_t voteId) override;
    void CloseVote(uint32_t srcUserId, uint32_t voteId) override;
    void BroadVoteResult(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                         const VoteInfo& vote) override;
    void SendVoteResult(uint32_t srcUserId, uint32_t dstUserId, uint32_t voteId, int32_t giveUp,
                        const std::vector<VoteItemResult>& answers) override;

    // --- Called by the room: relayed 6739 to 6743.
    void OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                           const std::shared_ptr<SessionMsg>& msg);

private:
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
