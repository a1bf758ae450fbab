#pragma once

#include <cstdint>
#include <vector>

#include "base/Guid.h"
#include "core/IAction.h"

namespace meetingcore {

class IMeetingRollCallNotify {
public:
    virtual ~IMeetingRollCallNotify() = default;
    // Relayed 6721: a quick roll call started by `srcUserId`.
    virtual void OnStartQuickRollCall(uint32_t srcUserId, const WBASELIB::Guid& rollCall,
                                      uint32_t duration) = 0;
    // Relayed 6722: it was stopped.
    virtual void OnStopQuickRollCall(uint32_t srcUserId, const WBASELIB::Guid& rollCall) = 0;
    // Relayed 6723: `srcUserId` answered the roll call of `dstUserId`.
    virtual void OnQuickRollCallAck(uint32_t srcUserId, uint32_t dstUserId,
                                    const WBASELIB::Guid& rollCall) = 0;
};

// Quick roll calls between the participants, relayed by the meeting server.
class IMeetingRollCallAction : public IAction<IMeetingRollCallNotify> {
public:
    virtual void StartQuickRollCall(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                                    const WBASELIB::Guid& rollCall, uint32_t duration) = 0;
    virtual void QuickRollCallAck(uint32_t srcUserId, uint32_t dstUserId,
                                  const WBASELIB::Guid& rollCall) = 0;
    virtual void StopQuickRollCall(uint32_t srcUserId, const std::vector<uint32_t>& receivers,
                                   const WBASELIB::Guid& rollCall) = 0;
};

}  // namespace meetingcore
