/*
 * Creates the audio/video environment from a component factory. When the environment also offers
 * monitor data, it wraps that in an AVMonitorData. The other calls forward to one of the two and
 * fail without it.
 */
#include "av/AVEnvComponent.h"

#include "base/Trace.h"

namespace meetingcore {

AVEnvComponent::~AVEnvComponent() {
    // The monitor goes first, stopping its monitoring while the environment it came from is still
    // held.
    monitor_.reset();
    env_.Reset();
}

kx::KXRESULT AVEnvComponent::Init(kx::IComponentFactory* factory) {
    // The factory is kept so CreateAVEnvComponent can create the environment again later.
    factory_ = factory;
    return CreateAVEnvComponent();
}

kx::KXRESULT AVEnvComponent::CreateAVEnvComponent() {
    // Recreating drops any previous monitor and environment first.
    monitor_.reset();
    env_.Reset();
    kx::KXRESULT hr = kx::KX_E_FAIL;
    if (factory_) {
        hr = factory_->CreateComponent(kx::CLSID_AVEnv, kx::IID_IAVEnv, nullptr, env_.PutVoid());
    }
    if (kx::KX_FAILED(hr) || !env_) {
        env_.Reset();
        // A reported success with no environment still fails, as KX_E_FAIL.
        hr = kx::KX_FAILED(hr) ? hr : kx::KX_E_FAIL;
        KX_TRACE("Create AVEnv Component Failed.\n");
        return hr;
    }
    auto source = kx::QueryAs<kx::IAVMonitorDataSource>(env_.Get(), kx::IID_IAVMonitorDataSource);
    // There is no monitor when the environment lacks the data-source interface; creation still
    // succeeds.
    if (source) {
        monitor_ = std::make_unique<AVMonitorData>(std::move(source));
    }
    return kx::KX_OK;
}

int AVEnvComponent::GetState() {
    // 0 without an environment.
    return env_ ? env_->GetState() : 0;
}

kx::KXRESULT AVEnvComponent::StartMonitorData() {
    return monitor_ ? monitor_->Start() : kx::KX_E_FAIL;
}

kx::KXRESULT AVEnvComponent::StopMonitorData() {
    return monitor_ ? monitor_->Stop() : kx::KX_E_FAIL;
}

kx::KXRESULT AVEnvComponent::SetScreenLocked(bool locked) {
    return env_ ? env_->SetScreenLocked(locked) : kx::KX_E_FAIL;
}

}  // namespace meetingcore
