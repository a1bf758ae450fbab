#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PumpCall.h"
#include "av/IAVShareComponent.h"
#include "kx/IComponentFactory.h"
#include "kx/IKspConnection.h"
#include "kx/KXPtr.h"
#include "room/IMeetingAudioShareAction.h"
#include "room/IMeetingMediaShareAction.h"
#include "room/IMeetingVideoShareAction.h"

namespace meetingcore {
class IMeetingApplication;
class IMeetingDataContainer;
}  // namespace meetingcore

namespace uiframework {

class Console;
class ConsoleRoomWatch;

// The meeting's audio and video on the console, as a meeting window would have them: the media
// connection to the AV server the room names and the media login, the local microphone and
// cameras broadcast, views of other users' cameras (the terminal is their window), snapshots of
// them, the streams' counters, and the chair turning other users' audio and video on and off.
class ConsoleMedia final : public kx::IKspConnectionSink,
                           public meetingcore::IAVMPLoginNotify,
                           public meetingcore::IMeetingAudioShareNotify,
                           public meetingcore::IMeetingVideoShareNotify {
public:
    // The window the console's views live in: the terminal.
    static constexpr intptr_t kConsoleWindow = 1;
    // How long the media connection may take before the login is given up.
    static constexpr std::chrono::seconds kConnectTimeout{10};

    ConsoleMedia(Console* console, const ConsoleRoomWatch& watch);
    ~ConsoleMedia();
    ConsoleMedia(const ConsoleMedia&) = delete;
    ConsoleMedia& operator=(const ConsoleMedia&) = delete;

    // On the meeting's pump once the meeting started: listens to the room's audio and video and
    // connects the media session when the room enables audio or video.
    void Begin(meetingcore::IMeetingApplication* meeting, std::shared_ptr<PumpCall> pump,
               uint32_t localUserId);
    // On the meeting's pump, before the room logs out: closes the views and the media session.
    void End();
    // Off the pump: waits until the media login succeeded or failed, or there is none; false
    // when `limit` passed first. The room announces the local cameras the login found when the
    // meeting starts, so the meeting starts after this.
    bool WaitSettled(std::chrono::milliseconds limit);

    // On the pump: the lines that bring back what the local user sends and watches after a
    // rejoin (the microphone, the cameras, the watched cameras).
    void AddResumeLines(std::vector<std::string>& lines);

    // A media command (its answer printed), or none when `command` is not one.
    std::optional<bool> Handle(const std::string& command, const std::string& rest);
    // Whether the media login is done; prints why `command` cannot run when not.
    bool Ready(const std::string& command);
    // The user a command names by id, in the room; none (with a line printed) otherwise.
    std::optional<uint32_t> RoomUser(const std::string& command, const std::string& word);
    // On the pump: closes the views of `userId`'s media file.
    void CloseMediaViews(uint32_t userId);

    // IKspConnectionSink (the connection's thread)
    void OnKspStatus(int status) override;
    // IAVMPLoginNotify (the meeting's pump)
    void OnAVMPLogin(int status) override;
    void OnAVMPNotify(int value) override;
    // IMeetingAudioShareNotify
    void OnUserAudioBroadcast(uint32_t userId) override;
    void OnUserAudioStopped(uint32_t userId) override;
    void OnUserApplySpeak(uint32_t) override {}
    void OnRemoteAudioParam(uint32_t, const meetingcore::RemoteAudioParam&) override {}
    void OnSetAudioParam(uint32_t, const meetingcore::AudioParam&) override {}
    void OnLocalAudioDevicesChanged() override {}
    void OnAudioTestPlayResult(int32_t) override {}
    void OnHowlingStateChanged(int32_t) override {}
    // IMeetingVideoShareNotify
    void OnUserVideoBroadcast(uint32_t userId, uint8_t channelId) override;
    void OnUserVideoStopped(uint32_t userId, uint8_t channelId) override;
    void OnUserVideoRecvStopped(uint32_t userId, uint8_t channelId) override;
    void OnUserApplyVideo(uint32_t, uint8_t) override {}
    void OnRemoteVideoParam(uint32_t, const meetingcore::RemoteVideoParam&) override {}
    void OnSetVideoParam(uint32_t, const meetingcore::RemoteConfigVideoParam&) override {}
    void OnOperateRights(int32_t, const meetingcore::OperateRightsData&) override {}
    void OnVideoPollingList(const std::vector<meetingcore::VideoPollingParam>&, int32_t,
                            int32_t) override {}
    void OnVideoPollingState(const meetingcore::VideoPollingState&, int32_t) override {}
    void OnLocalCamerasChanged() override {}

private:
    // What the commands work on, taken under the lock.
    struct Objects {
        std::shared_ptr<PumpCall> pump;
        meetingcore::IMeetingDataContainer* container = nullptr;
        meetingcore::IAVShareComponent* av = nullptr;
        meetingcore::IMeetingAudioShareAction* audio = nullptr;
        meetingcore::IMeetingVideoShareAction* video = nullptr;
        meetingcore::IMeetingMediaShareAction* mediaShare = nullptr;
        kx::IComponentFactory* factory = nullptr;
        uint32_t self = 0;
    };
    Objects Take();
    // On the pump: the media connection to the room's AV server, when the room has one.
    void Connect(const Objects& objects);
    // On the pump: the login once the connection answered.
    void Login(int status);
    // On the pump: the user's record as the room keeps it.
    std::optional<meetingcore::RoomUserInfo> User(const Objects& objects, uint32_t userId);

    bool Camera(const Objects& objects, const std::string& rest);
    bool Watch(const Objects& objects, const std::string& rest);
    bool Unwatch(const Objects& objects, const std::string& rest);
    bool Snapshot(const Objects& objects, const std::string& rest);
    bool Stats(const Objects& objects);
    bool Background(const Objects& objects, const std::string& rest);
    bool Broadcast(const Objects& objects, const std::string& rest, bool on);

    // On the pump: the local camera's view, which sends the camera while it is open.
    void OpenLocalView(const Objects& objects, uint8_t cameraId);
    // On the pump: opens the view of another user's camera or media file and keeps it.
    bool OpenRemoteView(const Objects& objects, uint32_t userId, uint8_t channelId);
    // On the pump: closes a view (a local one stops sending); false when there was none.
    bool CloseView(const Objects& objects, uint32_t userId, uint8_t channelId);
    // The channel of `userId`'s camera to watch: `word`, or the first broadcast one.
    std::optional<uint8_t> Channel(const Objects& objects, uint32_t userId,
                                   const std::string& word);

    Console* console_;
    const ConsoleRoomWatch& watch_;
    std::mutex mutex_;
    Objects objects_;
    kx::KXPtr<kx::IKspConnection> connection_;
    enum class MediaState { kNone, kConnecting, kReady, kFailed };
    void SetState(MediaState state);
    bool IsReady();
    std::mutex stateMutex_;
    std::condition_variable settled_;
    MediaState state_ = MediaState::kNone;
    std::atomic<bool> ended_{true};
    // Views by (user, channel), the local camera's too; touched on the pump only.
    std::map<std::pair<uint32_t, uint8_t>, meetingcore::VideoView> views_;
    // Watched cameras that went off, to be watched again when they come back (the pump only).
    std::set<std::pair<uint32_t, uint8_t>> awaited_;
};

}  // namespace uiframework
