/*
 * Checks and changes role and per-user permissions through the container's role-permission engine,
 * and sends a manager's changes to the meeting server. The setters turn permission indices into
 * names with PermissionNameTable, split them into granted and denied lists and send one role or
 * user request. The server's messages come back through the On methods, which update the engine,
 * apply local effects and notify observers. OnRolePermissionData also completes a meeting start
 * that the room left pending.
 */
#include "room/MeetingRolePermission.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "model/PermissionNameTable.h"
#include "room/RoomActionRequests.h"
#include "room/SendMeetingRequest.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

using WBASELIB::WString;
using Self = MeetingRoom::MeetingRolePermission;

namespace {

void TraceEntry(const char* name) {
    KX_TRACE("%s()\n", name);
}

// Splits (index, grant) pairs into the names to grant and to deny; unnamed indices are skipped.
void SplitByIndex(const std::vector<PermissionGrant>& grants, std::vector<WString>& granted,
                  std::vector<WString>& denied) {
    // Only grant 1 counts as granted; any other value denies. For example, {(3,1),(9,0)} yields
    // the name of 3 in granted and the name of 9 in denied. A pair whose index has no name is
    // dropped.
    for (const auto& [index, grant] : grants) {
        if (auto name = PermissionNameTable::NameOf(index)) {
            (grant == 1 ? granted : denied).push_back(*name);
        }
    }
}

}  // namespace

Self::MeetingRolePermission(MeetingDataContainer& container, MeetingRoom& room)
    : container_(container), room_(room) {}

bool Self::CheckRolePermissions(const std::vector<int>& indices, std::vector<int>& results,
                                const WString* roleCode) {
    RolePermissionEngine* engine = container_.GetRolePermission();
    // The engine takes results before indices. The result is false when the container has no
    // engine.
    return engine && engine->CheckRolePermissions(results, indices, roleCode);
}

bool Self::RoleHasPermission(int index, const WString& roleCode) {
    RolePermissionEngine* engine = container_.GetRolePermission();
    return engine && engine->RoleHasPermission(index, roleCode);
}

bool Self::UserHasPermission(const WString& name, uint32_t userId) {
    // Decided by RoomActionRequests::UserMay from the name, not through the engine.
    return RoomActionRequests::UserMay(container_, name.c_str(), userId);
}

void Self::SendRolePermissions(const std::vector<WString>& roleCodes,
                               const std::vector<WString>& granted,
                               const std::vector<WString>& denied) {
    SendMeetingRequest(container_, MeetingServerWriter::WriteRolePermissions, roleCodes, granted,
                       denied);
}

void Self::SendUserPermissions(uint32_t userId, const std::vector<WString>& granted,
                               const std::vector<WString>& denied) {
    MeetingUserManager* users = container_.GetMeetingUserManager();
    if (!users) {
        return;
    }
    // A userId of 0 stands for the local user. Without a user manager nothing is sent.
    if (userId == 0) {
        userId = users->GetLocalUserID();
    }
    SendMeetingRequest(container_, MeetingServerWriter::WriteUserPermissions, userId, granted,
                       denied);
}

void Self::SetRoleGroupPermissions(const std::vector<RoleGroupPermissions>& groups) {
    TraceEntry("meetingcore::MeetingRoom::MeetingRolePermission::SetRoleGroupPermissions");
    // One request per group, each with its own role codes; an empty groups vector sends nothing.
    for (const RoleGroupPermissions& group : groups) {
        std::vector<WString> granted;
        std::vector<WString> denied;
        SplitByIndex(group.Grants, granted, denied);
        SendRolePermissions(group.RoleCodes, granted, denied);
    }
}

void Self::SetRolePermissionsByName(const std::set<WString>& granted,
                                    const std::set<WString>& denied,
                                    const std::vector<WString>& roleCodes) {
    TraceEntry("meetingcore::MeetingRoom::MeetingRolePermission::SetRolePermissionsByName");
    // The sets are copied into vectors in their sorted order.
    SendRolePermissions(roleCodes, {granted.begin(), granted.end()},
                        {denied.begin(), denied.end()});
}

void Self::SetRolePermissions(const std::vector<PermissionGrant>& grants,
                              const std::vector<WString>& roleCodes) {
    TraceEntry("meetingcore::MeetingRoom::MeetingRolePermission::SetRolePermissions");
    std::vector<WString> granted;
    std::vector<WString> denied;
    SplitByIndex(grants, granted, denied);
    SendRolePermissions(roleCodes, granted, denied);
}

