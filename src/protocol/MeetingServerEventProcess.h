#pragma once

#include "session/ISessionEventProcess.h"

namespace meetingcore {

// Turns the meeting server's messages into typed messages; relayed peer messages (6700) are
// unwrapped with their body.
class MeetingServerEventProcess final : public ISessionEventProcess {
public:
    bool Process(const TiXmlElement* cmd, SessionData* data) override;
};

}  // namespace meetingcore
