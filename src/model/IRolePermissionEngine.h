#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "records/RoleInfo.h"
#include "records/RoomUserInfo.h"

namespace meetingcore {

// Answers whether a role or a user holds a permission, named by its index in the
// permission-name table.
class IRolePermissionEngine {
public:
    virtual ~IRolePermissionEngine() = default;
    virtual bool IsInitialized() = 0;
    virtual const RoleList& GetManagerRoles() = 0;
    virtual const RoleList& GetOrdinaryRoles() = 0;
    virtual std::optional<WBASELIB::WString> GetPermissionName(int index) = 0;
    // results[i] := 1 when the role grants indices[i], else 0. No role code: the local user's.
    virtual bool CheckRolePermissions(std::vector<int>& results, const std::vector<int>& indices,
                                      const WBASELIB::WString* roleCode) = 0;
    virtual bool RoleHasPermission(int index, const WBASELIB::WString& roleCode) = 0;
    // The caller puts 2 in every result to be decided; exceptions first, then the user's role.
    virtual bool CheckUserPermissions(std::vector<int>& results, const std::vector<int>& indices,
                                      const RoomUserInfo* user) = 0;
    virtual bool CheckUserPermissions(std::vector<int>& results, const std::vector<int>& indices,
                                      uint32_t userId) = 0;
    virtual bool UserHasPermission(int index, const RoomUserInfo* user) = 0;
    virtual bool UserHasPermission(int index, uint32_t userId) = 0;
};

}  // namespace meetingcore
