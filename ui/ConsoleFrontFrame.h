#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "Console.h"
#include "ConsoleDevices.h"
#include "FrontArguments.h"
#include "ModuleBase.h"
#include "PumpCall.h"
#include "startup/IEntranceServerAction.h"
#include "startup/IStartupMeetingAction.h"

namespace uiframework {

class ConsoleRejoin;

// The front frame on the console: reads the command line, creates the meeting, drives its
// start-up (on its own, or one step per Enter with --manual), prints each step and error in
// words, and reports state 1 with the meeting once it is inside the room (state 2 to end).
class ConsoleFrontFrame final : public ModuleBase<IMeetingFrontFrame>,
                                public meetingcore::IStartupMeetingNotify,
                                public meetingcore::IEntranceServerNotify {
public:
    // How long the entrance server may take to answer.
    static constexpr std::chrono::seconds kEntranceWait{15};

    // Without `rejoin`, a meeting whose connection is lost is left.
    explicit ConsoleFrontFrame(Console* console, ConsoleRejoin* rejoin = nullptr)
        : ModuleBase(3, console), rejoin_(rejoin) {}
    ~ConsoleFrontFrame() override;

    bool Start(meetingcore::IMeetingApplication* meeting) override;
    void SetHasCommandLine(bool has) override { hasCommandLine_ = has; }
    void HandleCommandLine(const WBASELIB::WString& line) override;
    void Show() override;
    void Close() override;
    void Reconnect() override;

    // IStartupMeetingNotify, on the meeting's pump.
    void OnUserLogin(int result) override;
    void OnLoginRoom(int result, const meetingcore::RoomInfo& room) override;
    void OnStartupStep(int step) override;
    void OnLoginMeetingRoom(int result) override;
    void OnStartupComplete(int failedSteps) override;
    void OnStartupSessionError(int phase, int reason) override;
    void OnQueryRoomList(int result, const std::vector<meetingcore::RoomInfo>& rooms,
                         bool topNode) override;

    // IEntranceServerNotify, on the entrance server's pump.
    void OnQueryServer(const WBASELIB::WString& link, const WBASELIB::WString& platformType,
                       const WBASELIB::WString& version, const WBASELIB::WString& configCenterAddr,
                       const meetingcore::HostResolve& resolve) override;
    void OnEntranceServerError(int reason) override;

    // The words for a start-up result code.
    static std::string StartupError(int code);
    // What a refusal by the service means, as a sentence with its code after it ("Room 4242
    // does not exist. (code 4)"); a code the console does not know keeps a general sentence.
    enum Refusal { kRefusedLogin, kRefusedSeat, kRefusedMeeting };
    static std::string RefusalText(Refusal refusal, int code, uint32_t roomId);

private:
    // Asks the entrance server named by --entrance and waits for its answer; without --server
    // the front server is then looked for at the same place. False (ended) on failure.
    bool AskEntrance();
    // Prepares and opens the machine's devices as the desktop client does before a meeting,
    // and starts telling about them.
    void EnableDevices();
    bool Join();
    void Detach();
    // Ends the front frame (and so the client) once, with `why` printed and its exit code.
    void End(const std::string& why, int exitCode = kExitJoinFailed);
    // A join that cannot go on: ends the client, or during a rejoin ends only the rejoin.
    void Fail(const std::string& why, int exitCode = kExitJoinFailed);
    // Out of the meeting: the person types /join or /quit.
    void ShowLeft();

    // The rejoin after a network drop, on a thread of its own: tries again and again with
    // growing waits until the client is in the room, the room refuses it, the person stops it
    // or the time limit passes.
    void StartRejoin();
    void RejoinLoop();
    void OnRejoinLine(const std::optional<std::string>& line);
    enum class TryOutcome { kNone, kIn, kRetry, kRefused, kStopped, kQuit };
    // What a try came to (the meeting's pump, the reader): the first word counts.
    void SetOutcome(TryOutcome outcome, const std::string& why = "");
    void JoinRejoinThread();
    // --manual: the next step waits for a line from the person.
    void WaitForEnter(const std::string& prompt, std::function<void()> next);
    void OnFrontCommand(const std::optional<std::string>& line);
    // After an account login without a room: "/room ID" asks for a seat in one of its rooms.
    void OnRoomChoice(const std::optional<std::string>& line);
    // A manual start-up step on the meeting's pump with the room password; its code other than
    // LPE_NONE ends the front frame with `failure`.
    void RunStep(const std::string& failure,
                 const std::function<int(meetingcore::IStartupMeetingAction*,
                                         const WBASELIB::WString&)>& step);
    // The pump and the start-up of the current meeting, taken under the lock.
    std::shared_ptr<PumpCall> CurrentPump(meetingcore::IStartupMeetingAction*& startup);

    bool hasCommandLine_ = false;
    std::optional<FrontArguments> args_;
    std::string password_;
    std::string roomPassword_;
    std::mutex mutex_;
    meetingcore::IMeetingApplication* meeting_ = nullptr;
    meetingcore::IStartupMeetingAction* startup_ = nullptr;
    std::shared_ptr<PumpCall> pump_;
    std::atomic<bool> inMeeting_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> leftMeeting_{false};
    // The entrance server's answer: 0 waiting, 1 answered, -1 failed.
    std::mutex entranceMutex_;
    std::condition_variable entranceAnswered_;
    int entranceState_ = 0;
    std::string entranceText_;
    std::unique_ptr<ConsoleDevices> devices_;

    ConsoleRejoin* rejoin_;
    std::atomic<bool> rejoining_{false};
    std::atomic<bool> closing_{false};
    std::thread rejoinThread_;
    std::mutex outcomeMutex_;
    std::condition_variable outcomeChanged_;
    TryOutcome outcome_ = TryOutcome::kNone;
    std::string outcomeWhy_;
};

}  // namespace uiframework
