// Feeds arbitrary bytes to a session processor's frame decoder the way a received packet reaches
// it (flag byte, plain or zlib body), then reads what decodes with the front-server and entrance
// event processes.
#include <span>

#include "FuzzSupport.h"
#include "protocol/EntranceServerEventProcess.h"
#include "protocol/FrontServerEventProcess.h"
#include "session/ServerMsgCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTraces();
    static meetingcore::ServerMsgCodec codec;
    static const bool ready = (codec.Init(), true);
    (void)ready;
    TiXmlElement cmd("cmd");
    if (!codec.Decode(std::span<const uint8_t>(data, size), &cmd)) {
        return 0;
    }
    fuzzsupport::ProcessWith<meetingcore::FrontServerEventProcess,
                             meetingcore::EntranceServerEventProcess>(cmd);
    return 0;
}
