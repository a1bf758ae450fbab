#pragma once

#include "room/IMeetingLiveAction.h"
#include "room/IMeetingStateAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

// Live push of the meeting. Every operation goes to the meeting's AV share component; while
// the meeting has none, each answers its default and does nothing else. The listeners hear the
// helper's answer to a start and the end of a push that was not stopped here.
class MeetingRoom::MeetingLive final : public ActionBase<IMeetingLiveAction> {
public:
    MeetingLive(MeetingDataContainer& container, IMeetingStateAction& room);
    ~MeetingLive() override;

    bool StartPushLive(const LivePushRequest& request) override;
    void StopPushLive() override;
    void RefreshPushLive() override;
    int32_t GetPushLiveTime() override;
    int32_t GetPushLiveState() override;

private:
    MeetingDataContainer& container_;
    [[maybe_unused]] IMeetingStateAction& room_;
};

}  // namespace meetingcore
