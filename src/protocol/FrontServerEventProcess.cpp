#include "protocol/FrontServerEventProcess.h"

#include "base/XmlUtil.h"
#include "protocol/FrontServerReader.h"
#include "session/ProtocolXml.h"

namespace meetingcore {

bool FrontServerEventProcess::Process(const TiXmlElement* cmd, SessionData* data) {
    uint16_t command = 0;
    if (!cmd || !data || !WBASELIB::XmlGetCmdId(cmd, &command)) {
        return false;
    }
    // The room-login answer carries the seat's token: it is traced masked.
    protoxml::PrintMasked(cmd, {"Token"});
    data->command = command;
    const FrontServerReader::Reader read = FrontServerReader::Find(command);
    if (!read) {
        return false;
    }
    data->msg = read(cmd);
    return data->msg != nullptr;
}

}  // namespace meetingcore
