/*
 * Test support for engines that look users up: a meeting data container whose only non-null part
 * is a public user manager, with session id 0, and a helper that builds a user from an id, a role
 * and a terminal type.
 */
#pragma once

#include "model/MeetingUserManager.h"
#include "core/IMeetingDataContainer.h"

namespace testsupport {

// A container that holds only a user manager: enough for the engines that look users up.
class UserContainer final : public meetingcore::IMeetingDataContainer {
public:
    meetingcore::IAppShareComponent* GetAppShareComponent() override { return nullptr; }
    meetingcore::AVShareComponent* GetAVShareComponent() override { return nullptr; }
    meetingcore::IFileShareComponent* GetFileShareComponent() override { return nullptr; }
    // Returns the public `users`, so the users a test adds there are the ones an engine
    // initialized with this container finds.
    meetingcore::IUserManager* GetUserManager() override { return &users; }
    meetingcore::ICallInfoManager* GetCallInfoManager() override { return nullptr; }
    meetingcore::IMeetingConfig* GetMeetingConfig() override { return nullptr; }
    meetingcore::IRolePermissionEngine* GetRolePermissionEngine() override { return nullptr; }
    meetingcore::IProductFunctionsEngine* GetProductFunctionsEngine() override { return nullptr; }
    meetingcore::ITranslateEngine* GetTranslateEngine() override { return nullptr; }
    uint32_t GetMeetingSessionID() override { return 0; }

    meetingcore::MeetingUserManager users;
};

// Only id, role and terminal type are set. The role defaults to attender, which the role tests
// treat as an ordinary role.
inline meetingcore::RoomUserInfo MakeUser(uint32_t id, const char16_t* role = u"attender",
                                          int32_t terminalType = 1) {
    meetingcore::RoomUserInfo user;
    user.UserID = id;
    user.Role = role;
    user.TerminalType = terminalType;
    return user;
}

}  // namespace testsupport
