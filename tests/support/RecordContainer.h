/*
 * Hands a meeting's components a real user manager and meeting config, both owned by value, and
 * nullptr or session id 0 for everything else. The returned pointers point into this object, so
 * they are valid only while the container lives.
 */
#pragma once

#include "core/IMeetingDataContainer.h"
#include "model/MeetingUserManager.h"
#include "startup/MeetingConfig.h"

namespace testsupport {

// A meeting's users and records, as the meeting's components reach them, and nothing else.
class RecordContainer final : public meetingcore::IMeetingDataContainer {
public:
    // Only the config takes the app configuration; the user manager is default-constructed.
    explicit RecordContainer(meetingcore::IAppConfig* appConfig) : config(appConfig) {}
    meetingcore::IAppShareComponent* GetAppShareComponent() override { return nullptr; }
    meetingcore::AVShareComponent* GetAVShareComponent() override { return nullptr; }
    meetingcore::IFileShareComponent* GetFileShareComponent() override { return nullptr; }
    meetingcore::IUserManager* GetUserManager() override { return &users; }
    meetingcore::ICallInfoManager* GetCallInfoManager() override { return nullptr; }
    meetingcore::IMeetingConfig* GetMeetingConfig() override { return &config; }
    meetingcore::IRolePermissionEngine* GetRolePermissionEngine() override { return nullptr; }
    meetingcore::IProductFunctionsEngine* GetProductFunctionsEngine() override { return nullptr; }
    meetingcore::ITranslateEngine* GetTranslateEngine() override { return nullptr; }
    uint32_t GetMeetingSessionID() override { return 0; }

    // Public so a test can fill or inspect the users and config directly, without going through
    // the getters.
    meetingcore::MeetingUserManager users;
    meetingcore::MeetingConfig config;
};

}  // namespace testsupport
