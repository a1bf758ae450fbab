#pragma once

#include <cstdint>

#include "base/WString.h"

namespace meetingcore {

// A camera that another user can steer.
struct RemotePTZCameraParam {
    WBASELIB::WString Name;
    int32_t MediaID = 0;
    int32_t DevIndex = 0;
    int32_t Type = 0;
    int32_t Port = 0;
    int32_t BaudRate = 0;
    int32_t AddrCode = 0;
    friend bool operator==(const RemotePTZCameraParam&, const RemotePTZCameraParam&) = default;
};

}  // namespace meetingcore
