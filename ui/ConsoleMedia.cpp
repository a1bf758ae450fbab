/*
 * Drives the meeting's audio and video from console commands. Begin gathers the meeting's media
 * objects into an Objects copy kept under mutex_, listens to audio and video notices, and starts a
 * media connection. The connection's status is posted to the pump, where Login starts the media
 * login and OnAVMPLogin settles the state that WaitSettled and Ready read. Commands reach Handle,
 * copy the objects with Take and make their room calls through the pump's Run, while notices on
 * the pump open and close the views in views_ and the cameras waiting in awaited_. End undoes
 * Begin: it closes the views, stops listening, logs out, closes the connection and clears the
 * objects.
 */
#include "ConsoleMedia.h"

#include <algorithm>
#include <cstdio>

#include "CommandNumber.h"
#include "Console.h"
#include "ConsoleRoomWatch.h"
#include "ViewSnapshot.h"
#include "application/AppComponent.h"
#include "base/TextConv.h"
#include "core/IMeetingApplication.h"
#include "media/PngFile.h"
#include "records/ServerParam.h"
#include "startup/MeetingDataContainer.h"

namespace uiframework {

namespace {

// Ids passed to the meeting's GetObject; Begin casts each result to the share action it stands
// beside.
constexpr int kMediaShareObject = 12;
constexpr int kAudioShareObject = 15;
constexpr int kVideoShareObject = 16;
// The broadcast state of a channel.
constexpr uint8_t kBroadcast = 2;

// Gives the clause that Login prints for a connection status that is neither connected nor lost.
// Any status not listed, including unexpected values, gets the generic last clause.
const char* KspStatusText(int status) {
    switch (status) {
        case kx::kKspStatusRefused:
            return "the media server refused the session";
        case kx::kKspStatusLost:
            return "the media connection was lost";
        case kx::kKspStatusFailed:
            return "no media server answered";
        default:
            return "the media connection did not come up";
    }
}

}  // namespace

// `watch` is kept by reference, so it must outlive this object; nothing is listened to or
// connected until Begin.
ConsoleMedia::ConsoleMedia(Console* console, const ConsoleRoomWatch& watch)
    : console_(console), watch_(watch) {}

// The sink is detached before Close, so a status reported while closing cannot reach an object
// being destroyed. After End has taken connection_, there is nothing to close here.
ConsoleMedia::~ConsoleMedia() {
    if (connection_) {
        connection_->SetSink(nullptr);
        connection_->Close();
    }
}

// The state is written under stateMutex_ and the waiters are woken after the lock is released;
// WaitSettled's predicate then reads the new value under the same mutex.
void ConsoleMedia::SetState(MediaState state) {
    {
        std::lock_guard lock(stateMutex_);
        state_ = state;
    }
    settled_.notify_all();
}

bool ConsoleMedia::IsReady() {
    std::lock_guard lock(stateMutex_);
    return state_ == MediaState::kReady;
}

// Returns true at once for any state other than kConnecting, kNone included, so a meeting that
// never connected does not wait. Otherwise it waits up to `limit` for SetState to reach kReady,
// kFailed or kNone.
bool ConsoleMedia::WaitSettled(std::chrono::milliseconds limit) {
    std::unique_lock lock(stateMutex_);
    return settled_.wait_for(lock, limit, [this] { return state_ != MediaState::kConnecting; });
}

// A copy taken under mutex_, so a caller keeps a consistent set of pointers, and a share of the
// pump, even if End resets objects_ meanwhile.
ConsoleMedia::Objects ConsoleMedia::Take() {
    std::lock_guard lock(mutex_);
    return objects_;
}

void ConsoleMedia::Begin(meetingcore::IMeetingApplication* meeting, std::shared_ptr<PumpCall> pump,
                         uint32_t localUserId) {
    // Each pointer may come back null. Handle refuses commands unless pump, av, audio and video
    // are all set, and the code below checks the rest before use.
    Objects objects;
    objects.pump = std::move(pump);
    objects.self = localUserId;
    objects.container = meeting->GetDataContainer();
    if (objects.container) {
        objects.av = objects.container->GetAVShareComponent();
    }
    if (meetingcore::IAppComponent* app = meeting->GetAppComponent()) {
        objects.factory = app->GetComponentFactory();
    }
    objects.audio =
        static_cast<meetingcore::IMeetingAudioShareAction*>(meeting->GetObject(kAudioShareObject));
    objects.video =
        static_cast<meetingcore::IMeetingVideoShareAction*>(meeting->GetObject(kVideoShareObject));
    objects.mediaShare =
        static_cast<meetingcore::IMeetingMediaShareAction*>(meeting->GetObject(kMediaShareObject));
    // Only the actions that were found are listened to; End removes these same two listeners.
    if (objects.audio) {
        objects.audio->AddNotify(this);
    }
    if (objects.video) {
        objects.video->AddNotify(this);
    }
    {
        // objects_ is published before ended_ is cleared and before Connect runs, so a status from
        // the new connection already finds the pump through Take.
        std::lock_guard lock(mutex_);
        objects_ = objects;
    }
    ended_ = false;
    Connect(objects);
}

// Returns without a word when there is no config, AV component or factory, or when the room
// enables neither audio nor video. The state then stays as it was, and WaitSettled does not wait
// for it. Each later failure prints its own line.
void ConsoleMedia::Connect(const Objects& objects) {
    meetingcore::IMeetingConfig* config =
        objects.container ? objects.container->GetMeetingConfig() : nullptr;
    if (!config || !objects.av || !objects.factory) {
        return;
    }
    const meetingcore::RoomConfig room = config->CopyRoomConfig();
    if (!room.EnableAudio && !room.EnableVideo) {
        return;  // a meeting without audio and video: nothing to connect
    }
    meetingcore::ServerParam server;
    // The link is empty both when the AV server's parameters cannot be copied and when
    // BuildServerLink fails, and both cases print the same line.
    const std::string link = config->CopyServerParam(meetingcore::kServerAV, server) &&
                                     meetingcore::BuildServerLink(server)
                                 ? WBASELIB::ToUtf8(server.Link)
                                 : "";
    if (link.empty()) {
        console_->Print("Media failed: the meeting server named no media server.");
        return;
    }
    kx::KXPtr<kx::IKspConnection> connection;
    objects.factory->CreateComponent(kx::CLSID_KspConnection, kx::IID_IKspConnection, nullptr,
                                     connection.PutVoid());
    if (!connection) {
        console_->Print("Media failed: this client has no media connection.");
        return;
    }
    // The sink is set before Connect so that no status is missed. On a negative return it is
    // removed again, and the connection is released with this local.
    connection->SetSink(this);
    const std::string credential = server.Guid.ToString();
    if (connection->Connect(link.c_str(), static_cast<uint16_t>(server.AppID),
                            config->CopyRoomInfo().RoomID, objects.self, credential.c_str()) < 0) {
        connection->SetSink(nullptr);
        console_->Print("Media failed: the media server's address is not usable.");
        return;
    }
    // kConnecting is set only after Connect accepted the request. connection_ is stored under
    // mutex_ so that Login and End can take it.
    SetState(MediaState::kConnecting);
    std::lock_guard lock(mutex_);
    connection_ = std::move(connection);
}

// Runs on the connection's thread. Intermediate statuses are ignored, and every other status is
// handed to Login on the pump. When Take gives no pump, as after End, the status is dropped.
void ConsoleMedia::OnKspStatus(int status) {
    if (status == kx::kKspStatusConnecting || status == kx::kKspStatusIdle) {
        return;
    }
    // The connection's thread must not wait for the pump: the pump closes the connection.
    if (std::shared_ptr<PumpCall> pump = Take().pump) {
        pump->Post([this, status] { Login(status); });
    }
}

// Ignores the status after End or when there is no AV component. A lost connection takes the same
// path as a login notice with value 2. Any status other than the two connected ones fails and ends
// the wait. On success the media login starts on a copy of connection_, and OnAVMPLogin settles
// the state later.
void ConsoleMedia::Login(int status) {
    const Objects objects = Take();
    if (ended_ || !objects.av) {
        return;
    }
    if (status == kx::kKspStatusLost) {
        OnAVMPNotify(2);
        return;
    }
    if (status != kx::kKspStatusConnected && status != kx::kKspStatusProxyConnected) {
        console_->Print(std::string("Media failed: ") + KspStatusText(status) + ".");
        SetState(MediaState::kFailed);
        return;
    }
    kx::KXPtr<kx::IKspConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
    }
    if (!objects.av->LoginMultiAVMP(connection.Get(), this)) {
        console_->Print("Media failed: the meeting's media could not start.");
        SetState(MediaState::kFailed);
    }
}

