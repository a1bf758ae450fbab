/*
 * Forwards recording commands and queries to the meeting's AV share component, returning a default
 * when there is none. The first StartRecord that finds a component installs a record listener that
 * relays its state changes to the observers. listening_ marks this, so the listener is installed
 * only once and cleared on destruction.
 */
#include "room/MeetingRecorder.h"

#include "av/AVShareComponent.h"
#include "base/Trace.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

MeetingRoom::MeetingRecorder::MeetingRecorder(MeetingDataContainer& container,
                                              IMeetingStateAction& room)
    : container_(container), room_(room) {}

MeetingRoom::MeetingRecorder::~MeetingRecorder() {
    // The listener captures this, so it is removed here. Nothing is done if it was never
    // installed.
    if (AVShareComponent* av = container_.GetAVShareComponent(); av && listening_) {
        av->SetRecordListener(nullptr);
    }
}

int32_t MeetingRoom::MeetingRecorder::StartRecord(const RecordRequest& request) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingRecorder::StartRecord");
    AVShareComponent* av = container_.GetAVShareComponent();
    if (!av) {
        // Tells the caller that recording did not start because there is no component.
        return kNoComponent;
    }
    // The listener is set before StartRecord, so the first state change of this recording is
    // already heard.
    if (!listening_) {
        av->SetRecordListener(
            [this](int state, const WBASELIB::WString& file, int result) {
                NotifyAll(&IMeetingRecorderNotify::OnRecordStateChanged, state, file, result);
            });
        listening_ = true;
    }
    return av->StartRecord(request);
}

void MeetingRoom::MeetingRecorder::StopRecord() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingRecorder::StopRecord");
    if (AVShareComponent* av = container_.GetAVShareComponent()) {
        av->StopRecord();
    }
}

void MeetingRoom::MeetingRecorder::PauseRestoreRecord(bool pause) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingRecorder::PauseRestoreRecord");
    if (AVShareComponent* av = container_.GetAVShareComponent()) {
        if (pause) {
            av->PauseRecord();
        } else {
            av->RestoreRecord();
        }
    }
}

int32_t MeetingRoom::MeetingRecorder::GetRecordState() {
    AVShareComponent* av = container_.GetAVShareComponent();
    return av ? av->GetRecordState() : 0;
}

WBASELIB::WString MeetingRoom::MeetingRecorder::GetRecordFile() {
    AVShareComponent* av = container_.GetAVShareComponent();
    return av ? av->GetRecordFile() : WBASELIB::WString{};
}

int32_t MeetingRoom::MeetingRecorder::GetRecordTime() {
    AVShareComponent* av = container_.GetAVShareComponent();
    return av ? av->GetRecordTime() : 0;
}

// Only traces; the value is neither stored nor sent.
void MeetingRoom::MeetingRecorder::SetRecordScreenShare(int32_t value) {
    KX_TRACE("%s(%d)\n", "meetingcore::MeetingRoom::MeetingRecorder::SetRecordScreenShare", value);
}

}  // namespace meetingcore
