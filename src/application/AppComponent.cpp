#include "application/AppComponent.h"

#include "core/AppConfig.h"
#include "core/IKXApplication.h"

#include <string>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "startup/EntranceServer.h"

namespace meetingcore {
namespace {

// The status to trace for a query or creation that gave no object.
kx::KXRESULT FailureOf(kx::KXRESULT hr) {
    return kx::KX_FAILED(hr) ? hr : kx::KX_E_FAIL;
}

unsigned Hex(kx::KXRESULT hr) {
    return static_cast<unsigned>(hr);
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
    dataFolder_ = dataFolder;
    log_.Attach(factory_.Get());
    KX_TRACE("FWInitFrameWorkFromPath %s, %s.\n", programFolder.string().c_str(),
             dataFolder.string().c_str());
    return 1;
}

int AppComponent::Init(IKXApplication* application) {
    AppConfig* config = application ? application->GetAppConfig() : nullptr;
    if (!config) {
        return 0;
    }
    return Init(config->CopyProductConfig().Version);
}

int AppComponent::Init(std::u16string_view productVersion) {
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
    if (!appPumpHandler_) {
        appPumpHandler_ = std::make_unique<PumpHandler>();
    }
    appPumpHandler_->SetPump(workPump_);
    appPumpHandler_->SetTarget(reinterpret_cast<intptr_t>(appPump_));
    if (!appPumpHandler_->Start()) {
        appPumpHandler_->SetPump(nullptr);
        pumpFactory_->ReleasePump(&workPump_);
        return 0;
    }
    return 1;
}

EntranceServer* AppComponent::GetEntranceServer() {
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
    if (kx::KX_FAILED(hr) || !made || made->Init(0) != 0) {
        return nullptr;
    }
    sharedComponent_ = std::move(made);
    return sharedComponent_.Get();
}

kx::ILocalStore* AppComponent::GetLocalStore() {
    return databaseManager_ ? databaseManager_->GetLocalStore() : nullptr;
}

void AppComponent::Release() {
    if (!factory_) {
        return;
    }
    KX_TRACE("%s()\n", "meetingcore::AppComponent::Release");
    // Its processor leaves the application pump and closes its session before they go.
    entranceServer_.reset();
    if (appPumpHandler_) {
        appPumpHandler_->Stop();
        appPumpHandler_.reset();
    }
    if (pumpFactory_) {
        pumpFactory_->ReleasePump(&workPump_);
        pumpFactory_->ReleasePump(&appPump_);
    }
    sharedComponent_.Reset();
    databaseManager_.Reset();
    pumpFactory_.Reset();
    if (sessionManager_) {
        sessionManager_->Stop();
        sessionManager_.Reset();
    }
    network_.Reset();
    factory_.Reset();
    KX_TRACE("AppComponent Will Release Log And Release Framework.\n");
    log_.Detach();
    loader_.Unload();
}

}  // namespace meetingcore
