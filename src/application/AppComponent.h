#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "av/AVEnvComponent.h"
#include "av/AppAVDevice.h"
#include "av/AudioTestImpl.h"
#include "core/ConfigChannel.h"
#include "core/FrameworkLoader.h"
#include "core/FrameworkLog.h"
#include "core/IAppComponent.h"
#include "core/IAppConfig.h"
#include "core/PumpHandler.h"
#include "kx/KXPtr.h"

namespace meetingcore {

class IKXApplication;

// Owner of everything the component framework supplies to all meetings: the framework, the
// network and session services, the database manager, the pump factory and the application's
// pumps, and the device-level objects (the local devices, the audio test, the environment
// monitor and the feature channel).
class AppComponent final : public IAppComponent {
public:
    AppComponent();
    AppComponent(const AppComponent&) = delete;
    AppComponent& operator=(const AppComponent&) = delete;
    virtual ~AppComponent();

    // Loads the framework from the program folder with the data folder and wires the log into
    // KX_TRACE. 1 on success, 0 when the framework cannot be loaded.
    int InitFrameWork(const std::filesystem::path& programFolder,
                      const std::filesystem::path& dataFolder);
    // Creates the services, the database manager (started with the data folder and the
    // product version), the pump factory and the application's pumps. 1 on success; 0 after
    // the first failure, which is traced (what was made stays for Release).
    int Init(std::u16string_view productVersion);
    // The same with the product version of the application's configuration; 0 without one.
    int Init(IKXApplication* application);
    // Works with a factory the caller already holds (a test's, around the framework's own)
    // and the data folder instead of loading the framework.
    void UseComponentFactory(kx::IComponentFactory* factory,
                             const std::filesystem::path& dataFolder);
    // Releases everything in order and unloads the framework; nothing without a framework.
    void Release();
    // The shell heard that devices came or went: the AV device re-reads its lists (the cameras
    // too when `withVideo`) and, when they changed, the host description follows them.
    void OnDeviceListChanged(bool withVideo);

    int InitDeviceFeature(kx::ILocalStore* store) override;
    void ReloadFeature(kx::ILocalStore* store, bool local, bool net) override;
    int EnableDevice(HostInformation info) override;

    kx::IComponentFactory* GetComponentFactory() override { return factory_.Get(); }
    kx::IWNetwork* GetNetwork() override { return network_.Get(); }
    kx::ISessionManager* GetSessionManager() override { return sessionManager_.Get(); }
    kx::IMsgPumpFactory* GetMsgPumpFactory() override { return pumpFactory_.Get(); }
    kx::IDatabaseManager* GetDatabaseManager() override { return databaseManager_.Get(); }
    kx::ISharedComponent* GetSharedComponent() override;
    kx::ILocalStore* GetLocalStore() override;
    AppAVDevice* GetAVDevice() override { return avDevice_.get(); }
    AudioTestImpl* GetAudioTest() override { return audioTest_.get(); }
    // Made on the first call, on the application pump handler; none before Init.
    EntranceServer* GetEntranceServer() override;
    int GetReserved() override { return 0; }
    AVEnvComponent* GetAVEnv() override { return envMonitor_.get(); }
    int GetAVEnvState() override { return envMonitor_ ? envMonitor_->GetState() : 0; }
    int GetAVDeviceState() override { return avDevice_ ? avDevice_->GetDeviceState() : 0; }
    ConfigChannel* GetFeatureChannel() { return featureChannel_.get(); }

    // The handler over the work pump, targeting the application pump; none before Init.
    PumpHandler* GetAppPumpHandler() { return appPumpHandler_.get(); }
    kx::IMsgPump* GetAppPump() { return appPump_; }
    // The configuration the entrance server reads the product configuration from (its defaults
    // while none is given).
    void SetAppConfig(IAppConfig* config) { appConfig_ = config; }

private:
    // The device names into the record, the record to the feature channel and the
    // configuration.
    void ApplyHostInformation(HostInformation info);
    // A stored feature text loaded into the channel as local or net data.
    void LoadStoredFeature(kx::ILocalStore* store, bool local);

    FrameworkLoader loader_;
    FrameworkLog log_;
    std::filesystem::path dataFolder_;

    kx::KXPtr<kx::IComponentFactory> factory_;
    kx::KXPtr<kx::IWNetwork> network_;
    kx::KXPtr<kx::ISessionManager> sessionManager_;
    kx::KXPtr<kx::IMsgPumpFactory> pumpFactory_;
    kx::KXPtr<kx::IDatabaseManager> databaseManager_;
    kx::KXPtr<kx::ISharedComponent> sharedComponent_;
    std::unique_ptr<PumpHandler> appPumpHandler_;
    kx::IMsgPump* workPump_ = nullptr;
    kx::IMsgPump* appPump_ = nullptr;
    std::unique_ptr<AppAVDevice> avDevice_;
    std::unique_ptr<AudioTestImpl> audioTest_;
    std::unique_ptr<ConfigChannel> featureChannel_;
    std::unique_ptr<AVEnvComponent> envMonitor_;
    IAppConfig* appConfig_ = nullptr;
    std::unique_ptr<EntranceServer> entranceServer_;
};

}  // namespace meetingcore
