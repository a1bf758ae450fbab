#pragma once

#include <cstdint>

#include "base/WString.h"

namespace meetingcore {

// What the user last started with; the shell fills it from the local store at start-up and the
// user interface replaces it whole.
struct LastStartupInfo {
    uint8_t AudioOn = 0;               // "Last.Startup.Meeting.Audio"
    uint8_t VideoOn = 0;               // "Last.Startup.Meeting.Video"
    int32_t MeetingUser = 0;           // "Last.Startup.Meeting.User"
    int32_t MeetingRoom = 0;           // "Last.Startup.Meeting.Room"
    int32_t DeviceInfo = 0;            // posted with the device information
    int32_t ProxyType = 0;             // "Last.Startup.Proxy.Type"
    int32_t ProxyPort = 0;             // "Last.Startup.Proxy.Port"
    WBASELIB::WString ProxyAddr;       // "Last.Startup.Proxy.Addr"
    WBASELIB::WString EntranceAddr;    // "Last.Startup.Entrance.Addr"
    WBASELIB::WString DeploymentName;  // public when empty or "public"
    WBASELIB::WString FurtherText;
    WBASELIB::WString LoginSrvAddr;
    WBASELIB::WString MeetingTime;  // "Last.Startup.Meeting.Time"
    uint8_t Flag1 = 0;
    uint8_t Flag2 = 0;

    friend bool operator==(const LastStartupInfo&, const LastStartupInfo&) = default;
};

}  // namespace meetingcore
