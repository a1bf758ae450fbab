#pragma once

#include "room/IMeetingRecorderAction.h"
#include "room/IMeetingStateAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

// Local recording of the meeting. Every operation goes to the meeting's AV share component;
// while the meeting has none, each answers its default and does nothing else. The listeners
// hear the recording's state changes (on whichever thread the recorder or the helper reports).
class MeetingRoom::MeetingRecorder final : public ActionBase<IMeetingRecorderAction> {
public:
    MeetingRecorder(MeetingDataContainer& container, IMeetingStateAction& room);
    ~MeetingRecorder() override;

    int32_t StartRecord(const RecordRequest& request) override;
    void StopRecord() override;
    void PauseRestoreRecord(bool pause) override;
    int32_t GetRecordState() override;
    WBASELIB::WString GetRecordFile() override;
    int32_t GetRecordTime() override;
    // Also called by the room with 0 when a user's screen share is no longer on (6609 bit 0x2).
    void SetRecordScreenShare(int32_t value) override;

private:
    MeetingDataContainer& container_;
    [[maybe_unused]] IMeetingStateAction& room_;
    bool listening_ = false;
};

}  // namespace meetingcore