// Only kLoginDone makes the state kReady, which Ready and WaitSettled read; every other status
// prints a line and fails.
void ConsoleMedia::OnAVMPLogin(int status) {
    if (status != meetingcore::IAVShareComponent::kLoginDone) {
        console_->Print("Media failed: the media connection was not usable.");
        SetState(MediaState::kFailed);
        return;
    }
    SetState(MediaState::kReady);
    console_->Print(
        "Media ready: /speak, /cam on and /watch USER send and receive audio and "
        "video.");
}

// Prints the loss only while the state is kReady. After the state moves to kFailed, a repeated
// notice with the same value prints nothing.
void ConsoleMedia::OnAVMPNotify(int value) {
    if (value == 2 && IsReady()) {
        SetState(MediaState::kFailed);
        console_->Print("Media lost: the media connection was closed.");
    }
}

// Builds the commands to replay. It gives /speak when the local user's audio state is 2, then one
// /cam on per local view, then one /watch per remote view. For example, with self 7 and views
// (7,0) and (9,1), the lines are "/cam on 0" and "/watch 9 1". Cameras waiting in awaited_ are not
// replayed.
void ConsoleMedia::AddResumeLines(std::vector<std::string>& lines) {
    const Objects objects = Take();
    meetingcore::IUserManager* users =
        objects.container ? objects.container->GetUserManager() : nullptr;
    meetingcore::RoomUserInfo self;
    if (users && users->CopyUser(objects.self, self) && self.Audio.State == 2) {
        lines.push_back("/speak");
    }
    // The local cameras first: their views are what sends them.
    for (const bool local : {true, false}) {
        for (const auto& [key, view] : views_) {
            if ((key.first == objects.self) == local) {
                lines.push_back(local ? "/cam on " + std::to_string(key.second)
                                      : "/watch " + std::to_string(key.first) + " " +
                                            std::to_string(key.second));
            }
        }
    }
}

