/*
 * Carries out the console's recording, live-push and status commands against the meeting's
 * recorder, live-push, user-control and start-up objects. Begin takes those objects from the
 * meeting and stores them, with the pump, under the mutex; each command takes a copy through Take
 * and does its work in one pump run, printing afterwards from the values it read there. The
 * recorder and live-push notifications print only what no command reported. Across rejoins,
 * AddResume hands the replay lines and the recording's files to a plan, SetEarlierParts takes them
 * back, and JoinParts passes every part to the rejoin once the recording stops.
 */
#include "ConsoleRecord.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "CommandNumber.h"
#include "Console.h"
#include "ConsoleRejoin.h"
#include "ConsoleRoomWatch.h"
#include "TerminalText.h"
#include "base/TextConv.h"
#include "core/AppConfig.h"
#include "core/IMeetingApplication.h"
#include "records/RecordRequest.h"

namespace uiframework {

namespace {

// Recording through the helper process; any other mode records with the local recorder.
constexpr int32_t kHelperMode = 2;
// The local recorder's mode, the whole-screen area mode and the quality used when /record names
// none; "local" picks kLocalMode, and any request leaves kWholeScreen as its area.
constexpr int32_t kLocalMode = 0;
constexpr int32_t kWholeScreen = 1;
constexpr int32_t kDefaultQuality = 2;
// Live-push layouts.
constexpr int32_t kLayoutKept = 0;
// The layouts for "pip" and "grid"; kLayoutKept is sent when /live names no layout.
constexpr int32_t kLayoutPictureInPicture = 2;
constexpr int32_t kLayoutGrid = 3;

// One recording format: the word typed after /record and the number the recorder takes for it.
struct Kind {
    const char* name;
    int32_t kind;
};
// The first entry is the default format; the names are matched exactly, so "MP4" is no format and
// counts as a folder.
constexpr Kind kKinds[] = {{"mp4", 2}, {"wmv", 3}, {"wma", 4}};

// Turns a format number back into its word for the start message; "?" for a number not in kKinds.
const char* KindName(int32_t kind) {
    for (const Kind& k : kKinds) {
        if (k.kind == kind) {
            return k.name;
        }
    }
    return "?";
}

// Handle claims a command only when it is listed here; any other command gets no answer, so the
// caller can try other handlers.
const char* const kCommands[] = {"/record",   "/pauserecord", "/resumerecord", "/stoprecord",
                                 "/live",     "/stoplive",    "/status"};

// Printed when /record has more than one word that is neither a format, a quality nor a mode.
const char* const kRecordUsage =
    "Type /record [FOLDER] [mp4|wmv|wma] [1|2|3] [helper|local] (quality 1 to 3).";

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The data folder's recording folder (made when missing), or the current folder without one.
std::filesystem::path DefaultFolder(const std::string& recordFolder) {
    // Errors go into `error` and are not reported: a folder that cannot be made is caught by
    // is_directory, and a failed current_path returns an empty path, replaced by ".".
    std::error_code error;
    if (!recordFolder.empty()) {
        std::filesystem::create_directories(recordFolder, error);
        if (std::filesystem::is_directory(recordFolder, error)) {
            return recordFolder;
        }
    }
    std::filesystem::path current = std::filesystem::current_path(error);
    return current.empty() ? std::filesystem::path(".") : current;
}

}  // namespace

ConsoleRecord::ConsoleRecord(Console* console, const ConsoleRoomWatch& watch)
    : console_(console), watch_(watch) {}

ConsoleRecord::~ConsoleRecord() = default;

std::string ConsoleRecord::MaskedUrl(const std::string& url) {
    const std::size_t query = url.find('?');
    return query == std::string::npos ? url : url.substr(0, query) + "?***";
}

// Negative times are shown as "0:00"; 125 seconds give 2 minutes and rest 5, so the ":0" branch
// yields "2:05"; minutes are not capped, so 3600 gives "60:00".
std::string ConsoleRecord::Duration(int32_t seconds) {
    seconds = std::max(seconds, 0);
    const int32_t rest = seconds % 60;
    return std::to_string(seconds / 60) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

// A copy under the lock, so a command works with one consistent set of objects even if End clears
// them meanwhile; after End the copy has no pump.
ConsoleRecord::Objects ConsoleRecord::Take() {
    std::lock_guard lock(mutex_);
    return objects_;
}

void ConsoleRecord::Begin(meetingcore::IMeetingApplication* meeting,
                          std::shared_ptr<PumpCall> pump, uint32_t localUserId) {
    Objects objects;
    objects.pump = std::move(pump);
    objects.self = localUserId;
    // The recorder and live push are looked up by kRecorderObject and kLiveObject; either may be
    // null, and the commands then say the feature is not available.
    objects.recorder =
        static_cast<meetingcore::IMeetingRecorderAction*>(meeting->GetObject(kRecorderObject));
    objects.live = static_cast<meetingcore::IMeetingLiveAction*>(meeting->GetObject(kLiveObject));
    objects.userControl = static_cast<meetingcore::IMeetingUserControlAction*>(
        meeting->GetObject(RoomObjects::kUserControl));
    objects.startup = meeting->GetStartupAction();
    // Through the interface: the console reaches the core's objects only by their virtual
    // functions.
    meetingcore::IAppConfig* config = meeting->GetAppConfig();
    // Without a config or data folder, recordFolder stays empty and DefaultFolder falls back to
    // the current folder.
    const WBASELIB::WString data = config ? config->GetDataFolder() : WBASELIB::WString();
    if (!data.empty()) {
        objects.recordFolder = (std::filesystem::path(WBASELIB::ToUtf8(data)) / "Record").string();
    }
    // The notifications are registered before objects_ is set, so a report can arrive while Take
    // still returns the previous objects.
    if (objects.recorder) {
        objects.recorder->AddNotify(this);
    }
    if (objects.live) {
        objects.live->AddNotify(this);
    }
    std::lock_guard lock(mutex_);
    objects_ = std::move(objects);
}

// The objects are moved out and cleared under the lock, so commands after this point find no pump;
// earlierParts_ being non-empty means this recording continued across a drop.
void ConsoleRecord::End() {
    Objects objects;
    bool joining = false;
    {
        std::lock_guard lock(mutex_);
        objects = std::move(objects_);
        objects_ = Objects{};
        joining = !earlierParts_.empty();
    }
    // A recording that went on across drops ends with the meeting: its parts are joined.
    if (joining && objects.recorder &&
        objects.recorder->GetRecordState() != meetingcore::kRecordIdle) {
        WBASELIB::WString file = objects.recorder->GetRecordFile();
        objects.recorder->StopRecord();
        const WBASELIB::WString closed = objects.recorder->GetRecordFile();
        JoinParts(closed.empty() ? file : closed);
    }
    if (objects.recorder) {
        objects.recorder->RemoveNotify(this);
    }
    if (objects.live) {
        objects.live->RemoveNotify(this);
    }
}

std::optional<bool> ConsoleRecord::Handle(const std::string& command, const std::string& rest) {
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
        return std::nullopt;
    }
    // The pump check comes first: before Begin or after End, every command, /status included,
    // prints that the meeting has not started.
    const Objects objects = Take();
    if (!objects.pump) {
        console_->Print("The meeting has not started.");
        return false;
    }
    if (command == "/status") {
        return Status(objects);
    }
    const bool live = command == "/live" || command == "/stoplive";
    // /live and /stoplive need the live push, every other listed command needs the recorder.
    if (live ? !objects.live : !objects.recorder) {
        console_->Print(live ? "Live push is not available in this meeting."
                             : "Recording is not available in this meeting.");
        return false;
    }
    if (command == "/record") {
        return Record(objects, rest);
    }
    if (command == "/pauserecord" || command == "/resumerecord") {
        return PauseResume(objects, command == "/pauserecord");
    }
    if (command == "/stoprecord") {
        return StopRecord(objects);
    }
    return command == "/live" ? Live(objects, rest) : StopLive(objects);
}

// ---- recording ----------------------------------------------------------------------------------

bool ConsoleRecord::Record(const Objects& objects, const std::string& rest) {
    // Defaults before the words are read: the first format in kKinds, quality 2, the whole screen,
    // through the helper.
    meetingcore::RecordRequest request;
    request.Kind = kKinds[0].kind;
    request.Quality = kDefaultQuality;
    request.AreaMode = kWholeScreen;
    request.Mode = kHelperMode;
    std::optional<std::string> folder;
    // The words may come in any order; "/record out wmv 3 local" gives format 3, quality 3, the
    // local recorder and the folder "out"; a second unrecognised word prints the usage and starts
    // nothing.
    for (const std::string& word : CommandWords(rest)) {
        const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                       [&](const Kind& k) { return word == k.name; });
        if (kind != std::end(kKinds)) {
            request.Kind = kind->kind;
        } else if (word == "1" || word == "2" || word == "3") {
            request.Quality = word[0] - '0';
        } else if (word == "helper" || word == "local") {
            request.Mode = word == "helper" ? kHelperMode : kLocalMode;
        } else if (!folder) {
            folder = word;
        } else {
            console_->Print(kRecordUsage);
            return false;
        }
    }
    std::filesystem::path where;
    if (folder) {
        std::error_code error;
        // A named folder must already exist and is never made; absolute() returns an empty path on
        // failure, and the folder is then used as typed.
        if (!std::filesystem::is_directory(*folder, error)) {
            console_->Print("There is no folder " + *folder + ".");
            return false;
        }
        where = std::filesystem::absolute(*folder, error);
        if (where.empty()) {
            where = *folder;
        }
    } else {
        where = DefaultFolder(objects.recordFolder);
    }
    request.Folder = WBASELIB::FromUtf8(where.string());
    bool busy = false;
    int32_t result = 0;
    // The state check and the start share one pump run; recordLine_ keeps the command with its
    // words, so AddResume can replay the same recording after a rejoin.
    objects.pump->Run([&] {
        busy = objects.recorder->GetRecordState() != meetingcore::kRecordIdle;
        if (!busy) {
            result = objects.recorder->StartRecord(request);
            recordLine_ = "/record " + rest;
        }
    });
    if (busy) {
        console_->Print("A recording is already running; /stoprecord ends it.");
        return false;
    }
    // kNoComponent is told apart from other nonzero results, which are only printed with their
    // number.
    if (result == kNoComponent) {
        console_->Print("This meeting cannot record (no audio and video component).");
        return false;
    }
    if (result != 0) {
        console_->Print("The recording did not start (error " + std::to_string(result) +
                        "); the log says why.");
        return false;
    }
    console_->Print("Recording to " + where.string() + " (" + KindName(request.Kind) +
                    ", quality " + std::to_string(request.Quality) + ", " +
                    (request.Mode == kHelperMode ? "through the helper" : "with the local recorder") +
                    ").");
    return true;
}

