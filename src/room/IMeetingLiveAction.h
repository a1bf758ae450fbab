#pragma once

#include <cstdint>

#include "core/IAction.h"
#include "records/RecordRequest.h"

namespace meetingcore {

// Live-push states of GetPushLiveState.
inline constexpr int32_t kLiveIdle = 0;
inline constexpr int32_t kLiveStarting = 1;  // asked; the helper has not answered yet
inline constexpr int32_t kLivePushing = 2;

class IMeetingLiveNotify {
public:
    virtual ~IMeetingLiveNotify() = default;
    // The helper answered a start: 0 when the push runs, else its failure (the push is idle).
    virtual void OnPushLiveResult(int32_t /*result*/) {}
    // A running push ended without being stopped here (the helper went away).
    virtual void OnPushLiveEnded(int32_t /*reason*/) {}
};

// Live push, forwarded to the meeting's AV share component.
class IMeetingLiveAction : public IAction<IMeetingLiveNotify> {
public:
    // False when the push could not be started (always without a component).
    virtual bool StartPushLive(const LivePushRequest& request) = 0;
    virtual void StopPushLive() = 0;
    virtual void RefreshPushLive() = 0;
    virtual int32_t GetPushLiveTime() = 0;  // seconds pushed; 0 without a component
    virtual int32_t GetPushLiveState() = 0; // kLive*; kLiveIdle without a component
};

}  // namespace meetingcore
