/*
 * Turns a front-server XML command into a typed message: it reads the command id, traces the XML,
 * records the id, then decodes with the reader found for that id.
 */
#include "session/FrontServerEventProcess.h"

#include "base/XmlUtil.h"
#include "protocol/FrontServerReader.h"
#include "session/PrintXml.h"

namespace meetingcore {

bool FrontServerEventProcess::Process(const TiXmlElement* cmd, SessionData* data) {
    uint16_t command = 0;
    if (!cmd || !data || !WBASELIB::XmlGetCmdId(cmd, &command)) {
        return false;
    }
    PrintXml(cmd);
    // The command number is stored even when no reader exists or decoding fails.
    data->command = command;
    const FrontServerReader::Reader read = FrontServerReader::Find(command);
    if (!read) {
        return false;
    }
    data->msg = read(cmd);
    return data->msg != nullptr;
}

}  // namespace meetingcore
