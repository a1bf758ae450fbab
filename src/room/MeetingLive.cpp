/*
 * Passes live-push control to the meeting's AV share component and turns its two callbacks into
 * observer notices.
 */
#include "room/MeetingLive.h"

#include "av/AVShareComponent.h"
#include "base/Trace.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

MeetingRoom::MeetingLive::MeetingLive(MeetingDataContainer& container, IMeetingStateAction& room)
    : container_(container), room_(room) {}

MeetingRoom::MeetingLive::~MeetingLive() {
    // The push's callbacks point here: the push ends with the action.
    AVShareComponent* av = container_.GetAVShareComponent();
    // Stopped only while a push is not idle.
    if (av && av->GetPushLiveState() != kLiveIdle) {
        av->StopPushLive();
    }
}

bool MeetingRoom::MeetingLive::StartPushLive(const LivePushRequest& request) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingLive::StartPushLive");
    AVShareComponent* av = container_.GetAVShareComponent();
    if (!av) {
        return false;
    }
    // Both callbacks capture this, which is why the destructor stops the push. An end with reason
    // 0 is not passed on.
    const int result = av->StartPushLive(
        request,
        [this](int answer) { NotifyAll(&IMeetingLiveNotify::OnPushLiveResult, answer); },
        [this](int reason) {
            if (reason != 0) {
                NotifyAll(&IMeetingLiveNotify::OnPushLiveEnded, reason);
            }
        });
    // A component result of 0 counts as started.
    return result == 0;
}

void MeetingRoom::MeetingLive::StopPushLive() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingLive::StopPushLive");
    if (AVShareComponent* av = container_.GetAVShareComponent()) {
        av->StopPushLive();
    }
}

void MeetingRoom::MeetingLive::RefreshPushLive() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingLive::RefreshPushLive");
}

int32_t MeetingRoom::MeetingLive::GetPushLiveTime() {
    AVShareComponent* av = container_.GetAVShareComponent();
    return av ? av->GetPushLiveTime() : 0;
}

int32_t MeetingRoom::MeetingLive::GetPushLiveState() {
    AVShareComponent* av = container_.GetAVShareComponent();
    // Idle while the meeting has no AV share component.
    return av ? av->GetPushLiveState() : kLiveIdle;
}

}  // namespace meetingcore
