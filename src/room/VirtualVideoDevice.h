/*
 * Declares the room's virtual video device action: one outgoing request and one room-facing
 * handler for the relayed message, both working through a borrowed reference to the meeting's data
 * container.
 */
#pragma once

#include <memory>

#include "room/IVirtualVideoDeviceAction.h"
#include "room/MeetingRoom.h"
#include "session/SessionMsg.h"

namespace meetingcore {

class MeetingDataContainer;

// Setting another participant's virtual camera (relayed 6707).
class MeetingRoom::VirtualVideoDevice final : public ActionBase<IVirtualVideoDeviceAction> {
public:
    explicit VirtualVideoDevice(MeetingDataContainer& container);

    void SetVirtualVideoDev(uint32_t srcUserId, uint32_t dstUserId, uint32_t device) override;

    // --- Called by the room: relayed 6707.
    void OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                           const std::shared_ptr<SessionMsg>& msg);

private:
    // Not owned; the container must outlive this action.
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
