#pragma once

#include <cstdint>

#include "core/IAction.h"

namespace meetingcore {

class IMeetingControlNotify {
public:
    virtual ~IMeetingControlNotify() = default;
    // Someone silenced the meeting (6614): the user the server names.
    virtual void OnMeetingSilent(uint32_t userId) = 0;
};

// Meeting-wide control of the chair.
class IMeetingControlAction : public IAction<IMeetingControlNotify> {
public:
    // Mutes everybody (6514, sent as the local user).
    virtual void MeetingSilent() = 0;
};

}  // namespace meetingcore
