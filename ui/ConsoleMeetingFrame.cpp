/*
 * Runs one meeting in a terminal: typed lines come in through the console's sink, and room actions
 * go out on the meeting's message pump. Start snapshots the meeting and its pump, and Attach
 * registers the room watch on the room's action objects and begins the media, sharing, file and
 * recording helpers. OnLine answers local commands itself and passes the rest to OnRoomCommand,
 * which checks host rights and then tries chat, votes, room control and finally each helper in
 * turn. mutex_ guards the meeting, pump, room objects, local user id, own roll call and the left
 * flag; handlers copy them under the lock and use the copies outside it. Leave, LostByNetwork and
 * EndedByRoom all go through MarkLeft, so only the first of them ends the sessions and reports the
 * meeting ended.
 */
#include "ConsoleMeetingFrame.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "CommandNumber.h"
#include "Console.h"
#include "ConsoleDevices.h"
#include "ConsoleRejoin.h"
#include "TerminalText.h"
#include "base/TextConv.h"
#include "core/IMeetingApplication.h"
#include "startup/IStartupMeetingAction.h"

namespace uiframework {

// Close does nothing unless the frame was started, so destroying a frame that never started, or
// one already closed, is harmless.
ConsoleMeetingFrame::~ConsoleMeetingFrame() {
    Close();
}

// Ties the "default 10 s" text of /wait below to the script's real default: if the default
// changes, the build fails until the help text agrees.
static_assert(ScriptStep::kDefaultWait == std::chrono::seconds(10), "/help names the /wait limit");

// Built once on first use; /help prints the entries in this order. PrintHelp reads this table, but
// OnLine and OnRoomCommand match command strings themselves rather than looking here. Entries such
// as "TEXT" and "/snapshot screen" are only help lines, not command names.
const std::vector<ConsoleMeetingFrame::Command>& ConsoleMeetingFrame::Commands() {
    static const std::vector<Command> commands = {
        {"/help", "", "list the commands"},
        {"TEXT", "", "a line without / is a chat message to everyone"},
        {"/to", "ID TEXT", "a chat message to one user"},
        {"/users", "", "who is in the room"},
        {"/lock", "", "lock the room (new users knock)"},
        {"/unlock", "", "unlock the room"},
        {"/admit", "ID", "let a knocking user in"},
        {"/deny", "ID", "turn a knocking user away"},
        {"/kick", "ID", "put a user out of the meeting"},
        {"/layout", "N", "set the room's layout (full-screen mode number)"},
        {"/language", "CODE", "set your language (e.g. en-US)"},
        {"/vote", "QUESTION | OPTION | OPTION ...", "start a vote for everyone else"},
        {"/answer", "VOTE OPTION", "answer a vote with the number of an option, or skip"},
        {"/endvote", "VOTE", "end your vote and send its result to everyone"},
        {"/rollcall", "", "call the roll of everyone else"},
        {"/here", "", "answer a roll call"},
        {"/endrollcall", "", "end your roll call"},
        {"/host", "", "print the host information"},
        {"/devices", "", "print the audio and video devices"},
        {"/mic", "N", "use microphone N of /devices"},
        {"/speaker", "N", "use loudspeaker N of /devices"},
        {"/camera", "N", "use camera N of /devices"},
        {"/mute", "", "mute the microphone (/unmute to undo)"},
        {"/unmute", "", "unmute the microphone"},
        {"/volume", "mic|speaker 0-100", "set the microphone or loudspeaker volume"},
        {"/video", "on|off", "turn the cameras on or off"},
        {"/mictest", "FILE|stop", "record the microphone into a WAV file, or stop"},
        {"/speakertest", "FILE", "play a WAV file on the loudspeaker"},
        {"/speak", "", "broadcast your microphone (/unspeak stops)"},
        {"/unspeak", "", "stop broadcasting your microphone"},
        {"/cam", "on [CAMERA]|off", "broadcast your camera (id of /devices), or stop"},
        {"/watch", "USER [CHANNEL]", "watch a user's camera (channel 240: their media file)"},
        {"/unwatch", "USER", "stop watching a user's camera"},
        {"/snapshot", "USER FILE.png", "save the last picture of a watched camera"},
        {"/share", "[sound] [smooth|sharp] [window ID]",
         "share your screen or one window (with what this machine plays)"},
        {"/unshare", "", "stop sharing your screen"},
        {"/view", "USER", "show a user's shared screen"},
        {"/unview", "", "stop showing the shared screen"},
        {"/snapshot screen", "USER FILE.png", "save the shown screen of a user"},
        {"/control", "USER", "ask the sharer for control of the screen"},
        {"/allow", "USER", "let a user control your shared screen"},
        {"/refuse", "USER", "refuse a user control of your screen"},
        {"/play", "FILE", "play a media file into the meeting"},
        {"/pause", "", "pause the media file"},
        {"/resume", "", "resume the media file"},
        {"/next", "FILE", "play the next media file"},
        {"/stopplay", "", "stop playing the media file"},
        {"/mediavolume", "N", "the media file's volume, 1-100"},
        {"/files", "", "list the meeting's shared files with their numbers"},
        {"/upload", "PATH [FOLDER]", "upload a file into the shared files (or a folder of them)"},
        {"/download", "ID [PATH]", "download a shared file (into PATH or this folder)"},
        {"/mkdir", "NAME", "make a folder in the shared files"},
        {"/rename", "ID NAME", "rename a shared file or folder (yours, or as chair)"},
        {"/rm", "ID", "delete a shared file or empty folder (yours, or as chair)"},
        {"/offer", "USER[,USER...] PATH", "send a file to chosen users only"},
        {"/accept", "OFFER [PATH]", "download a file offered to you"},
        {"/wb", "", "list the whiteboard's pages"},
        {"/draw", "PAGE x1,y1 x2,y2 ...", "draw a line on a whiteboard page (1280x720)"},
        {"/wbpage", "new", "add a whiteboard page"},
        {"/wbclear", "PAGE", "clear a whiteboard page"},
        {"/wbsave", "PAGE FILE.png", "save a whiteboard page as a picture"},
        {"/record", "[FOLDER] [mp4|wmv|wma] [1|2|3] [helper|local]",
         "record the meeting (quality 1-3; through the helper or the local recorder)"},
        {"/pauserecord", "", "pause the recording"},
        {"/resumerecord", "", "resume the paused recording"},
        {"/stoprecord", "", "stop recording and name the file"},
        {"/live", "URL [grid|pip]", "push the meeting live to an rtmp:// or rtmps:// address"},
        {"/stoplive", "", "stop the live push"},
        {"/status", "", "the room, your role, what you send, the recording and the live push"},
        {"/stats", "", "the audio and video streams sent and received"},
        {"/background", "on|off", "pause the views as a hidden window does, or resume"},
        {"/broadcast", "USER audio|video", "turn a user's microphone or camera on (host)"},
        {"/stopbroadcast", "USER audio|video", "turn a user's microphone or camera off (host)"},
        {"/sleep", "SECONDS", "a script waits that long before its next line"},
        {"/wait", "TEXT [SECONDS]",
         "a script waits until a printed line holds TEXT (default 10 s)"},
        {"/leave", "", "leave the meeting (then /join or /quit)"},
        {"/quit", "", "leave the meeting and end the client"},
    };
    return commands;
}

// Returns false without touching any state when there is no meeting or it has no message pump.
bool ConsoleMeetingFrame::Start(meetingcore::IMeetingApplication* meeting) {
    if (!meeting || !meeting->GetMsgPump()) {
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // The PumpCall is rebuilt only for a different meeting or after Close dropped it, so
        // starting again for the same meeting keeps the one it has.
        if (meeting_ != meeting || !pump_) {
            pump_ = std::make_shared<PumpCall>(meeting->GetMsgPump());
        }
        meeting_ = meeting;
        // Cleared so that a frame started again can be left again: MarkLeft refuses while left_ is
        // set.
        left_ = false;
    }
    // Set before Attach so that Close, which runs only for a started frame, also undoes a start
    // that failed halfway.
    started_ = true;
    // A script's /wait looks at what this meeting prints.
    console_->MarkTranscript();
    // A frame started again for its meeting registers once.
    Detach();
    // Detach first takes away any registration of an earlier start, so the watch is never
    // registered twice on the same action objects.
    Attach();
    if (HasLeft()) {
        return true;  // the meeting ended as it started; the shell hears of it as for a leave
    }
    // Resume replays a rejoin's lines by calling OnLine directly, before the sink is installed, so
    // typed lines cannot interleave with the replay.
    if (!Resume()) {
        console_->Print("Type /help for the commands.");
    }
    // Installed last: lines typed before this point do not reach OnLine while the room objects are
    // still being set up.
    console_->SetSink([this](const std::optional<std::string>& line) { OnLine(line); });
    return true;
}

void ConsoleMeetingFrame::Show(int /*show*/) {
    // The terminal is the meeting frame's only window; it is always in view.
}

// Sets the console's sink to OnLine again, so typed lines reach this frame once more.
void ConsoleMeetingFrame::Restore() {
    console_->Print("Back in the main meeting.");
    console_->SetSink([this](const std::optional<std::string>& line) { OnLine(line); });
}

// exchange makes the teardown run once, even when an explicit Close is followed by the
// destructor's.
void ConsoleMeetingFrame::Close() {
    if (!started_.exchange(false)) {
        return;
    }
    console_->SetSink(nullptr);
    // The sink is removed and the console brought to idle before the notifies are removed and the
    // pump released, so OnLine does not run against a half-closed frame.
    console_->WaitIdle();
    Detach();
    std::lock_guard lock(mutex_);
    pump_.reset();
}

// Each usage is padded to a 38-character column: "/help" becomes 5 characters plus 33 blanks. A
// usage of 40 characters or more gets one blank, so the help never touches it.
void ConsoleMeetingFrame::PrintHelp() {
    std::string text = "Commands:";
    for (const Command& command : Commands()) {
        std::string usage = std::string(command.name) +
                            (*command.arguments ? std::string(" ") + command.arguments : "");
        // A usage longer than the column still keeps a blank before its help.
        usage.resize(std::max<std::size_t>(usage.size() + 1, 38), ' ');
        text += "\n  " + usage + command.help;
    }
    console_->Print(text);
}

// Returns false when the frame stops taking lines: at end of input, /quit or /leave. Any other
// line returns true, even if its command failed.
bool ConsoleMeetingFrame::OnLine(const std::optional<std::string>& line) {
    // No line means the input ended, which counts as /quit.
    if (!line) {
        Leave(true);
        return false;
    }
    const std::string& text = *line;
    if (text.empty()) {
        return true;
    }
    // These are whole-line matches. "/help " with a trailing blank falls through to OnRoomCommand
    // as "/help" with empty arguments and is reported as unknown.
    if (text == "/help") {
        PrintHelp();
    } else if (text == "/quit") {
        Leave(true);
        return false;
    } else if (text == "/leave") {
        Leave(false);
        return false;
    } else if (text == "/host" || text == "/devices") {
        // The diagnosis module shows them, through the shell.
        const KXVariableParam<bool, DiagnosisType, int> show(
            true, text == "/host" ? kDiagnosisHost : kDiagnosisDevices, 0);
        notification_->PostNotification(u"KXNotify.Show.Diagnosis", &show);
    } else if (ConsoleDevices::HandleLine(text)) {
        // a device command, answered
    } else if (text == "/users") {
        // The pump and room objects are copied under the lock and used outside it, so no pump call
        // holds mutex_.
        std::shared_ptr<PumpCall> pump;
        RoomObjects objects;
        {
            std::lock_guard lock(mutex_);
            pump = pump_;
            objects = objects_;
        }
        if (pump) {
            // The role and name of the local user are refreshed before printing, so the list shows
            // changes the room made since the start. Without a pump the watch's older copy is
            // printed.
            RefreshLocalUser(*pump, objects);
        }
        console_->Print(watch_.UserList());
    } else if (text[0] == '/') {
        // Splits at the first blank: "/to 5 hi there" gives command "/to" and arguments "5 hi
        // there".
        const std::size_t blank = text.find(' ');
        const std::string command = text.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : text.substr(blank + 1);
        OnRoomCommand(command, rest);
    } else {
        // An empty command is what OnRoomCommand treats as a chat line to everyone.
        OnRoomCommand("", text);
    }
    return true;
}

namespace {

// Calls `call` with each room object the meeting has.
template <class Call>
void ForEachObject(const RoomObjects& objects, Call call) {
    // Null objects are skipped. rolePermission is not visited, so the watch never registers on it.
    if (objects.room) {
        call(objects.room);
    }
    if (objects.userControl) {
        call(objects.userControl);
    }
    if (objects.lock) {
        call(objects.lock);
    }
    if (objects.message) {
        call(objects.message);
    }
    if (objects.rollCall) {
        call(objects.rollCall);
    }
    if (objects.vote) {
        call(objects.vote);
    }
}

}  // namespace

// Does nothing when Close already dropped the pump or no meeting was set.
void ConsoleMeetingFrame::Attach() {
    std::shared_ptr<PumpCall> pump;
    meetingcore::IMeetingApplication* meeting = nullptr;
    {
        std::lock_guard lock(mutex_);
        pump = pump_;
        meeting = meeting_;
    }
    if (!pump || !meeting) {
        return;
    }
    RoomObjects objects;
    uint32_t localUserId = 0;
    // objects and localUserId are filled inside Run and read after it, which relies on Run
    // finishing the call before it returns.
    pump->Run([&] {
        // The room the start-up stored names the local user.
        if (meetingcore::IStartupMeetingAction* startup = meeting->GetStartupAction()) {
            localUserId = startup->GetRoomInfo().RoomUserID;
        }
        // The meeting's sharing components (its audio and video among them) exist before the
        // room makes its actions.
        if (!meeting->StartComponents()) {
            console_->Print("The meeting's audio, video and sharing could not start.");
        }
        objects.room = static_cast<meetingcore::IMeetingStateAction*>(
            meeting->GetObject(RoomObjects::kRoom));
        // The room makes its actions now; the frame registers on them before the meeting starts,
        // so that it hears of everyone already in the room.
        if (objects.room) {
            // The other action objects are fetched only after this call, since the comment above
            // it says the room makes them here.
            objects.room->InitMeetingRoom();
        }
        objects.rolePermission = static_cast<meetingcore::IRolePermissionAction*>(
            meeting->GetObject(RoomObjects::kRolePermission));
        objects.userControl = static_cast<meetingcore::IMeetingUserControlAction*>(
            meeting->GetObject(RoomObjects::kUserControl));
        objects.lock = static_cast<meetingcore::ILockMeetingRoomAction*>(
            meeting->GetObject(RoomObjects::kLockRoom));
        objects.message = static_cast<meetingcore::IMeetingMessageAction*>(
            meeting->GetObject(RoomObjects::kMessage));
        objects.rollCall = static_cast<meetingcore::IMeetingRollCallAction*>(
            meeting->GetObject(RoomObjects::kRollCall));
        objects.vote = static_cast<meetingcore::IMeetingVoteShareAction*>(
            meeting->GetObject(RoomObjects::kVote));
        // The local user as the room keeps it: its name and role for its own lines.
        meetingcore::RoomUserInfo local;
        // If the room cannot give the local user, the watch starts with a user that carries only
        // the start-up's id (0 if there was no start-up action).
        if (!objects.userControl || !objects.userControl->CopyLocalUser(local)) {
            local.UserID = localUserId;
        }
        watch_.Begin(local);
        ForEachObject(objects, [this](auto* action) { action->AddNotify(&watch_); });
        {
            // Kept before the start: a meeting that ends as it starts logs out of this room.
            std::lock_guard lock(mutex_);
            // Stored before the helpers begin and the meeting starts, so EndSessions can log out
            // of this room even if the meeting ends during the start.
            objects_ = objects;
            localUserId_ = localUserId;
        }
        // Every helper gets the same meeting, pump and local user id. EndSessions ends them in the
        // reverse order.
        media_.Begin(meeting, pump, localUserId);
        share_.Begin(meeting, pump, localUserId);
        files_.Begin(meeting, pump, localUserId);
        record_.Begin(meeting, pump, localUserId);
    });
    // The media login writes the local cameras into the local user, whom the start announces.
    if (!media_.WaitSettled(ConsoleMedia::kConnectTimeout)) {
        console_->Print("Media failed: the media server did not answer in time.");
    }
    pump->Run([&] {
        // A leave can happen during the media wait or during StartMeeting itself. Each check keeps
        // a meeting that already ended from being started or completed.
        if (objects.room && !HasLeft()) {
            objects.room->StartMeeting();
            if (!HasLeft()) {
                objects.room->StartMeetingCompleted();
            }
        }
    });
}

bool ConsoleMeetingFrame::HasLeft() {
    std::lock_guard lock(mutex_);
    return left_;
}

// objects_ is taken and cleared under the lock, so a second Detach, or a later EndSessions, finds
// nothing to undo. Without a pump the objects are cleared but their notifies are left as they are.
void ConsoleMeetingFrame::Detach() {
    std::shared_ptr<PumpCall> pump;
    RoomObjects objects;
    {
        std::lock_guard lock(mutex_);
        pump = pump_;
        objects = objects_;
        objects_ = RoomObjects{};
    }
    if (!pump) {
        return;
    }
    pump->Run([&] {
        ForEachObject(objects, [this](auto* action) { action->RemoveNotify(&watch_); });
    });
}

// Returns true when the command was sent, and false after printing why not. Unknown commands reach
// the last line only after every helper declined them.
bool ConsoleMeetingFrame::OnRoomCommand(const std::string& command, const std::string& rest) {
    std::shared_ptr<PumpCall> pump;
    RoomObjects objects;
    {
        std::lock_guard lock(mutex_);
        pump = pump_;
        objects = objects_;
    }
    // Reads the leading decimal number of the arguments: "12 hello" gives 12. "12x", "abc", "0"
    // and an empty argument are refused with a hint to see /users.
    auto userId = [&](uint32_t& out) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(rest.c_str(), &end, 10);
        if (rest.empty() || value == 0 || value > UINT32_MAX || (*end != '\0' && *end != ' ')) {
            console_->Print(command + " needs a user id (see /users).");
            return false;
        }
        out = static_cast<uint32_t>(value);
        return true;
    };
    auto missing = [&](const char* what) {
        console_->Print(std::string(what) + " is not available in this meeting.");
        return false;
    };
    // With no pump (before Start or after Close) nothing is printed: the command is dropped.
    if (!pump) {
        return false;
    }
    // Host rights are checked before anything else, including availability, for every command in
    // kHostCommands, even those that a helper below handles.
    if (const HostCommand* host = FindHostCommand(command);
        host && !MayRun(*host, *pump, objects)) {
        return false;
    }
    if (command.empty() || command == "/to") {
        if (!objects.message) {
            return missing("Chat");
        }
        meetingcore::ChatMsgInfo msg;
        {
            std::lock_guard lock(mutex_);
            // The sender is the id Attach stored. It is 0 when neither the start-up nor the room
            // named the local user.
            msg.SrcUserID = localUserId_;
        }
        if (command == "/to") {
            uint32_t to = 0;
            if (!userId(to)) {
                return false;
            }
            const std::size_t blank = rest.find(' ');
            msg.DstUserID = to;
            // "/to 5 hi there" sends "hi there" to user 5. "/to 5" leaves an empty text and is
            // refused below.
            msg.Text = WBASELIB::FromUtf8(blank == std::string::npos ? "" : rest.substr(blank + 1));
        } else {
            msg.Text = WBASELIB::FromUtf8(rest);
        }
        if (msg.Text.empty()) {
            console_->Print("Nothing to send.");
            return false;
        }
        // A message too long for one frame would be lost on the way: refused here.
        bool fits = false;
        std::size_t most = 0;
        // The size check and the send run in one pump call, so nothing on the pump thread runs
        // between them.
        pump->Run([&] {
            fits = objects.message->ChatMsgFits(msg);
            if (fits) {
                objects.message->SendChatMsg(msg);
            } else {
                most = objects.message->MaxChatTextLength(msg);
            }
        });
        if (!fits) {
            console_->Print("The message is too long (at most " + std::to_string(most) +
                            " characters).");
        }
        return fits;
    }
    if (std::optional<bool> done = OnVoteCommand(command, rest, *pump, objects)) {
        return *done;
    }
    if (command == "/lock" || command == "/unlock") {
        if (!objects.lock) {
            return missing("Locking the room");
        }
        // The command string picks the call inside the pump task. The reply, if any, comes back
        // through the watch's notifies.
        pump->Run([&] {
            command == "/lock" ? objects.lock->LockRoom() : objects.lock->UnlockRoom();
        });
        return true;
    }
    if (command == "/admit" || command == "/deny") {
        uint32_t id = 0;
        if (!objects.lock) {
            return missing("Admitting users");
        }
        if (!userId(id)) {
            return false;
        }
        pump->Run([&] {
            command == "/admit" ? objects.lock->AllowKnockUser(id)
                                : objects.lock->DisallowKnockUser(id);
        });
        return true;
    }
    if (command == "/kick") {
        uint32_t id = 0;
        if (!objects.userControl) {
            return missing("Putting users out");
        }
        if (!userId(id)) {
            return false;
        }
        pump->Run([&] { objects.userControl->KickUser(id); });
        return true;
    }
    if (command == "/language") {
        if (!objects.room) {
            return missing("Setting the language");
        }
        if (rest.empty()) {
            console_->Print("/language needs a language code.");
            return false;
        }
        // Converted before the pump call; the task captures it by reference, which Run's finishing
        // before it returns keeps valid.
        const WBASELIB::WString language = WBASELIB::FromUtf8(rest);
        pump->Run([&] { objects.room->SetRoomUserLanguage(language); });
        // The room tells nobody of a language change: say here that it was asked for.
        console_->Print("Asked the meeting server to set your language to " + rest + ".");
        return true;
    }
    if (command == "/layout") {
        if (!objects.room) {
            return missing("Setting the layout");
        }
        char* end = nullptr;
        const unsigned long mode = std::strtoul(rest.c_str(), &end, 10);
        // The whole argument must be a number from 0 to 255: "300", "3x", "3 " and an empty
        // argument are refused.
        if (rest.empty() || *end != '\0' || mode > 255) {
            console_->Print("/layout needs a mode number from 0 to 255.");
            return false;
        }
        pump->Run([&] { objects.room->SetRoomLayout(static_cast<uint8_t>(mode)); });
        // The room changes the mode of a layout it holds and sends nothing without one.
        if (!watch_.HasLayout()) {
            console_->Print("No room layout has reached this client yet: the mode goes out only "
                            "with a layout the meeting server sent.");
        }
        return true;
    }
    // Each helper returns no value for commands that are not its own. The first that claims a
    // command ends the search, so the order share, files, record, media decides any overlap.
    if (std::optional<bool> done = share_.Handle(command, rest)) {
        return *done;
    }
    if (std::optional<bool> done = files_.Handle(command, rest)) {
        return *done;
    }
    if (std::optional<bool> done = record_.Handle(command, rest)) {
        return *done;
    }
    if (std::optional<bool> done = media_.Handle(command, rest)) {
        return *done;
    }
    console_->Print("Unknown command " + command + "; /help lists them.");
    return false;
}