void ConsoleMedia::End() {
    // exchange makes the teardown run once per Begin. A second call, or a call before any Begin,
    // returns at once, since ended_ starts true.
    if (ended_.exchange(true)) {
        return;
    }
    Objects objects = Take();
    if (objects.video) {
        // The keys are copied first because CloseView erases from views_, which would break the
        // loop over it.
        std::vector<std::pair<uint32_t, uint8_t>> open;
        for (const auto& [key, view] : views_) {
            open.push_back(key);
        }
        for (const auto& [user, channel] : open) {
            CloseView(objects, user, channel);
        }
    }
    // Cleared even when there is no video action, so a later Begin starts with no views and no
    // waiting cameras.
    views_.clear();
    awaited_.clear();
    if (objects.audio) {
        objects.audio->RemoveNotify(this);
    }
    if (objects.video) {
        objects.video->RemoveNotify(this);
    }
    if (objects.av) {
        objects.av->LogoutMultiAVMP();
    }
    // connection_ is moved out and objects_ reset under the lock. After this, Take gives no pump,
    // so a late status in OnKspStatus is dropped.
    kx::KXPtr<kx::IKspConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = std::move(connection_);
        objects_ = Objects{};
    }
    if (connection) {
        connection->SetSink(nullptr);
        connection->Close();
    }
    // kNone counts as settled, so a WaitSettled still waiting wakes and returns true.
    SetState(MediaState::kNone);
}

