#pragma once

#include <cstdint>

#include "base/WString.h"

namespace meetingcore {

// The user's audio settings: devices by index (and by name, which survives restarts and
// hot-plugging), volumes and the processing switches.
struct AudioParam {
    int32_t AutoAdjust = 0;
    int32_t CapVolumeAutoAdjust = 0;
    int32_t CapDevId = 0;
    int32_t PlayDevId = 0;
    int32_t CapInput = 0;
    int32_t CapVolume = 0;
    int32_t PlayVolume = 0;
    int32_t EncoderID = 0;
    int32_t AEC = 0;
    int32_t ANS = 0;
    int32_t FEC = 0;
    int32_t AGC = 0;
    int32_t VAD = 0;
    int32_t AudioEngine = 0;
    WBASELIB::WString CapName;
    WBASELIB::WString PlayName;

    friend bool operator==(const AudioParam&, const AudioParam&) = default;
};

}  // namespace meetingcore
