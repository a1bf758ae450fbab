// Feeds arbitrary text to the meeting server's event process the way a received frame's body
// reaches it: parsed as a "cmd" element, then read into a typed message (relayed bodies too).
#include "FuzzSupport.h"
#include "protocol/MeetingServerEventProcess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTraces();
    TiXmlElement cmd("cmd");
    if (!fuzzsupport::ParseCmd(data, size, cmd)) {
        return 0;
    }
    fuzzsupport::ProcessWith<meetingcore::MeetingServerEventProcess>(cmd);
    return 0;
}