bool ConsoleMedia::Ready(const std::string& command) {
    if (IsReady()) {
        return true;
    }
    console_->Print(command +
                    " needs the meeting's media, which are not ready (the room may "
                    "have audio and video off).");
    return false;
}

// A number is accepted only if it is among watch_'s current user ids. A word that does not parse
// and an unknown id print the same hint.
std::optional<uint32_t> ConsoleMedia::RoomUser(const std::string& command,
                                               const std::string& word) {
    const std::optional<uint32_t> id = CommandNumber(word);
    const std::vector<uint32_t> ids = watch_.UserIds();
    if (!id || std::find(ids.begin(), ids.end(), *id) == ids.end()) {
        console_->Print(command + " needs the id of a user in the room (see /users).");
        return std::nullopt;
    }
    return id;
}

// Runs the lookup on the pump through Run, which blocks until the lambda has set found. Callers
// come through Handle, whose check on av means a container was present in Begin.
std::optional<meetingcore::RoomUserInfo> ConsoleMedia::User(const Objects& objects,
                                                            uint32_t userId) {
    meetingcore::RoomUserInfo user;
    bool found = false;
    objects.pump->Run([&] {
        if (meetingcore::IUserManager* users = objects.container->GetUserManager()) {
            found = users->CopyUser(userId, user);
        }
    });
    return found ? std::optional(user) : std::nullopt;
}

// An explicit word must parse as 0 to 255. Without one, the user's first channel in the kBroadcast
// state is chosen, else the first entry in Video. A user that is not found, or one with no Video
// entry, prints that they have no camera.
std::optional<uint8_t> ConsoleMedia::Channel(const Objects& objects, uint32_t userId,
                                             const std::string& word) {
    if (!word.empty()) {
        if (const std::optional<uint32_t> channel = CommandNumber(word, 255)) {
            return static_cast<uint8_t>(*channel);
        }
        console_->Print("A camera channel is a number from 0 to 255.");
        return std::nullopt;
    }
    const std::optional<meetingcore::RoomUserInfo> user = User(objects, userId);
    if (!user || user->Video.empty()) {
        console_->Print(watch_.NameOf(userId) + " has no camera.");
        return std::nullopt;
    }
    for (const auto& [id, channel] : user->Video) {
        if (channel.State == kBroadcast) {
            return id;
        }
    }
    return user->Video.begin()->first;
}

// Returns nullopt for a command not in the list so the caller can try elsewhere. Otherwise it
// returns whether the command did its work, with its line printed.
std::optional<bool> ConsoleMedia::Handle(const std::string& command, const std::string& rest) {
    static const std::string kCommands[] = {"/speak",     "/unspeak",      "/cam",   "/watch",
                                            "/unwatch",   "/snapshot",     "/stats", "/background",
                                            "/broadcast", "/stopbroadcast"};
    if (std::find(std::begin(kCommands), std::end(kCommands), command) == std::end(kCommands)) {
        return std::nullopt;
    }
    const Objects objects = Take();
    if (!objects.pump || !objects.av || !objects.audio || !objects.video) {
        console_->Print("Audio and video are not available in this meeting.");
        return false;
    }
    // Broadcast is dispatched before the Ready check, so other users' audio and video can be
    // switched without the local media login.
    if (command == "/broadcast" || command == "/stopbroadcast") {
        return Broadcast(objects, rest, command == "/broadcast");
    }
    if (!Ready(command)) {
        return false;
    }
    if (command == "/speak" || command == "/unspeak") {
        // The room switches the microphone when the meeting server confirms the new state.
        objects.pump->Run([&] {
            command == "/speak" ? objects.audio->BroadUserAudio(objects.self, true)
                                : objects.audio->StopBroadUserAudio(objects.self);
        });
        return true;
    }
    if (command == "/cam") {
        return Camera(objects, rest);
    }
    if (command == "/watch") {
        return Watch(objects, rest);
    }
    if (command == "/unwatch") {
        return Unwatch(objects, rest);
    }
    if (command == "/snapshot") {
        return Snapshot(objects, rest);
    }
    if (command == "/background") {
        return Background(objects, rest);
    }
    // /stats is the only listed command left at this point.
    return Stats(objects);
}

