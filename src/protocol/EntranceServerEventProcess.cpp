/*
 * Reads the command id of each entrance-server element and records it in the session data. Only
 * the answer (1100) becomes a message, through ReadAnswer; other commands and null inputs report
 * false.
 */
#include "protocol/EntranceServerEventProcess.h"

#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "protocol/EntranceServerProtocol.h"

namespace meetingcore {

bool EntranceServerEventProcess::Process(const TiXmlElement* cmd, SessionData* data) {
    uint16_t command = 0;
    if (!cmd || !data || !WBASELIB::XmlGetCmdId(cmd, &command)) {
        return false;
    }
    KX_TRACE("EntranceServerEventProcess::Process cmd:%u.\n", static_cast<unsigned>(command));
    data->command = command;
    if (command != EntranceServerProtocol::kAnswer) {
        return false;
    }
    data->msg = EntranceServerProtocol::ReadAnswer(cmd);
    return data->msg != nullptr;
}

}  // namespace meetingcore
