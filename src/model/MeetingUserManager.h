#pragma once

#include "base/WLock.h"
#include "model/IUserManager.h"

namespace meetingcore {

// Keeps the local user, the ordinary users and the terminal users (telephones, room systems)
// of one meeting. The local user is never in either map. Every operation holds the lock.
class MeetingUserManager final : public IUserManager {
public:
    void SetLocalUser(const RoomUserInfo& user) override;
    void SetDeptListA(const DeptNodeList& list) override;
    void SetDeptListB(const DeptNodeList& list) override;
    void ReplaceDeptListB(const DeptNodeList& list) override;
    bool AddUser(const RoomUserInfo& user) override;
    void RemoveUser(uint32_t userId) override;
    bool UpdateUser(uint32_t userId, const RoomUserInfo& user) override;
    bool SetAudioState(uint32_t userId, uint8_t state) override;
    bool SetVideoChannelState(uint32_t userId, uint8_t channelId, uint8_t state) override;
    bool SetVideoChannelRecvMark(uint32_t userId, uint8_t channelId, uint8_t mark) override;
    uint32_t GetLocalUserID() override;
    RoomUserInfo* GetLocalUser() override;
    RoomUserInfo* FindUser(uint32_t userId) override;
    bool CopyUser(uint32_t userId, RoomUserInfo& out) override;
    RoomUserMap& GetUserMap() override;
    int GetUserCount() override;
    int GetPresentUserCount() override;
    bool GetFirstDataSharer(RoomUserInfo& out) override;
    bool AnyoneSharingData() override;
    bool IsTerminalOfType(uint32_t userId, int32_t terminalType) override;
    void ClearUsers() override;

    RoomUserInfo* FindAnyUser(uint32_t userId) override;
    bool TakeOut(uint32_t userId, RoomUserInfo& out) override;

    // Terminal users enter only through the room's merge of entering users.
    void AddTerminalUser(const RoomUserInfo& user);
    RoomUserMap& GetTerminalUserMap() { return terminals_; }
    DeptNodeList GetDeptListA();
    DeptNodeList GetDeptListB();

private:
    bool IsLocal(uint32_t userId) const { return userId == 0 || userId == local_.UserID; }
    // The local or an ordinary user, under the lock already held.
    RoomUserInfo* FindLocked(uint32_t userId);

    WBASELIB::WLock lock_;
    RoomUserInfo local_;
    DeptNodeList deptA_;
    DeptNodeList deptB_;
    RoomUserMap users_;
    RoomUserMap terminals_;
};

}  // namespace meetingcore