// Accepts exactly "on", "on ID" or "off".
bool ConsoleMedia::Camera(const Objects& objects, const std::string& rest) {
    const std::vector<std::string> words = CommandWords(rest);
    if (words.empty() || (words[0] != "on" && words[0] != "off") ||
        (words[0] == "off" && words.size() > 1) || words.size() > 2) {
        console_->Print("Type /cam on [CAMERA] or /cam off (CAMERA: a camera id of /devices).");
        return false;
    }
    if (words[0] == "off") {
        std::vector<uint8_t> open;
        // The local channels are collected and stopped in one pump call, where views_ may be read.
        // The views themselves close when the stopped notice reaches OnUserVideoStopped.
        objects.pump->Run([&] {
            for (const auto& [key, view] : views_) {
                if (key.first == objects.self) {
                    open.push_back(key.second);
                }
            }
            for (uint8_t camera : open) {
                objects.video->StopBroadUserVideo(objects.self, camera);
            }
        });
        if (open.empty()) {
            console_->Print("Your camera is not on.");
            return false;
        }
        return true;
    }
    // -1 means no camera was named. In the pump call it becomes the default device or, failing
    // that, the first listed camera. If the list is empty it stays -1 and known stays false.
    int camera = -1;
    if (words.size() == 2) {
        const std::optional<uint32_t> id = CommandNumber(words[1], 255);
        if (!id) {
            console_->Print("A camera is named by its id from /devices.");
            return false;
        }
        camera = static_cast<int>(*id);
    }
    bool known = false;
    objects.pump->Run([&] {
        const meetingcore::LocalVideoInfo cameras = objects.av->CopyVideoInfo();
        if (camera < 0) {
            camera = objects.av->GetDefaultVideoDevice();
        }
        if (camera < 0 && !cameras.cameras.empty()) {
            camera = cameras.cameras.front().id;
        }
        known = std::any_of(cameras.cameras.begin(), cameras.cameras.end(),
                            [&](const auto& container) { return container.id == camera; });
        // A default device missing from the list leaves known false and prints "There is no camera
        // N".
        if (known) {
            // Broadcasting a camera turns the cameras on, as /video on does.
            objects.av->SetEnableVideo(true);
            // Only the broadcast is asked for here; the local view that sends the camera opens
            // when OnUserVideoBroadcast reports it.
            objects.video->BroadUserVideo(objects.self, static_cast<uint8_t>(camera), true);
        }
    });
    if (!known) {
        console_->Print(camera < 0
                            ? "This machine has no camera."
                            : "There is no camera " + std::to_string(camera) + " (see /devices).");
        return false;
    }
    return true;
}

void ConsoleMedia::OnUserAudioBroadcast(uint32_t userId) {
    // The local user is told apart by comparing with the id Begin stored; everyone else is named
    // through watch_.
    console_->Print(userId == Take().self ? "You are speaking."
                                          : watch_.NameOf(userId) + " is speaking.");
}

void ConsoleMedia::OnUserAudioStopped(uint32_t userId) {
    console_->Print(userId == Take().self ? "You stopped speaking."
                                          : watch_.NameOf(userId) + " stopped speaking.");
}

// For the local user this opens the view that sends the camera, and OpenLocalView ignores a camera
// already in views_. No view opens once End has run.
void ConsoleMedia::OnUserVideoBroadcast(uint32_t userId, uint8_t channelId) {
    const Objects objects = Take();
    const bool self = userId == objects.self;
    const std::string camera = "camera " + std::to_string(channelId) + " is on.";
    console_->Print(self ? "Your " + camera : watch_.NameOf(userId) + ": " + camera);
    if (self && !ended_ && objects.video) {
        OpenLocalView(objects, channelId);
    }
    // A watched camera that went off (its user's network dropped, or they turned it off and on)
    // is watched again.
    if (!self && !ended_ && objects.video && awaited_.count({userId, channelId}) != 0 &&
        OpenRemoteView(objects, userId, channelId)) {
        console_->Print("Watching " + watch_.NameOf(userId) + "'s camera " +
                        std::to_string(channelId) + " again.");
    }
}

