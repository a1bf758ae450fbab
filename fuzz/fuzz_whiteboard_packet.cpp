// Feeds arbitrary bytes to the whiteboard packet decoder the way a whiteboard session's packet
// body reaches the server or the client. A refusal has a reason; what decodes must encode to
// the same bytes, and the stroke check must answer for any stroke that decodes.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/WhiteboardPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::net;
    const std::span<const uint8_t> body(data, size);
    std::string error;
    const std::optional<WhiteboardPacket> packet = DecodeWhiteboardPacket(body, error);
    if (!packet) {
        if (error.empty())
            __builtin_trap();
        return 0;
    }
    const std::vector<uint8_t> again = EncodeWhiteboardPacket(*packet);
    if (!std::equal(again.begin(), again.end(), body.begin(), body.end()))
        __builtin_trap();
    const std::size_t points = packet->stroke.points.size();
    if (CheckWhiteboardStroke(packet->stroke) && (points < 1 || points > kWhiteboardMaxPoints))
        __builtin_trap();
    return 0;
}
