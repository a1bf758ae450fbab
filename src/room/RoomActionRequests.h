#pragma once

#include <cstdint>

#include "base/Trace.h"
#include "model/IRolePermissionEngine.h"
#include "model/IUserManager.h"
#include "model/PermissionNameTable.h"
#include "room/SendMeetingRequest.h"
#include "startup/MeetingDataContainer.h"

// What the room's actions share about the local user and permissions, and the trace of a relayed
// message that came without its body (requests go out with SendMeetingRequest).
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

// A relayed message of a kind the action `owner` takes arrived without a body it can read.
inline void TraceWithoutBody(const char* owner, int32_t msgId) {
    KX_TRACE("%s::OnTransparentData message %d without its body.\n", owner, msgId);
}

}  // namespace meetingcore::RoomActionRequests