// A remote view that was open is remembered in awaited_, so its channel is reopened when it is
// broadcast again. A local view is only closed. A channel without an open view adds nothing.
void ConsoleMedia::OnUserVideoStopped(uint32_t userId, uint8_t channelId) {
    const Objects objects = Take();
    const bool self = userId == objects.self;
    const std::string camera = "camera " + std::to_string(channelId) + " is off.";
    console_->Print(self ? "Your " + camera : watch_.NameOf(userId) + ": " + camera);
    if (objects.video && CloseView(objects, userId, channelId) && !self) {
        awaited_.insert({userId, channelId});
    }
}

// Closes without adding to awaited_, so this view stays closed when the camera comes back. It
// prints only when a view was open.
void ConsoleMedia::OnUserVideoRecvStopped(uint32_t userId, uint8_t channelId) {
    const Objects objects = Take();
    if (objects.video && CloseView(objects, userId, channelId)) {
        console_->Print("Stopped watching " + watch_.NameOf(userId) + "'s camera " +
                        std::to_string(channelId) + ".");
    }
}

// The notices come on the pump: the views are made and closed there directly.

void ConsoleMedia::OpenLocalView(const Objects& objects, uint8_t cameraId) {
    // One view per local camera; a repeated broadcast notice changes nothing.
    const auto key = std::make_pair(objects.self, cameraId);
    if (views_.count(key)) {
        return;
    }
    meetingcore::VideoView view;
    view.UserID = objects.self;
    view.MediaID = cameraId;
    // On failure nothing is kept, so the next broadcast notice for this camera tries again.
    if (!objects.video->OpenVideoView(view, kConsoleWindow)) {
        console_->Print("Your camera " + std::to_string(cameraId) + " could not be opened.");
        return;
    }
    views_[key] = view;
}

// Channels above kLastCameraChannel are closed through the media share when there is one, else as
// camera views. Returns false, with no call made, when no view is kept for the pair.
bool ConsoleMedia::CloseView(const Objects& objects, uint32_t userId, uint8_t channelId) {
    const auto found = views_.find(std::make_pair(userId, channelId));
    if (found == views_.end()) {
        return false;
    }
    if (channelId > meetingcore::IMeetingMediaShareAction::kLastCameraChannel && objects.mediaShare) {
        objects.mediaShare->CloseMediaView(found->second,
                                           meetingcore::IMeetingMediaShareAction::kMediaChannel);
    } else {
        objects.video->CloseVideoView(found->second);
    }
    views_.erase(found);
    return true;
}

// Closes only this user's channels above kLastCameraChannel; camera views stay open.
void ConsoleMedia::CloseMediaViews(uint32_t userId) {
    const Objects objects = Take();
    if (!objects.video) {
        return;
    }
    std::vector<uint8_t> channels;
    // The channels are copied first because CloseView erases from views_.
    for (const auto& [key, view] : views_) {
        if (key.first == userId && key.second > meetingcore::IMeetingMediaShareAction::kLastCameraChannel) {
            channels.push_back(key.second);
        }
    }
    for (uint8_t channel : channels) {
        CloseView(objects, userId, channel);
    }
}

// Channels above kLastCameraChannel open through the media share and fail without one. A
// successful open stores the view and drops the pair from awaited_; a failure changes neither.
bool ConsoleMedia::OpenRemoteView(const Objects& objects, uint32_t userId, uint8_t channelId) {
    meetingcore::VideoView view;
    view.UserID = userId;
    view.MediaID = channelId;
    // Channels above the cameras' carry a media file: its picture and its sound.
    const bool opened =
        channelId > meetingcore::IMeetingMediaShareAction::kLastCameraChannel
            ? objects.mediaShare &&
                  objects.mediaShare->OpenMediaView(
                      userId, view, meetingcore::IMeetingMediaShareAction::kMediaChannel,
                      kConsoleWindow)
            : objects.video->OpenVideoView(view, kConsoleWindow);
    if (opened) {
        views_[{userId, channelId}] = view;
        awaited_.erase({userId, channelId});
    }
    return opened;
}

