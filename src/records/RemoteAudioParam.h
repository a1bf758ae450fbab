#pragma once

#include <vector>

#include "records/AudioParam.h"
#include "base/WString.h"

namespace meetingcore {

// A user's audio devices and settings, as sent to a manager.
struct RemoteAudioParam {
    std::vector<WBASELIB::WString> PlayDevices;
    std::vector<WBASELIB::WString> CapDevices;
    AudioParam Param;
    friend bool operator==(const RemoteAudioParam&, const RemoteAudioParam&) = default;
};

}  // namespace meetingcore
