// Feeds arbitrary text to the front-server and entrance event processes the way a received
// frame's body reaches them: parsed as a "cmd" element, then read into a typed message.
#include "FuzzSupport.h"
#include "protocol/EntranceServerEventProcess.h"
#include "protocol/FrontServerEventProcess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTraces();
    TiXmlElement cmd("cmd");
    if (!fuzzsupport::ParseCmd(data, size, cmd)) {
        return 0;
    }
    fuzzsupport::ProcessWith<meetingcore::FrontServerEventProcess,
                             meetingcore::EntranceServerEventProcess>(cmd);
    return 0;
}