// Checks that the user is in the room and is not the local user, then picks the channel. The test
// and the open happen in one pump call, so views_ is read and written only there.
bool ConsoleMedia::Watch(const Objects& objects, const std::string& rest) {
    const std::vector<std::string> words = CommandWords(rest);
    if (words.empty() || words.size() > 2) {
        console_->Print("Type /watch USER [CHANNEL] (USER: an id of /users).");
        return false;
    }
    const std::optional<uint32_t> user = RoomUser("/watch", words[0]);
    if (!user) {
        return false;
    }
    if (*user == objects.self) {
        console_->Print("Your own camera goes out with /cam on; /watch shows other users.");
        return false;
    }
    const std::optional<uint8_t> channel =
        Channel(objects, *user, words.size() == 2 ? words[1] : "");
    if (!channel) {
        return false;
    }
    bool opened = false;
    bool already = false;
    objects.pump->Run([&] {
        already = views_.count({*user, *channel}) != 0;
        if (!already) {
            opened = OpenRemoteView(objects, *user, *channel);
        }
    });
    // A channel above kLastCameraChannel is named as the media file, without its number.
    const std::string what =
        watch_.NameOf(*user) + (*channel > meetingcore::IMeetingMediaShareAction::kLastCameraChannel
                                    ? "'s media file"
                                    : "'s camera " + std::to_string(*channel));
    if (already) {
        console_->Print("You already watch " + what + ".");
        return false;
    }
    console_->Print(opened ? "Watching " + what + "." : "Could not open a view of " + what + ".");
    return opened;
}

// Takes any number, not only ids of users now in the room. closed counts closed views plus dropped
// awaited_ entries, so one open view and one awaited camera give 2. The local user's id closes
// nothing.
bool ConsoleMedia::Unwatch(const Objects& objects, const std::string& rest) {
    const std::vector<std::string> words = CommandWords(rest);
    const std::optional<uint32_t> user = words.size() == 1 ? CommandNumber(words[0]) : std::nullopt;
    if (!user) {
        console_->Print("Type /unwatch USER.");
        return false;
    }
    int closed = 0;
    objects.pump->Run([&] {
        if (*user == objects.self) {
            return;
        }
        std::vector<uint8_t> channels;
        for (const auto& [key, view] : views_) {
            if (key.first == *user) {
                channels.push_back(key.second);
            }
        }
        for (uint8_t channel : channels) {
            closed += CloseView(objects, *user, channel);
        }
        closed += static_cast<int>(
            std::erase_if(awaited_, [&](const auto& key) { return key.first == *user; }));
    });
    console_->Print(closed ? "Stopped watching " + watch_.NameOf(*user) + "."
                           : "You do not watch " + watch_.NameOf(*user) + ".");
    return closed != 0;
}

// Splits at the first blank. The number before it is the user, and everything after it, blanks
// included, is the file name. The first view of that user with a nonzero RenderID is used, which
// in views_'s order is the lowest channel.
bool ConsoleMedia::Snapshot(const Objects& objects, const std::string& rest) {
    const std::size_t blank = rest.find(' ');
    const std::optional<uint32_t> user =
        blank == std::string::npos ? std::nullopt : CommandNumber(rest.substr(0, blank));
    const std::string file = blank == std::string::npos ? "" : rest.substr(blank + 1);
    if (!user || file.empty()) {
        console_->Print("Type /snapshot USER FILE.png.");
        return false;
    }
    uint32_t renderId = 0;
    kx::KXPtr<kx::IVideoViewFrames> frames;
    objects.pump->Run([&] {
        for (const auto& [key, view] : views_) {
            if (key.first == *user && view.RenderID != 0) {
                renderId = view.RenderID;
                break;
            }
        }
        frames = kx::QueryAs<kx::IVideoViewFrames>(objects.av->GetRemoteRenderManager(),
                                                   kx::IID_IVideoViewFrames);
    });
    const std::string who = watch_.NameOf(*user);
    // The local user is refused even when the loop found a render id for one of their own views.
    if (!renderId || !frames || *user == objects.self) {
        console_->Print("You do not watch " + who + " (see /watch).");
        return false;
    }
    std::string line;
    const bool written = WriteViewSnapshot(frames.Get(), renderId, file, who + "'s picture", line);
    console_->Print(line);
    return written;
}

