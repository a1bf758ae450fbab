#pragma once

#include <cstdint>

namespace meetingcore {

class AVShareComponent;
class IAppShareComponent;
class IFileShareComponent;
class IUserManager;
class ICallInfoManager;
class IMeetingConfig;
class IRolePermissionEngine;
class IProductFunctionsEngine;
class ITranslateEngine;

// The objects that belong to one meeting, as its parts reach them. A getter answers null for
// an object that does not exist (yet).
class IMeetingDataContainer {
public:
    virtual ~IMeetingDataContainer() = default;
    virtual IAppShareComponent* GetAppShareComponent() = 0;
    virtual AVShareComponent* GetAVShareComponent() = 0;
    virtual IFileShareComponent* GetFileShareComponent() = 0;
    virtual IUserManager* GetUserManager() = 0;
    virtual ICallInfoManager* GetCallInfoManager() = 0;
    virtual IMeetingConfig* GetMeetingConfig() = 0;
    virtual IRolePermissionEngine* GetRolePermissionEngine() = 0;
    virtual IProductFunctionsEngine* GetProductFunctionsEngine() = 0;
    virtual ITranslateEngine* GetTranslateEngine() = 0;
    // The meeting-server session's number; 0 without a processor.
    virtual uint32_t GetMeetingSessionID() = 0;
};

}  // namespace meetingcore