namespace {

// Trims only blanks, not tabs: "  a b  " gives "a b", and a text of blanks only gives "".
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string UserCount(std::size_t count) {
    // 1 gives "1 user"; 0 and 2 give "0 users" and "2 users".
    return std::to_string(count) + (count == 1 ? " user" : " users");
}

// A whole positive number that fits 32 bits; 0 otherwise.
uint32_t Number(const std::string& text) {
    // Callers treat 0 as "not a number", which works because a valid number is never 0.
    return CommandNumber(text).value_or(0);
}

}  // namespace

// The ids the watch lists, without the local user. erase removes every copy of self.
std::vector<uint32_t> ConsoleMeetingFrame::Others(uint32_t self) const {
    std::vector<uint32_t> others = watch_.UserIds();
    std::erase(others, self);
    return others;
}

// Returns no value for commands that are not about votes or roll calls, so OnRoomCommand goes on.
// Otherwise it returns whether the request went out.
std::optional<bool> ConsoleMeetingFrame::OnVoteCommand(const std::string& command,
                                                       const std::string& rest, PumpCall& pump,
                                                       const RoomObjects& objects) {
    const bool vote = command == "/vote" || command == "/answer" || command == "/endvote";
    const bool rollCall = command == "/rollcall" || command == "/here" || command == "/endrollcall";
    if (!vote && !rollCall) {
        return std::nullopt;
    }
    auto fail = [&](const std::string& why) {
        console_->Print(why);
        return false;
    };
    const std::string what = vote ? "Votes" : "Roll calls";
    if (vote ? !objects.vote : !objects.rollCall) {
        return fail(what + " are not available in this meeting.");
    }
    uint32_t self = 0;
    {
        std::lock_guard lock(mutex_);
        self = localUserId_;
    }
    // Every request names its sender, so without a local user id none is sent.
    if (self == 0) {
        return fail(what + " need your user id, which this meeting did not give.");
    }
    if (command == "/vote") {
        std::vector<std::string> parts;
        // Splits at each '|': "Q | A | B" gives "Q", "A", "B". "Q | A |" ends in an empty part and
        // "Q | A" has only two, so both are refused below.
        for (std::size_t at = 0;;) {
            const std::size_t bar = rest.find('|', at);
            // With no bar left, npos as the length takes the rest of the text.
            parts.push_back(Trim(rest.substr(at, bar == std::string::npos ? bar : bar - at)));
            if (bar == std::string::npos) {
                break;
            }
            at = bar + 1;
        }
        if (parts.size() < 3 || std::find(parts.begin(), parts.end(), "") != parts.end()) {
            return fail("/vote needs a question and at least two options: "
                        "/vote QUESTION | OPTION | OPTION");
        }
        const std::vector<uint32_t> others = Others(self);
        if (others.empty()) {
            return fail("Nobody else is in the room to vote.");
        }
        meetingcore::VoteInfo info;
        info.Creator = self;
        info.Name = WBASELIB::FromUtf8(parts[0]);
        // The vote is counted for the users in the room now; later arrivals are not asked.
        info.UserCount = static_cast<int32_t>(others.size());
        meetingcore::VoteItem item;
        // The vote has one item whose text repeats the question. Each option starts with a count
        // of 0.
        item.Cont = info.Name;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            item.Opts.push_back(meetingcore::VoteOption{WBASELIB::FromUtf8(parts[i]), 0});
        }
        info.Items.push_back(std::move(item));
        // The watch hands out the vote's number before it is sent, so the printed number is the
        // one /endvote looks up.
        info.ID = watch_.AddOwnVote(info);
        pump.Run([&] { objects.vote->StartVote(self, others, info); });
        console_->Print("You started vote " + std::to_string(info.ID) + " \"" + parts[0] +
                        "\" for " + UserCount(others.size()) + "; /endvote " +
                        std::to_string(info.ID) + " ends it.");
        return true;
    }
    if (command == "/answer") {
        const std::size_t blank = rest.find(' ');
        // "/answer 3 2" gives vote 3 and option 2. "/answer 3" leaves an empty choice, which reads
        // as option 0 and is refused.
        const uint32_t voteId = Number(rest.substr(0, blank));
        const std::string choice = blank == std::string::npos ? "" : Trim(rest.substr(blank + 1));
        const bool skip = choice == "skip";
        const uint32_t option = skip ? 0 : Number(choice);
        if (voteId == 0 || (option == 0 && !skip)) {
            return fail("/answer needs a vote number and an option number or skip: "
                        "/answer VOTE OPTION");
        }
        const std::optional<ConsoleRoomWatch::KnownVote> known = watch_.FindVote(voteId);
        // A vote the local user started cannot be answered by them, and is reported as not open.
        if (!known || known->own) {
            return fail("There is no open vote " + std::to_string(voteId) + " to answer.");
        }
        if (skip) {
            // Giving up is an answer too: the starter counts it.
            pump.Run([&] { objects.vote->SendVoteResult(self, known->creator, voteId, 1, {}); });
            console_->Print("You gave up on vote " + std::to_string(voteId) + ".");
            return true;
        }
        // Options are checked against the first item only, from 1 to its option count: with three
        // options, "4" is refused.
        if (known->info.Items.empty() || option > known->info.Items[0].Opts.size()) {
            return fail("Vote " + std::to_string(voteId) + " has no option " +
                        std::to_string(option) + ".");
        }
        // Answers item 0 with the zero-based option, so option 2 is sent as 1.
        const std::vector<meetingcore::VoteItemResult> answers = {
            {0, {static_cast<int32_t>(option - 1)}}};
        pump.Run([&] { objects.vote->SendVoteResult(self, known->creator, voteId, 0, answers); });
        console_->Print("You answered vote " + std::to_string(voteId) + ": " +
                        std::to_string(option) + ". " +
                        Printable(known->info.Items[0].Opts[option - 1].Text) + ".");
        return true;
    }
    if (command == "/endvote") {
        // EndOwnVote is asked only for a non-zero number, and only a vote the local user started
        // gives a result.
        const uint32_t voteId = Number(Trim(rest));
        std::optional<meetingcore::VoteInfo> result =
            voteId ? watch_.EndOwnVote(voteId) : std::nullopt;
        if (!result) {
            return fail("/endvote needs the number of a vote you started.");
        }
        // The result goes to the users in the room now, which can differ from those the vote was
        // started for.
        const std::vector<uint32_t> others = Others(self);
        pump.Run([&] {
            // The stop and the result go out in one pump task, stop first.
            objects.vote->StopVote(self, voteId);
            objects.vote->BroadVoteResult(self, others, *result);
        });
        console_->Print(ConsoleRoomWatch::ResultText(*result));
        return true;
    }
    if (command == "/rollcall") {
        const std::vector<uint32_t> others = Others(self);
        if (others.empty()) {
            return fail("Nobody else is in the room to call.");
        }
        // A new id for each roll call. It replaces any earlier one, so /endrollcall stops only the
        // latest.
        const WBASELIB::Guid id = WBASELIB::Guid::Create();
        {
            std::lock_guard lock(mutex_);
            ownRollCall_ = id;
        }
        pump.Run([&] { objects.rollCall->StartQuickRollCall(self, others, id, kRollCallSeconds); });
        console_->Print("You call the roll of " + UserCount(others.size()) +
                        "; /endrollcall ends it.");
        return true;
    }
    if (command == "/here") {
        // Answers the roll call the watch holds open, with the two values it keeps for it.
        const auto open = watch_.OpenRollCall();
        if (!open) {
            return fail("Nobody calls the roll.");
        }
        pump.Run([&] { objects.rollCall->QuickRollCallAck(self, open->first, open->second); });
        console_->Print("You answered the roll call.");
        return true;
    }
    // Only /endrollcall reaches here. swap takes the id and clears it, so a second /endrollcall
    // reports that no roll call is running.
    std::optional<WBASELIB::Guid> id;
    {
        std::lock_guard lock(mutex_);
        id.swap(ownRollCall_);
    }
    if (!id) {
        return fail("You are not calling the roll.");
    }
    const std::vector<uint32_t> others = Others(self);
    pump.Run([&] { objects.rollCall->StopQuickRollCall(self, others, *id); });
    console_->Print("You ended the roll call.");
    return true;
}