// Each stream is formatted into a 256-byte buffer, which snprintf cuts rather than overruns. sent
// sums stream.sending, and the received count is the rest of streams.size().
bool ConsoleMedia::Stats(const Objects& objects) {
    std::vector<kx::MediaStreamStats> streams;
    objects.pump->Run([&] { streams = objects.av->GetStreamStats(); });
    if (streams.empty()) {
        console_->Print("No stream is sent or received.");
        return true;
    }
    std::string text = "Streams:";
    int sent = 0;
    for (const kx::MediaStreamStats& stream : streams) {
        sent += stream.sending;
        const bool audio = stream.mediaType == kx::kMediaTypeAudio;
        const bool screen = stream.mediaType == kx::kMediaTypeScreen;
        // A media file's streams and the screen's sound carry their channel; cameras their id.
        const std::string source = stream.mediaId > 239 ? " ch " + std::to_string(stream.mediaId)
                                   : audio || screen    ? ""
                                                        : " cam " + std::to_string(stream.mediaId);
        char line[256];
        std::snprintf(line, sizeof line,
                      "\n  %-4s %-5s %-24s %3u fps %6u kbit/s  loss %u  jitter %u ms",
                      stream.sending ? "sent" : "recv",
                      audio ? "audio" : screen ? "screen" : "video",
                      (watch_.NameOf(stream.userId) + source).c_str(), stream.framesPerSecond,
                      stream.kbitPerSecond, stream.lostPackets, stream.jitterMs);
        text += line;
        if (audio) {
            text += "  level " + std::to_string(stream.audioLevel);
        }
    }
    text += "\n(" + std::to_string(sent) + " sent, " + std::to_string(streams.size() - sent) +
            " received)";
    console_->Print(text);
    return true;
}

// Only "on" or "off" exactly, with no extra words; the setting covers every view in the console
// window.
bool ConsoleMedia::Background(const Objects& objects, const std::string& rest) {
    if (rest != "on" && rest != "off") {
        console_->Print("Type /background on (the views pause) or /background off.");
        return false;
    }
    const bool background = rest == "on";
    objects.pump->Run([&] { objects.av->SetAllVideoBackground(kConsoleWindow, background); });
    console_->Print(background ? "The views are paused while the meeting is in the background."
                               : "The views are back.");
    return true;
}

// Acts on any user in the room, the local one included. Video uses Channel with no word, so the
// user's broadcast camera is chosen, or else their first.
bool ConsoleMedia::Broadcast(const Objects& objects, const std::string& rest, bool on) {
    const std::string command = on ? "/broadcast" : "/stopbroadcast";
    const std::vector<std::string> words = CommandWords(rest);
    if (words.size() != 2 || (words[1] != "audio" && words[1] != "video")) {
        console_->Print("Type " + command + " USER audio or " + command + " USER video.");
        return false;
    }
    const std::optional<uint32_t> user = RoomUser(command, words[0]);
    if (!user) {
        return false;
    }
    if (words[1] == "audio") {
        objects.pump->Run([&] {
            on ? objects.audio->BroadUserAudio(*user, true)
               : objects.audio->StopBroadUserAudio(*user);
        });
        return true;
    }
    const std::optional<uint8_t> channel = Channel(objects, *user, "");
    if (!channel) {
        return false;
    }
    objects.pump->Run([&] {
        on ? objects.video->BroadUserVideo(*user, *channel, true)
           : objects.video->StopBroadUserVideo(*user, *channel);
    });
    return true;
}

}  // namespace uiframework
