#pragma once

#include <cstdint>

#include "core/IAction.h"
#include "records/RecordRequest.h"

namespace meetingcore {

class IMeetingLiveNotify {
public:
    virtual ~IMeetingLiveNotify() = default;
};

// Live push, forwarded to the meeting's AV share component.
class IMeetingLiveAction : public IAction<IMeetingLiveNotify> {
public:
    // False when the push could not be started (always without a component).
    virtual bool StartPushLive(const LivePushRequest& request) = 0;
    virtual void StopPushLive() = 0;
    virtual void RefreshPushLive() = 0;
    virtual int32_t GetPushLiveTime() = 0;  // 0 without a component
};

}  // namespace meetingcore