namespace {

// The commands only the host runs, unless the local user holds one of their permissions.
const ConsoleMeetingFrame::HostCommand kHostCommands[] = {
    {"/lock", {u"LockMeeting"}, "Only the host can lock the room."},
    {"/unlock", {u"LockMeeting"}, "Only the host can unlock the room."},
    {"/admit", {u"LockMeeting"}, "Only the host can let a knocking user in."},
    {"/deny", {u"LockMeeting"}, "Only the host can turn a knocking user away."},
    {"/kick", {u"KickUser"}, "Only the host can put a user out of the meeting."},
    {"/layout",
     {u"ConfigBroadcastLayout", u"BroadcastOwnLayout"},
     "Only the host can set the room's layout."},
    {"/broadcast",
     {u"BroadcastOthersAudio", u"BroadcastOthersVideo"},
     "Only the host can turn other users' microphones and cameras on."},
    {"/stopbroadcast",
     {u"BroadcastOthersAudio", u"BroadcastOthersVideo"},
     "Only the host can turn other users' microphones and cameras off."},
};

}  // namespace

// Exact name match; null for commands anyone may run.
const ConsoleMeetingFrame::HostCommand* ConsoleMeetingFrame::FindHostCommand(
    const std::string& command) {
    for (const HostCommand& host : kHostCommands) {
        if (command == host.name) {
            return &host;
        }
    }
    return nullptr;
}

