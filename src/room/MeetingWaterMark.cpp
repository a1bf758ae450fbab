/*
 * Sends the watermark requests of the meeting and turns what comes back into observer calls. The
 * ability query and its answer travel as relayed messages between users, while the watermark state
 * itself goes to the meeting server as its own request. Incoming relayed query and answer
 * messages, and the watermark item of the room data, arrive through the two room-facing methods
 * and are passed on with NotifyAll.
 */
#include "room/MeetingWaterMark.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "protocol/RelayedMessages.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

using Self = MeetingRoom::MeetingWaterMark;

void Self::QueryWaterMarkAbility(uint32_t srcUserId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingWaterMark::QueryWaterMarkAbility");
    // WriteQuery is a shared relay writer: the last argument picks the watermark query kind, and
    // the destination is 0.
    SendMeetingRequest(container_, RelayedMessages::WriteQuery, srcUserId, 0u,
                       RelayedMessages::WaterMarkQuery);
}

void Self::WaterMarkAbilityAck(uint32_t srcUserId, uint32_t dstUserId) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingWaterMark::WaterMarkAbilityAck");
    SendMeetingRequest(container_, RelayedMessages::WriteWaterMarkAnswer, srcUserId, dstUserId);
}

void Self::SetWaterMark(int32_t state, int32_t timer) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingWaterMark::SetWaterMark");
    // Unlike the query and answer, this is not relayed; it is written by the meeting-server writer
    // with the state and timer.
    SendMeetingRequest(container_, MeetingServerWriter::WriteWaterMark, state, timer);
}

// The body is not read, because both kinds carry nothing but their sender, which is all the
// observers get.
void Self::OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t /*dstUserId*/,
                             const SessionMsg* /*body*/) {
    switch (msgId) {
        case RelayedMessages::WaterMarkQuery:
            NotifyAll(&IMeetingWaterMarkNotify::OnQueryWaterMarkAbility, srcUserId);
            break;
        case RelayedMessages::WaterMarkAnswer:
            NotifyAll(&IMeetingWaterMarkNotify::OnWaterMarkAbilityAck, srcUserId);
            break;
        default:
            break;
    }
}

void Self::OnRoomDataItem(int32_t kind, const SessionMsg* item) {
    if (kind != kRoomDataWaterMark) {
        return;
    }
    // If the cast yields null, the item is dropped without telling anyone.
    const auto* waterMark = SessionMsgCast<WaterMarkMsg>(item);
    if (!waterMark) {
        return;
    }
    // The first field is passed as the state and the second as the timer.
    NotifyAll(&IMeetingWaterMarkNotify::OnWaterMark, waterMark->Get<0>(), waterMark->Get<1>());
}

}  // namespace meetingcore
