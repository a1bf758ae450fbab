#pragma once

#include "room/IMeetingLiveAction.h"
#include "room/IMeetingStateAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

// Live push of the meeting. Every operation goes to the meeting's AV share component; while
// the meeting has none, each answers its default and does nothing else.
class MeetingRoom::MeetingLive final : public ActionBase<IMeetingLiveAction> {
public:
    MeetingLive(MeetingDataContainer& container, IMeetingStateAction& room);

    bool StartPushLive(const LivePushRequest& request) override;
    void StopPushLive() override;
    void RefreshPushLive() override;
    int32_t GetPushLiveTime() override;
    int32_t GetPushLiveState() override;

private:
    // Kept for the AV share component's calls; unused while the meeting has none.
    [[maybe_unused]] MeetingDataContainer& container_;
    [[maybe_unused]] IMeetingStateAction& room_;
};

}  // namespace meetingcore
