#pragma once

#include <atomic>
#include <list>
#include <mutex>

#include "kx/MsgHandler.h"
#include "session/SessionMsg.h"
#include "startup/IStartupMeetingAction.h"
#include "startup/IStartupStep.h"
#include "startup/StartupCodes.h"

namespace meetingcore {

class MeetingDataContainer;
class PumpHandler;
class ServerMsgProcessor;

inline constexpr uint32_t MEETING_MSG_STARTUP_NOTIFY = 1002;

// The login and room start-up state machine: front server (user login, seat), then meeting
// server (room login and its data), then the registered start-up steps. Runs on the meeting's
// pump.
class StartupMeeting : public ActionBase<IStartupMeetingAction>,
                       public IStartupStepNotify,
                       public commonutil::IMsgHandler {
public:
    StartupMeeting(MeetingDataContainer* container, PumpHandler* pump);
    StartupMeeting(const StartupMeeting&) = delete;
    StartupMeeting& operator=(const StartupMeeting&) = delete;
    ~StartupMeeting() override;

    void AddStartupMeetingNotify(IStartupMeetingNotify* observer) override;
    void RemoveStartupMeetingNorify(IStartupMeetingNotify* observer) override;
    int AddStartupStep(IStartupStep* step) override;
    int RemoveStartupStep(IStartupStep* step) override;
    bool SetStartupServerInfo(const WBASELIB::WString& link) override;
    bool SetStartupServerInfo(const WBASELIB::WString& address, int port) override;
    int ConnectServer(const LoginParam& login, bool autoStart) override;
    int ConnectServer(const WBASELIB::WString& userName,
                      const WBASELIB::WString& password) override;
    int QueryRoomList() override;
    int WillStartup(uint32_t roomId, const WBASELIB::WString& roomPassword, bool autoStart,
                    const std::string& roomNodeId) override;
    int Startup(const WBASELIB::WString& roomPassword) override;
    void Cancel() override;
    void Done() override;
    RoomInfo GetRoomInfo() override;

    void OnStepResult(IStartupStep* step) override;
    bool HandleProcess(commonutil::Message* msg) override;

    int GetLoginState() const { return m_login_state; }
    bool IsAuto() const { return auto_; }

    // The Windows code page of a user-interface language, sent as LanCode.
    static int LanCodeOf(int language);
    // The recent-room store keeps anonymous joins: the room id in decimal, with the room's name.
    static bool RecentRoomKey(const LoginParam& login, WBASELIB::WString& key);

protected:
    void OnSesionEvent(int type, SessionData* data);
    void ExitFrontServer();
    void ExitMeetingServer();
    void FreeFrontRoom();
    void LogoutFrontRoom();

    // Read by steps that report from threads of their own.
    std::atomic<int> m_login_state{LS_NONE};
    bool auto_ = false;

private:
    struct StepEntry {
        bool active;
        int result;
        IStartupStep* step;
        // The step told its result through OnStepResult since it was last started; what its
        // StartStep answers is older than that.
        bool reported = false;
    };

    // Steps may be added or removed only while idle; traces a refusal.
    bool StepListOpen(const IStartupStep* step) const;
    bool StoreServerParam(const WBASELIB::WString& address, int port,
                          const WBASELIB::WString& link);
    int CheckServerParam();
    static int CheckLoginParam(const LoginParam& login);
    int DoConnect();
    void LoginUser();
    void LoginFrontRoom();
    int LoginMeetingRoom();
    bool CreateLoginMeetingRoomSession();
    // The meeting-server half could not get under way: a session that cannot be made, or a
    // room login that cannot be sent.
    void MeetingSessionFailed();
    // Opens a session of `processor` with this object's event callback; a session that cannot be
    // created is closed again. Wide links go through Create1, narrow ones through Create2.
    template <class Link>
    bool OpenSession(ServerMsgProcessor* processor, const Link& link, int32_t appId);
    bool DoLoginMeetingRoom();
    void StepNotify(int step);
    void OnFrontServerMessage(const SessionData& data);
    void OnMeetingServerMessage(const SessionData& data);
    void OnLoginMeetingRoom(const SessionMsg* msg);
    // The active steps, after dropping the inactive ones.
    std::vector<StepEntry> PurgeSteps();
    void SetStepResult(IStartupStep* step, int result);
    // Starts every active step; a result a step reports while it starts is kept.
    void StartSteps();

    ServerMsgProcessor* Front();
    ServerMsgProcessor* Meeting();

    MeetingDataContainer* container_;
    PumpHandler* pump_;
    std::mutex stepMutex_;
    std::list<StepEntry> steps_;
};

}  // namespace meetingcore
