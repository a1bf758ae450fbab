#pragma once

#include <tinyxml.h>

#include "records/PermissionState.h"
#include "records/RoomUserInfo.h"

// The user element in the three forms the meeting server sends it, and the permission list.
namespace meetingcore::UserElementReader {

// A User of the users-enter message (6602). False when a required field is missing or its
// private talk is incomplete: the list ends there.
bool ReadEnteringUser(const TiXmlElement* user, RoomUserInfo& out, PermissionList& permissions);
// A User of the off-line user list (6603). False when a required field is missing.
bool ReadOfflineUser(const TiXmlElement* user, RoomUserInfo& out);
// The UserInfo of the meeting-room login answer (6601); nothing is required.
void ReadLoginUser(const TiXmlElement* user, RoomUserInfo& out);
// A UserPermission element: each child is one exception, those with "val" 2 left out.
PermissionList ReadPermissionList(const TiXmlElement* list);

}  // namespace meetingcore::UserElementReader
