#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <tinyxml.h>

#include "base/Trace.h"
#include "base/XmlUtil.h"
#include "session/SessionMsg.h"

namespace fuzzsupport {

// Keeps the traces' formatting in the run without printing them.
class NullSink final : public WBASELIB::ITraceSink {
public:
    int Level() override { return WBASELIB::kTraceLevel; }
    void WriteLine(int, const char*, int, std::string_view) override {}
};

inline void SilenceTraces() {
    static NullSink sink;
    static const bool installed = (WBASELIB::SetTraceSink(&sink), true);
    (void)installed;
}

// Parses the input the way a received frame's text is parsed; false when it is no "cmd".
inline bool ParseCmd(const uint8_t* data, size_t size, TiXmlElement& cmd) {
    return size != 0 && size <= 65535 &&
           WBASELIB::XmlParseCmd(&cmd, reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// Reads the parsed message with each event process in turn, as a fresh record each time.
template <class... Processes>
void ProcessWith(const TiXmlElement& cmd) {
    (
        [&cmd] {
            meetingcore::SessionData data;
            Processes().Process(&cmd, &data);
        }(),
        ...);
}

// Hands `each` the input's records, which NUL bytes separate, up to `most` of them.
template <class Each>
void ForEachRecord(const uint8_t* data, std::size_t size, int most, Each each) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int n = 0; n < most && !rest.empty(); ++n) {
        const std::size_t end = rest.find('\0');
        each(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
}

}  // namespace fuzzsupport
