/*
 * Carries the console's screen-sharing and media-file commands into the meeting and prints the
 * meeting's share notifications. Begin fetches the data container and the two share action
 * objects, registers this object for their notifications and publishes them under mutex_. Each
 * command takes a copy through Take, then does its work inside pump->Run, so hosting_, viewed_,
 * playing_, paused_ and the recorded lines are touched only there. End withdraws the objects
 * first, so commands that arrive afterwards report sharing as unavailable, then stops what this
 * user still shares, views or plays. AddResumeLines turns the same flags back into command lines
 * for a rejoin.
 */
#include "ConsoleShare.h"

#include <cctype>
#include <filesystem>
#include <vector>

#include "CommandNumber.h"
#include "Console.h"
#include "ConsoleMedia.h"
#include "ConsoleRoomWatch.h"
#include "ViewSnapshot.h"
#include "base/TextConv.h"
#include "core/IMeetingApplication.h"
#include "core/IMeetingDataContainer.h"
#include "model/IUserManager.h"
#include "share/IAppShareComponent.h"
#include "startup/MeetingDataContainer.h"

namespace uiframework {

namespace {

// Ids handed to GetObject in Begin for the media and screen share actions; kSharing and
// kPausedShare are compared with the room's VNCState and MediaShareState.
constexpr int kMediaShareObject = 12;
constexpr int kAppShareObject = 13;
constexpr uint8_t kSharing = 2;
constexpr uint8_t kPausedShare = 1;

// Host parameters the console chooses.
constexpr int32_t kSmoothMotion = 1;
// Values Share writes into AppShareHostParam: the quality bias for "sharp", and the share mode
// used when a window is named.
constexpr int32_t kSharpText = 2;
constexpr int32_t kShareWindow = 1;

// An X window id, decimal or "0x" hexadecimal; none for anything else or 0.
std::optional<uint64_t> ParseWindow(const std::string& word) {
    // Only a leading "0x" or "0X" switches to base 16, and every remaining character must be a
    // digit of that base. At most 16 digits are accepted, which fits 64 bits in either base (16
    // hex digits is the full range, and 16 decimal digits stay below it), so the loop cannot
    // overflow.
    const bool hex = word.rfind("0x", 0) == 0 || word.rfind("0X", 0) == 0;
    const std::string digits = hex ? word.substr(2) : word;
    if (digits.empty() || digits.size() > 16) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : digits) {
        // Letters count only in hexadecimal; anything else makes the digit -1 and the whole word
        // is refused. Example: "0x1A" gives 1*16 + 10 = 26, while "1A" is refused.
        const int digit = std::isdigit(static_cast<unsigned char>(c))     ? c - '0'
                          : hex && std::isxdigit(static_cast<unsigned char>(c)) ? std::tolower(c) - 'a' + 10
                                                                               : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    }
    // Zero is treated like a bad word, so "0" and "0x0" both yield none.
    return value == 0 ? std::nullopt : std::optional<uint64_t>(value);
}

// The commands Handle claims; any other command gets none back so the caller can pass it
// elsewhere. /snapshot is claimed only in its "screen" form.
const char* const kCommands[] = {"/share",  "/unshare", "/view",  "/unview",   "/control",
                                 "/allow",  "/refuse",  "/play",  "/pause",    "/resume",
                                 "/next",   "/stopplay", "/mediavolume"};

}  // namespace

ConsoleShare::ConsoleShare(Console* console, const ConsoleRoomWatch& watch, ConsoleMedia& media)
    : console_(console), watch_(watch), media_(media) {}

ConsoleShare::~ConsoleShare() = default;

ConsoleShare::Objects ConsoleShare::Take() {
    // A copy taken under the lock, so a command keeps working with the objects it saw even if End
    // clears objects_ meanwhile.
    std::lock_guard lock(mutex_);
    return objects_;
}

void ConsoleShare::Begin(meetingcore::IMeetingApplication* meeting, std::shared_ptr<PumpCall> pump,
                         uint32_t localUserId) {
    Objects objects;
    objects.pump = std::move(pump);
    objects.self = localUserId;
    // Either action object may come back null; Handle then refuses every sharing command.
    objects.container = meeting->GetDataContainer();
    objects.app =
        static_cast<meetingcore::IMeetingAppShareAction*>(meeting->GetObject(kAppShareObject));
    objects.media =
        static_cast<meetingcore::IMeetingMediaShareAction*>(meeting->GetObject(kMediaShareObject));
    // Notifications reach this object from here until End removes it.
    if (objects.app) {
        objects.app->AddNotify(this);
    }
    if (objects.media) {
        objects.media->AddNotify(this);
    }
    std::lock_guard lock(mutex_);
    objects_ = objects;
}

