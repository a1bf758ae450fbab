/*
 * Brings up and takes down the framework services that all meetings share. InitFrameWork or
 * UseComponentFactory supplies the component factory. Init then queries the network and session
 * services and creates the database manager, the pump factory, the two pumps and a handler that
 * runs on the work pump and targets the application pump. InitDeviceFeature and EnableDevice build
 * the device-level objects on that handler and feed stored feature texts and host information into
 * the feature channel. Most objects are made once and reused by later calls, and Release takes
 * them down in dependency order before unloading the framework.
 */
#include "application/AppComponent.h"

#include "core/AppConfig.h"
#include "core/IKXApplication.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "diag/HostInfoCollector.h"
#include "startup/EntranceServer.h"

namespace meetingcore {
namespace {

// The status to trace for a query or creation that gave no object.
kx::KXRESULT FailureOf(kx::KXRESULT hr) {
    // A call that reported success but gave no object is traced as KX_E_FAIL rather than as its
    // success code.
    return kx::KX_FAILED(hr) ? hr : kx::KX_E_FAIL;
}

unsigned Hex(kx::KXRESULT hr) {
    return static_cast<unsigned>(hr);
}

// Characters of the first read of a stored feature text; a longer text is read again with
// five times the room the store asked for.
constexpr int kFeatureReadLength = 5120;
constexpr int kFeatureRetryFactor = 5;

struct StoredText {
    bool read = false;
    WBASELIB::WString text;
};

// The retry sizes its buffer from the length the first GetString left in `length`: a reported 6000
// gives room for 30000 units.
StoredText ReadStoredText(kx::ILocalStore* store, const char16_t* key) {
    std::vector<char16_t> buffer(kFeatureReadLength, u'\0');
    int length = kFeatureReadLength;
    if (!store->GetString(key, buffer.data(), &length)) {
        const int room = length * kFeatureRetryFactor;
        // max(room, 1) keeps the buffer non-empty when the reported length is zero or negative.
        buffer.assign(static_cast<size_t>(std::max(room, 1)), u'\0');
        length = room;
        if (!store->GetString(key, buffer.data(), &length)) {
            // Both reads failing gives read = false, which LoadStoredFeature treats as nothing
            // stored.
            return {};
        }
    }
    // The text is cut to the length the store reported; a negative length gives an empty text.
    return {true, WBASELIB::WString(buffer.data(), static_cast<size_t>(std::max(length, 0)))};
}

// The UTF-8 room of a stored text: every UTF-16 unit takes at most three bytes, and the
// conversion needs room beyond the text and its terminator.
int Utf8Room(const WBASELIB::WString& text) {
    // For example, 10 units give 10 * 3 + 2 = 32 bytes.
    return static_cast<int>(text.size()) * 3 + 2;
}

}  // namespace

AppComponent::AppComponent() = default;

AppComponent::~AppComponent() {
    Release();
}

int AppComponent::InitFrameWork(const std::filesystem::path& programFolder,
                                const std::filesystem::path& dataFolder) {
    const kx::KXRESULT hr = loader_.FWInitFrameWorkFromPath(0, programFolder, dataFolder, factory_);
    if (kx::KX_FAILED(hr) || !factory_) {
        return 0;
    }
    // The data folder is kept only once the framework has loaded; the log is attached to that
    // factory so later KX_TRACE output goes through it.
    dataFolder_ = dataFolder;
    log_.Attach(factory_.Get());
    KX_TRACE("FWInitFrameWorkFromPath %s, %s.\n", programFolder.string().c_str(),
             dataFolder.string().c_str());
    return 1;
}

int AppComponent::Init(IKXApplication* application) {
    // No application or no configuration is a failure; the configuration is kept for the entrance
    // server, the device objects and the feature defaults.
    AppConfig* config = application ? application->GetAppConfig() : nullptr;
    if (!config) {
        return 0;
    }
    appConfig_ = config;
    return Init(config->CopyProductConfig().Version);
}

int AppComponent::Init(std::u16string_view productVersion) {
    // Needs a factory from InitFrameWork or UseComponentFactory; each step below depends on it.
    if (!factory_) {
        return 0;
    }
    kx::KXRESULT hr = factory_->QueryInterface(kx::IID_IWNetwork, network_.PutVoid());
    if (kx::KX_FAILED(hr) || !network_) {
        KX_TRACE("QueryInterface IID_IWNetwork failed,hr = %08x.\n", Hex(FailureOf(hr)));
        return 0;
    }
    hr = factory_->QueryInterface(kx::IID_ISessionManager2, sessionManager_.PutVoid());
    if (kx::KX_FAILED(hr) || !sessionManager_) {
        KX_TRACE("CreateComponent CLSID_SessionManager2 failed,hr = %08x.\n", Hex(FailureOf(hr)));
        return 0;
    }

    hr = factory_->CreateComponent(kx::CLSID_DatabaseManager, kx::IID_IDatabaseManager, nullptr,
                                   databaseManager_.PutVoid());
    if (kx::KX_FAILED(hr) || !databaseManager_) {
        KX_TRACE("CreateComponent CLSID_DatabaseManager failed,hr = %08x.\n", Hex(FailureOf(hr)));
        return 0;
    }
    const std::string version = WBASELIB::ToUtf8(productVersion);
    // The database is started in the data folder kept by InitFrameWork or UseComponentFactory,
    // with the product version as UTF-8.
    hr = databaseManager_->Start(dataFolder_.string().c_str(), version.c_str());
    if (kx::KX_FAILED(hr)) {
        KX_TRACE("Start database manager failed,hr=%08x.\n", Hex(hr));
        return 0;
    }

    hr = factory_->CreateComponent(kx::CLSID_MsgPumpFactory, kx::IID_IMsgPumpFactory, nullptr,
                                   pumpFactory_.PutVoid());
    if (kx::KX_FAILED(hr) || !pumpFactory_) {
        KX_TRACE("CreateComponent CLSID_MsgPumpFactory failed,hr = %08x.\n", Hex(FailureOf(hr)));
        return 0;
    }

    if (!pumpFactory_->CreatePump(kx::kPumpKindApplication, &appPump_) || !appPump_) {
        KX_TRACE("Create app msg pump failed\n");
        return 0;
    }
    if (!pumpFactory_->CreatePump(kx::kPumpKindWork, &workPump_) || !workPump_) {
        return 0;
    }
    // Made once; a repeated Init reuses the handler and points it at the newly created pumps.
    if (!appPumpHandler_) {
        appPumpHandler_ = std::make_unique<PumpHandler>();
    }
    appPumpHandler_->SetPump(workPump_);
    appPumpHandler_->SetTarget(reinterpret_cast<intptr_t>(appPump_));
    // On a failed start the handler lets go of the work pump before that pump is released; the
    // application pump stays until Release.
    if (!appPumpHandler_->Start()) {
        appPumpHandler_->SetPump(nullptr);
        pumpFactory_->ReleasePump(&workPump_);
        return 0;
    }
    return 1;
}

EntranceServer* AppComponent::GetEntranceServer() {
    // Made only once the pump handler exists; until then the result is nullptr and a later call
    // tries again.
    if (!entranceServer_ && appPumpHandler_) {
        entranceServer_ = std::make_unique<EntranceServer>(this, appConfig_, appPumpHandler_.get());
    }
    return entranceServer_.get();
}

kx::ISharedComponent* AppComponent::GetSharedComponent() {
    if (sharedComponent_ || !factory_) {
        return sharedComponent_.Get();
    }
    kx::KXPtr<kx::ISharedComponent> made;
    const kx::KXRESULT hr = factory_->CreateComponent(
        kx::CLSID_SharedComponent, kx::IID_ISharedComponent, nullptr, made.PutVoid());
    // A component whose Init(0) does not return 0 is dropped, so the next call creates and
    // initialises another.
    if (kx::KX_FAILED(hr) || !made || made->Init(0) != 0) {
        return nullptr;
    }
    sharedComponent_ = std::move(made);
    return sharedComponent_.Get();
}

kx::ILocalStore* AppComponent::GetLocalStore() {
    return databaseManager_ ? databaseManager_->GetLocalStore() : nullptr;
}

void AppComponent::UseComponentFactory(kx::IComponentFactory* factory,
                                       const std::filesystem::path& dataFolder) {
    // Replaces any factory already held; Init must still follow to create the services.
    factory_ = kx::KXPtr<kx::IComponentFactory>(factory);
    dataFolder_ = dataFolder;
}

int AppComponent::InitDeviceFeature(kx::ILocalStore* store) {
    KX_TRACE("%s()\n", "meetingcore::AppComponent::InitDeviceFeature");
    if (!appPumpHandler_) {
        return 0;
    }
    // The channel is made and bound to the factory once, but every call reloads both the local and
    // the net features.
    if (!featureChannel_) {
        featureChannel_ = std::make_unique<ConfigChannel>();
        featureChannel_->Init(factory_.Get());
    }
    ReloadFeature(store, true, true);
    if (!envMonitor_) {
        envMonitor_ = std::make_unique<AVEnvComponent>();
        envMonitor_->Init(factory_.Get());
    }
    // Once the AV device exists, later calls return 1 without running PreInit again.
    if (avDevice_) {
        return 1;
    }
    avDevice_ = std::make_unique<AppAVDevice>(factory_.Get(), appConfig_);
    return avDevice_->PreInit() == kx::KX_OK ? 1 : 0;
}

void AppComponent::LoadStoredFeature(kx::ILocalStore* store, bool local) {
    const StoredText stored =
        ReadStoredText(store, local ? u"App.Local.Feature.Data" : u"App.Net.Feature.Data");
    if (!stored.read) {
        return;
    }
    // An empty stored text is still passed on, with size 0, after the store's last error is
    // traced.
    if (stored.text.empty()) {
        if (local) {
            KX_TRACE("AppComponent::ReloadFeature read local feature err : %d.\n",
                     store->GetLastError());
        } else {
            KX_TRACE("AppComponent::ReloadFeature read net feature err : %d.\n",
                     store->GetLastError());
        }
    }
    // Stored texts are sized by Utf8Room, while the configuration's defaults in ReloadFeature are
    // passed with their unit count + 8.
    const int size = stored.text.empty() ? 0 : Utf8Room(stored.text);
    if (local) {
        featureChannel_->LoadLocalFeature(stored.text.c_str(), size);
    } else {
        featureChannel_->LoadNetFeature(stored.text.c_str(), size);
    }
}

void AppComponent::ReloadFeature(kx::ILocalStore* store, bool local, bool net) {
    // With no channel yet (before InitDeviceFeature) or nothing asked for, the channel is left
    // untouched.
    if (!featureChannel_ || (!local && !net)) {
        return;
    }
    // A failed Clear is only traced; loading goes on over whatever the channel still holds.
    if (!featureChannel_->Clear()) {
        KX_TRACE("AppComponent::ReloadFeature clear feature failed.\n");
    }
    // Defaults first, so that what the store keeps overrides them.
    const WBASELIB::WString localDefault =
        appConfig_ ? appConfig_->GetCustomParam(u"DefaultLocalFeature") : WBASELIB::WString();
    if (!localDefault.empty()) {
        KX_TRACE("AppComponent::ReloadFeature load app default local feature : %s.\n",
                 WBASELIB::ToUtf8(localDefault).c_str());
        // A default of 40 units is passed with size 48.
        featureChannel_->LoadLocalFeature(localDefault.c_str(),
                                          static_cast<int>(localDefault.size()) + 8);
    }
    // Each stored text loads right after its default so the store's data overrides it; with a null
    // store only the defaults load.
    if (local && store) {
        LoadStoredFeature(store, true);
    }
    const WBASELIB::WString netDefault =
        appConfig_ ? appConfig_->GetCustomParam(u"DefaultNetFeature") : WBASELIB::WString();
    if (!netDefault.empty()) {
        KX_TRACE("AppComponent::ReloadFeature load app default net feature : %s.\n",
                 WBASELIB::ToUtf8(netDefault).c_str());
        featureChannel_->LoadNetFeature(netDefault.c_str(), static_cast<int>(netDefault.size()) + 8);
    }
    if (net && store) {
        LoadStoredFeature(store, false);
    }
}

int AppComponent::EnableDevice(HostInformation info) {
    KX_TRACE("%s()\n", "meetingcore::AppComponent::EnableDevice");
    if (!appPumpHandler_) {
        return 0;
    }
    // The audio test is made once on the pump handler; the AV device is initialised on every call
    // and its audio component handed to the test.
    if (!audioTest_) {
        audioTest_ = std::make_unique<AudioTestImpl>(appConfig_);
        audioTest_->SetPumpHandler(appPumpHandler_.get());
    }
    if (avDevice_) {
        avDevice_->Init(appPumpHandler_.get());
        audioTest_->SetAudioComponent(avDevice_->GetAudioComponent());
    }
    // Applied on every call, with or without an AV device.
    ApplyHostInformation(std::move(info));
    return 1;
}

void AppComponent::ApplyHostInformation(HostInformation info) {
    // Device names are filled in first, so the channel and the configuration both get the
    // completed record.
    HostInfoCollector::FillAVDeviceNames(info, avDevice_.get());
    if (featureChannel_) {
        featureChannel_->SetClientProperties(info);
    }
    if (appConfig_) {
        appConfig_->SetHostInformation(info);
    }
}

void AppComponent::OnDeviceListChanged(bool withVideo) {
    KX_TRACE("%s()\n", "meetingcore::AppComponent::OnDeviceListChanged");
    // Nothing is applied unless the AV device reports a change in its lists; the record then
    // starts from the configuration's current copy.
    if (!avDevice_ || !avDevice_->CheckDeviceChange(withVideo) || !appConfig_) {
        return;
    }
    ApplyHostInformation(appConfig_->CopyHostInformation());
}

void AppComponent::Release() {
    // factory_ is reset at the end, so a second Release, including the destructor's, does nothing.
    if (!factory_) {
        return;
    }
    KX_TRACE("%s()\n", "meetingcore::AppComponent::Release");
    // Its processor leaves the application pump and closes its session before they go.
    entranceServer_.reset();
    audioTest_.reset();
    featureChannel_.reset();
    if (avDevice_) {
        avDevice_->Release();
        avDevice_.reset();
    }
    envMonitor_.reset();
    // The handler is stopped before the pumps it works with are released.
    if (appPumpHandler_) {
        appPumpHandler_->Stop();
        appPumpHandler_.reset();
    }
    // The pumps go back to the factory that made them before that factory is reset.
    if (pumpFactory_) {
        pumpFactory_->ReleasePump(&workPump_);
        pumpFactory_->ReleasePump(&appPump_);
    }
    sharedComponent_.Reset();
    databaseManager_.Reset();
    pumpFactory_.Reset();
    if (sessionManager_) {
        // The session manager is stopped before this reference to it is dropped.
        sessionManager_->Stop();
        sessionManager_.Reset();
    }
    network_.Reset();
    factory_.Reset();
    KX_TRACE("AppComponent Will Release Log And Release Framework.\n");
    // The log is detached before the framework it writes through is unloaded; the trace above is
    // written while it is still attached.
    log_.Detach();
    loader_.Unload();
}

}  // namespace meetingcore
