#pragma once

#include <memory>
#include <mutex>

#include "DeviceProfile.h"
#include "FrameworkConfig.h"
#include "MediaStatsRegistry.h"
#include "RefCounted.h"
#include "kx/IComponentFactory.h"
#include "kx/IConfigCenter.h"
#include "kx/ILogManager.h"
#include "kx/ISessionManager.h"
#include "kx/IWNetwork.h"
#include "kx/KXPtr.h"

namespace kx::framework {

class SessionEngine;

// The framework's factory: makes the database manager, the pump factory, the shared
// component, the audio component, video capture components and the AV environment by class
// id, and hands out the framework-wide log manager, network service, session manager and
// configuration centre through QueryInterface (made on first request, shared afterwards).
class ComponentFactory : public RefCounted<IComponentFactory> {
public:
    explicit ComponentFactory(FrameworkConfig config);

    KXRESULT QueryInterface(const Guid& iid, void** out) override;
    KXRESULT CreateComponent(const Guid& clsid, const Guid& iid, IKXUnknown* outer,
                             void** out) override;

protected:
    ~ComponentFactory() override;

private:
    // Makes the session engine's two sides together, under mutex_.
    void EnsureSessions();

    const FrameworkConfig config_;
    std::mutex mutex_;
    KXPtr<ILogManager> log_;
    KXPtr<ISessionManager> sessions_;
    KXPtr<IWNetwork> network_;
    KXPtr<IConfigCenter> configCenter_;
    // The device profile the generated devices of this framework share.
    const std::shared_ptr<DeviceProfileSource> profiles_ = std::make_shared<DeviceProfileSource>();
    // The media processors this framework made, which its AV environments report on.
    const std::shared_ptr<MediaStatsRegistry> mediaStats_ = std::make_shared<MediaStatsRegistry>();
};

}  // namespace kx::framework