void ConsoleShare::End() {
    Objects objects;
    {
        std::lock_guard lock(mutex_);
        // Emptying objects_ before the stops below makes every later Handle print that sharing is
        // unavailable.
        objects = std::move(objects_);
        objects_ = Objects{};
    }
    // Each share is stopped before its notifications are removed; without the action object the
    // flags are simply cleared below.
    if (objects.app) {
        if (hosting_) {
            objects.app->StopAppShare();
        }
        if (viewed_ != 0) {
            objects.app->StopViewAppShare(viewed_);
        }
        objects.app->RemoveNotify(this);
    }
    if (objects.media) {
        if (playing_) {
            objects.media->StopMediaShare();
        }
        objects.media->RemoveNotify(this);
    }
    hosting_ = false;
    viewed_ = 0;
    playing_ = false;
}

std::optional<bool> ConsoleShare::Handle(const std::string& command, const std::string& rest) {
    const bool screenSnapshot =
        command == "/snapshot" && (rest == "screen" || rest.rfind("screen ", 0) == 0);
    if (!screenSnapshot &&
        std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
        return std::nullopt;
    }
    const Objects objects = Take();
    // All four objects are required, even for commands that use only some of them.
    if (!objects.pump || !objects.app || !objects.media || !objects.container) {
        console_->Print("Sharing is not available in this meeting.");
        return false;
    }
    if (screenSnapshot) {
        return Snapshot(objects, rest);
    }
    if (command == "/share") {
        return Share(objects, rest);
    }
    if (command == "/unshare") {
        return Unshare(objects);
    }
    if (command == "/view") {
        return View(objects, rest);
    }
    if (command == "/unview") {
        return Unview(objects);
    }
    if (command == "/control" || command == "/allow" || command == "/refuse") {
        return Control(objects, command, rest);
    }
    // Media files travel over the meeting's media connection.
    if (!media_.Ready(command)) {
        return false;
    }
    if (command == "/play" || command == "/next") {
        return Play(objects, command, rest);
    }
    if (command == "/pause" || command == "/resume") {
        return Pause(objects, command == "/pause");
    }
    if (command == "/stopplay") {
        return StopPlay(objects);
    }
    // Only /mediavolume reaches this point, since kCommands holds no other name.
    return MediaVolume(objects, rest);
}

void ConsoleShare::AddResumeLines(std::vector<std::string>& lines) const {
    // Lines come out in this order: screen share, media file with a /pause after it when paused,
    // then the viewed screen. Example: sharing with "/share sound", "a.mp4" paused and user 7
    // viewed give "/share sound", "/play a.mp4", "/pause", "/view 7".
    if (hosting_) {
        lines.push_back(shareLine_);
    }
    if (playing_) {
        lines.push_back("/play " + playFile_);
        if (paused_) {
            lines.push_back("/pause");
        }
    }
    if (viewed_ != 0) {
        lines.push_back("/view " + std::to_string(viewed_));
    }
}

// ---- the screen -------------------------------------------------------------------------------

bool ConsoleShare::Share(const Objects& objects, const std::string& rest) {
    // "/share [sound] [smooth|sharp] [window ID]": what this machine plays goes with the
    // screen; motion or text is favoured; one X window is shared instead of the screen.
    meetingcore::AppShareHostParam param;
    // Words are read in turn, so a later smooth or sharp overrides an earlier one; any word not
    // understood returns before anything is started.
    const std::vector<std::string> words = CommandWords(rest);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::optional<uint64_t> window;
        // "window" consumes the next word; when that is not a valid id, or no word follows, window
        // stays empty and the usage line is printed.
        if (word == "window" && i + 1 < words.size()) {
            window = ParseWindow(words[++i]);
        }
        if (word == "sound") {
            param.host.bShareSound = 1;
        } else if (word == "smooth" || word == "sharp") {
            param.host.nQualityBias = word == "smooth" ? kSmoothMotion : kSharpText;
        } else if (window) {
            param.host.nShareMode = kShareWindow;
            param.host.window = static_cast<int64_t>(*window);
        } else {
            console_->Print("Type /share [sound] [smooth|sharp] [window ID] (ID: an X window id, "
                            "decimal or 0x hexadecimal).");
            return false;
        }
    }
    bool already = false;
    bool started = false;
    // The check and the start happen together on the pump, so a second /share cannot start another
    // share. shareLine_ is stored even when the start fails; AddResumeLines uses it only while
    // hosting_ is set.
    objects.pump->Run([&] {
        already = hosting_;
        if (!already) {
            started = hosting_ = objects.app->StartAppShare(param, 0);
            shareLine_ = "/share " + rest;
        }
    });
    if (already) {
        console_->Print("You are already sharing your screen.");
        return false;
    }
    console_->Print(started ? "You are sharing your screen."
                            : "Screen sharing failed: the meeting has no screen-sharing server "
                              "this client can reach.");
    return started;
}

