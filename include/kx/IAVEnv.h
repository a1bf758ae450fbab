#pragma once

#include "kx/IKXUnknown.h"

namespace kx {

// The audio and video environment: media-quality monitoring and the screen-lock switch.
inline constexpr Guid CLSID_AVEnv = MakeGuid("{CDA3D81E-70EE-4A63-A6D7-87A09125B3FE}");
inline constexpr Guid IID_IAVEnv = MakeGuid("{2F755A3F-FC3B-4004-97E3-A2ED563F46CB}");
inline constexpr Guid IID_IAVMonitorDataSource = MakeGuid("{8400C289-6A95-4CF5-94AE-415DE324AEB6}");

// Receives monitor reports (JSON text, UTF-8) on the environment's own thread.
class IAVMonitorSink {
public:
    virtual void OnMonitorReport(const char* report, int length) = 0;

protected:
    ~IAVMonitorSink() = default;
};

class IAVEnv : public IKXUnknown {
public:
    virtual int SetScreenLocked(bool locked) = 0;
    virtual bool IsScreenLocked() = 0;
    // The environment's state: 0 idle, 1 monitoring.
    virtual int GetState() = 0;

protected:
    ~IAVEnv() = default;
};

// The monitor-data source of the environment (queried from it).
class IAVMonitorDataSource : public IKXUnknown {
public:
    // Reports go to `sink` about once a second while started; a report lists the streams the
    // environment knows (none until the meeting's media exist).
    virtual int StartMonitor(IAVMonitorSink* sink) = 0;
    // Waits until the sink is no longer being called.
    virtual int StopMonitor() = 0;

protected:
    ~IAVMonitorDataSource() = default;
};

}  // namespace kx
