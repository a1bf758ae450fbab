#pragma once

#include <cstdint>

#include "records/VideoDeviceConfig.h"

namespace meetingcore {

// What a manager sets on another user's camera.
struct RemoteConfigVideoParam {
    int32_t EnableQos = 1;
    VideoDeviceConfig Config;
    friend bool operator==(const RemoteConfigVideoParam&, const RemoteConfigVideoParam&) = default;
};

}  // namespace meetingcore
