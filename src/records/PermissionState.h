#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/WString.h"

namespace meetingcore {

// A per-user exception to what the roles grant.
enum PermissionState : int32_t {
    PermissionDenied = 0,
    PermissionGranted = 1,
    PermissionByRole = 2,  // no exception
};

// A user's exceptions, in the order the server lists them.
using PermissionList = std::vector<std::pair<WBASELIB::WString, PermissionState>>;
using UserPermissionMap = std::map<uint32_t, PermissionList>;

}  // namespace meetingcore