bool ConsoleMeetingFrame::MayRun(const HostCommand& command, PumpCall& pump,
                                 const RoomObjects& objects) {
    // The host needs no permission check. Any other user passes if they hold any one of the
    // command's permissions.
    const std::optional<meetingcore::RoomUserInfo> local = RefreshLocalUser(pump, objects);
    bool allowed = local && ConsoleRoomWatch::IsHost(*local);
    // Without a userControl object the local user is never known as host, and without
    // rolePermission no permission can help. With neither, every host command is refused.
    if (!allowed && objects.rolePermission) {
        pump.Run([&] {
            for (const char16_t* permission : command.permissions) {
                // Null entries in the list are skipped, and once one permission matches, later
                // ones are not asked.
                allowed = allowed ||
                          (permission && objects.rolePermission->UserHasPermission(permission, 0));
            }
        });
    }
    if (!allowed) {
        console_->Print(command.refusal);
    }
    return allowed;
}

// Also brings the watch's copy of the local user up to date, so its role and name follow changes.
// Returns no value when there is no userControl object or the copy fails; the watch keeps its
// older copy then.
std::optional<meetingcore::RoomUserInfo> ConsoleMeetingFrame::RefreshLocalUser(
    PumpCall& pump, const RoomObjects& objects) {
    meetingcore::RoomUserInfo local;
    bool known = false;
    if (objects.userControl) {
        pump.Run([&] { known = objects.userControl->CopyLocalUser(local); });
    }
    if (!known) {
        return std::nullopt;
    }
    watch_.SetLocalUser(local);
    return local;
}

