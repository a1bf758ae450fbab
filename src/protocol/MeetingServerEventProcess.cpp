#include "protocol/MeetingServerEventProcess.h"

#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "protocol/MeetingServerReader.h"
#include "session/PrintXml.h"
#include "session/ProtocolXml.h"

namespace meetingcore {

namespace {
constexpr uint16_t kRoomLoginAnswer = 6601;
}

bool MeetingServerEventProcess::Process(const TiXmlElement* cmd, SessionData* data) {
    uint16_t command = 0;
    if (!cmd || !data || !WBASELIB::XmlGetCmdId(cmd, &command)) {
        return false;
    }
    KX_TRACE("MeetingServerEventProcess::Process session:[%d],cmd:[%u].\n",
             static_cast<int>(data->session), static_cast<unsigned>(command));
    data->command = command;
    const MeetingServerReader::Entry* entry = MeetingServerReader::Find(command);
    if (!entry) {
        return false;
    }
    if (command == kRoomLoginAnswer && entry->trace) {
        // The room login answer hands out the user's credentials for the relays, the file server
        // and the whiteboard server: traced masked.
        protoxml::PrintMaskedIn(cmd, {"AVServer", "VNCServer", "FilesServer", "WBDoc"}, {"Guid"});
    } else {
        PrintXml(cmd, entry->trace);
    }
    if (!entry->read) {
        return true;  // delivered with its command only
    }
    data->msg = entry->read(cmd);
    return data->msg != nullptr;
}

}  // namespace meetingcore