bool ConsoleShare::Unshare(const Objects& objects) {
    bool was = false;
    // hosting_ is cleared only when there was a share to stop; the return value tells whether
    // there was one.
    objects.pump->Run([&] {
        was = hosting_;
        if (was) {
            objects.app->StopAppShare();
            hosting_ = false;
        }
    });
    console_->Print(was ? "You stopped sharing your screen." : "You are not sharing your screen.");
    return was;
}

uint8_t ConsoleShare::ScreenStateOf(const Objects& objects, uint32_t userId) {
    meetingcore::IUserManager* users = objects.container->GetUserManager();
    meetingcore::RoomUserInfo user;
    // 0 when the container has no user manager or CopyUser does not find the user, which never
    // equals kSharing.
    return users && users->CopyUser(userId, user) ? user.AppShare.VNCState : 0;
}

bool ConsoleShare::View(const Objects& objects, const std::string& rest) {
    const std::optional<uint32_t> user = media_.RoomUser("/view", rest);
    if (!user) {
        return false;
    }
    if (*user == objects.self) {
        console_->Print("That is your own screen; /view shows other users' screens.");
        return false;
    }
    // kFailed remains the outcome when the start below returns false; by then a previous view is
    // already stopped and viewed_ is 0.
    enum class Outcome { kNotSharing, kAlready, kShown, kFailed } outcome = Outcome::kFailed;
    objects.pump->Run([&] {
        if (ScreenStateOf(objects, *user) != kSharing) {
            outcome = Outcome::kNotSharing;
            return;
        }
        if (viewed_ == *user) {
            outcome = Outcome::kAlready;
            return;
        }
        // Only one screen is viewed at a time: switching to another user stops the old view first.
        if (viewed_ != 0) {
            objects.app->StopViewAppShare(viewed_);
            viewed_ = 0;
        }
        if (objects.app->StartViewAppShare(*user, static_cast<int32_t>(ConsoleMedia::kConsoleWindow),
                                           0)) {
            viewed_ = *user;
            outcome = Outcome::kShown;
        }
    });
    const std::string name = watch_.NameOf(*user);
    switch (outcome) {
        case Outcome::kNotSharing:
            console_->Print(name + " is not sharing the screen.");
            return false;
        case Outcome::kAlready:
            console_->Print("You already view " + name + "'s screen.");
            return false;
        case Outcome::kShown:
            console_->Print("Viewing " + name + "'s screen.");
            return true;
        case Outcome::kFailed:
            break;
    }
    console_->Print("Could not show " + name + "'s screen.");
    return false;
}

bool ConsoleShare::Unview(const Objects& objects) {
    uint32_t was = 0;
    objects.pump->Run([&] {
        was = viewed_;
        if (was != 0) {
            objects.app->StopViewAppShare(was);
            viewed_ = 0;
        }
    });
    console_->Print(was ? "Stopped viewing " + watch_.NameOf(was) + "'s screen."
                        : "You are not viewing a screen.");
    return was != 0;
}

bool ConsoleShare::Snapshot(const Objects& objects, const std::string& rest) {
    // "screen USER FILE.png" (the file name may hold blanks)
    const std::string words = rest.substr(std::min<std::size_t>(rest.size(), 7));
    const std::size_t blank = words.find(' ');
    const std::optional<uint32_t> user =
        blank == std::string::npos ? std::nullopt : CommandNumber(words.substr(0, blank));
    const std::string file = blank == std::string::npos ? "" : words.substr(blank + 1);
    if (!user || file.empty()) {
        console_->Print("Type /snapshot screen USER FILE.png.");
        return false;
    }
    kx::KXPtr<kx::IVideoViewFrames> frames;
    uint32_t handle = 0;
    // Frames are fetched only when the named user's screen is the one being viewed; otherwise
    // frames stays null and the message below points to /view.
    objects.pump->Run([&] {
        meetingcore::IAppShareComponent* component = objects.container->GetAppShareComponent();
        if (viewed_ != *user || !component) {
            return;
        }
        frames = kx::QueryAs<kx::IVideoViewFrames>(component->GetVncView(),
                                                   kx::IID_IVideoViewFrames);
        handle = component->GetVncViewHandle();
    });
    const std::string who = watch_.NameOf(*user) + "'s screen";
    if (!frames) {
        console_->Print("You do not view " + who + " (see /view).");
        return false;
    }
    std::string line;
    // WriteViewSnapshot fills line with the message to print, whether or not the file was written.
    const bool written = WriteViewSnapshot(frames.Get(), handle, file, who, line);
    console_->Print(line);
    return written;
}

