#pragma once

#include <map>
#include <memory>

#include "model/IRolePermissionEngine.h"
#include "records/PermissionState.h"
#include "records/RolePermissionInfo.h"

namespace meetingcore {

class IMeetingDataContainer;

// The meeting's roles, the per-user exceptions and the permission checks. Used on the message
// thread; no lock.
class RolePermissionEngine final : public IRolePermissionEngine {
public:
    // Rebuilds the permission-name table and starts with no roles.
    bool Init(IMeetingDataContainer* container);
    void SetRoleData(std::shared_ptr<RoleList> roles,
                     std::shared_ptr<RolePermissionMap> permissions);
    // Nothing happens for an unknown role.
    void SetRolePermission(const WBASELIB::WString& roleCode, const WBASELIB::WString& name,
                           bool granted);
    // 0 or 1 store an exception, 2 removes it.
    void SetUserException(uint32_t userId, const WBASELIB::WString& name, PermissionState state);
    void ApplyExceptions(const UserPermissionMap& exceptions);
    void ClearExceptions() { exceptions_.clear(); }
    // A user who leaves takes its exceptions along: they do not come back with a re-join.
    void ClearUserExceptions(uint32_t userId) { exceptions_.erase(userId); }

    bool IsInitialized() override { return initialized_; }
    const RoleList& GetManagerRoles() override;
    const RoleList& GetOrdinaryRoles() override;
    std::optional<WBASELIB::WString> GetPermissionName(int index) override;
    bool CheckRolePermissions(std::vector<int>& results, const std::vector<int>& indices,
                              const WBASELIB::WString* roleCode) override;
    bool RoleHasPermission(int index, const WBASELIB::WString& roleCode) override;
    bool CheckUserPermissions(std::vector<int>& results, const std::vector<int>& indices,
                              const RoomUserInfo* user) override;
    bool CheckUserPermissions(std::vector<int>& results, const std::vector<int>& indices,
                              uint32_t userId) override;
    bool UserHasPermission(int index, const RoomUserInfo* user) override;
    bool UserHasPermission(int index, uint32_t userId) override;

    std::shared_ptr<RolePermissionMap> GetPermissionMap() const { return permissions_; }

private:
    const RoleInfo* FindRole(WBASELIB::WStringView code) const;
    bool Grants(WBASELIB::WStringView roleCode, const WBASELIB::WString& name) const;
    // The user's exception for a name, when there is one.
    std::optional<bool> ExceptionOf(uint32_t userId, const WBASELIB::WString& name) const;
    const RoomUserInfo* ResolveUser(const RoomUserInfo* user) const;
    const RoomUserInfo* FindAnyUser(uint32_t userId) const;

    IMeetingDataContainer* container_ = nullptr;
    std::optional<RoleList> managerRoles_;
    std::optional<RoleList> ordinaryRoles_;
    bool initialized_ = false;
    std::shared_ptr<RoleList> roles_;
    std::shared_ptr<RolePermissionMap> permissions_;
    std::map<uint32_t, std::map<WBASELIB::WString, bool>> exceptions_;
};

}  // namespace meetingcore