void Self::SetRolePermissionByName(const WString& name, int grant, const WString& roleCode) {
    TraceEntry("meetingcore::MeetingRoom::MeetingRolePermission::SetRolePermissionByName");
    // An empty role code or name sends nothing.
    if (roleCode.empty() || name.empty()) {
        return;
    }
    std::vector<WString> granted;
    std::vector<WString> denied;
    (grant == 1 ? granted : denied).push_back(name);
    SendRolePermissions({roleCode}, granted, denied);
}

void Self::SetRolePermission(const PermissionGrant& grant, const WString& roleCode) {
    TraceEntry("meetingcore::MeetingRoom::MeetingRolePermission::SetRolePermission");
    if (roleCode.empty()) {
        return;
    }
    std::vector<WString> granted;
    std::vector<WString> denied;
    // An index without a name leaves both lists empty, and the request is still sent.
    SplitByIndex({grant}, granted, denied);
    SendRolePermissions({roleCode}, granted, denied);
}

void Self::SetUserPermissionByName(const WString& name, int grant, uint32_t userId) {
    TraceEntry("meetingcore::MeetingRoom::MeetingRolePermission::SetUserPermissionByName");
    if (name.empty()) {
        return;
    }
    std::vector<WString> granted;
    std::vector<WString> denied;
    (grant == 1 ? granted : denied).push_back(name);
    SendUserPermissions(userId, granted, denied);
}

void Self::SetUserPermission(const PermissionGrant& grant, uint32_t userId) {
    TraceEntry("meetingcore::MeetingRoom::MeetingRolePermission::SetUserPermission");
    std::vector<WString> granted;
    std::vector<WString> denied;
    SplitByIndex({grant}, granted, denied);
    SendUserPermissions(userId, granted, denied);
}

void Self::OnRolePermissionData(const std::shared_ptr<RoleList>& roles,
                                const std::shared_ptr<RolePermissionMap>& permissions) {
    KX_TRACE(
        "MeetingRoom::MeetingRolePermission::OnRolePermissionData: Init Permission "
        "Completed;\n");
    if (RolePermissionEngine* engine = container_.GetRolePermission()) {
        // The engine receives the data before the start below, so permission checks made during
        // the start see it.
        engine->SetRoleData(roles, permissions);
    }
    // Only a start still waiting for this data: the server resending its roles later does not
    // start the meeting a second time.
    if (room_.IsStartPending()) {
        room_.StartMeeting();
    }
}

void Self::OnRolePermissionChanged(const WString& roleCode, const WString& name, int32_t state) {
    RolePermissionEngine* engine = container_.GetRolePermission();
    if (!engine) {
        return;
    }
    // Any state other than 1 is treated as a loss.
    const bool granted = state == 1;
    engine->SetRolePermission(roleCode, name, granted);
    const int index = PermissionNameTable::IndexOf(name);
    // Observers hear of the role change before the local effect, the reverse of the order in
    // OnUserPermissionChanged.
    NotifyAll(&IRolePermissionNotify::OnRolePermissionChanged, roleCode, name, index, granted);
    MeetingUserManager* users = container_.GetMeetingUserManager();
    const RoomUserInfo* local = users ? users->GetLocalUser() : nullptr;
    if (local && local->Role == roleCode) {
        // The value passed is the engine's answer for the local user after the update, not the raw
        // state.
        ApplyLocalEffect(name, index, engine->UserHasPermission(index, nullptr) ? 1 : 0);
    }
}

void Self::OnUserPermissionChanged(uint32_t userId, const WString& name, PermissionState state) {
    RolePermissionEngine* engine = container_.GetRolePermission();
    MeetingUserManager* users = container_.GetMeetingUserManager();
    if (!engine || !users) {
        return;
    }
    // The exception is recorded for any user, local or not.
    engine->SetUserException(userId, name, state);
    const int index = PermissionNameTable::IndexOf(name);
    if (userId == users->GetLocalUserID()) {
        // Here the state itself is the local value, and the local effect comes before the observer
        // notification.
        ApplyLocalEffect(name, index, static_cast<int>(state));
    }
    NotifyAll(&IRolePermissionNotify::OnUserPermissionChanged, userId, name, index, state);
}

void Self::ApplyLocalEffect(const WString& name, int index, int value) {
    // CreateWhiteboard (0x2), MarkWhiteboard (0x1) and SaveWhiteboard (0x4) also change the
    // whiteboard's rights (mode 2 adds, 1 removes) once the meeting has a file-share component.
    NotifyAll(&IRolePermissionNotify::OnLocalPermissionChanged, name, index, value);
}

}  // namespace meetingcore
