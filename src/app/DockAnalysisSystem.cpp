/*
 * Describes the host, reads the product identity and the statistics keys from two encrypted XML
 * files, and drives a statistics agent whose functions come from a shared library loaded at run
 * time. Init is the entry point. It collects the host record and its device names and hands the
 * record to the configuration. It then reads both files outside the lock, and StartAgent loads the
 * library, resolves the function table and starts the agent. Later requests take mutex_ and do
 * nothing until started_ is set, and Release clears the table and unloads the library under the
 * same lock. SetEnvironment comes before Init, which takes its configuration, file key, library
 * path and device names from the environment.
 */
#include "app/DockAnalysisSystem.h"

#include <tinyxml.h>

#include <utility>

#include "base/DeployFileKey.h"
#include "base/EncryptedXml.h"
#include "base/TextConv.h"
#include "base/Trace.h"
#include "base/XmlUtil.h"

namespace meetingcore {

namespace {

using WBASELIB::WString;

constexpr int kElementBytes = 512;

template <typename Function>
Function Resolve(const platform::DynamicLibrary& library, const char* name) {
    // LoadAgentLocked treats a null result as a missing function.
    return reinterpret_cast<Function>(library.Symbol(name));
}

// The "root" element of an encrypted XML file, or null (the document keeps the text).
const TiXmlElement* OpenRoot(const std::filesystem::path& file,
                             const WBASELIB::EncryptedFileKey& key, TiXmlDocument& document) {
    // Starts null, so the caller gets null unless the load sets it; the caller owns the document
    // because the root points into it.
    const TiXmlElement* root = nullptr;
    WBASELIB::LoadEncryptedXml(file, key, document, root);
    return root;
}

// An element's text in the ANSI code page; `fallback` when absent or not convertible.
std::string ElementAnsi(const TiXmlElement& root, const char* name, const std::string& fallback) {
    char buffer[kElementBytes] = {};
    // On failure the caller's fallback comes back, which lets ReadProductIdentity pass each
    // field's current default and keep it.
    return WBASELIB::XmlGetElemAnsi(&root, name, buffer, kElementBytes) ? std::string(buffer)
                                                                        : fallback;
}

}  // namespace

DockAnalysisSystem::DockAnalysisSystem() {
    // SetEnvironment replaces the whole environment, key included, so a caller sets fileKey itself
    // (KXApp does).
    environment_.fileKey = WBASELIB::DeployFileKey();
    hostInformation_.DeviceName = u"x86PC";
}

void DockAnalysisSystem::SetEnvironment(Environment environment) {
    // Touches neither the host record nor a running agent.
    std::lock_guard lock(mutex_);
    environment_ = std::move(environment);
}

DockAnalysisSystem::StatisticsConfig DockAnalysisSystem::ReadStatisticsConfig(
    const std::filesystem::path& file, const WBASELIB::EncryptedFileKey& key, bool isPublic) {
    StatisticsConfig config;
    TiXmlDocument document;
    const TiXmlElement* root = OpenRoot(file, key, document);
    // An unreadable file gives the defaults: AppKey "0" and three empty home addresses.
    if (!root) {
        return config;
    }
    const char* wanted = isPublic ? "public" : "private";
    for (const TiXmlElement* element = root->FirstChildElement("AppKey"); element;
         element = element->NextSiblingElement("AppKey")) {
        const char* keyKind = element->Attribute("key");
        // Only the first AppKey whose key attribute names the deployment counts; a matching
        // element without text keeps "0".
        if (keyKind && std::string_view(keyKind) == wanted) {
            if (const char* text = element->GetText()) {
                config.AppKey = text;
            }
            break;
        }
    }
    config.CollectHome = ElementAnsi(*root, "CollectHome", "");
    config.ConfigHome = ElementAnsi(*root, "ConfigHome", "");
    config.OpsHome = ElementAnsi(*root, "OpsHome", "");
    return config;
}

DockAnalysisSystem::ProductIdentity DockAnalysisSystem::ReadProductIdentity(
    const std::filesystem::path& file, const WBASELIB::EncryptedFileKey& key) {
    ProductIdentity identity;
    TiXmlDocument document;
    if (const TiXmlElement* root = OpenRoot(file, key, document)) {
        // Each field falls back on its own, so a file lacking one element still supplies the
        // other.
        identity.ProductID = ElementAnsi(*root, "ProductID", identity.ProductID);
        identity.Version = ElementAnsi(*root, "Version", identity.Version);
    }
    return identity;
}

void DockAnalysisSystem::GetNormalInfo() {
    KX_TRACE(
        "DockAnalysisSystem::GetNormalInfo:*************************************************.\n");
    // Collection runs on a copy outside the lock, so reading the system files under hostRoot does
    // not hold mutex_; the result then replaces the stored record whole.
    std::filesystem::path root;
    HostInformation info;
    {
        std::lock_guard lock(mutex_);
        root = environment_.hostRoot;
        info = hostInformation_;
    }
    HostInfoCollector(root).Collect(info);
    {
        std::lock_guard lock(mutex_);
        hostInformation_ = info;
    }
    KX_TRACE(
        "DockAnalysisSystem::GetNormalInfo:=================================================.\n");
}

void DockAnalysisSystem::FillAVDeviceNames(HostInformation& info) {
    std::lock_guard lock(mutex_);
    HostInfoCollector::FillAVDeviceNames(info, environment_.avDevices);
}

void DockAnalysisSystem::RefreshAVDeviceNames() {
    std::lock_guard lock(mutex_);
    // Init and PostDeviceInfo call this so the record carries the devices present at that moment.
    HostInfoCollector::FillAVDeviceNames(hostInformation_, environment_.avDevices);
}

HostInformation DockAnalysisSystem::GetHostInformation() {
    std::lock_guard lock(mutex_);
    return hostInformation_;
}

bool DockAnalysisSystem::LoadAgentLocked(std::string& failure) {
    // Called with mutex_ held. An empty path means the library name inside the program folder;
    // with no configuration the folder is empty and the name stays relative.
    std::filesystem::path path = environment_.agentLibrary;
    if (path.empty()) {
        const WString folder =
            environment_.appConfig ? environment_.appConfig->GetProgramFolder() : WString();
        path = std::filesystem::path(WBASELIB::ToUtf8(folder)) / metriqa::kLibraryName;
    }
    if (!library_.Load(path)) {
        failure = "cannot load " + path.string() + ": " + library_.Error();
        return false;
    }
    Agent agent;
    agent.onAppStart = Resolve<metriqa::OnAppStartFn>(library_, metriqa::kOnAppStart);
    agent.onPostEvent = Resolve<metriqa::OnPostEventFn>(library_, metriqa::kOnPostEvent);
    agent.setHomePageUrl = Resolve<metriqa::SetHomePageUrlFn>(library_, metriqa::kSetHomePageUrl);
    agent.setDefaultAnalysisPageUrl = Resolve<metriqa::SetDefaultAnalysisPageUrlFn>(
        library_, metriqa::kSetDefaultAnalysisPageUrl);
    agent.onPostClientData =
        Resolve<metriqa::OnPostClientDataFn>(library_, metriqa::kOnPostClientData);
    agent.enable = Resolve<metriqa::EnableFn>(library_, metriqa::kEnable);
    agent.postDeviceData = Resolve<metriqa::PostDeviceDataFn>(library_, metriqa::kPostDeviceData);
    agent.testConfigCenterLink =
        Resolve<metriqa::TestConfigCenterLinkFn>(library_, metriqa::kTestConfigCenterLink);
    agent.release = Resolve<metriqa::ReleaseFn>(library_, metriqa::kRelease);
    agent.setStoreFolder = Resolve<metriqa::SetStoreFolderFn>(library_, metriqa::kSetStoreFolder);
    // Every function except setStoreFolder is required; a library lacking one is unloaded and
    // agent_ keeps its earlier table.
    if (!agent.onAppStart || !agent.onPostEvent || !agent.setHomePageUrl ||
        !agent.setDefaultAnalysisPageUrl || !agent.onPostClientData || !agent.enable ||
        !agent.postDeviceData || !agent.testConfigCenterLink || !agent.release) {
        failure = path.string() + " lacks agent functions";
        library_.Unload();
        return false;
    }
    agent_ = agent;
    return true;
}

bool DockAnalysisSystem::Init(const WString& configPath, const WString& managerConfigPath,
                              bool isPublic) {
    {
        std::lock_guard lock(mutex_);
        configPath_ = configPath;
        managerConfigPath_ = managerConfigPath;
    }
    GetNormalInfo();
    RefreshAVDeviceNames();

    // The files are read and traced outside the lock.
    IAppConfig* config = nullptr;
    WBASELIB::EncryptedFileKey key;
    {
        std::lock_guard lock(mutex_);
        config = environment_.appConfig;
        key = environment_.fileKey;
        // Without a configuration the device id and store folder stay empty and the agent is still
        // started with them.
        if (config) {
            config->SetHostInformation(hostInformation_);
        }
    }
    const ProductIdentity product = ReadProductIdentity(WBASELIB::ToUtf8(configPath), key);
    const StatisticsConfig statistics =
        ReadStatisticsConfig(WBASELIB::ToUtf8(managerConfigPath), key, isPublic);
    const std::string deviceId =
        config ? WBASELIB::ToAnsi(config->CopyProductConfig().DeviceID) : std::string();
    const std::string storeFolder = config ? WBASELIB::ToAnsi(config->GetDataFolder()) : "";

    std::string failure;
    const bool started = StartAgent(product, statistics, deviceId, storeFolder, failure);
    // Traced here, after the lock is released, since nothing is traced while mutex_ is held.
    if (!failure.empty()) {
        KX_TRACE("DockAnalysisSystem::Init %s.\n", failure.c_str());
    }
    return started;
}

bool DockAnalysisSystem::StartAgent(const ProductIdentity& product,
                                    const StatisticsConfig& statistics, const std::string& deviceId,
                                    const std::string& storeFolder, std::string& failure) {
    std::lock_guard lock(mutex_);
    // Stored before the checks, so these reflect the latest call even when it starts nothing; the
    // agent is given pointers into these members.
    version_ = product.Version;
    appKey_ = statistics.AppKey;
    deviceId_ = deviceId;
    // A second start while running returns false without touching the library.
    if (started_ || !LoadAgentLocked(failure)) {
        return false;
    }
    // The store folder goes in before onAppStart, only when the library has the function and a
    // folder is known.
    if (agent_.setStoreFolder && !storeFolder.empty()) {
        agent_.setStoreFolder(storeFolder.c_str());
    }
    if (!agent_.onAppStart(deviceId_.c_str(), appKey_.c_str(), product.ProductID.c_str(),
                           version_.c_str(), environment_.componentFactory)) {
        return false;
    }
    started_ = true;
    // After a start the agent gets, in this order, the launch event, the three home addresses, the
    // collect home as the default analysis address, the client data and the enable switch.
    agent_.onPostEvent("launch_Windows");
    agent_.setHomePageUrl(statistics.CollectHome.c_str(), statistics.ConfigHome.c_str(),
                          statistics.OpsHome.c_str());
    agent_.setDefaultAnalysisPageUrl(statistics.CollectHome.c_str());
    agent_.onPostClientData();
    agent_.enable(true);
    return true;
}

void DockAnalysisSystem::PostDeviceInfo(int deviceInfo) {
    // Called before the lock is taken, because it takes mutex_ itself and std::mutex is not
    // recursive.
    RefreshAVDeviceNames();
    std::lock_guard lock(mutex_);
    if (!started_) {
        return;
    }
    const HostInformation& h = hostInformation_;
    // The fourteen fields are converted into an array that outlives the call, so the c_str
    // pointers stay valid while the agent reads them; the order is postDeviceData's argument
    // order.
    const std::string t[] = {
        WBASELIB::ToAnsi(h.DeviceName),     WBASELIB::ToAnsi(h.OsVersion),
        WBASELIB::ToAnsi(h.Brand),          WBASELIB::ToAnsi(h.CameraModel),
        WBASELIB::ToAnsi(h.CpuModel),       WBASELIB::ToAnsi(h.Unnamed),
        WBASELIB::ToAnsi(h.GpuModel),       WBASELIB::ToAnsi(h.Manufacturer),
        WBASELIB::ToAnsi(h.MemoryModel),    WBASELIB::ToAnsi(h.Os),
        WBASELIB::ToAnsi(h.SoundCardModel), WBASELIB::ToAnsi(h.VideoCardModel),
        WBASELIB::ToAnsi(h.Microphone),     WBASELIB::ToAnsi(h.Speaker),
    };
    agent_.postDeviceData(deviceId_.c_str(), deviceInfo, t[0].c_str(), t[1].c_str(), t[2].c_str(),
                          t[3].c_str(), t[4].c_str(), t[5].c_str(), t[6].c_str(), t[7].c_str(),
                          t[8].c_str(), t[9].c_str(), t[10].c_str(), t[11].c_str(), t[12].c_str(),
                          t[13].c_str());
}

void DockAnalysisSystem::PostLoginInfo() {
    std::lock_guard lock(mutex_);
    if (started_) {
        agent_.onPostEvent("Login_ClickJoinMeeting");
    }
}

bool DockAnalysisSystem::TestNetwork(metriqa::NetworkTestCallback* callback) {
    std::lock_guard lock(mutex_);
    // The agent is asked only when it runs and a callback is given; its answer arrives later
    // through the callback.
    return started_ && callback && agent_.testConfigCenterLink(callback);
}

void DockAnalysisSystem::Release() {
    std::lock_guard lock(mutex_);
    // The table is cleared and the library unloaded whether or not the agent ran, so a second call
    // only repeats that.
    if (started_) {
        agent_.release();
        started_ = false;
    }
    agent_ = Agent{};
    library_.Unload();
}

}  // namespace meetingcore
