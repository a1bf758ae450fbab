#include "room/MeetingRecorder.h"

#include "base/Trace.h"

namespace meetingcore {

MeetingRoom::MeetingRecorder::MeetingRecorder(MeetingDataContainer& container,
                                              IMeetingStateAction& room)
    : container_(container), room_(room) {}

int32_t MeetingRoom::MeetingRecorder::StartRecord(const RecordRequest& /*request*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingRecorder::StartRecord");
    // The AV share component's StartRecord answers here once the meeting has one.
    return kNoComponent;
}

void MeetingRoom::MeetingRecorder::StopRecord() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingRecorder::StopRecord");
}

void MeetingRoom::MeetingRecorder::PauseRestoreRecord(bool /*pause*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingRecorder::PauseRestoreRecord");
}

int32_t MeetingRoom::MeetingRecorder::GetRecordState() {
    return 0;
}

WBASELIB::WString MeetingRoom::MeetingRecorder::GetRecordFile() {
    return {};
}

int32_t MeetingRoom::MeetingRecorder::GetRecordTime() {
    return 0;
}

void MeetingRoom::MeetingRecorder::SetRecordScreenShare(int32_t value) {
    KX_TRACE("%s(%d)\n", "meetingcore::MeetingRoom::MeetingRecorder::SetRecordScreenShare", value);
}

}  // namespace meetingcore
