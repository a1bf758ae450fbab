/*
 * Owns a meeting's server message processors, and after Init also its user list, call list, record
 * store and its permission, function and translation engines. InitComponents then adds the
 * application-share, AV-share and file-share components, wiring them together through callbacks
 * that capture this. A container made with a main container is a group meeting: its front
 * processor is never initialised, and its file share works on the main container's file manager.
 * Init must run before InitComponents, and the destructor tears things down in the order the
 * components rely on. The Set and Init methods feed server answers into the store and the engines.
 */
#include "startup/MeetingDataContainer.h"

#include <ctime>
#include <string>

#include "base/Trace.h"
#include "core/IAppComponent.h"
#include "core/IAppConfig.h"
#include "protocol/FrontServerEventProcess.h"
#include "protocol/MeetingServerEventProcess.h"

namespace meetingcore {

namespace {

// The engine a forward needs is missing (Init was not run).
void TraceMissingEngine(const char* operation, const char* what) {
    KX_TRACE("%s(), %s failed.\n", operation, what);
}

}  // namespace

MeetingDataContainer::MeetingDataContainer(IAppComponent* app, IAppConfig* appConfig)
    : app_(app),
      appConfig_(appConfig),
      front_(std::make_unique<ServerMsgProcessor>(std::make_unique<FrontServerEventProcess>())),
      meeting_(
          std::make_unique<ServerMsgProcessor>(std::make_unique<MeetingServerEventProcess>())) {}

MeetingDataContainer::~MeetingDataContainer() {
    // The screen-sharing side uses the AV share component's media processor; the AV share
    // component reads the users and the records until it is gone.
    fileShare_.reset();
    appShare_.reset();
    avShare_.reset();
    users_.reset();
    config_.reset();
    calls_.reset();
    permissions_.reset();
    functions_.reset();
    translate_.reset();
    meeting_.reset();
    front_.reset();
}

namespace {

// The configuration element the screen-sharing components are handed: the largest screen they
// send.
std::string AppShareConfig() {
    return "<VncHost MaxWidth=\"1920\" MaxHeight=\"1080\"/>";
}

}  // namespace

uint32_t MeetingDataContainer::GetMeetingSessionID() {
    // Answers 0 when the meeting processor is absent.
    return meeting_ ? meeting_->GetSessionId() : 0;
}

bool MeetingDataContainer::Init(PumpHandler* pump, MeetingDataContainer* mainContainer) {
    main_ = mainContainer;
    // Only the main container initialises the front processor; a group meeting's front processor
    // stays uninitialised.
    if (!main_) {
        front_->Init(app_, pump);
    }
    meeting_->Init(app_, pump);
    users_ = std::make_unique<MeetingUserManager>();
    calls_ = std::make_unique<CCallInfoManager>();
    config_ = std::make_unique<MeetingConfig>(appConfig_);
    permissions_ = std::make_unique<RolePermissionEngine>();
    // The engines are created after the record store, so config_ already exists when they are
    // handed this container.
    permissions_->Init(this);
    functions_ = std::make_unique<ProductFunctionsEngine>(true, 8);
    functions_->Init(this);
    translate_ = std::make_unique<TranslateEngine>();
    // Without an application component, factory_ and sessions_ stay null and InitComponents later
    // refuses.
    if (app_) {
        factory_ = app_->GetComponentFactory();
        sessions_ = app_->GetSessionManager();
    }
    return true;
}

bool MeetingDataContainer::InitComponents(PumpHandler* pump) {
    // A second call after success does nothing; a call that answered false never set the flag, so
    // it can be retried.
    if (componentsCreated_) {
        return true;
    }
    if (!users_ || !config_ || !factory_ || !sessions_) {
        return false;
    }
    meeting_->RegisterRecordMsg();
    appShare_ = std::make_unique<AppShareComponent>();
    if (appShare_->Init(factory_, AppShareConfig(), this, pump) != kx::KX_OK) {
        // A component whose Init fails is dropped while the others still come up, and the call
        // still answers true.
        appShare_.reset();
    }
    avShare_ = std::make_unique<AVShareComponent>(factory_, app_->GetAVDevice(), appConfig_);
    if (avShare_->Init(pump, this) != kx::KX_OK) {
        avShare_.reset();
    } else {
        // Received screens are decoded into the screen-sharing side's render manager.
        avShare_->SetDataRenderSource([this]() -> kx::IVideoRenderManager* {
            return appShare_ ? appShare_->GetDataRenderManager() : nullptr;
        });
        if (appShare_) {
            // This is set only when AV share came up, so the captured calls find avShare_ present;
            // the destructor removes appShare_ before avShare_.
            appShare_->SetMediaSide({[this] { return avShare_->GetMediaProcessor(); },
                                     [this] { return avShare_->GetAudioComponent(); }});
        }
    }
    fileShare_ = std::make_unique<FileShareComponent>();
    // A group meeting works on its main meeting's file area.
    if (main_ && main_->fileShare_) {
        fileShare_->UseParentFileManager(main_->fileShare_->GetFileManager());
    }
    if (fileShare_->Init(factory_, this, pump) != kx::KX_OK) {
        fileShare_.reset();
    }
    // The local video polling joins here when it is built.
    componentsCreated_ = true;
    return true;
}

void MeetingDataContainer::SetRoomData(const RoomSrvInfo& srvInfo, const RoomInfo& room,
                                       const RoomConfig& roomConfig,
                                       const RoomDefaultAVConfig& avConfig) {
    if (!config_) {
        return;
    }
    // Only the listed fields are taken from the answer; the rest of the stored room, such as
    // RoomUserID, keep their values.
    RoomInfo stored = config_->CopyRoomInfo();
    stored.Name = room.Name;
    stored.CompanyID = room.CompanyID;
    stored.Mode = room.Mode;
    stored.Lock = room.Lock;
    stored.EnableChatMsgCheck = room.EnableChatMsgCheck;
    stored.EnableSendFile = room.EnableSendFile;
    stored.EnableKeepVideo = room.EnableKeepVideo;
    stored.EnableVoiceMotivation = room.EnableVoiceMotivation;
    stored.EnableMultiDataSharer = room.EnableMultiDataSharer;
    stored.EnableAssistUser = room.EnableAssistUser;
    stored.EnableMultiLanguage = room.EnableMultiLanguage;
    stored.StartTime = room.StartTime;
    config_->WriteRoomInfo(stored);

    RoomConfig config = roomConfig;
    const ProductConfig* product = appConfig_ ? appConfig_->GetProductConfig() : nullptr;
    // In camera vertical mode a landscape size is turned upright, so 1920 by 1080 becomes 1080 by
    // 1920; a size that is already square or taller than wide is left as it is.
    if (product && product->CameraVerticalMode && config.VideoHeight < config.VideoWidth) {
        std::swap(config.VideoWidth, config.VideoHeight);
    }
    // The application configuration receives the turned size as well.
    if (appConfig_) {
        appConfig_->SetRoomConfig(config);
    }
    config_->WriteRoomConfig(config);
    config_->WriteRoomDefaultAVConfig(avConfig);

    // Each server is stored under its kind before the whole server information is written.
    for (const auto& [kind, param] : srvInfo.Servers) {
        config_->WriteServerParam(kind, param);
    }
    config_->WriteRoomSrvInfo(srvInfo);
}

void MeetingDataContainer::SetLocalUser(const RoomUserInfo& answerUser,
                                        const std::vector<DeptNodeInfo>& departments,
                                        const PermissionList& permissions) {
    if (!config_ || !users_) {
        return;
    }
    const LoginParam* login = config_->ReadLoginParam();
    RoomUserInfo local = answerUser;
    // The id comes from the stored room, not from the answer.
    local.UserID = config_->ReadRoomInfo()->RoomUserID;
    // 1 when the login used any account type other than LAT_NONE, otherwise 0.
    local.UserType = login->AccountType != LAT_NONE ? 1 : 0;
    local.Info.DisplayName = login->UserName;
    // A fresh login shares nothing yet.
    local.DataState = 0;
    local.DataSharerState = 0;
    local.MediaShare = MediaShareInfo();
    local.AppShare = AppShareState();
    local.Audio.State = 0;
    // Each video channel is marked idle but kept, so the channel list survives.
    for (auto& [id, channel] : local.Video) {
        channel.State = 0;
    }
    users_->SetLocalUser(local);
    users_->SetDeptListA(departments);
    if (permissions_) {
        // The permission list is applied as an exception for the local user only.
        permissions_->ApplyExceptions({{local.UserID, permissions}});
    }
}

void MeetingDataContainer::InitRolePermission(std::shared_ptr<RoleList> roles,
                                              std::shared_ptr<RolePermissionMap> permissions) {
    static constexpr const char* kName = "meetingcore::MeetingDataContainer::InitRolePermission";
    KX_TRACE("%s()\n", kName);
    // Each forward traces and drops its data when Init never created the engine it needs.
    if (!permissions_) {
        TraceMissingEngine(kName, "Init");
        return;
    }
    permissions_->SetRoleData(std::move(roles), std::move(permissions));
}

void MeetingDataContainer::UpdateRolePermission(const WBASELIB::WString& roleCode,
                                                const WBASELIB::WString& name, bool granted) {
    static constexpr const char* kName = "meetingcore::MeetingDataContainer::UpdateRolePermission";
    KX_TRACE("%s()\n", kName);
    if (!permissions_) {
        TraceMissingEngine(kName, "Update");
        return;
    }
    permissions_->SetRolePermission(roleCode, name, granted);
}

void MeetingDataContainer::InitProductFunctions(const ProductFunctionsMap& functions,
                                                bool complete) {
    static constexpr const char* kName = "meetingcore::MeetingDataContainer::InitProductFunctions";
    KX_TRACE("%s()\n", kName);
    if (!functions_) {
        TraceMissingEngine(kName, "Init");
        return;
    }
    functions_->WriteProductFunctionsData(functions, complete);
}

void MeetingDataContainer::InitTranslateInfo(const TranslateMap& translations, bool complete) {
    static constexpr const char* kName = "meetingcore::MeetingDataContainer::InitTranslateInfo";
    KX_TRACE("%s()\n", kName);
    if (!translate_) {
        TraceMissingEngine(kName, "Init");
        return;
    }
    translate_->WriteTranslateData(translations, complete);
}

}  // namespace meetingcore
