#pragma once

#include <cstdint>

#include "base/WString.h"
#include "core/IAction.h"
#include "records/RecordRequest.h"

namespace meetingcore {

// Recording states of GetRecordState.
inline constexpr int32_t kRecordIdle = 0;
inline constexpr int32_t kRecordPaused = 1;
inline constexpr int32_t kRecordRunning = 2;

class IMeetingRecorderNotify {
public:
    virtual ~IMeetingRecorderNotify() = default;
    // The recording's state changed (kRecord*); `file` is the recording's file name. `result` is
    // 0, or the failure the recorder or the helper answered (the recording then is idle).
    virtual void OnRecordStateChanged(int32_t /*state*/, const WBASELIB::WString& /*file*/,
                                      int32_t /*result*/) {}
};

// Local recording, forwarded to the meeting's AV share component.
class IMeetingRecorderAction : public IAction<IMeetingRecorderNotify> {
public:
    // The component's result; kNoComponent when the meeting has none.
    static constexpr int32_t kNoComponent = 100000;

    virtual int32_t StartRecord(const RecordRequest& request) = 0;
    virtual void StopRecord() = 0;
    virtual void PauseRestoreRecord(bool pause) = 0;
    virtual int32_t GetRecordState() = 0;           // 0 without a component
    virtual WBASELIB::WString GetRecordFile() = 0;  // empty without a component
    virtual int32_t GetRecordTime() = 0;            // 0 without a component
    virtual void SetRecordScreenShare(int32_t value) = 0;
};

}  // namespace meetingcore
