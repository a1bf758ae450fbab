#pragma once

#include <cstdint>

#include "room/IRolePermissionEngine.h"
#include "room/IUserManager.h"
#include "room/PermissionNameTable.h"
#include "room/SendMeetingRequest.h"
#include "startup/MeetingDataContainer.h"

// What the room's actions share about the local user and permissions (requests go out with
// SendMeetingRequest).
namespace meetingcore::RoomActionRequests {

// The local user's id; 0 before the user manager exists.
inline uint32_t LocalUserId(MeetingDataContainer& container) {
    IUserManager* users = container.GetUserManager();
    return users ? users->GetLocalUserID() : 0;
}

// Whether the user holds the named permission; false before the role data arrived.
inline bool UserMay(MeetingDataContainer& container, const char16_t* permission, uint32_t userId) {
    IRolePermissionEngine* permissions = container.GetRolePermissionEngine();
    return permissions &&
           permissions->UserHasPermission(PermissionNameTable::IndexOf(permission), userId);
}

}  // namespace meetingcore::RoomActionRequests
