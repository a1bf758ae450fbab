// Feeds arbitrary bytes to the media packet decoder the way a media session's packet body
// reaches the relay or the client. What decodes must encode to the same bytes; a publish must
// also make a forwarded packet that decodes to the same media.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "platform/net/MediaPacket.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::net;
    const std::span<const uint8_t> body(data, size);
    MediaPacket packet;
    std::string error;
    if (!DecodeMediaPacket(body, packet, error)) {
        Check(!error.empty());
        return 0;
    }
    const std::vector<uint8_t> again = EncodeMediaPacket(packet);
    Check(std::equal(again.begin(), again.end(), body.begin(), body.end()));
    if (packet.type == MediaPacketType::kPublish) {
        std::vector<uint8_t> forwarded;
        EncodeForwardedMedia(0x01020304, body, forwarded);
        MediaPacket media;
        Check(DecodeMediaPacket(forwarded, media, error));
        Check(media.type == MediaPacketType::kMedia && media.userId == 0x01020304 &&
              media.sequence == packet.sequence && media.flags == packet.flags &&
              media.payload.size() == packet.payload.size());
    }
    return 0;
}
