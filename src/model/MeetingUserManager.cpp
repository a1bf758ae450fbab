/*
 * Implements the participant registry behind one WLock. The local user lives in local_, ordinary
 * participants in users_ and terminals in terminals_, beside two department lists. Every method
 * takes the lock except GetLocalUser and GetUserMap, which hand out direct access. FindLocked
 * treats local ids as local_ and otherwise searches only users_.
 */
#include "model/MeetingUserManager.h"

#include <mutex>

#include "model/VideoChannelUtil.h"

namespace meetingcore {

namespace {
using Guard = std::lock_guard<WBASELIB::WLock>;
}

// The caller must hold lock_. Terminal ids yield null here because terminals_ is not searched.
RoomUserInfo* MeetingUserManager::FindLocked(uint32_t userId) {
    if (IsLocal(userId)) {
        return &local_;
    }
    auto it = users_.find(userId);
    return it == users_.end() ? nullptr : &it->second;
}

void MeetingUserManager::SetLocalUser(const RoomUserInfo& user) {
    Guard guard(lock_);
    local_ = user;
}

void MeetingUserManager::SetDeptListA(const DeptNodeList& list) {
    Guard guard(lock_);
    if (&list != &deptA_) {
        deptA_ = list;
    }
}

void MeetingUserManager::SetDeptListB(const DeptNodeList& list) {
    Guard guard(lock_);
    if (&list != &deptB_) {
        deptB_ = list;
    }
}

// Same as SetDeptListB, but without the check for the list itself.
void MeetingUserManager::ReplaceDeptListB(const DeptNodeList& list) {
    Guard guard(lock_);
    deptB_ = list;
}

DeptNodeList MeetingUserManager::GetDeptListA() {
    Guard guard(lock_);
    return deptA_;
}

DeptNodeList MeetingUserManager::GetDeptListB() {
    Guard guard(lock_);
    return deptB_;
}

bool MeetingUserManager::AddUser(const RoomUserInfo& user) {
    Guard guard(lock_);
    // Terminals belong in AddTerminalUser and the local user in SetLocalUser, so both are refused
    // with false. An existing id is overwritten.
    if (IsLocal(user.UserID) || user.IsTerminal()) {
        return false;
    }
    users_.insert_or_assign(user.UserID, user);
    return true;
}

void MeetingUserManager::AddTerminalUser(const RoomUserInfo& user) {
    Guard guard(lock_);
    // A local id is ignored silently; an existing terminal with this id is replaced.
    if (!IsLocal(user.UserID)) {
        terminals_.insert_or_assign(user.UserID, user);
    }
}

void MeetingUserManager::RemoveUser(uint32_t userId) {
    Guard guard(lock_);
    if (IsLocal(userId)) {
        return;
    }
    // terminals_ is tried only when no ordinary user had this id.
    if (users_.erase(userId) == 0) {
        terminals_.erase(userId);
    }
}

bool MeetingUserManager::UpdateUser(uint32_t userId, const RoomUserInfo& user) {
    Guard guard(lock_);
    if (IsLocal(userId)) {
        local_ = user;
    } else if (auto it = users_.find(userId); it != users_.end()) {
        it->second = user;
    } else if (auto t = terminals_.find(userId); t != terminals_.end()) {
        t->second = user;
    }
    // Always true, even when the id is in no map and nothing changed.
    return true;
}

bool MeetingUserManager::SetAudioState(uint32_t userId, uint8_t state) {
    Guard guard(lock_);
    RoomUserInfo* user = FindLocked(userId);
    if (!user) {
        return false;
    }
    user->Audio.State = state;
    return true;
}

bool MeetingUserManager::SetVideoChannelState(uint32_t userId, uint8_t channelId, uint8_t state) {
    Guard guard(lock_);
    RoomUserInfo* user = FindLocked(userId);
    // False when the user is unknown; otherwise whatever SetState answers.
    return user && VideoChannelUtil(*user, false).SetState(channelId, state);
}

bool MeetingUserManager::SetVideoChannelRecvMark(uint32_t userId, uint8_t channelId, uint8_t mark) {
    Guard guard(lock_);
    RoomUserInfo* user = FindLocked(userId);
    return user && VideoChannelUtil(*user, false).SetRecvMark(channelId, mark);
}

uint32_t MeetingUserManager::GetLocalUserID() {
    Guard guard(lock_);
    return local_.UserID;
}

RoomUserInfo* MeetingUserManager::GetLocalUser() {
    // Returned without taking the lock.
    return &local_;
}

RoomUserInfo* MeetingUserManager::FindUser(uint32_t userId) {
    Guard guard(lock_);
    return FindLocked(userId);
}

RoomUserInfo* MeetingUserManager::FindAnyUser(uint32_t userId) {
    Guard guard(lock_);
    if (RoomUserInfo* user = FindLocked(userId)) {
        return user;
    }
    auto it = terminals_.find(userId);
    return it == terminals_.end() ? nullptr : &it->second;
}

bool MeetingUserManager::CopyUser(uint32_t userId, RoomUserInfo& out) {
    Guard guard(lock_);
    const RoomUserInfo* user = FindLocked(userId);
    if (!user) {
        return false;
    }
    out = *user;
    return true;
}

// The local user is only copied. Others are moved out and erased, ordinary users before terminals.
bool MeetingUserManager::TakeOut(uint32_t userId, RoomUserInfo& out) {
    Guard guard(lock_);
    if (IsLocal(userId)) {
        out = local_;
        return true;
    }
    for (RoomUserMap* map : {&users_, &terminals_}) {
        if (auto it = map->find(userId); it != map->end()) {
            out = std::move(it->second);
            map->erase(it);
            return true;
        }
    }
    return false;
}

RoomUserMap& MeetingUserManager::GetUserMap() {
    return users_;
}

int MeetingUserManager::GetUserCount() {
    Guard guard(lock_);
    // The +1 counts the local user, who is not in users_; terminals are not counted. Three entries
    // in users_ give 4.
    return static_cast<int>(users_.size()) + 1;
}

int MeetingUserManager::GetPresentUserCount() {
    Guard guard(lock_);
    // Starts at 1 for the local user, whose offline flag is not checked.
    int count = 1;
    for (const auto& [id, user] : users_) {
        if (!user.offline) {
            ++count;
        }
    }
    return count;
}

bool MeetingUserManager::GetFirstDataSharer(RoomUserInfo& out) {
    Guard guard(lock_);
    // Ascending id order, so the lowest id with DataState 2 is copied out. The local user is not
    // considered.
    for (const auto& [id, user] : users_) {
        if (user.DataState == 2) {
            out = user;
            return true;
        }
    }
    return false;
}

bool MeetingUserManager::AnyoneSharingData() {
    Guard guard(lock_);
    for (const auto& [id, user] : users_) {
        if (user.DataState == 2) {
            return true;
        }
    }
    return false;
}

bool MeetingUserManager::IsTerminalOfType(uint32_t userId, int32_t terminalType) {
    Guard guard(lock_);
    // Only id 0 selects the local user here. A nonzero local id is looked up in terminals_ like
    // any other.
    if (userId == 0) {
        return local_.TerminalType == terminalType;
    }
    auto it = terminals_.find(userId);
    if (it == terminals_.end()) {
        return false;
    }
    // terminalType 0 matches any stored terminal. A stored terminal asked about with type 0
    // answers true whatever its own type.
    return terminalType == 0 || it->second.TerminalType == terminalType;
}

void MeetingUserManager::ClearUsers() {
    // Only ordinary users go; local_, terminals_ and both department lists remain.
    Guard guard(lock_);
    users_.clear();
}

}  // namespace meetingcore
