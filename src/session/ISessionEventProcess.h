#pragma once

#include <tinyxml.h>

#include "session/SessionMsg.h"

namespace meetingcore {

// Turns one parsed server message (the "cmd" element) into a typed message. Implementations
// keep no state between calls.
class ISessionEventProcess {
public:
    virtual ~ISessionEventProcess() = default;

    // Fills the data's command number and message; false drops the record.
    virtual bool Process(const TiXmlElement* cmd, SessionData* data) = 0;
};

}  // namespace meetingcore
