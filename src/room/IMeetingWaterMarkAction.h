#pragma once

#include <cstdint>

#include "core/IAction.h"

namespace meetingcore {

class IMeetingWaterMarkNotify {
public:
    virtual ~IMeetingWaterMarkNotify() = default;
    // A participant asks who can show the watermark (relayed 6748).
    virtual void OnQueryWaterMarkAbility(uint32_t srcUserId) = 0;
    // A participant answers that it can (relayed 6749).
    virtual void OnWaterMarkAbilityAck(uint32_t srcUserId) = 0;
    // The room's watermark setting (room data item 6750 of message 6619).
    virtual void OnWaterMark(int32_t state, int32_t timer) = 0;
};

// The watermark on the meeting's videos.
class IMeetingWaterMarkAction : public IAction<IMeetingWaterMarkNotify> {
public:
    virtual void QueryWaterMarkAbility(uint32_t srcUserId) = 0;  // relayed 6748 to everyone
    virtual void WaterMarkAbilityAck(uint32_t srcUserId,
                                     uint32_t dstUserId) = 0;     // relayed 6749
    virtual void SetWaterMark(int32_t state, int32_t timer) = 0;  // 6519
};

}  // namespace meetingcore
