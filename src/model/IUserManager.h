#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "records/RoomUserInfo.h"
#include "records/DeptNodeInfo.h"

namespace meetingcore {

using RoomUserMap = std::map<uint32_t, RoomUserInfo>;
using DeptNodeList = std::vector<DeptNodeInfo>;

// The participants of one meeting. A user id of 0 or the local user's id means the local user
// wherever a user is looked up.
class IUserManager {
public:
    virtual ~IUserManager() = default;
    virtual void SetLocalUser(const RoomUserInfo& user) = 0;
    virtual void SetDeptListA(const DeptNodeList& list) = 0;
    virtual void SetDeptListB(const DeptNodeList& list) = 0;
    virtual void ReplaceDeptListB(const DeptNodeList& list) = 0;
    virtual bool AddUser(const RoomUserInfo& user) = 0;
    virtual void RemoveUser(uint32_t userId) = 0;
    virtual bool UpdateUser(uint32_t userId, const RoomUserInfo& user) = 0;
    virtual bool SetAudioState(uint32_t userId, uint8_t state) = 0;
    virtual bool SetVideoChannelState(uint32_t userId, uint8_t channelId, uint8_t state) = 0;
    virtual bool SetVideoChannelRecvMark(uint32_t userId, uint8_t channelId, uint8_t mark) = 0;
    virtual uint32_t GetLocalUserID() = 0;
    // Valid until the user is removed; for the message thread.
    virtual RoomUserInfo* GetLocalUser() = 0;
    virtual RoomUserInfo* FindUser(uint32_t userId) = 0;
    // The safe way to hand a user to another thread.
    virtual bool CopyUser(uint32_t userId, RoomUserInfo& out) = 0;
    virtual RoomUserMap& GetUserMap() = 0;
    virtual int GetUserCount() = 0;
    virtual int GetPresentUserCount() = 0;
    virtual bool GetFirstDataSharer(RoomUserInfo& out) = 0;
    virtual bool AnyoneSharingData() = 0;
    virtual bool IsTerminalOfType(uint32_t userId, int32_t terminalType) = 0;
    virtual void ClearUsers() = 0;

    // The local, an ordinary or a terminal user; null when unknown.
    virtual RoomUserInfo* FindAnyUser(uint32_t userId) = 0;
    // Copies the user out and removes it from its map (the local user is only copied).
    virtual bool TakeOut(uint32_t userId, RoomUserInfo& out) = 0;
};

}  // namespace meetingcore