// Only the first caller gets true, along with the meeting and pump to end; every later caller gets
// false. This keeps Leave, LostByNetwork and EndedByRoom from ending the same meeting twice.
bool ConsoleMeetingFrame::MarkLeft(meetingcore::IMeetingApplication*& meeting,
                                   std::shared_ptr<PumpCall>& pump) {
    std::lock_guard lock(mutex_);
    if (left_) {
        return false;
    }
    left_ = true;
    meeting = meeting_;
    pump = pump_;
    return true;
}

// objects_ is taken and cleared, so a later Detach from Close finds nothing left to unregister.
void ConsoleMeetingFrame::EndSessions(meetingcore::IMeetingApplication* meeting) {
    // The room tells the server the local user leaves, drops every observer and closes the
    // meeting's sessions; the start-up then lets go of what it still holds.
    RoomObjects objects;
    {
        std::lock_guard lock(mutex_);
        objects = objects_;
        objects_ = RoomObjects{};
    }
    // The helpers end in the reverse order of their Begin in Attach, and all before the room logs
    // out.
    record_.End();
    files_.End();
    share_.End();
    media_.End();
    if (objects.room) {
        objects.room->LogoutMeeting();
    }
    if (auto* startup = meeting->GetStartupAction()) {
        startup->Cancel();
    }
}

