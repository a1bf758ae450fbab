#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "base/WString.h"
#include "core/IAction.h"
#include "records/PermissionState.h"

namespace meetingcore {

// A permission named by its index in the permission-name table, and whether it is granted
// (1) or denied (any other value).
using PermissionGrant = std::pair<int, int>;

// One change a manager makes to several roles at once.
struct RoleGroupPermissions {
    std::vector<WBASELIB::WString> RoleCodes;
    std::vector<PermissionGrant> Grants;
};

// What the user interface hears of the meeting's permissions; every call comes on the thread
// that delivers the meeting server's messages.
class IRolePermissionNotify {
public:
    virtual ~IRolePermissionNotify() = default;
    virtual void OnRolePermissionChanged(const WBASELIB::WString& roleCode,
                                         const WBASELIB::WString& name, int index,
                                         bool granted) = 0;
    // A change that concerns the local user: value 1 granted, 0 denied, 2 back to the roles'.
    virtual void OnLocalPermissionChanged(const WBASELIB::WString& name, int index, int value) = 0;
    virtual void OnUserPermissionChanged(uint32_t userId, const WBASELIB::WString& name, int index,
                                         PermissionState state) = 0;
};

// The room's action for roles and permissions: asks the role engine and sends the changes a
// manager makes.
class IRolePermissionAction : public IAction<IRolePermissionNotify> {
public:
    // results[i] := 1 when the role grants indices[i], else 0; no role code: the local user's.
    virtual bool CheckRolePermissions(const std::vector<int>& indices, std::vector<int>& results,
                                      const WBASELIB::WString* roleCode) = 0;
    virtual bool RoleHasPermission(int index, const WBASELIB::WString& roleCode) = 0;
    // Whether a user holds the named permission as the room knows it now: its exceptions, its
    // own role and the built-in roles its states give it. User 0 is the local user; false
    // before the role data arrived.
    virtual bool UserHasPermission(const WBASELIB::WString& name, uint32_t userId) = 0;
    // One request per element.
    virtual void SetRoleGroupPermissions(const std::vector<RoleGroupPermissions>& groups) = 0;
    virtual void SetRolePermissionsByName(const std::set<WBASELIB::WString>& granted,
                                          const std::set<WBASELIB::WString>& denied,
                                          const std::vector<WBASELIB::WString>& roleCodes) = 0;
    virtual void SetRolePermissions(const std::vector<PermissionGrant>& grants,
                                    const std::vector<WBASELIB::WString>& roleCodes) = 0;
    // An empty role code sends nothing.
    virtual void SetRolePermissionByName(const WBASELIB::WString& name, int grant,
                                         const WBASELIB::WString& roleCode) = 0;
    virtual void SetRolePermission(const PermissionGrant& grant,
                                   const WBASELIB::WString& roleCode) = 0;
    // User 0 is the local user.
    virtual void SetUserPermissionByName(const WBASELIB::WString& name, int grant,
                                         uint32_t userId) = 0;
    virtual void SetUserPermission(const PermissionGrant& grant, uint32_t userId) = 0;
};

}  // namespace meetingcore
