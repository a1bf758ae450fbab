#include "room/MeetingLive.h"

#include "base/Trace.h"

namespace meetingcore {

MeetingRoom::MeetingLive::MeetingLive(MeetingDataContainer& container, IMeetingStateAction& room)
    : container_(container), room_(room) {}

bool MeetingRoom::MeetingLive::StartPushLive(const LivePushRequest& /*request*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingLive::StartPushLive");
    return false;  // pushed by the AV share component once the meeting has one
}

void MeetingRoom::MeetingLive::StopPushLive() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingLive::StopPushLive");
}

void MeetingRoom::MeetingLive::RefreshPushLive() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingLive::RefreshPushLive");
}

int32_t MeetingRoom::MeetingLive::GetPushLiveTime() {
    return 0;
}

int32_t MeetingRoom::MeetingLive::GetPushLiveState() {
    return kLiveIdle;
}

}  // namespace meetingcore