bool ConsoleRecord::PauseResume(const Objects& objects, bool pause) {
    int32_t state = meetingcore::kRecordIdle;
    // The recorder is only asked to pause when it is running, or to resume when it is paused;
    // `state` is the value read before that, and it alone picks the message printed below.
    objects.pump->Run([&] {
        state = objects.recorder->GetRecordState();
        const int32_t from = pause ? meetingcore::kRecordRunning : meetingcore::kRecordPaused;
        if (state == from) {
            objects.recorder->PauseRestoreRecord(pause);
        }
    });
    // Pausing while paused and resuming while running are refused with their own messages, and the
    // recorder is left untouched in both cases.
    if (state == meetingcore::kRecordIdle) {
        console_->Print("Nothing is being recorded.");
        return false;
    }
    if (pause && state == meetingcore::kRecordPaused) {
        console_->Print("The recording is already paused; /resumerecord goes on.");
        return false;
    }
    if (!pause && state == meetingcore::kRecordRunning) {
        console_->Print("The recording is not paused.");
        return false;
    }
    console_->Print(pause ? "Recording paused." : "Recording resumed.");
    return true;
}

// The file name is read before the stop and again after it, and the later name wins when it is not
// empty; an empty `file` is printed as "(no file name)" and keeps JoinParts from joining.
bool ConsoleRecord::StopRecord(const Objects& objects) {
    bool was = false;
    WBASELIB::WString file;
    objects.pump->Run([&] {
        was = objects.recorder->GetRecordState() != meetingcore::kRecordIdle;
        if (!was) {
            return;
        }
        file = objects.recorder->GetRecordFile();
        objects.recorder->StopRecord();
        // The recorder may name the file only once it is closed.
        const WBASELIB::WString closed = objects.recorder->GetRecordFile();
        if (!closed.empty()) {
            file = closed;
        }
    });
    if (!was) {
        console_->Print("Nothing is being recorded.");
        return false;
    }
    console_->Print("Recording stopped: " + (file.empty() ? "(no file name)" : Printable(file)));
    JoinParts(file);
    return true;
}

