/*
 * Answers only command 1000 on the entrance connection. It builds command 1100 from the
 * deployment's entrance settings, with one ConfigCenterResolve element per resolve string, and
 * sends it back; any other command is traced and dropped.
 */
#include "EntranceService.h"

#include "CmdXml.h"
#include "base/Trace.h"

namespace kxserver {

void EntranceService::OnMessage(const ConnectionPtr& connection, const TiXmlElement& cmd) {
    const uint16_t id = CmdId(cmd);
    if (id != 1000) {
        KX_TRACE("kxserver entrance: command %u ignored.\n", static_cast<unsigned>(id));
        return;
    }
    TiXmlElement answer = NewCmd(1100);
    const EntranceDef& e = deployment_.entrance;
    AddText(answer, "PlatformType", e.platformType);
    AddText(answer, "Version", e.version);
    AddText(answer, "ConfigCenterAddr", e.configCenterAddr);
    for (const std::string& resolve : e.resolve) {
        AddText(answer, "ConfigCenterResolve", resolve);
    }
    SendCmd(*connection, answer);
}

}  // namespace kxserver
