/*
 * Declares the meeting-control action: one outgoing request and one room-facing notice, both
 * working through the data container passed at construction.
 */
#pragma once

#include <cstdint>

#include "room/IMeetingControlAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

class MeetingRoom::MeetingControl final : public ActionBase<IMeetingControlAction> {
public:
    explicit MeetingControl(MeetingDataContainer& container) : container_(container) {}

    void MeetingSilent() override;

    // Room-facing: message 6614.
    void OnMeetingSilent(uint32_t userId);

private:
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
