/*
 * Decides whether a role or a meeting user holds a permission. Permissions are named by index
 * through the process-wide PermissionNameTable, and a role grants one when the name is in its
 * Permissions. Role codes compare without regard to case. Per-user exceptions in exceptions_
 * override roles in both kinds of user check. User records come from the container's user manager,
 * and a null user means the local one. SetRoleData and SetRolePermission both drop the cached
 * manager and ordinary lists, so those lists are rebuilt on their next request.
 */
#include "model/RolePermissionEngine.h"

#include <algorithm>

#include "model/IUserManager.h"
#include "model/PermissionNameTable.h"
#include "core/IMeetingDataContainer.h"

namespace meetingcore {

namespace {

// GetManagerRoles keeps these role codes and GetOrdinaryRoles excludes them. The match ignores
// case, so "Admin" also counts.
constexpr const char16_t* kManagerRoles[] = {u"old_presenter", u"presenter", u"admin", u"super",
                                             u"chairman"};

bool IsManagerRole(WBASELIB::WStringView code) {
    return std::any_of(std::begin(kManagerRoles), std::end(kManagerRoles),
                       [&](const char16_t* m) { return WBASELIB::EqualsNoCase(code, m); });
}

}  // namespace

bool RolePermissionEngine::Init(IMeetingDataContainer* container) {
    // The table is process-wide, so this also drops names that were appended while serving any
    // other meeting.
    PermissionNameTable::Reset();
    roles_ = std::make_shared<RoleList>();
    permissions_ = std::make_shared<RolePermissionMap>();
    container_ = container;
    // make_shared throws rather than returning null, so this fails only for a null container.
    // initialized_ stays false until SetRoleData is called.
    return container_ && roles_ && permissions_;
}

void RolePermissionEngine::SetRoleData(std::shared_ptr<RoleList> roles,
                                       std::shared_ptr<RolePermissionMap> permissions) {
    roles_ = std::move(roles);
    permissions_ = std::move(permissions);
    // A resent role list must not be answered from the lists cached for the previous one.
    managerRoles_.reset();
    ordinaryRoles_.reset();
    // From here on CheckRolePermissions answers. A null role list passed in is treated by the
    // lookups as having no roles.
    initialized_ = true;
}

void RolePermissionEngine::SetRolePermission(const WBASELIB::WString& roleCode,
                                             const WBASELIB::WString& name, bool granted) {
    if (!roles_) {
        return;
    }
    // Only the first role whose code matches is changed, and the caches are dropped only when a
    // role matched.
    for (RoleInfo& role : *roles_) {
        if (WBASELIB::EqualsNoCase(role.RoleCode, roleCode)) {
            if (granted) {
                role.Permissions.insert(name);
            } else {
                role.Permissions.erase(name);
            }
            managerRoles_.reset();
            ordinaryRoles_.reset();
            return;
        }
    }
}

void RolePermissionEngine::SetUserException(uint32_t userId, const WBASELIB::WString& name,
                                            PermissionState state) {
    if (state == PermissionDenied || state == PermissionGranted) {
        // Stores true for granted and false for denied, replacing any earlier exception for that
        // name.
        exceptions_[userId][name] = state == PermissionGranted;
        return;
    }
    // Any other state removes the exception, and a user left with no exceptions is removed from
    // the outer map.
    if (auto it = exceptions_.find(userId); it != exceptions_.end()) {
        it->second.erase(name);
        if (it->second.empty()) {
            exceptions_.erase(it);
        }
    }
}

void RolePermissionEngine::ApplyExceptions(const UserPermissionMap& exceptions) {
    for (const auto& [userId, list] : exceptions) {
        for (const auto& [name, state] : list) {
            SetUserException(userId, name, state);
        }
    }
}

const RoleList& RolePermissionEngine::GetManagerRoles() {
    if (!managerRoles_) {
        // Built on first request and kept until SetRoleData or SetRolePermission resets it; the
        // reset also invalidates any reference returned earlier.
        managerRoles_.emplace();
        if (roles_) {
            std::copy_if(roles_->begin(), roles_->end(), std::back_inserter(*managerRoles_),
                         [](const RoleInfo& r) { return IsManagerRole(r.RoleCode); });
        }
    }
    return *managerRoles_;
}

const RoleList& RolePermissionEngine::GetOrdinaryRoles() {
    if (!ordinaryRoles_) {
        ordinaryRoles_.emplace();
        if (roles_) {
            std::copy_if(roles_->begin(), roles_->end(), std::back_inserter(*ordinaryRoles_),
                         [](const RoleInfo& r) {
                             // data_sharer is neither a manager nor an ordinary role, so it
                             // appears in neither list.
                             return !IsManagerRole(r.RoleCode) &&
                                    !WBASELIB::EqualsNoCase(r.RoleCode, u"data_sharer");
                         });
        }
    }
    return *ordinaryRoles_;
}

std::optional<WBASELIB::WString> RolePermissionEngine::GetPermissionName(int index) {
    // Answers none before Init, or when SetRoleData passed no role list, even for built-in
    // indices.
    if (!container_ || !roles_) {
        return std::nullopt;
    }
    return PermissionNameTable::NameOf(index);
}

const RoleInfo* RolePermissionEngine::FindRole(WBASELIB::WStringView code) const {
    if (!roles_) {
        return nullptr;
    }
    for (const RoleInfo& role : *roles_) {
        if (WBASELIB::EqualsNoCase(role.RoleCode, code)) {
            return &role;
        }
    }
    return nullptr;
}

bool RolePermissionEngine::Grants(WBASELIB::WStringView roleCode,
                                  const WBASELIB::WString& name) const {
    const RoleInfo* role = FindRole(roleCode);
    return role && role->Permissions.count(name) != 0;
}

std::optional<bool> RolePermissionEngine::ExceptionOf(uint32_t userId,
                                                      const WBASELIB::WString& name) const {
    auto user = exceptions_.find(userId);
    if (user == exceptions_.end()) {
        return std::nullopt;
    }
    auto it = user->second.find(name);
    if (it == user->second.end()) {
        return std::nullopt;
    }
    return it->second;
}

const RoomUserInfo* RolePermissionEngine::ResolveUser(const RoomUserInfo* user) const {
    if (user) {
        return user;
    }
    IUserManager* users = container_ ? container_->GetUserManager() : nullptr;
    return users ? users->GetLocalUser() : nullptr;
}

const RoomUserInfo* RolePermissionEngine::FindAnyUser(uint32_t userId) const {
    IUserManager* users = container_ ? container_->GetUserManager() : nullptr;
    return users ? users->FindAnyUser(userId) : nullptr;
}

bool RolePermissionEngine::CheckRolePermissions(std::vector<int>& results,
                                                const std::vector<int>& indices,
                                                const WBASELIB::WString* roleCode) {
    // Nothing is checked before SetRoleData or for an empty index list, and results is left
    // untouched in those cases.
    if (!initialized_ || indices.empty()) {
        return false;
    }
    // Without a role code, the local user's Role is used.
    const RoomUserInfo* local = roleCode ? nullptr : ResolveUser(nullptr);
    if (!roleCode && !local) {
        return false;
    }
    const RoleInfo* role = FindRole(roleCode ? *roleCode : local->Role);
    if (!role) {
        return false;
    }
    // Each result is 1 when the role holds the named permission and 0 otherwise, including for an
    // index that NameOf does not know. For example, indices {1, 0} give {1, 0} for a role holding
    // "Audio", since index 0 names nothing.
    results.resize(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) {
        auto name = PermissionNameTable::NameOf(indices[i]);
        results[i] = name && role->Permissions.count(*name) ? 1 : 0;
    }
    return true;
}

bool RolePermissionEngine::RoleHasPermission(int index, const WBASELIB::WString& roleCode) {
    auto name = PermissionNameTable::NameOf(index);
    return name && Grants(roleCode, *name);
}

bool RolePermissionEngine::CheckUserPermissions(std::vector<int>& results,
                                                const std::vector<int>& indices,
                                                const RoomUserInfo* user) {
    user = ResolveUser(user);
    // results must already hold one entry per index. Entries other than PermissionByRole are kept
    // as the caller set them.
    if (!user || results.size() < indices.size()) {
        return false;
    }
    for (size_t i = 0; i < indices.size(); ++i) {
        if (results[i] != PermissionByRole) {
            continue;
        }
        // First pass: where the user has an exception for the name, that exception decides the
        // entry.
        if (auto name = PermissionNameTable::NameOf(indices[i])) {
            if (auto exception = ExceptionOf(user->UserID, *name)) {
                results[i] = *exception ? 1 : 0;
            }
        }
    }
    std::vector<int> byRole;
    // Only the user's own Role is consulted here, not the extra roles that UserHasPermission adds
    // from the user's states. If this step fails, for example for an unknown role, the call
    // returns false with the exception answers already written into results.
    if (!CheckRolePermissions(byRole, indices, &user->Role)) {
        return false;
    }
    for (size_t i = 0; i < indices.size(); ++i) {
        // Second pass: entries still marked PermissionByRole take the role's answer.
        if (results[i] == PermissionByRole) {
            results[i] = byRole[i];
        }
    }
    return true;
}

bool RolePermissionEngine::CheckUserPermissions(std::vector<int>& results,
                                                const std::vector<int>& indices, uint32_t userId) {
    const RoomUserInfo* user = FindAnyUser(userId);
    // FindAnyUser searches all users through the user manager, so an unknown id answers false.
    return user && CheckUserPermissions(results, indices, user);
}

bool RolePermissionEngine::UserHasPermission(int index, const RoomUserInfo* user) {
    // Refuses while there is no user manager or no role, so without roles even the exceptions are
    // not consulted.
    if (!container_ || !container_->GetUserManager() || !roles_ || roles_->empty()) {
        return false;
    }
    auto name = PermissionNameTable::NameOf(index);
    user = ResolveUser(user);
    if (!name || !user) {
        return false;
    }
    // An exception for the user wins over every role, whether it grants or denies.
    if (auto exception = ExceptionOf(user->UserID, *name)) {
        return *exception;
    }
    // Otherwise the permission is held through the user's own role, or through a role added by the
    // user's states: presenter or old_presenter when DataState is 2, data_sharer when
    // DataSharerState is 2, admin when ManagerState is 2, and super when SuperManager is nonzero.
    // A role missing from the list grants nothing.
    return Grants(user->Role, *name) ||
           (user->DataState == 2 &&
            (Grants(u"presenter", *name) || Grants(u"old_presenter", *name))) ||
           (user->DataSharerState == 2 && Grants(u"data_sharer", *name)) ||
           (user->ManagerState == 2 && Grants(u"admin", *name)) ||
           (user->SuperManager != 0 && Grants(u"super", *name));
}

bool RolePermissionEngine::UserHasPermission(int index, uint32_t userId) {
    const RoomUserInfo* user = FindAnyUser(userId);
    return user && UserHasPermission(index, user);
}

}  // namespace meetingcore
