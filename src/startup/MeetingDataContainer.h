#pragma once

#include <memory>
#include <vector>

#include "av/AVShareComponent.h"
#include "model/CCallInfoManager.h"
#include "model/MeetingUserManager.h"
#include "model/ProductFunctionsEngine.h"
#include "model/RolePermissionEngine.h"
#include "model/TranslateEngine.h"
#include "session/ServerMsgProcessor.h"
#include "records/DeptNodeInfo.h"
#include "share/AppShareComponent.h"
#include "share/FileShareComponent.h"
#include "core/IMeetingDataContainer.h"
#include "startup/MeetingConfig.h"

namespace meetingcore {

class IAppComponent;
class IAppConfig;
class PumpHandler;

// The objects that belong to one meeting: its two server processors, its record store, its
// users and calls, its permission, product-function and translation engines. Used on the
// owner's pump only.
class MeetingDataContainer final : public IMeetingDataContainer {
public:
    // Creates the front-server and the meeting-server processors.
    MeetingDataContainer(IAppComponent* app, IAppConfig* appConfig);
    MeetingDataContainer(const MeetingDataContainer&) = delete;
    MeetingDataContainer& operator=(const MeetingDataContainer&) = delete;
    ~MeetingDataContainer() override;

    IAppShareComponent* GetAppShareComponent() override { return appShare_.get(); }
    AVShareComponent* GetAVShareComponent() override { return avShare_.get(); }
    IFileShareComponent* GetFileShareComponent() override { return fileShare_.get(); }
    IUserManager* GetUserManager() override { return users_.get(); }
    ICallInfoManager* GetCallInfoManager() override { return calls_.get(); }
    IMeetingConfig* GetMeetingConfig() override { return config_.get(); }
    IRolePermissionEngine* GetRolePermissionEngine() override { return permissions_.get(); }
    IProductFunctionsEngine* GetProductFunctionsEngine() override { return functions_.get(); }
    ITranslateEngine* GetTranslateEngine() override { return translate_.get(); }
    uint32_t GetMeetingSessionID() override;

    // Remembers the main meeting's container (a group meeting has one); the front-server
    // processor is set up only without it. Creates the users, calls, store and engines anew.
    bool Init(PumpHandler* pump, MeetingDataContainer* mainContainer);
    // Once only; later calls answer true.
    bool InitComponents(PumpHandler* pump);
    bool ComponentsCreated() const { return componentsCreated_; }

    // Stores the room, its configuration and its servers from the meeting-room login answer.
    void SetRoomData(const RoomSrvInfo& srvInfo, const RoomInfo& room, const RoomConfig& roomConfig,
                     const RoomDefaultAVConfig& avConfig);
    // Builds the local user from the login answer's user record.
    void SetLocalUser(const RoomUserInfo& answerUser, const std::vector<DeptNodeInfo>& departments,
                      const PermissionList& permissions);

    void InitRolePermission(std::shared_ptr<RoleList> roles,
                            std::shared_ptr<RolePermissionMap> permissions);
    void UpdateRolePermission(const WBASELIB::WString& roleCode, const WBASELIB::WString& name,
                              bool granted);
    void InitProductFunctions(const ProductFunctionsMap& functions, bool complete);
    void InitTranslateInfo(const TranslateMap& translations, bool complete);

    ServerMsgProcessor* GetFrontProcessor() { return front_.get(); }
    ServerMsgProcessor* GetMeetingProcessor() { return meeting_.get(); }
    MeetingDataContainer* GetMainContainer() { return main_; }
    MeetingUserManager* GetMeetingUserManager() { return users_.get(); }
    RolePermissionEngine* GetRolePermission() { return permissions_.get(); }
    ProductFunctionsEngine* GetProductFunctions() { return functions_.get(); }
    TranslateEngine* GetTranslate() { return translate_.get(); }
    IAppComponent* GetAppComponent() { return app_; }
    IAppConfig* GetAppConfig() { return appConfig_; }

private:
    IAppComponent* app_;
    IAppConfig* appConfig_;
    bool componentsCreated_ = false;
    MeetingDataContainer* main_ = nullptr;
    std::unique_ptr<MeetingConfig> config_;
    std::unique_ptr<MeetingUserManager> users_;
    std::unique_ptr<CCallInfoManager> calls_;
    std::unique_ptr<RolePermissionEngine> permissions_;
    std::unique_ptr<ProductFunctionsEngine> functions_;
    std::unique_ptr<TranslateEngine> translate_;
    std::unique_ptr<AppShareComponent> appShare_;
    std::unique_ptr<AVShareComponent> avShare_;
    std::unique_ptr<FileShareComponent> fileShare_;
    kx::IComponentFactory* factory_ = nullptr;
    kx::ISessionManager* sessions_ = nullptr;
    std::unique_ptr<ServerMsgProcessor> front_;
    std::unique_ptr<ServerMsgProcessor> meeting_;
};

}  // namespace meetingcore
