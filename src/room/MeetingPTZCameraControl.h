/*
 * Declares the camera-control action that the meeting room owns. The four action methods send
 * relayed requests through the container. The room hands relayed messages to OnTransparentData,
 * which reports the four camera message kinds to observers.
 */
#pragma once

#include <memory>

#include "room/IMeetingPTZCameraControlAction.h"
#include "room/MeetingRoom.h"
#include "session/SessionMsg.h"

namespace meetingcore {

class MeetingDataContainer;

// Remote camera control between participants (relayed 6702, 6708, 6709, 6710).
class MeetingRoom::MeetingPTZCameraControl final
    : public ActionBase<IMeetingPTZCameraControlAction> {
public:
    explicit MeetingPTZCameraControl(MeetingDataContainer& container);

    void ControlCamera(uint32_t srcUserId, uint32_t dstUserId, uint8_t command,
                       uint8_t cameraId) override;
    void QueryCameraParam(uint32_t srcUserId, uint32_t dstUserId) override;
    void SendCameraParam(uint32_t srcUserId, uint32_t dstUserId,
                         const std::vector<RemotePTZCameraParam>& cameras) override;
    void SetCameraParam(uint32_t srcUserId, uint32_t dstUserId,
                        const RemotePTZCameraParam& param) override;

    // --- Called by the room: relayed 6702, 6708, 6709, 6710, passed on as received.
    void OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                           const std::shared_ptr<SessionMsg>& msg);

private:
    // Held by reference, so the container must outlive this object.
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
