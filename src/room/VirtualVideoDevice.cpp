/*
 * Sends a relayed request that sets another participant's virtual video device and reports such
 * requests when they arrive. An outgoing request carries the sender, the target and the device
 * number. An incoming message of that one id is decoded and passed to the observers, and one
 * without a readable body is only traced.
 */
#include "room/VirtualVideoDevice.h"

#include "base/Trace.h"
#include "protocol/RelayedMessages.h"
#include "room/RoomActionRequests.h"

namespace meetingcore {

namespace Relay = RelayedMessages;

MeetingRoom::VirtualVideoDevice::VirtualVideoDevice(MeetingDataContainer& container)
    : container_(container) {}

void MeetingRoom::VirtualVideoDevice::SetVirtualVideoDev(uint32_t srcUserId, uint32_t dstUserId,
                                                         uint32_t device) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::VirtualVideoDevice::SetVirtualVideoDev");
    SendMeetingRequest(container_, Relay::WriteVirtualVideoDevice, srcUserId, dstUserId, device);
}

void MeetingRoom::VirtualVideoDevice::OnTransparentData(int32_t msgId, uint32_t srcUserId,
                                                        uint32_t /*dstUserId*/,
                                                        const std::shared_ptr<SessionMsg>& msg) {
    // Every other relayed id is returned from silently, without a trace.
    if (msgId != Relay::VirtualVideoDevice) {
        return;
    }
    if (const auto* body = SessionMsgCast<Relay::VirtualVideoDeviceMsg>(msg)) {
        NotifyAll(&IVirtualVideoDeviceNotify::OnSetVirtualVideoDev, srcUserId, body->data);
        return;
    }
    RoomActionRequests::TraceWithoutBody("meetingcore::MeetingRoom::VirtualVideoDevice", msgId);
}

}  // namespace meetingcore
