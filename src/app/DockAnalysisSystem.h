#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "base/CFileEncrypt.h"
#include "base/SingleObject.h"
#include "base/WString.h"
#include "core/IAppConfig.h"
#include "diag/HostInfoCollector.h"
#include "records/HostInformation.h"
#include "diag/IAVDeviceNames.h"
#include "metriqa/MetriqaAgent.h"
#include "platform/DynamicLibrary.h"

namespace meetingcore {

// The usage-statistics bridge: it describes the host (HostInfoCollector), starts the statistics
// agent with the product's identity and the keys of meetingMgrCfg.data, and forwards the
// shell's statistics requests to it.
class DockAnalysisSystem : public commonutil::SingleObject<DockAnalysisSystem> {
public:
    // What the bridge works with; the shell fills it before Init.
    struct Environment {
        IAppConfig* appConfig = nullptr;
        WBASELIB::EncryptedFileKey fileKey;
        // The agent library; empty: libMetriqaAgent.so in the program folder.
        std::filesystem::path agentLibrary;
        // Root of the system files the host information comes from.
        std::filesystem::path hostRoot = "/";
        void* componentFactory = nullptr;
        const IAVDeviceNames* avDevices = nullptr;
    };

    // What the bridge reads from meetingMgrCfg.data.
    struct StatisticsConfig {
        std::string AppKey = "0";
        std::string CollectHome;
        std::string ConfigHome;
        std::string OpsHome;
        friend bool operator==(const StatisticsConfig&, const StatisticsConfig&) = default;
    };
    // What it reads from config.data.
    struct ProductIdentity {
        std::string ProductID = "KXDefault";
        std::string Version = "0.0.0.0";
        friend bool operator==(const ProductIdentity&, const ProductIdentity&) = default;
    };

    void SetEnvironment(Environment environment);

    // Describes the host, stores the record in the configuration, reads both files and starts
    // the agent. True when the agent started.
    bool Init(const WBASELIB::WString& configPath, const WBASELIB::WString& managerConfigPath,
              bool isPublic);
    // Refreshes the AV device names and posts the host description with `deviceInfo`.
    void PostDeviceInfo(int deviceInfo);
    void PostLoginInfo();
    // Starts the agent's configuration-centre link test; the agent answers through `callback`.
    bool TestNetwork(metriqa::NetworkTestCallback* callback);
    // Releases the agent; later requests do nothing.
    void Release();

    void GetNormalInfo();
    void FillAVDeviceNames(HostInformation& info);
    void RefreshAVDeviceNames();
    HostInformation GetHostInformation();

    static StatisticsConfig ReadStatisticsConfig(const std::filesystem::path& file,
                                                 const WBASELIB::EncryptedFileKey& key,
                                                 bool isPublic);
    static ProductIdentity ReadProductIdentity(const std::filesystem::path& file,
                                               const WBASELIB::EncryptedFileKey& key);

protected:
    DockAnalysisSystem();
    friend class commonutil::SingleObject<DockAnalysisSystem>;

private:
    struct Agent {
        metriqa::OnAppStartFn onAppStart = nullptr;
        metriqa::OnPostEventFn onPostEvent = nullptr;
        metriqa::SetHomePageUrlFn setHomePageUrl = nullptr;
        metriqa::SetDefaultAnalysisPageUrlFn setDefaultAnalysisPageUrl = nullptr;
        metriqa::OnPostClientDataFn onPostClientData = nullptr;
        metriqa::EnableFn enable = nullptr;
        metriqa::PostDeviceDataFn postDeviceData = nullptr;
        metriqa::TestConfigCenterLinkFn testConfigCenterLink = nullptr;
        metriqa::ReleaseFn release = nullptr;
        metriqa::SetStoreFolderFn setStoreFolder = nullptr;  // optional
    };

    // Loads the library and looks up its functions; false with the reason in `failure`.
    bool LoadAgentLocked(std::string& failure);
    bool StartAgent(const ProductIdentity& product, const StatisticsConfig& statistics,
                    const std::string& deviceId, const std::string& storeFolder,
                    std::string& failure);

    // The environment, the record and the agent's table; held across agent calls so that a
    // release from the main thread cannot unload the library under a post from the worker.
    // Nothing is traced while it is held.
    std::mutex mutex_;
    Environment environment_;
    HostInformation hostInformation_;
    std::string deviceId_;
    std::string appKey_;
    std::string version_;
    WBASELIB::WString configPath_;
    WBASELIB::WString managerConfigPath_;
    platform::DynamicLibrary library_;
    Agent agent_;
    bool started_ = false;
};

}  // namespace meetingcore
