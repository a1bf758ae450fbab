#pragma once

#include "room/IMeetingAVMixConfigAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

// The meeting's mixing settings: asked for with 6520, set with 6521, reported by 6620.
class MeetingRoom::MeetingAVMixConfig final : public ActionBase<IMeetingAVMixConfigAction> {
public:
    explicit MeetingAVMixConfig(MeetingDataContainer& container);

    void QueryAVMixParam() override;
    void SetAVMixParam(int32_t enableDefault, const AudioMixParam& audio,
                       const VideoMixParam& video) override;

    // --- Called by the room: message 6620.
    void OnAVMixParam(const AudioMixParam& audio, const VideoMixParam& video);

private:
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
