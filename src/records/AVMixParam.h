/*
 * Plain value records of audio and video mix parameters; every field starts at zero, and the
 * defaulted equality compares them member by member.
 */
#pragma once

#include <cstdint>

namespace meetingcore {

struct AudioMixParam {
    int32_t FecType = 0;
    int32_t EncoderID = 0;
    friend bool operator==(const AudioMixParam&, const AudioMixParam&) = default;
};

struct VideoMixParam {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t FrameRate = 0;
    int32_t Bitrate = 0;
    int32_t EncoderMode = 0;
    int32_t VBRQuality = 0;
    int32_t KeyFrameInterval = 0;
    friend bool operator==(const VideoMixParam&, const VideoMixParam&) = default;
};

}  // namespace meetingcore
