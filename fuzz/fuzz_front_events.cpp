// Feeds arbitrary text to the front-server and entrance event processes the way a received
// frame's body reaches them: parsed as a "cmd" element, then read into a typed message.
#include <cstddef>
#include <cstdint>

#include <tinyxml.h>

#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "session/EntranceServerEventProcess.h"
#include "session/FrontServerEventProcess.h"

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
    if (size == 0 || size > 65535) {
        return 0;
    }
    TiXmlElement cmd("cmd");
    if (!WBASELIB::XmlParseCmd(&cmd, reinterpret_cast<const char*>(data), static_cast<int>(size))) {
        return 0;
    }
    meetingcore::SessionData front;
    meetingcore::FrontServerEventProcess().Process(&cmd, &front);
    meetingcore::SessionData entrance;
    meetingcore::EntranceServerEventProcess().Process(&cmd, &entrance);
    return 0;
}
