#pragma once

#include <cstdint>
#include <vector>

#include "records/VideoDeviceConfig.h"
#include "base/WString.h"

namespace meetingcore {

// One camera of a user, as sent to a manager.
struct RemoteVideoDevice {
    WBASELIB::WString CapDevice;
    std::vector<WBASELIB::WString> Inputs;
    VideoDeviceConfig Config;
    friend bool operator==(const RemoteVideoDevice&, const RemoteVideoDevice&) = default;
};

// A user's cameras, their settings and the limits that apply.
struct RemoteVideoParam {
    int32_t MaxVideoWidth = 0;
    int32_t MaxVideoHeight = 0;
    int32_t MaxQulity = 0;
    int32_t MaxBitRate = 0;
    int32_t MaxFrameRate = 0;
    int32_t IndexCur = 0;
    int32_t EnableQos = 0;
    std::vector<RemoteVideoDevice> Devices;
    friend bool operator==(const RemoteVideoParam&, const RemoteVideoParam&) = default;
};

}  // namespace meetingcore
