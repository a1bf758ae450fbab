#pragma once

#include <memory>

#include "room/IRolePermissionAction.h"
#include "room/MeetingRoom.h"
#include "records/RoleInfo.h"
#include "records/RolePermissionInfo.h"

namespace meetingcore {

class MeetingDataContainer;

// Receives the meeting server's permission messages, applies what they change for the local
// user and sends the permission changes a manager makes.
class MeetingRoom::MeetingRolePermission final : public ActionBase<IRolePermissionAction> {
public:
    MeetingRolePermission(MeetingDataContainer& container, MeetingRoom& room);

    bool CheckRolePermissions(const std::vector<int>& indices, std::vector<int>& results,
                              const WBASELIB::WString* roleCode) override;
    bool RoleHasPermission(int index, const WBASELIB::WString& roleCode) override;
    bool UserHasPermission(const WBASELIB::WString& name, uint32_t userId) override;
    void SetRoleGroupPermissions(const std::vector<RoleGroupPermissions>& groups) override;
    void SetRolePermissionsByName(const std::set<WBASELIB::WString>& granted,
                                  const std::set<WBASELIB::WString>& denied,
                                  const std::vector<WBASELIB::WString>& roleCodes) override;
    void SetRolePermissions(const std::vector<PermissionGrant>& grants,
                            const std::vector<WBASELIB::WString>& roleCodes) override;
    void SetRolePermissionByName(const WBASELIB::WString& name, int grant,
                                 const WBASELIB::WString& roleCode) override;
    void SetRolePermission(const PermissionGrant& grant,
                           const WBASELIB::WString& roleCode) override;
    void SetUserPermissionByName(const WBASELIB::WString& name, int grant,
                                 uint32_t userId) override;
    void SetUserPermission(const PermissionGrant& grant, uint32_t userId) override;

    // 6631: the complete role data; repeats a start that waited for it.
    void OnRolePermissionData(const std::shared_ptr<RoleList>& roles,
                              const std::shared_ptr<RolePermissionMap>& permissions);
    // 6632: a role gained (state 1) or lost a permission.
    void OnRolePermissionChanged(const WBASELIB::WString& roleCode, const WBASELIB::WString& name,
                                 int32_t state);
    // 6635: a user's exception was set or removed.
    void OnUserPermissionChanged(uint32_t userId, const WBASELIB::WString& name,
                                 PermissionState state);

private:
    void SendRolePermissions(const std::vector<WBASELIB::WString>& roleCodes,
                             const std::vector<WBASELIB::WString>& granted,
                             const std::vector<WBASELIB::WString>& denied);
    void SendUserPermissions(uint32_t userId, const std::vector<WBASELIB::WString>& granted,
                             const std::vector<WBASELIB::WString>& denied);
    // The whiteboard bit of a permission changes with it; then the observers hear of it.
    void ApplyLocalEffect(const WBASELIB::WString& name, int index, int value);

    MeetingDataContainer& container_;
    MeetingRoom& room_;
};

}  // namespace meetingcore
