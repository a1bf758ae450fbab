#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace meetingcore {

// A room's switches, limits and layout codes, as the meeting-room login answer carries them.
// The product configuration holds a block of the same form with the product's own values.
struct RoomConfig {
    uint8_t EnableWB = 0;
    uint8_t EnableWeb = 0;
    uint8_t EnableApp = 0;
    uint8_t EnableMedia = 0;
    uint8_t EnableChat = 0;
    uint8_t EnableFile = 0;
    uint8_t EnableVote = 0;
    uint8_t EnableAudio = 0;
    uint8_t EnableVideo = 0;
    uint8_t EnableMultiVideo = 0;
    uint8_t EnableDualDisp = 0;
    uint8_t EnableAVMix = 0;
    uint8_t WndMode = 0;
    int32_t AudioBrdCount = 0;
    int32_t VideoBrdCount = 0;
    int32_t VideoRcvCountChair = 0;
    int32_t VideoRcvCountAttender = 0;
    int32_t VideoWidth = 0;
    int32_t VideoHeight = 0;
    int32_t VideoBitrate = 0;
    int32_t VideoFrameRate = 0;
    int32_t SecondVideoBitrate = 0;  // the second copy of VideoBitrate
    std::set<std::string> LayoutCodes;

    friend bool operator==(const RoomConfig&, const RoomConfig&) = default;
};

}  // namespace meetingcore
