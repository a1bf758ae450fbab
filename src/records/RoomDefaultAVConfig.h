#pragma once

#include <cstdint>

namespace meetingcore {

// The room's default video settings; nothing but the flag is read when UseSetting is 0.
struct RoomDefaultAVConfig {
    uint8_t UseSetting = 0;
    int32_t VideoCodec = 0;
    int32_t VideoEncoderMode = 0;
    int32_t VideoQuality = 0;
    int32_t VideoBitrate = 0;
    int32_t VideoWidth = 352;
    int32_t VideoHeight = 288;

    friend bool operator==(const RoomDefaultAVConfig&, const RoomDefaultAVConfig&) = default;
};

}  // namespace meetingcore
