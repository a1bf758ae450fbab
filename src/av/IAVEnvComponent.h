#pragma once

#include "kx/IComponentFactory.h"

namespace meetingcore {

// The audio and video environment: media-quality monitoring and the screen-lock switch.
class IAVEnvComponent {
public:
    virtual ~IAVEnvComponent() = default;
    virtual kx::KXRESULT Init(kx::IComponentFactory* factory) = 0;
    // The environment's state (0 idle, 1 monitoring); 0 without environment.
    virtual int GetState() = 0;
    virtual kx::KXRESULT CreateAVEnvComponent() = 0;
    virtual kx::KXRESULT StartMonitorData() = 0;
    virtual kx::KXRESULT StopMonitorData() = 0;
    virtual kx::KXRESULT SetScreenLocked(bool locked) = 0;
};

}  // namespace meetingcore
