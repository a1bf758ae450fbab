#pragma once

#include <functional>

#include "room/IMeetingWhiteBoardAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

// Whiteboard pictures to and from the meeting's AV share component, and the user interface's
// way to the meeting's whiteboard.
class MeetingRoom::MeetingWhiteBoardShare final : public ActionBase<IMeetingWhiteBoardAction> {
public:
    // `applyRights` sets the local user's rights on the whiteboard after each login.
    explicit MeetingWhiteBoardShare(MeetingDataContainer& container,
                                    std::function<void()> applyRights = {});

    bool SendWhiteBoardData(int32_t width, int32_t height, uint32_t size,
                            const uint8_t* data) override;
    bool StartWhiteBoardStream(bool on, int32_t width, int32_t height) override;
    bool LoginWBServer(const WBASELIB::WString& workFolder, kx::IKXUnknown* listener) override;
    void LogoutWBServer() override;
    kx::IMultiWhiteBoard* GetWhiteBoard() override;

    // --- Called as the whiteboard data sink of the AV share component.
    void OnWhiteBoardData(int32_t width, int32_t height, const uint8_t* data, uint32_t size);

private:
    MeetingDataContainer& container_;
    std::function<void()> applyRights_;
};

}  // namespace meetingcore