// The parameter carries the meeting pointer, which is null when the frame never had a meeting.
void ConsoleMeetingFrame::ReportEnded(meetingcore::IMeetingApplication* meeting) {
    KXVariableParam<meetingcore::IMeetingApplication*> param(meeting);
    notification_->UpdateModuleState(kModuleStateEnded, &param);
}

// quit also asks the console to end the client. A second leave, or one after a network loss or the
// room's end, does nothing.
void ConsoleMeetingFrame::Leave(bool quit) {
    meetingcore::IMeetingApplication* meeting = nullptr;
    std::shared_ptr<PumpCall> pump;
    if (!MarkLeft(meeting, pump)) {
        return;
    }
    // Lines typed from here on go nowhere.
    console_->SetSink(nullptr);
    if (quit) {
        console_->RequestQuit();
    }
    if (pump && meeting) {
        // Ends the meeting-server and front-server sessions of the meeting.
        pump->Run([&] { EndSessions(meeting); });
    }
    console_->Print(quit ? "Leaving the meeting and ending." : "Leaving the meeting.");
    ReportEnded(meeting);
}

// Returns false when no rejoin can happen (no rejoin object, rejoin disabled, or a quit already
// asked for), leaving the loss to the caller. Returns true when the rejoin took over or a leave
// was already under way.
bool ConsoleMeetingFrame::LostByNetwork() {
    if (!rejoin_ || !rejoin_->Enabled() || console_->QuitRequested()) {
        return false;
    }
    meetingcore::IMeetingApplication* meeting = nullptr;
    std::shared_ptr<PumpCall> pump;
    if (!MarkLeft(meeting, pump)) {
        return true;  // the person is leaving already, and is told so
    }
    console_->SetSink(nullptr);
    // What the person had, read before the sessions end and take it along.
    RejoinPlan plan;
    // The lines to replay and the recording state are read while the helpers still hold them,
    // since EndSessions below ends them.
    media_.AddResumeLines(plan.lines);
    share_.AddResumeLines(plan.lines);
    record_.AddResume(plan);
    console_->Print("Connection lost; rejoining...");
    // The plan is handed over before the sessions end.
    rejoin_->Lost(std::move(plan));
    if (meeting) {
        EndSessions(meeting);
    }
    ReportEnded(meeting);
    return true;
}