// Called with the files from an earlier part of the same recording, together with the rejoin that
// joins them once it stops.
void ConsoleRecord::SetEarlierParts(std::vector<std::filesystem::path> parts,
                                    ConsoleRejoin* rejoin) {
    std::lock_guard lock(mutex_);
    earlierParts_ = std::move(parts);
    rejoin_ = rejoin;
}

// The parts are swapped out under the lock, so each set of earlier parts is joined at most once; a
// recording that never crossed a drop has none, and nothing happens.
void ConsoleRecord::JoinParts(const WBASELIB::WString& file) {
    std::vector<std::filesystem::path> parts;
    ConsoleRejoin* rejoin = nullptr;
    {
        std::lock_guard lock(mutex_);
        parts.swap(earlierParts_);
        rejoin = rejoin_;
    }
    if (parts.empty() || !rejoin) {
        return;
    }
    if (file.empty()) {
        console_->Print("The recording's last part has no file name; the earlier parts stay as "
                        "they are.");
        return;
    }
    // The last part goes at the end, so the order is the earlier parts and then this one, and the
    // output is named after parts.front().
    parts.emplace_back(WBASELIB::ToUtf8(file));
    console_->Print("Joining the recording's " + std::to_string(parts.size()) + " parts into " +
                    parts.front().string() + "...");
    rejoin->JoinRecording(std::move(parts));
}

