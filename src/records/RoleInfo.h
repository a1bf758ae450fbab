#pragma once

#include <memory>
#include <set>
#include <vector>

#include "base/WString.h"

namespace meetingcore {

// One role and the permission names it grants.
struct RoleInfo {
    WBASELIB::WString RoleCode;
    std::set<WBASELIB::WString> Permissions;
    friend bool operator==(const RoleInfo&, const RoleInfo&) = default;
};

using RoleList = std::vector<RoleInfo>;

}  // namespace meetingcore