// Returns false when there is nothing to resume, and Start then prints the /help hint.
bool ConsoleMeetingFrame::Resume() {
    if (!rejoin_) {
        return false;
    }
    const double away = rejoin_->SecondsAway();
    std::optional<RejoinPlan> plan = rejoin_->Back();
    if (!plan) {
        return false;
    }
    // The first earlier part names the joined file. The helper gets every earlier part along with
    // the rejoin object.
    if (!plan->recordParts.empty()) {
        console_->Print("The recording goes on in a new part; its parts are joined into " +
                        plan->recordParts.front().string() + " when it stops.");
        record_.SetEarlierParts(plan->recordParts, rejoin_);
    }
    // Views name users of the room, whom the rejoined room lists a moment after the start.
    std::vector<uint32_t> named;
    // Gathers the user ids named by /watch and /view lines: "/watch 12 240" names user 12.
    for (const std::string& line : plan->lines) {
        for (const std::string command : {"/watch ", "/view "}) {
            if (line.rfind(command, 0) == 0) {
                const std::vector<std::string> words = CommandWords(line.substr(command.size()));
                if (const auto user = words.empty() ? std::nullopt : CommandNumber(words[0])) {
                    named.push_back(*user);
                }
            }
        }
    }
    const auto listed = [&] {
        const std::vector<uint32_t> present = watch_.UserIds();
        return std::all_of(named.begin(), named.end(), [&](uint32_t user) {
            return std::find(present.begin(), present.end(), user) != present.end();
        });
    };
    // Polls every 50 ms until every named user is listed, or until kUsersListedWait passes. After
    // a timeout the lines are replayed anyway.
    for (auto giveUpAt = std::chrono::steady_clock::now() + kUsersListedWait;
         !listed() && std::chrono::steady_clock::now() < giveUpAt;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const std::string& line : plan->lines) {
        // Lines run as if typed. Only a /leave or /quit line stops the replay, since OnLine
        // returns true after a failed command.
        if (!OnLine(line)) {
            break;
        }
    }
    // The time away is rounded: 12.6 s prints as "13 s".
    console_->Print("Rejoined after " + std::to_string(std::lround(away)) + " s.");
    return true;
}

// Like a network loss but with no rejoin: it only ends the sessions and reports the end. Nothing
// is printed here, and nothing happens if a leave is already under way.
void ConsoleMeetingFrame::EndedByRoom() {
    meetingcore::IMeetingApplication* meeting = nullptr;
    std::shared_ptr<PumpCall> pump;
    if (!MarkLeft(meeting, pump)) {
        return;
    }
    console_->SetSink(nullptr);
    if (meeting) {
        EndSessions(meeting);
    }
    ReportEnded(meeting);
}

}  // namespace uiframework