// Only a recording that is running or paused is carried over: its earlier parts and its current
// file go into the plan, and its saved /record line is replayed, followed by /pauserecord when it
// was paused.
void ConsoleRecord::AddResume(RejoinPlan& plan) {
    const Objects objects = Take();
    if (objects.recorder) {
        const int32_t state = objects.recorder->GetRecordState();
        if (state != meetingcore::kRecordIdle) {
            std::lock_guard lock(mutex_);
            // The parts are moved into the plan and earlierParts_ is cleared, so End and JoinParts
            // in this meeting find nothing left to join.
            plan.recordParts = std::move(earlierParts_);
            earlierParts_.clear();
            const WBASELIB::WString file = objects.recorder->GetRecordFile();
            if (!file.empty()) {
                plan.recordParts.emplace_back(WBASELIB::ToUtf8(file));
            }
            plan.lines.push_back(recordLine_);
            if (state == meetingcore::kRecordPaused) {
                plan.lines.push_back("/pauserecord");
            }
        }
    }
    // A running or starting live push is replayed with the /live line it was started by.
    if (objects.live && objects.live->GetPushLiveState() != meetingcore::kLiveIdle) {
        plan.lines.push_back(liveLine_);
    }
}

// A result of 0 is the answer to a command, which printed it already; only a nonzero result is
// shown.
void ConsoleRecord::OnRecordStateChanged(int32_t /*state*/, const WBASELIB::WString& /*file*/,
                                         int32_t result) {
    // The commands tell what they did; what comes later unasked is a failure.
    if (result != 0) {
        console_->Print("Recording failed (error " + std::to_string(result) + ").");
    }
}

// ---- live push ----------------------------------------------------------------------------------

bool ConsoleRecord::Live(const Objects& objects, const std::string& rest) {
    // One word (the URL) or two (the URL and "grid" or "pip"); any other count or layout word
    // prints the usage.
    const std::vector<std::string> words = CommandWords(rest);
    const bool layoutKnown = words.size() == 2 && (words[1] == "grid" || words[1] == "pip");
    if (words.empty() || words.size() > 2 || (words.size() == 2 && !layoutKnown)) {
        console_->Print("Type /live URL [grid|pip] (URL: rtmp:// or rtmps://).");
        return false;
    }
    const std::string& url = words[0];
    if (!StartsWithNoCase(url, "rtmp://") && !StartsWithNoCase(url, "rtmps://")) {
        console_->Print("A live push goes to an rtmp:// or rtmps:// address, not " +
                        Printable(MaskedUrl(url)) + ".");
        return false;
    }
    meetingcore::LivePushRequest request;
    request.Url = WBASELIB::FromUtf8(url);
    // No layout word keeps the meeting's layout; "grid" and "pip" pick their layouts, and no other
    // word reaches this line.
    request.LayoutMode = words.size() < 2      ? kLayoutKept
                         : words[1] == "grid" ? kLayoutGrid
                                              : kLayoutPictureInPicture;
    bool busy = false;
    bool started = false;
    // As in Record, the idle check, the start and saving the replay line share one pump run; the
    // line is saved even if the start then fails.
    objects.pump->Run([&] {
        busy = objects.live->GetPushLiveState() != meetingcore::kLiveIdle;
        if (!busy) {
            started = objects.live->StartPushLive(request);
            liveLine_ = "/live " + rest;
        }
    });
    if (busy) {
        console_->Print("A live push is already running; /stoplive ends it.");
        return false;
    }
    const std::string shown = Printable(MaskedUrl(url));
    if (!started) {
        console_->Print("The live push to " + shown + " did not start; the log says why.");
        return false;
    }
    const std::string layout = words.size() < 2   ? "the meeting's layout"
                               : words[1] == "grid" ? "grid"
                                                    : "picture in picture";
    console_->Print("Starting the live push to " + shown + " (" + layout + ").");
    return true;
}

