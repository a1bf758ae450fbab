/*
 * Sends remote camera commands, parameter queries, parameter lists and single-parameter settings
 * as relayed requests, each a plain pass-through of its arguments to a RelayedMessages writer. A
 * single switch on the message ID turns the matching relayed messages from other participants into
 * notify calls carrying the sender's ID.
 */
#include "room/MeetingPTZCameraControl.h"

#include "base/Trace.h"
#include "protocol/RelayedMessages.h"
#include "room/RoomActionRequests.h"

namespace meetingcore {

namespace {
namespace Relay = RelayedMessages;
}  // namespace

MeetingRoom::MeetingPTZCameraControl::MeetingPTZCameraControl(MeetingDataContainer& container)
    : container_(container) {}

void MeetingRoom::MeetingPTZCameraControl::ControlCamera(uint32_t srcUserId, uint32_t dstUserId,
                                                         uint8_t command, uint8_t cameraId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingPTZCameraControl::ControlCamera");
    SendMeetingRequest(container_, Relay::WriteCameraControl, srcUserId, dstUserId, command,
                       cameraId);
}

void MeetingRoom::MeetingPTZCameraControl::QueryCameraParam(uint32_t srcUserId,
                                                            uint32_t dstUserId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingPTZCameraControl::QueryCameraParam");
    // The query uses the generic query writer, with the camera-parameter query ID as its kind.
    SendMeetingRequest(container_, Relay::WriteQuery, srcUserId, dstUserId,
                       Relay::QueryCameraParam);
}

void MeetingRoom::MeetingPTZCameraControl::SendCameraParam(
    uint32_t srcUserId, uint32_t dstUserId, const std::vector<RemotePTZCameraParam>& cameras) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingPTZCameraControl::SendCameraParam");
    SendMeetingRequest(container_, Relay::WriteCameraParams, srcUserId, dstUserId, cameras);
}

void MeetingRoom::MeetingPTZCameraControl::SetCameraParam(uint32_t srcUserId, uint32_t dstUserId,
                                                          const RemotePTZCameraParam& param) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingPTZCameraControl::SetCameraParam");
    SendMeetingRequest(container_, Relay::WriteSetCameraParam, srcUserId, dstUserId, param);
}

void MeetingRoom::MeetingPTZCameraControl::OnTransparentData(
    int32_t msgId, uint32_t srcUserId, uint32_t /*dstUserId*/,
    const std::shared_ptr<SessionMsg>& msg) {
    // A known ID whose body fails to cast breaks out of the switch to be traced. An unknown ID
    // returns silently.
    switch (msgId) {
        case Relay::CameraControl:
            if (const auto* body = SessionMsgCast<Relay::CameraControlMsg>(msg)) {
                NotifyAll(&Notify::OnControlCamera, srcUserId, body->Get<0>(), body->Get<1>());
                return;
            }
            break;
        case Relay::QueryCameraParam:
            // The query carries no body, so no cast is needed before notifying.
            NotifyAll(&Notify::OnQueryCameraParam, srcUserId);
            return;
        case Relay::CameraParams:
            if (const auto* body = SessionMsgCast<Relay::CameraParamsMsg>(msg)) {
                NotifyAll(&Notify::OnCameraParam, srcUserId, body->data);
                return;
            }
            break;
        case Relay::SetCameraParam:
            if (const auto* body = SessionMsgCast<Relay::SetCameraParamMsg>(msg)) {
                NotifyAll(&Notify::OnSetCameraParam, srcUserId, body->data);
                return;
            }
            break;
        default:
            return;
    }
    // Reached only for a known message ID whose body was missing or of another kind.
    RoomActionRequests::TraceWithoutBody("meetingcore::MeetingRoom::MeetingPTZCameraControl",
                                         msgId);
}

}  // namespace meetingcore
