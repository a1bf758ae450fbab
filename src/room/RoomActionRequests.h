#pragma once

#include <cstdint>
#include <utility>

#include "room/IRolePermissionEngine.h"
#include "room/IUserManager.h"
#include "room/PermissionNameTable.h"
#include "session/ServerMsgProcessor.h"
#include "startup/MeetingDataContainer.h"

// What the room's actions share to reach the meeting server and the local user.
namespace meetingcore::RoomActionRequests {

// Lets `writer` fill one request and sends it through the meeting-server processor; false when
// there is no processor or session, or the writer had nothing to write.
template <class Writer, class... Args>
bool Send(MeetingDataContainer& container, Writer&& writer, Args&&... args) {
    ServerMsgProcessor* processor = container.GetMeetingProcessor();
    return processor &&
           processor->SendRequest(std::forward<Writer>(writer), std::forward<Args>(args)...);
}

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
