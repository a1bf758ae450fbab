/*
 * Declares the subtitle control the room owns as a nested class; outgoing requests arrive through
 * the IMeetingSubtitleAction overrides and incoming server messages through the room-facing
 * handlers.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "room/IMeetingSubtitleAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;

class MeetingRoom::MeetingSubtitleControl final : public ActionBase<IMeetingSubtitleAction> {
public:
    explicit MeetingSubtitleControl(MeetingDataContainer& container) : container_(container) {}

    void StartSubtitle(const std::vector<uint32_t>& receivers,
                       const MeetingSubtitle& subtitle) override;
    void StopSubtitle() override;

    // Room-facing: messages 6615 and 6650.
    void OnStartSubtitle(const MeetingSubtitle& subtitle);
    void OnStopSubtitle();

private:
    // Held by reference, so the container must outlive this control.
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
