#pragma once

#include <cstdint>
#include <map>

#include "base/WString.h"

namespace meetingcore {

// One permission as the server describes it.
struct RolePermissionInfo {
    int32_t Index = 0;  // in the permission-name table; 0 until the engine names it
    WBASELIB::WString Name;
    WBASELIB::WString Parent;  // the permission that contains it; empty at the top level
    friend bool operator==(const RolePermissionInfo&, const RolePermissionInfo&) = default;
};

using RolePermissionMap = std::map<WBASELIB::WString, RolePermissionInfo>;

}  // namespace meetingcore
