/*
 * Drives the console client from its command line into a meeting and back out. HandleCommandLine
 * parses the arguments, resolves the passwords, opens the devices and may first ask an entrance
 * server; Join then creates a meeting and starts its start-up on the meeting's pump. The start-up
 * callbacks report each step and any refusal and move things on, and in manual mode the console's
 * line sink waits for Enter between steps. When the meeting ends, Show either starts a rejoin
 * thread, which retries Join until a try's outcome comes back through outcome_, or offers /join
 * and /quit. The meeting, start-up and pump live under mutex_, the entrance answer under
 * entranceMutex_, and the rejoin outcome under outcomeMutex_.
 */
#include "ConsoleFrontFrame.h"

#include <random>

#include "Console.h"
#include "ConsoleRejoin.h"
#include "PasswordSource.h"
#include "TerminalText.h"
#include "application/AppComponent.h"
#include "av/AppAVDevice.h"
#include "av/AudioTestImpl.h"
#include "base/TextConv.h"
#include "diag/HostInfoCollector.h"
#include "core/IKXApplication.h"
#include "core/IMeetingApplication.h"
#include "startup/StartupCodes.h"

namespace uiframework {
namespace {

using WBASELIB::FromUtf8;
using WBASELIB::ToUtf8;

// Turns the step numbers OnStartupStep receives into a line for the person; any number outside 1
// to 5 gets the generic text.
const char* StepText(int step) {
    switch (step) {
        case 1:
            return "Connected to the front server.";
        case 2:
            return "Logged in.";
        case 3:
            return "Entering the meeting room...";
        case 4:
            return "Waiting for the host to admit you...";
        case 5:
            return "Entered the meeting room.";
        default:
            return "Start-up step.";
    }
}

}  // namespace

// The order matters. The sink is cleared and WaitIdle called first so no line handler runs during
// teardown. closing_ is set before GiveUp and SetOutcome so a running RejoinLoop returns quietly
// instead of printing or calling End. kStopped always overwrites the outcome, which wakes a loop
// waiting on outcomeChanged_. The thread is joined before the devices go, and Detach last removes
// the notify and cancels a start-up that never reached the room.
ConsoleFrontFrame::~ConsoleFrontFrame() {
    console_->SetSink(nullptr);
    console_->WaitIdle();
    closing_ = true;
    if (rejoin_) {
        rejoin_->GiveUp();
    }
    SetOutcome(TryOutcome::kStopped);
    JoinRejoinThread();
    devices_.reset();
    Detach();
}

// Maps a server's refusal code to a sentence; the same code reads differently by stage only for 2
// and for unknown codes. For example, RefusalText(kRefusedSeat, 9, 42) gives "Room 42 is full.
// (code 9)", and an unknown 77 at the seat stage gives "The front server gave no seat in room 42.
// (code 77)".
std::string ConsoleFrontFrame::RefusalText(Refusal refusal, int code, uint32_t roomId) {
    // The codes of the service's front and meeting servers.
    const std::string room = "room " + std::to_string(roomId);
    std::string text;
    switch (code) {
        case 1:
            text = "Wrong user name or password.";
            break;
        case 2:
            text = refusal == kRefusedLogin
                       ? "This service takes no guests: log in with an account."
                       : "Room " + std::to_string(roomId) + " takes no guests.";
            break;
        case 3:
            text = "The front server wanted a login first.";
            break;
        case 4:
            text = "Room " + std::to_string(roomId) + " does not exist.";
            break;
        case 5:
            text = "Wrong room password for " + room + ".";
            break;
        case 6:
            text = "Your account may not enter " + room + ".";
            break;
        case 7:
            text = "The meeting server did not take the seat in " + room + ".";
            break;
        case 8:
            text = "The host did not let you into " + room + ".";
            break;
        case 9:
            text = "Room " + std::to_string(roomId) + " is full.";
            break;
        case 10:
            text = "Only the host may do that.";
            break;
        case 11:
            text = "Wrong chair password.";
            break;
        default:
            text = refusal == kRefusedLogin ? "The front server refused the login."
                   : refusal == kRefusedSeat
                       ? "The front server gave no seat in " + room + "."
                       : "The meeting server did not let you into " + room + ".";
            break;
    }
    // Every text carries the raw code so a refusal with no known wording can still be told apart.
    return text + " (code " + std::to_string(code) + ")";
}

// Words for the LPE_ codes the start-up and entrance calls answer with; any other value prints as
// "start-up error N".
std::string ConsoleFrontFrame::StartupError(int code) {
    using namespace meetingcore;
    switch (code) {
        case LPE_NONE:
            return "no error";
        case LPE_SERVER_PARAM:
            return "no server is known (give --server)";
        case LPE_CREATE_SESSION:
            return "the session to the front server could not be made";
        case LPE_USER_NAME:
            return "the account login needs a user name";
        case LPE_PASSWORD:
            return "the account login needs a password";
        case LPE_ROOM_ID:
            return "joining without an account needs a room number";
        case LPE_NOT_LOGINED:
            return "not logged in yet";
        case LPE_ROOM_NOT_ALLOCED:
            return "no seat in a room yet";
        case LPE_BUSY:
            return "a start-up is already under way";
        case LPE_NO_ACCOUNT:
            return "the room list needs an account login";
        case LPE_CREATE_MEETING_SESSION:
            return "the session to the meeting server could not be made";
        case LPE_LOGIN_MEETING_ROOM:
            return "the meeting-room login could not be sent";
        case LPE_NOT_SUPPORTED:
            return "not possible in this meeting";
        default:
            return "start-up error " + std::to_string(code);
    }
}

// Only records that the frame was started; the meeting itself is made later by Join.
bool ConsoleFrontFrame::Start(meetingcore::IMeetingApplication* /*meeting*/) {
    started_ = true;
    return true;
}

void ConsoleFrontFrame::End(const std::string& why, int exitCode) {
    // exchange makes End run once, so the first caller's message and exit code stand and later
    // calls are ignored.
    if (ended_.exchange(true)) {
        return;
    }
    if (!why.empty()) {
        console_->Print(why);
    }
    // The shell ends the process with the console's code: the first failure's.
    console_->SetExitCode(exitCode);
    // The module state carries the exit code the console now holds, which is the one the shell
    // ends the process with.
    KXVariableParam<int> code(console_->GetExitCode());
    notification_->UpdateModuleState(kModuleStateEnded, &code);
}

// Runs the whole start-up from the raw command line. Each failure prints why and ends with
// kExitCommandLine, --help ends with kExitOk, and otherwise it goes on to the entrance server
// (when given) and Join.
void ConsoleFrontFrame::HandleCommandLine(const WBASELIB::WString& line) {
    if (!hasCommandLine_ || line.empty()) {
        console_->Print(FrontArguments::Usage());
        End("", kExitCommandLine);
        return;
    }
    std::string error;
    args_ = FrontArguments::Parse(FrontArguments::Split(ToUtf8(line)), error);
    if (!args_) {
        console_->Print(FrontArguments::Usage());
        End("orvanta: " + error, kExitCommandLine);
        return;
    }
    if (args_->help) {
        console_->Print(FrontArguments::Usage());
        End("", kExitOk);
        return;
    }
    if (rejoin_) {
        // The rejoin limit is set before any meeting exists so a later loss of the meeting already
        // knows how long it may keep trying.
        rejoin_->SetLimit(std::chrono::seconds(args_->rejoinSeconds));
    }
    // Asked only when neither the password file nor the environment variable gives the password.
    auto prompt = [this](const std::string& text) { return console_->ReadSecret(text); };
    // Guests send no account password, so none is looked for.
    if (!args_->anonymous) {
        auto password = PasswordSource::Resolve(args_->passwordFile,
                                                PasswordSource::kEnvironmentVariable, prompt,
                                                "password", error);
        if (!password) {
            End("orvanta: " + error, kExitCommandLine);
            return;
        }
        password_ = *password;
    }
    // The room password comes only from a file; without one it stays empty and Join sends it
    // empty.
    if (!args_->roomPasswordFile.empty()) {
        auto roomPassword = PasswordSource::ReadFirstLine(args_->roomPasswordFile);
        if (!roomPassword) {
            End("orvanta: cannot read the room password file " + args_->roomPasswordFile,
                kExitCommandLine);
            return;
        }
        roomPassword_ = *roomPassword;
    }
    // The devices are opened and the console reader started before any server is contacted.
    EnableDevices();
    console_->StartReader();
    // AskEntrance has already called End when it answers false.
    if (!args_->entrance.empty() && !AskEntrance()) {
        return;
    }
    Join();
}

namespace {

// "HOST:PORT" or a link text given to a call that takes either.
template <class Target>
bool SetServer(Target* target, const std::string& server) {
    // A text starting with "tcp:" goes to the link setter whole. Otherwise it is split at the last
    // colon: "host:8443" gives host "host" and port 8443, "host" alone gives port 1089, and a
    // non-numeric port turns into 0 through atoi.
    if (server.find("tcp:") == 0) {
        return target->SetStartupServerInfo(FromUtf8(server));
    }
    const std::size_t colon = server.rfind(':');
    const std::string host = colon == std::string::npos ? server : server.substr(0, colon);
    const int port = colon == std::string::npos ? 1089 : std::atoi(server.c_str() + colon + 1);
    return target->SetStartupServerInfo(FromUtf8(host), port);
}

// The entrance server names its setter differently.
struct EntranceTarget {
    // Lets SetServer drive the entrance server, whose setter has another name, through the same
    // two calls.
    meetingcore::IEntranceServerAction* entrance;
    bool SetStartupServerInfo(const WBASELIB::WString& link) {
        return entrance->SetEntranceServerInfo(link);
    }
    bool SetStartupServerInfo(const WBASELIB::WString& host, int port) {
        return entrance->SetEntranceServerInfo(host, port);
    }
};

}  // namespace

// Blocks the calling thread until the entrance server answers, fails or kEntranceWait passes, then
// cleans up on its pump and reports. On success it answers true and, when no --server was given,
// the entrance link becomes the server Join uses.
bool ConsoleFrontFrame::AskEntrance() {
    kx::IMsgPump* entrancePump = application_ ? application_->GetEntrancePump() : nullptr;
    if (!entrancePump) {
        End("orvanta: the client has no entrance server");
        return false;
    }
    {
        std::lock_guard lock(entranceMutex_);
        // Reset before connecting so an answer left over from an earlier ask cannot be taken as
        // this one's.
        entranceState_ = 0;
    }
    PumpCall pump(entrancePump);
    meetingcore::IEntranceServerAction* entrance = nullptr;
    int code = -1;
    const std::string link = args_->entrance;
    // The notify is added before Connect so an answer that comes at once is not lost; entrance and
    // code are read right after Run.
    pump.Run([&] {
        entrance = application_->GetEntranceAction();
        if (!entrance) {
            return;
        }
        entrance->AddNotify(this);
        EntranceTarget target{entrance};
        code = SetServer(&target, link) ? entrance->Connect() : meetingcore::LPE_SERVER_PARAM;
    });
    if (!entrance) {
        End("orvanta: the client has no entrance server");
        return false;
    }
    console_->Print("Asking the entrance server at " + link + "...");
    int state = -1;
    if (code == meetingcore::LPE_NONE) {
        std::unique_lock lock(entranceMutex_);
        // Waited on only when Connect was accepted; on a timeout entranceState_ is still 0, so
        // state ends up 0 and counts as no answer.
        entranceAnswered_.wait_for(lock, kEntranceWait, [&] { return entranceState_ != 0; });
        state = entranceState_;
    }
    // The notify is removed on every path, and any ask that did not succeed is cancelled.
    pump.Run([&] {
        entrance->RemoveNotify(this);
        if (state != 1) {
            entrance->Cancel();
        }
    });
    // A failed Connect is reported only after the cleanup above has run.
    if (code != meetingcore::LPE_NONE) {
        End("orvanta: cannot ask the entrance server: " + StartupError(code));
        return false;
    }
    if (state != 1) {
        std::lock_guard lock(entranceMutex_);
        End("orvanta: the entrance server " +
            (entranceText_.empty() ? std::string("did not answer") : entranceText_));
        return false;
    }
    {
        std::lock_guard lock(entranceMutex_);
        console_->Print(entranceText_);
    }
    if (args_->server.empty()) {
        args_->server = link;
    }
    return true;
}

// Called from the entrance server's side: records success and its description, then wakes
// AskEntrance.
void ConsoleFrontFrame::OnQueryServer(const WBASELIB::WString& /*link*/,
                                      const WBASELIB::WString& platformType,
                                      const WBASELIB::WString& version,
                                      const WBASELIB::WString& /*configCenterAddr*/,
                                      const meetingcore::HostResolve& /*resolve*/) {
    std::lock_guard lock(entranceMutex_);
    entranceState_ = 1;
    entranceText_ = "The entrance server answered (" + Printable(platformType) + " " +
                    Printable(version) + ").";
    entranceAnswered_.notify_all();
}

// A reason of -1 reads as unreachable; any other reason as a session closed before an answer.
void ConsoleFrontFrame::OnEntranceServerError(int reason) {
    std::lock_guard lock(entranceMutex_);
    entranceState_ = -1;
    entranceText_ = reason == -1 ? "cannot be reached" : "closed the session before it answered";
    entranceAnswered_.notify_all();
}

// Makes a fresh meeting and starts its start-up; both the first join and every rejoin try come
// here. Failures go through Fail, so during a rejoin they become that try's outcome instead of
// ending the client.
bool ConsoleFrontFrame::Join() {
    // Any earlier start-up loses its notify, and is cancelled if it never reached the room, before
    // the new meeting is created.
    Detach();
    meetingcore::IMeetingApplication* meeting = nullptr;
    if (!application_ || !application_->CreateMeeting(1, nullptr, &meeting) || !meeting) {
        Fail("orvanta: the meeting could not be created");
        return false;
    }
    meetingcore::IStartupMeetingAction* startup = meeting->GetStartupAction();
    if (!startup || !meeting->GetMsgPump()) {
        Fail("orvanta: the meeting has no start-up");
        return false;
    }
    const auto pump = std::make_shared<PumpCall>(meeting->GetMsgPump());
    {
        std::lock_guard lock(mutex_);
        // Cleared so a later Detach cancels this start-up if it never reaches the room.
        leftMeeting_ = false;
        meeting_ = meeting;
        startup_ = startup;
        pump_ = pump;
    }
    meetingcore::LoginParam login;
    if (args_->anonymous) {
        login.AccountType = meetingcore::LAT_NONE;
        login.UserName = FromUtf8(args_->name);
    } else {
        // Account logins use type 1; guests use LAT_NONE and send only a display name.
        login.AccountType = 1;
        login.UserName = FromUtf8(args_->user);
        login.Password = FromUtf8(password_);
    }
    login.RoomID = args_->room;
    login.RoomPassword = FromUtf8(roomPassword_);
    const std::string server = args_->server;
    // In manual mode the start-up does not go on by itself after login: OnUserLogin and
    // OnLoginRoom wait for Enter instead.
    const bool autoStart = !args_->manual;
    int result = -1;
    bool linked = false;
    pump->Run([&] {
        // The notify is added before ConnectServer so no start-up callback comes before the frame
        // listens.
        startup->AddStartupMeetingNotify(this);
        linked = SetServer(startup, server);
        if (linked) {
            result = startup->ConnectServer(login, autoStart);
        }
    });
    if (!linked) {
        Fail("orvanta: the server \"" + server + "\" is not a HOST:PORT or a link text");
        return false;
    }
    if (result != meetingcore::LPE_NONE) {
        Fail("orvanta: cannot start: " + StartupError(result));
        return false;
    }
    // The name may hold anything the command line could.
    console_->Print("Connecting to " + Printable(server) +
                    (args_->anonymous ? " as guest \"" + Printable(args_->name) + "\""
                                      : " as " + Printable(args_->user)) +
                    "...");
    return true;
}

// Snapshots the start-up and pump under mutex_; both are null once Detach has run.
std::shared_ptr<PumpCall> ConsoleFrontFrame::CurrentPump(
    meetingcore::IStartupMeetingAction*& startup) {
    std::lock_guard lock(mutex_);
    startup = startup_;
    return pump_;
}

// Takes pump_ out and clears startup_, so a second Detach finds nothing and does nothing.
void ConsoleFrontFrame::Detach() {
    std::shared_ptr<PumpCall> pump;
    meetingcore::IStartupMeetingAction* startup = nullptr;
    {
        std::lock_guard lock(mutex_);
        pump = std::move(pump_);
        startup = startup_;
        startup_ = nullptr;
    }
    if (pump && startup) {
        // A start-up that did not reach the room (or a meeting still running when the client
        // ends) closes its sessions now, before the meeting is destroyed.
        const bool running = !leftMeeting_;
        pump->Run([&] {
            startup->RemoveStartupMeetingNorify(this);
            if (running) {
                startup->Cancel();
            }
        });
    }
}

// Installs a one-shot sink: it clears itself before acting, so a second line cannot run next
// twice. End of input or /quit stops the start-up with kExitOk, and any other line, even text,
// counts as Enter.
void ConsoleFrontFrame::WaitForEnter(const std::string& prompt, std::function<void()> next) {
    console_->Print(prompt);
    console_->SetSink([this, next](const std::optional<std::string>& line) {
        console_->SetSink(nullptr);
        if (!line || *line == "/quit") {
            console_->RequestQuit();
            End("Start-up stopped.", kExitOk);
            return;
        }
        next();
    });
}

// Runs one manual start-up step on the meeting's pump with the room password; any answer other
// than LPE_NONE goes to Fail with the given words. It does nothing when Detach has already run.
void ConsoleFrontFrame::RunStep(
    const std::string& failure,
    const std::function<int(meetingcore::IStartupMeetingAction*, const WBASELIB::WString&)>& step) {
    meetingcore::IStartupMeetingAction* startup = nullptr;
    std::shared_ptr<PumpCall> pump = CurrentPump(startup);
    if (!pump || !startup) {
        return;
    }
    int code = -1;
    const WBASELIB::WString roomPassword = FromUtf8(roomPassword_);
    pump->Run([&] { code = step(startup, roomPassword); });
    if (code != meetingcore::LPE_NONE) {
        Fail("orvanta: " + failure + ": " + StartupError(code));
    }
}

// A nonzero result is a login refusal. Room 0 means no room was given, so the account's room list
// is asked for. In automatic mode nothing more is needed here because ConnectServer was told to go
// on.
void ConsoleFrontFrame::OnUserLogin(int result) {
    if (result != 0) {
        Fail("orvanta: " + RefusalText(kRefusedLogin, result, args_ ? args_->room : 0));
        return;
    }
    if (args_ && args_->room == 0) {
        // An account login without a room: the person chooses from the rooms the account has.
        meetingcore::IStartupMeetingAction* startup = nullptr;
        CurrentPump(startup);
        // Without a start-up the list cannot be asked for, which is reported as not logged in.
        const int code = startup ? startup->QueryRoomList() : meetingcore::LPE_NOT_LOGINED;
        if (code != meetingcore::LPE_NONE) {
            Fail("orvanta: cannot list the rooms: " + StartupError(code), kExitJoinFailed);
        }
        return;
    }
    if (!args_ || !args_->manual) {
        return;
    }
    const uint32_t room = args_->room;
    WaitForEnter("Logged in. Press Enter to ask for a seat in room " + std::to_string(room) +
                     " (/quit to stop).",
                 [this, room] {
                     RunStep("cannot ask for the room", [&](auto* startup, const auto& password) {
                         return startup->WillStartup(room, password, false, "");
                     });
                 });
}

// A nonzero result is a seat refusal. Otherwise the seat is printed and, in manual mode, entering
// the room waits for Enter.
void ConsoleFrontFrame::OnLoginRoom(int result, const meetingcore::RoomInfo& room) {
    if (result != 0) {
        // A refusal names no room: the one asked for is the command line's.
        Fail("orvanta: " + RefusalText(kRefusedSeat, result, args_ ? args_->room : 0));
        return;
    }
    console_->Print("Seat in room " + std::to_string(room.RoomID) +
                    (room.Name.empty() ? std::string() : " \"" + Printable(room.Name) + "\"") +
                    ".");
    if (!args_ || !args_->manual) {
        return;
    }
    WaitForEnter("Press Enter to enter the meeting room (/quit to stop).", [this] {
        RunStep("cannot enter the room", [](auto* startup, const auto& password) {
            return startup->Startup(password);
        });
    });
}

void ConsoleFrontFrame::OnStartupStep(int step) {
    console_->Print(StepText(step));
}

// Zero means in. -1 gets its own terminal-specific sentence, and other codes go through
// RefusalText.
void ConsoleFrontFrame::OnLoginMeetingRoom(int result) {
    if (result == 0) {
        return;
    }
    const uint32_t room = args_ ? args_->room : 0;
    Fail(result == -1 ? "orvanta: This terminal may not join room " + std::to_string(room) + "."
                      : "orvanta: " + RefusalText(kRefusedMeeting, result, room));
}

void ConsoleFrontFrame::OnStartupComplete(int failedSteps) {
    // A rejoin the person stopped while its meeting was coming in is ignored, because its start-up
    // is being cancelled.
    if (rejoining_) {
        std::lock_guard lock(outcomeMutex_);
        if (outcome_ == TryOutcome::kStopped || outcome_ == TryOutcome::kQuit) {
            return;  // the person stopped the rejoin as it came in: its start-up is cancelled
        }
    }
    inMeeting_ = true;
    if (rejoining_) {
        // During a rejoin the outcome kIn releases RejoinLoop instead of printing.
        SetOutcome(TryOutcome::kIn);  // the meeting frame says it is back
    } else {
        console_->Print(failedSteps == 0 ? std::string("In the meeting.")
                                         : "In the meeting (" + std::to_string(failedSteps) +
                                               " start-up steps failed).");
    }
    meetingcore::IMeetingApplication* meeting = nullptr;
    {
        std::lock_guard lock(mutex_);
        meeting = meeting_;
    }
    // Login, meeting-started and module-state notifications all carry the new meeting, read under
    // mutex_.
    KXVariableParam<meetingcore::IMeetingApplication*> param(meeting);
    notification_->PostNotification(u"KXNotify.User.Login", &param);
    notification_->PostNotification(u"KXNotify.Meeting.Started", &param);
    notification_->UpdateModuleState(kModuleStateMeeting, &param);
}

// Phase 0 is reported as the front server and any other phase as the meeting server. Reason 1
// reads as cannot connect, any other reason as a closed session.
void ConsoleFrontFrame::OnStartupSessionError(int phase, int reason) {
    if (inMeeting_) {
        return;  // the meeting frame reports what happens to a running meeting
    }
    const std::string server = phase == 0 ? "front server" : "meeting server";
    if (rejoining_) {
        // The network may still be away: the next try comes after a wait.
        SetOutcome(TryOutcome::kRetry, reason == 1 ? "cannot connect to the " + server
                                                   : "the " + server + " closed the session");
        return;
    }
    End(reason == 1 ? "orvanta: cannot connect to the " + server
                    : "orvanta: the " + server + " closed the session");
}

// Prints the account's rooms and hands the console's lines to OnRoomChoice; a refusal or an empty
// list ends with kExitJoinFailed.
void ConsoleFrontFrame::OnQueryRoomList(int result, const std::vector<meetingcore::RoomInfo>& rooms,
                                        bool /*topNode*/) {
    if (result != 0) {
        Fail("orvanta: the front server refused the room list. (code " + std::to_string(result) +
                ")",
            kExitJoinFailed);
        return;
    }
    if (rooms.empty()) {
        Fail("orvanta: this account has no rooms to enter; give --room ID", kExitJoinFailed);
        return;
    }
    std::string text = "Your rooms:";
    for (const meetingcore::RoomInfo& room : rooms) {
        text += "\n  " + std::to_string(room.RoomID) + "  " + Printable(room.Name);
    }
    text += "\nType /room ID to enter one, /quit to end.";
    console_->Print(text);
    console_->SetSink([this](const std::optional<std::string>& line) { OnRoomChoice(line); });
}

// Lines keep coming here until a room is chosen or /quit. Empty lines are ignored, and anything
// not "/room N" with a valid number reprompts while the sink stays in place.
void ConsoleFrontFrame::OnRoomChoice(const std::optional<std::string>& line) {
    if (!line || *line == "/quit") {
        console_->SetSink(nullptr);
        console_->RequestQuit();
        End("Bye.", kExitOk);
        return;
    }
    if (line->empty()) {
        return;
    }
    const std::optional<uint32_t> chosen =
        line->rfind("/room ", 0) == 0 ? FrontArguments::RoomNumber(line->substr(6)) : std::nullopt;
    if (!chosen) {
        console_->Print("Type /room ID with the number of one of your rooms, or /quit.");
        return;
    }
    const uint32_t room = *chosen;
    console_->SetSink(nullptr);
    args_->room = room;  // the refusals of the seat request name it
    // Unlike the manual step in OnUserLogin, this asks for the seat with true as its third
    // argument.
    RunStep("cannot ask for the room", [room](auto* startup, const auto& password) {
        return startup->WillStartup(room, password, true, "");
    });
}

// Called when the meeting frame hands back. A quit asked for in the meeting ends the client, a
// pending rejoin starts the retry thread, and otherwise the /join and /quit prompt is shown.
void ConsoleFrontFrame::Show() {
    inMeeting_ = false;
    leftMeeting_ = true;  // the meeting frame has ended the sessions
    if (console_->QuitRequested()) {
        End("", kExitOk);
        return;
    }
    if (rejoin_ && rejoin_->Pending()) {
        StartRejoin();
        return;
    }
    ShowLeft();
}

void ConsoleFrontFrame::ShowLeft() {
    console_->Print("You left the meeting. Type /join to join again, /quit to end.");
    console_->SetSink([this](const std::optional<std::string>& line) { OnFrontCommand(line); });
}

// Outside a rejoin, ends the client. During one, the reason becomes the try's kRefused outcome
// without the program-name prefix, so it fits into "Rejoin try N failed: ..." and "Could not
// rejoin: ...".
void ConsoleFrontFrame::Fail(const std::string& why, int exitCode) {
    if (!rejoining_) {
        End(why, exitCode);
        return;
    }
    const std::string prefix = "orvanta: ";
    SetOutcome(TryOutcome::kRefused, why.rfind(prefix, 0) == 0 ? why.substr(prefix.size()) : why);
}

// The first outcome of a try wins, but kStopped and kQuit always overwrite. For example, kRetry
// then kQuit leaves kQuit, while kRefused then kRetry stays kRefused.
void ConsoleFrontFrame::SetOutcome(TryOutcome outcome, const std::string& why) {
    {
        std::lock_guard lock(outcomeMutex_);
        // The person's /leave and /quit stand over whatever a try came to.
        const bool person = outcome == TryOutcome::kStopped || outcome == TryOutcome::kQuit;
        if (outcome_ != TryOutcome::kNone && !person) {
            return;
        }
        outcome_ = outcome;
        outcomeWhy_ = why;
    }
    outcomeChanged_.notify_all();
}

void ConsoleFrontFrame::JoinRejoinThread() {
    // Joining from the rejoin thread itself is skipped, because std::thread::join on the calling
    // thread throws.
    if (rejoinThread_.joinable() && rejoinThread_.get_id() != std::this_thread::get_id()) {
        rejoinThread_.join();
    }
}

// Resets the outcome before the thread starts so an outcome left from an earlier rejoin cannot end
// this one, and routes console lines to OnRejoinLine meanwhile.
void ConsoleFrontFrame::StartRejoin() {
    JoinRejoinThread();  // a rejoin before this one has finished by now
    {
        std::lock_guard lock(outcomeMutex_);
        outcome_ = TryOutcome::kNone;
    }
    rejoining_ = true;
    console_->SetSink([this](const std::optional<std::string>& line) { OnRejoinLine(line); });
    rejoinThread_ = std::thread([this] { RejoinLoop(); });
}

// End of input, /quit and /leave stop the rejoin: GiveUp ends its sleep and the outcome wakes a
// waiting try. Only /leave maps to kStopped, the rest to kQuit. Other non-empty lines just explain
// the wait.
void ConsoleFrontFrame::OnRejoinLine(const std::optional<std::string>& line) {
    if (!line || *line == "/quit" || *line == "/leave") {
        rejoin_->GiveUp();
        SetOutcome(line && *line == "/leave" ? TryOutcome::kStopped : TryOutcome::kQuit);
        return;
    }
    if (!line->empty()) {
        console_->Print("Rejoining the meeting; this waits until it is back (/leave stops, "
                        "/quit ends).");
    }
}

// Tries Join after each backoff until a meeting comes back, the limit passes, a try is refused or
// the person stops it.
void ConsoleFrontFrame::RejoinLoop() {
    std::mt19937 random(std::random_device{}());
    // The jitter in [0, 1) is passed to Backoff with the attempt number each round.
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    TryOutcome outcome = TryOutcome::kStopped;
    std::string why;
    for (int attempt = 1;; ++attempt) {
        // Sleep answers false after GiveUp; a /quit already recorded is kept as kQuit, anything
        // else counts as stopped.
        if (!rejoin_->Sleep(ConsoleRejoin::Backoff(attempt, jitter(random)))) {
            std::lock_guard lock(outcomeMutex_);
            outcome = outcome_ == TryOutcome::kQuit ? TryOutcome::kQuit : TryOutcome::kStopped;
            break;
        }
        if (rejoin_->LimitPassed()) {
            outcome = TryOutcome::kRefused;
            why = "the meeting did not come back within the time allowed";
            break;
        }
        {
            // What the last try (or the lost meeting's start-up) still said is over.
            std::lock_guard lock(outcomeMutex_);
            if (outcome_ == TryOutcome::kStopped || outcome_ == TryOutcome::kQuit) {
                outcome = outcome_;
                break;
            }
            // Reset under the lock so only this try's callbacks can end the wait below.
            outcome_ = TryOutcome::kNone;
        }
        console_->Print("Rejoining room " + std::to_string(args_->room) + " (try " +
                        std::to_string(attempt) + ")...");
        Join();
        std::unique_lock lock(outcomeMutex_);
        outcomeChanged_.wait(lock, [&] { return outcome_ != TryOutcome::kNone; });
        outcome = outcome_;
        why = outcomeWhy_;
        // kIn returns without GiveUp or Detach, because the new meeting's start-up is now the live
        // one.
        if (outcome == TryOutcome::kIn) {
            rejoining_ = false;
            return;  // the meeting frame of the new meeting takes over
        }
        lock.unlock();
        // This try's start-up goes before the next one is made.
        Detach();
        if (outcome != TryOutcome::kRetry) {
            break;
        }
        console_->Print("Rejoin try " + std::to_string(attempt) + " failed: " + why + ".");
    }
    rejoining_ = false;
    // After any other end, the rejoin is given up and whatever start-up is left is detached before
    // the person is told.
    rejoin_->GiveUp();
    Detach();
    if (closing_) {
        return;  // the client is ending
    }
    if (outcome == TryOutcome::kQuit) {
        End("Bye.", kExitOk);
        return;
    }
    if (outcome == TryOutcome::kRefused) {
        console_->Print("Could not rejoin: " + why);
    }
    ShowLeft();
}

// The prompt shown after leaving: /join starts a fresh Join with the same arguments, and end of
// input or /quit ends with kExitOk.
void ConsoleFrontFrame::OnFrontCommand(const std::optional<std::string>& line) {
    if (!line || *line == "/quit") {
        console_->SetSink(nullptr);
        End("Bye.", kExitOk);
        return;
    }
    if (*line == "/join") {
        console_->SetSink(nullptr);
        Join();
        return;
    }
    if (!line->empty()) {
        console_->Print("Not in a meeting: /join or /quit.");
    }
}

// Opens the devices once; a second call, or a client with no app component, does nothing. A
// failure is printed but does not stop the join.
void ConsoleFrontFrame::EnableDevices() {
    meetingcore::IAppComponent* component =
        application_ ? application_->GetAppComponent() : nullptr;
    if (!component || devices_) {
        return;
    }
    // The host description goes to the configuration with the device names filled in.
    meetingcore::HostInformation host;
    meetingcore::HostInfoCollector().Collect(host);
    if (!component->InitDeviceFeature(component->GetLocalStore()) ||
        !component->EnableDevice(host)) {
        console_->Print("orvanta: the devices could not be opened.");
        return;
    }
    meetingcore::ILocalAVDevice* device = component->GetAVDevice();
    meetingcore::IAudioTest* audioTest = component->GetAudioTest();
    // The device console exists only when the component gives a device; the audio test may be
    // null.
    if (device) {
        devices_ = std::make_unique<ConsoleDevices>(console_, device, audioTest,
                                                    component->GetLocalStore());
    }
}

// Releases the devices and detaches the start-up while leaving args_ in place.
void ConsoleFrontFrame::Close() {
    started_ = false;
    devices_.reset();
    Detach();
}

void ConsoleFrontFrame::Reconnect() {
    // Only after the command line was parsed and before End; the same arguments are used again.
    if (args_ && !ended_) {
        console_->Print("Reconnecting...");
        Join();
    }
}

}  // namespace uiframework
