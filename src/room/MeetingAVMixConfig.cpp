/*
 * Forwards mixing-setting requests to the meeting server and fans the server's reply out to
 * listeners. It keeps no state of its own beyond the container reference.
 */
#include "room/MeetingAVMixConfig.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "room/RoomActionRequests.h"

namespace meetingcore {

MeetingRoom::MeetingAVMixConfig::MeetingAVMixConfig(MeetingDataContainer& container)
    : container_(container) {}

void MeetingRoom::MeetingAVMixConfig::QueryAVMixParam() {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAVMixConfig::QueryAVMixParam");
    // The query has no body: WriteEmpty is given only the QueryAVMix message id.
    SendMeetingRequest(container_, MeetingServerWriter::WriteEmpty,
                       MeetingServerWriter::QueryAVMix);
}

void MeetingRoom::MeetingAVMixConfig::SetAVMixParam(int32_t enableDefault,
                                                    const AudioMixParam& audio,
                                                    const VideoMixParam& video) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingAVMixConfig::SetAVMixParam");
    SendMeetingRequest(container_, MeetingServerWriter::WriteSetAVMix, enableDefault, audio, video);
}

void MeetingRoom::MeetingAVMixConfig::OnAVMixParam(const AudioMixParam& audio,
                                                   const VideoMixParam& video) {
    // The reported settings go to every registered listener as received; nothing here stores them.
    NotifyAll(&IMeetingAVMixConfigNotify::OnAVMixParam, audio, video);
}

}  // namespace meetingcore
