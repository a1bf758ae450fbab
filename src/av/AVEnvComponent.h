/*
 * Declares the wrapper that holds the audio/video environment and its optional monitor data.
 */
#pragma once

#include <memory>

#include "av/AVMonitorData.h"
#include "av/IAVEnvComponent.h"
#include "kx/IAVEnv.h"
#include "kx/KXPtr.h"

namespace meetingcore {

// Wraps the audio/video environment component and its monitor data.
class AVEnvComponent final : public IAVEnvComponent {
public:
    AVEnvComponent() = default;
    AVEnvComponent(const AVEnvComponent&) = delete;
    AVEnvComponent& operator=(const AVEnvComponent&) = delete;
    ~AVEnvComponent() override;

    kx::KXRESULT Init(kx::IComponentFactory* factory) override;
    int GetState() override;
    kx::KXRESULT CreateAVEnvComponent() override;
    kx::KXRESULT StartMonitorData() override;
    kx::KXRESULT StopMonitorData() override;
    kx::KXRESULT SetScreenLocked(bool locked) override;

    AVMonitorData* MonitorData() { return monitor_.get(); }

private:
    // Not owned; kept for re-creating the environment.
    kx::IComponentFactory* factory_ = nullptr;
    kx::KXPtr<kx::IAVEnv> env_;
    // Null when the environment offers no monitor data source, and MonitorData then returns null.
    std::unique_ptr<AVMonitorData> monitor_;
};

}  // namespace meetingcore
