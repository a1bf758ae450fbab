#pragma once

#include "room/IMeetingWhiteBoardAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

// Whiteboard pictures to and from the meeting's AV share component.
class MeetingRoom::MeetingWhiteBoardShare final : public ActionBase<IMeetingWhiteBoardAction> {
public:
    explicit MeetingWhiteBoardShare(MeetingDataContainer& container);

    bool SendWhiteBoardData(int32_t width, int32_t height, uint32_t size,
                            const uint8_t* data) override;
    bool StartWhiteBoardStream(bool on, int32_t width, int32_t height) override;

    // --- Called as the whiteboard data sink of the AV share component.
    void OnWhiteBoardData(int32_t width, int32_t height, const uint8_t* data, uint32_t size);

private:
    // Kept for the AV share component's calls; unused while the meeting has none.
    [[maybe_unused]] MeetingDataContainer& container_;
};

}  // namespace meetingcore
