#pragma once

#include <vector>

#include "base/WString.h"

namespace meetingcore {

// The names of the local audio and video devices, from the AV device object.
class IAVDeviceNames {
public:
    virtual ~IAVDeviceNames() = default;
    virtual std::vector<WBASELIB::WString> GetCameraNames() const = 0;
    virtual std::vector<WBASELIB::WString> GetCaptureDeviceNames() const = 0;
    virtual std::vector<WBASELIB::WString> GetPlayDeviceNames() const = 0;
};

}  // namespace meetingcore
