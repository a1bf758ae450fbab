/*
 * Declares the roll-call action that the room builds with its data container. It implements
 * IMeetingRollCallAction for outgoing requests, and it takes the room's relayed roll-call messages
 * through OnTransparentData, which is not part of that interface.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "room/IMeetingRollCallAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;
class SessionMsg;

class MeetingRoom::MeetingRollCall final : public ActionBase<IMeetingRollCallAction> {
public:
    explicit MeetingRollCall(MeetingDataContainer& container) : container_(container) {}

    void StartQuickRollCall(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                            const WBASELIB::Guid& rollCall, uint32_t duration) override;
    void QuickRollCallAck(uint32_t srcUserId, uint32_t dstUserId,
                          const WBASELIB::Guid& rollCall) override;
    void StopQuickRollCall(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                           const WBASELIB::Guid& rollCall) override;

    // Room-facing: relayed 6721, 6722 and 6723; other ids, and bodies of another kind, are
    // ignored.
    void OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                           const SessionMsg* body);

private:
    // Held by reference, so the container must outlive this action; every request goes out through
    // it.
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
