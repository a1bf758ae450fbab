#pragma once

#include <cstdint>

namespace meetingcore {

// What the device watcher needs of the shell: its AV-devices-ready flag, the device-change
// broadcast, and timers on the hidden main window.
class IDeviceTimerHost {
public:
    virtual ~IDeviceTimerHost() = default;
    virtual bool AVDevicesReady() const = 0;
    // Posts the device-change broadcast to the main window, whose handler calls OnDeviceChange.
    virtual void PostDeviceChange() = 0;
    virtual void SetDeviceTimer(uintptr_t id, unsigned milliseconds) = 0;
    virtual void KillDeviceTimer(uintptr_t id) = 0;
};

}  // namespace meetingcore
