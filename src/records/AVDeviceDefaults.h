#pragma once

#include <cstdint>

#include "base/WString.h"

namespace meetingcore {

// The devices the user chose: names of the microphone and loudspeaker, the camera's device
// path, and whether capture and playback follow the system's default device.
struct AVDeviceDefaults {
    WBASELIB::WString CaptureName;
    WBASELIB::WString PlayName;
    WBASELIB::WString CameraPath;
    int32_t CaptureFollowSystem = 1;
    int32_t PlayFollowSystem = 1;

    friend bool operator==(const AVDeviceDefaults&, const AVDeviceDefaults&) = default;
};

}  // namespace meetingcore
