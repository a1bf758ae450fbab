#pragma once

#include <utility>

#include "session/ServerMsgProcessor.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

// Hands one request, filled by `writer(cmd, args...)`, to the meeting's meeting-server
// processor. Requests are fire-and-forget: false only says nothing went out (no processor, no
// session, or nothing to write).
template <class Writer, class... Args>
bool SendMeetingRequest(MeetingDataContainer& container, Writer&& writer, Args&&... args) {
    ServerMsgProcessor* processor = container.GetMeetingProcessor();
    return processor &&
           processor->SendRequest(std::forward<Writer>(writer), std::forward<Args>(args)...);
}

}  // namespace meetingcore
