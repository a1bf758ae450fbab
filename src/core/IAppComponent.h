#pragma once

#include "kx/IComponentFactory.h"
#include "kx/IDatabaseManager.h"
#include "kx/ILocalStore.h"
#include "kx/IMsgPumpFactory.h"
#include "kx/ISessionManager.h"
#include "kx/ISharedComponent.h"
#include "kx/IWNetwork.h"
#include "records/HostInformation.h"

namespace meetingcore {

class AppAVDevice;
class AudioTestImpl;
class AVEnvComponent;
class EntranceServer;

// What the application component offers every meeting: the framework's shared services and
// the application-wide objects. The pointers stay the component's.
class IAppComponent {
public:
    // Makes the feature channel (and loads the features), the environment monitor and the AV
    // device, which probes the devices. 0 before the application's pumps exist, or when the
    // AV device cannot be prepared.
    virtual int InitDeviceFeature(kx::ILocalStore* store) = 0;
    // Loads the product's default features and those kept in the store again.
    virtual void ReloadFeature(kx::ILocalStore* store, bool local, bool net) = 0;
    // Opens the devices and makes the audio test; the host description gets the device names
    // and goes to the feature channel and the configuration. 0 before the pumps exist.
    virtual int EnableDevice(HostInformation info) = 0;
    virtual kx::IComponentFactory* GetComponentFactory() = 0;
    virtual kx::IWNetwork* GetNetwork() = 0;
    virtual kx::ISessionManager* GetSessionManager() = 0;
    virtual kx::IMsgPumpFactory* GetMsgPumpFactory() = 0;
    virtual kx::IDatabaseManager* GetDatabaseManager() = 0;
    // Made and initialised (with 0) on the first call; none when that fails.
    virtual kx::ISharedComponent* GetSharedComponent() = 0;
    // The database manager's local store, or none.
    virtual kx::ILocalStore* GetLocalStore() = 0;
    virtual AppAVDevice* GetAVDevice() = 0;
    virtual AudioTestImpl* GetAudioTest() = 0;
    virtual EntranceServer* GetEntranceServer() = 0;
    virtual int GetReserved() = 0;  // always 0
    virtual AVEnvComponent* GetAVEnv() = 0;
    virtual int GetAVEnvState() = 0;
    virtual int GetAVDeviceState() = 0;

protected:
    ~IAppComponent() = default;
};

}  // namespace meetingcore