bool ConsoleRecord::StopLive(const Objects& objects) {
    bool was = false;
    // Stopping when no live push runs is not an error for the push object; it only prints and
    // returns false.
    objects.pump->Run([&] {
        was = objects.live->GetPushLiveState() != meetingcore::kLiveIdle;
        if (was) {
            objects.live->StopPushLive();
        }
    });
    console_->Print(was ? "Live push stopped." : "No live push is running.");
    return was;
}

// The result of a started push: 0 means the push runs, any other number is printed as a failure.
void ConsoleRecord::OnPushLiveResult(int32_t result) {
    console_->Print(result == 0 ? "Live push running."
                                : "The live push failed (error " + std::to_string(result) + ").");
}

void ConsoleRecord::OnPushLiveEnded(int32_t /*reason*/) {
    console_->Print("The live push ended (the helper went away).");
}

// ---- status -------------------------------------------------------------------------------------

bool ConsoleRecord::Status(const Objects& objects) {
    meetingcore::RoomInfo room;
    meetingcore::RoomUserInfo local;
    bool known = false;
    int32_t recordState = meetingcore::kRecordIdle;
    int32_t recordTime = 0;
    WBASELIB::WString file;
    int32_t liveState = meetingcore::kLiveIdle;
    int32_t liveTime = 0;
    // Everything is read in one pump run and the text is built after it; an object that is null
    // leaves its default, so a missing recorder reads as idle with no file.
    objects.pump->Run([&] {
        if (objects.startup) {
            room = objects.startup->GetRoomInfo();
        }
        known = objects.userControl && objects.userControl->CopyLocalUser(local);
        if (objects.recorder) {
            recordState = objects.recorder->GetRecordState();
            recordTime = objects.recorder->GetRecordTime();
            file = objects.recorder->GetRecordFile();
        }
        if (objects.live) {
            liveState = objects.live->GetPushLiveState();
            liveTime = objects.live->GetPushLiveTime();
        }
    });
    std::string text = "Room " + std::to_string(room.RoomID);
    if (!room.Name.empty()) {
        text += " (" + Printable(room.Name) + ")";
    }
    // When the room has no record of the local user, the id from Begin is used, and no role or
    // sending list is shown; an id of 0 prints "not known yet".
    const uint32_t self = known ? local.UserID : objects.self;
    text += "; you are " + (self ? watch_.NameOf(self) : std::string("not known yet"));
    if (known) {
        text += ConsoleRoomWatch::IsHost(local) ? ", host" : ", participant";
    }
    text += ".";
    std::vector<std::string> sending;
    if (known) {
        // A microphone, camera or screen share in state 2 is listed as sent, and a media share in
        // any state but 0; each camera is listed by its id.
        if (local.Audio.State == 2) {
            sending.push_back("microphone");
        }
        for (const auto& [id, camera] : local.Video) {
            if (camera.State == 2) {
                sending.push_back("camera " + std::to_string(id));
            }
        }
        if (local.AppShare.VNCState == 2) {
            sending.push_back("screen share");
        }
        if (local.MediaShare.MediaShareState != 0) {
            sending.push_back("media share");
        }
    }
    std::string list;
    for (const std::string& what : sending) {
        list += (list.empty() ? "" : ", ") + what;
    }
    text += "\nSending: " + (list.empty() ? std::string("nothing") : list) + ".";
    // The file name is shown only when the recorder gave one, and only for a running or paused
    // recording.
    const std::string into = file.empty() ? "" : " into " + Printable(file);
    if (!objects.recorder) {
        text += "\nRecording: not available in this meeting.";
    } else if (recordState == meetingcore::kRecordRunning) {
        text += "\nRecording: running, " + Duration(recordTime) + into + ".";
    } else if (recordState == meetingcore::kRecordPaused) {
        text += "\nRecording: paused at " + Duration(recordTime) + into + ".";
    } else {
        text += "\nRecording: none.";
    }
    if (!objects.live) {
        text += "\nLive push: not available in this meeting.";
    } else if (liveState == meetingcore::kLivePushing) {
        text += "\nLive push: running, " + Duration(liveTime) + ".";
    } else if (liveState == meetingcore::kLiveStarting) {
        text += "\nLive push: starting (the helper has not answered yet).";
    } else {
        text += "\nLive push: none.";
    }
    console_->Print(text);
    return true;
}

}  // namespace uiframework
