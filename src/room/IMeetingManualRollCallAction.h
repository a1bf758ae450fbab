#pragma once

#include <cstdint>
#include <vector>

#include "base/Guid.h"
#include "core/IAction.h"
#include "records/ManualRollCallType.h"

namespace meetingcore {

class IMeetingManualRollCallNotify {
public:
    virtual ~IMeetingManualRollCallNotify() = default;
    // Relayed 6724: a manual roll call started by `srcUserId`.
    virtual void OnStartManualRollCall(uint32_t srcUserId, const WBASELIB::Guid& rollCall,
                                       ManualRollCallType type) = 0;
};

// Manual roll calls, relayed by the meeting server.
class IMeetingManualRollCallAction : public IAction<IMeetingManualRollCallNotify> {
public:
    virtual void StartManualRollCall(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                                     const WBASELIB::Guid& rollCall, ManualRollCallType type) = 0;
};

}  // namespace meetingcore
