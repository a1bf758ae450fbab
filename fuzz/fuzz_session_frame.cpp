// Feeds arbitrary bytes to a session processor's frame decoder the way a received packet reaches
// it (flag byte, plain or zlib body), then reads what decodes with the front-server and entrance
// event processes.
#include <cstddef>
#include <cstdint>
#include <span>

#include <tinyxml.h>

#include "base/Trace.h"
#include "session/EntranceServerEventProcess.h"
#include "session/FrontServerEventProcess.h"
#include "session/ServerMsgCodec.h"

namespace {

class NullSink final : public WBASELIB::ITraceSink {
public:
    int Level() override { return WBASELIB::kTraceLevel; }
    void WriteLine(int, const char*, int, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullSink sink;
    static const bool installed = (WBASELIB::SetTraceSink(&sink), true);
    (void)installed;
    static meetingcore::ServerMsgCodec codec;
    static const bool ready = (codec.Init(), true);
    (void)ready;
    TiXmlElement cmd("cmd");
    if (!codec.Decode(std::span<const uint8_t>(data, size), &cmd)) {
        return 0;
    }
    meetingcore::SessionData front;
    meetingcore::FrontServerEventProcess().Process(&cmd, &front);
    meetingcore::SessionData entrance;
    meetingcore::EntranceServerEventProcess().Process(&cmd, &entrance);
    return 0;
}
