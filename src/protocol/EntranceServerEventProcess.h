#pragma once

#include "session/ISessionEventProcess.h"

namespace meetingcore {

// Turns the entrance server's answer (1100) into a typed message; the answer is not traced.
class EntranceServerEventProcess final : public ISessionEventProcess {
public:
    bool Process(const TiXmlElement* cmd, SessionData* data) override;
};

}  // namespace meetingcore
