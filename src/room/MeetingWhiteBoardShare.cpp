#include "room/MeetingWhiteBoardShare.h"

#include "base/Trace.h"

namespace meetingcore {

MeetingRoom::MeetingWhiteBoardShare::MeetingWhiteBoardShare(MeetingDataContainer& container)
    : container_(container) {}

bool MeetingRoom::MeetingWhiteBoardShare::SendWhiteBoardData(int32_t /*width*/, int32_t /*height*/,
                                                             uint32_t /*size*/,
                                                             const uint8_t* /*data*/) {
    // A picture (size and data given) goes to the AV share component once the meeting has one.
    return false;
}

bool MeetingRoom::MeetingWhiteBoardShare::StartWhiteBoardStream(bool on, int32_t width,
                                                                int32_t height) {
    KX_TRACE("%s(%d,%d,%d)\n",
             "meetingcore::MeetingRoom::MeetingWhiteBoardShare::StartWhiteBoardStream", on ? 1 : 0,
             width, height);
    return false;  // the whiteboard stream (kind 6) belongs to the AV share component
}

void MeetingRoom::MeetingWhiteBoardShare::OnWhiteBoardData(int32_t width, int32_t height,
                                                           const uint8_t* data, uint32_t size) {
    NotifyAll(&IMeetingWhiteBoardNotify::OnWhiteBoardData, width, height, data, size);
}

}  // namespace meetingcore
