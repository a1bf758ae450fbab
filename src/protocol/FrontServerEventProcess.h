#pragma once

#include "session/ISessionEventProcess.h"

namespace meetingcore {

// Turns the front server's answers (30001, 30003, 30005) into typed messages; each answer is
// traced first.
class FrontServerEventProcess final : public ISessionEventProcess {
public:
    bool Process(const TiXmlElement* cmd, SessionData* data) override;
};

}  // namespace meetingcore
