#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/IAction.h"
#include "records/LoginParam.h"
#include "records/RoomInfo.h"

namespace meetingcore {

class IStartupStep;

// What the user interface hears of a start-up; every call comes on the meeting's pump.
class IStartupMeetingNotify {
public:
    virtual ~IStartupMeetingNotify() = default;
    // 0 logged in, otherwise the front server's code.
    virtual void OnUserLogin(int result) = 0;
    virtual void OnLoginRoom(int result, const RoomInfo& room) = 0;
    // 1 front session up, 2 user logged in, 3 meeting-room login being sent, 4 waiting for the
    // host's admission, 5 meeting room entered.
    virtual void OnStartupStep(int step) = 0;
    // The server's code, or -1 when this terminal may not join the room.
    virtual void OnLoginMeetingRoom(int result) = 0;
    virtual void OnStartupComplete(int failedSteps) = 0;
    // phase 0 front server, 1 meeting server; reason 1 connecting failed, 2 the session closed.
    virtual void OnStartupSessionError(int phase, int reason) = 0;
    virtual void OnQueryRoomList(int result, const std::vector<RoomInfo>& rooms, bool topNode) = 0;
};

// Takes a meeting from nothing to being inside the room.
class IStartupMeetingAction : public IAction<IStartupMeetingNotify> {
public:
    virtual void AddStartupMeetingNotify(IStartupMeetingNotify* observer) = 0;
    virtual void RemoveStartupMeetingNorify(IStartupMeetingNotify* observer) = 0;
    // The number of registered steps; 0 on refusal.
    virtual int AddStartupStep(IStartupStep* step) = 0;
    // 1; 0 on refusal.
    virtual int RemoveStartupStep(IStartupStep* step) = 0;
    virtual bool SetStartupServerInfo(const WBASELIB::WString& link) = 0;
    virtual bool SetStartupServerInfo(const WBASELIB::WString& address, int port) = 0;
    // The operations below answer an LPE_* code.
    virtual int ConnectServer(const LoginParam& login, bool autoStart) = 0;
    virtual int ConnectServer(const WBASELIB::WString& userName,
                              const WBASELIB::WString& password) = 0;
    virtual int QueryRoomList() = 0;
    virtual int WillStartup(uint32_t roomId, const WBASELIB::WString& roomPassword, bool autoStart,
                            const std::string& roomNodeId) = 0;
    virtual int Startup(const WBASELIB::WString& roomPassword) = 0;
    virtual void Cancel() = 0;
    virtual void Done() = 0;
    // The room as the start-up keeps it: RoomUserID is the local user's id in the room once the
    // front server gave the seat (0 before).
    virtual RoomInfo GetRoomInfo() = 0;
};

}  // namespace meetingcore
