#pragma once

#include <cstdint>

#include "room/IMeetingWaterMarkAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;
class SessionMsg;

class MeetingRoom::MeetingWaterMark final : public ActionBase<IMeetingWaterMarkAction> {
public:
    explicit MeetingWaterMark(MeetingDataContainer& container) : container_(container) {}

    void QueryWaterMarkAbility(uint32_t srcUserId) override;
    void WaterMarkAbilityAck(uint32_t srcUserId, uint32_t dstUserId) override;
    void SetWaterMark(int32_t state, int32_t timer) override;

    // Room-facing: relayed 6748 and 6749 (other ids are ignored).
    void OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                           const SessionMsg* body);
    // Room-facing: one room data item of message 6619; only kind 6750 carrying the watermark
    // (state, timer) is taken, every other item is ignored.
    void OnRoomDataItem(int32_t kind, const SessionMsg* item);

private:
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