bool ConsoleShare::Control(const Objects& objects, const std::string& command,
                           const std::string& rest) {
    const std::optional<uint32_t> user = media_.RoomUser(command, rest);
    if (!user) {
        return false;
    }
    if (*user == objects.self) {
        console_->Print(command + " names another user.");
        return false;
    }
    const std::string name = watch_.NameOf(*user);
    // A request is sent only while the user shares; /allow and /refuse below send their answer
    // without such a check and always report success.
    if (command == "/control") {
        bool sharing = false;
        objects.pump->Run([&] {
            sharing = ScreenStateOf(objects, *user) == kSharing;
            if (sharing) {
                objects.app->QueryVncControl(*user, kControlAsked);
            }
        });
        console_->Print(sharing ? "Asked " + name + " for control of the screen."
                                : name + " is not sharing the screen.");
        return sharing;
    }
    const bool allow = command == "/allow";
    objects.pump->Run(
        [&] { objects.app->AllowVncControl(*user, allow ? kControlAllowed : kControlRefused); });
    console_->Print(allow ? "You allowed " + name + " to control your screen."
                          : "You refused " + name + " control of your screen.");
    return true;
}

void ConsoleShare::OnUserAppShareStarted(uint32_t userId, const meetingcore::AppShareState&) {
    if (userId == Take().self) {
        return;  // the command said so
    }
    console_->Print(watch_.NameOf(userId) + " is sharing the screen: /view " +
                    std::to_string(userId) + " shows it.");
}

void ConsoleShare::OnUserAppShareEnded(uint32_t userId) {
    const Objects objects = Take();
    if (userId == objects.self) {
        return;
    }
    console_->Print(watch_.NameOf(userId) + " stopped sharing the screen.");
    // A screen this user was viewing is stopped too, so viewed_ does not keep a user who no longer
    // shares and AddResumeLines does not bring that view back.
    if (viewed_ == userId && objects.app) {
        objects.app->StopViewAppShare(userId);
        viewed_ = 0;
    }
}

void ConsoleShare::OnVncControl(uint32_t srcUserId, uint32_t dstUserId, uint8_t state) {
    // Only requests and answers addressed to this user are printed.
    if (dstUserId != Take().self) {
        return;
    }
    const std::string name = watch_.NameOf(srcUserId);
    const std::string id = std::to_string(srcUserId);
    switch (state) {
        case kControlAsked:
            console_->Print(name + " asks to control your screen: /allow " + id + " or /refuse " +
                            id + ".");
            return;
        case kControlAllowed:
            console_->Print(name + " allowed you to control the screen.");
            return;
        case kControlRefused:
            console_->Print(name + " refused you control of the screen.");
            return;
        default:
            console_->Print(name + " sent a remote-control answer this client does not know (" +
                            std::to_string(state) + ").");
    }
}

// ---- media files ------------------------------------------------------------------------------

std::string ConsoleShare::Describe(const meetingcore::MediaShareParam& param) {
    // A param with neither flag set is described as "sound only", since hasAudio alone is never
    // tested.
    return param.hasAudio && param.hasVideo ? "video and sound"
           : param.hasVideo                 ? "video only"
                                            : "sound only";
}

