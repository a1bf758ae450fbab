/*
 * Declares the roll-call action that the meeting room owns. StartManualRollCall sends through the
 * container, and the room feeds relayed messages to OnTransparentData, which fans them out to the
 * notify observers.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "room/IMeetingManualRollCallAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;
class SessionMsg;

class MeetingRoom::MeetingManualRollCall final : public ActionBase<IMeetingManualRollCallAction> {
public:
    explicit MeetingManualRollCall(MeetingDataContainer& container) : container_(container) {}

    void StartManualRollCall(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                             const WBASELIB::Guid& rollCall, ManualRollCallType type) override;

    // Room-facing: relayed 6724; other ids, and bodies of another kind, are ignored.
    void OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                           const SessionMsg* body);

private:
    // Held by reference, so the container must outlive this object.
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
