// Feeds arbitrary bytes to the file packet decoder the way a file session's packet body reaches
// the file server or the file manager. What decodes must encode to the same bytes, and names the
// server would take must be valid UTF-8 without a path separator.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "platform/net/FilePacket.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::net;
    const std::span<const uint8_t> body(data, size);
    std::string error;
    const std::optional<FilePacket> packet = DecodeFilePacket(body, &error);
    if (!packet) {
        Check(!error.empty());
        return 0;
    }
    const std::vector<uint8_t> again = EncodeFilePacket(*packet);
    Check(std::equal(again.begin(), again.end(), body.begin(), body.end()));
    if (IsValidFileName(packet->name)) {
        Check(IsValidUtf8(packet->name));
        Check(packet->name.find('/') == std::string::npos && packet->name != "..");
    }
    return 0;
}