bool ConsoleShare::Play(const Objects& objects, const std::string& command,
                        const std::string& rest) {
    if (rest.empty()) {
        console_->Print("Type " + command + " FILE.");
        return false;
    }
    std::error_code error;
    // Checked on the console side before the pump; a filesystem error counts as no file.
    if (!std::filesystem::is_regular_file(rest, error)) {
        console_->Print("There is no file " + rest + ".");
        return false;
    }
    const bool next = command == "/next";
    bool started = false;
    bool wasPlaying = false;
    meetingcore::MediaShareParam param;
    objects.pump->Run([&] {
        wasPlaying = playing_;
        // /next only replaces a running share; with nothing playing it starts nothing.
        if (next && !playing_) {
            return;
        }
        const WBASELIB::WString file = WBASELIB::FromUtf8(rest);
        started = next ? objects.media->StartNextMediaShare(file, param)
                       : objects.media->StartMediaShare(file, param);
        // A failed /play leaves an earlier playback running, while a failed /next ends it, as the
        // message below says. Example: while playing, a failing /next sets playing_ false; a
        // failing /play keeps it true.
        playing_ = started || (playing_ && !next);
        // paused_ is cleared on every attempt that gets this far.
        paused_ = false;
        if (started) {
            // The param filled by the start is kept because Pause sends it back with only the play
            // state changed; the file name feeds AddResumeLines.
            played_ = param;
            playFile_ = rest;
        }
    });
    if (next && !wasPlaying) {
        console_->Print("Nothing is playing; /play FILE starts.");
        return false;
    }
    if (!started) {
        console_->Print(rest + " is not a media file this client can play." +
                        (next ? " The media share ended." : ""));
        return false;
    }
    console_->Print("Playing " + rest + " (" + Describe(param) + "): others watch it with /watch " +
                    std::to_string(objects.self) + " 240.");
    return true;
}

bool ConsoleShare::Pause(const Objects& objects, bool pause) {
    bool done = false;
    bool playing = false;
    objects.pump->Run([&] {
        playing = playing_;
        // Pausing while paused or resuming while running sends nothing, leaving done false and
        // printing the message below.
        if (!playing_ || paused_ == pause) {
            return;
        }
        meetingcore::MediaShareParam param = played_;
        // The play state follows the pause flag; paused_ changes only when the call succeeds.
        param.playState = pause ? 2 : 1;
        done = objects.media->PauseMediaShare(param, pause);
        if (done) {
            paused_ = pause;
        }
    });
    if (!playing) {
        console_->Print("No media file is playing.");
        return false;
    }
    if (!done) {
        console_->Print(pause ? "The media file is not playing." : "The media file is not paused.");
        return false;
    }
    console_->Print(pause ? "Paused the media file." : "Resumed the media file.");
    return true;
}

bool ConsoleShare::StopPlay(const Objects& objects) {
    bool was = false;
    objects.pump->Run([&] {
        was = playing_;
        if (was) {
            objects.media->StopMediaShare();
            playing_ = false;
            paused_ = false;
        }
    });
    console_->Print(was ? "Stopped playing the media file." : "No media file is playing.");
    return was;
}

bool ConsoleShare::MediaVolume(const Objects& objects, const std::string& rest) {
    // 100 is passed to CommandNumber as the bound and 0 is refused separately, giving the range 1
    // to 100 named in the message.
    const std::optional<uint32_t> volume = CommandNumber(rest, 100);
    if (!volume || *volume == 0) {
        console_->Print("Type /mediavolume N with N from 1 to 100.");
        return false;
    }
    bool done = false;
    objects.pump->Run([&] {
        // SetMediaVolume is called only while this user plays a file; either failure prints the
        // same message.
        done = playing_ && objects.media->SetMediaVolume(static_cast<int32_t>(*volume));
    });
    console_->Print(done ? "The media file plays at volume " + std::to_string(*volume) + "."
                         : "No media file is playing.");
    return done;
}

void ConsoleShare::OnUserMediaShareStarted(uint32_t userId,
                                           const meetingcore::MediaShareInfo& share) {
    if (userId == Take().self) {
        return;
    }
    // A nonzero VideoShareID is announced as a media file to be shown; otherwise as a sound file
    // to be played.
    const std::string what = share.VideoShareID != 0 ? "a media file" : "a sound file";
    console_->Print(watch_.NameOf(userId) + " is playing " + what + ": /watch " +
                    std::to_string(userId) + " 240 " +
                    (share.VideoShareID != 0 ? "shows it." : "plays it."));
}

void ConsoleShare::OnUserMediaShareChanged(uint32_t userId,
                                           const meetingcore::MediaShareInfo& share) {
    if (userId == Take().self) {
        return;
    }
    // Any state other than kPausedShare is reported as a resume.
    console_->Print(watch_.NameOf(userId) + (share.MediaShareState == kPausedShare
                                                 ? " paused the media file."
                                                 : " resumed the media file."));
}

void ConsoleShare::OnUserMediaShareEnded(uint32_t userId) {
    if (userId == Take().self) {
        return;
    }
    console_->Print(watch_.NameOf(userId) + " stopped playing the media file.");
    // Views of this user's media opened through media_ are closed as the share ends.
    media_.CloseMediaViews(userId);
}

}  // namespace uiframework
