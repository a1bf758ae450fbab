#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PumpCall.h"
#include "room/IMeetingAppShareAction.h"
#include "room/IMeetingMediaShareAction.h"

namespace meetingcore {
class IMeetingApplication;
class IMeetingDataContainer;
}  // namespace meetingcore

namespace uiframework {

class Console;
class ConsoleMedia;
class ConsoleRoomWatch;

// Screen sharing and media files on the console: sharing the local screen and showing another
// user's (the terminal is the window), snapshots of the shown screen, remote-control requests
// and answers, and playing a media file into the meeting. Shares that start and end are
// announced.
class ConsoleShare final : public meetingcore::IMeetingAppShareNotify,
                           public meetingcore::IMeetingMediaShareNotify {
public:
    // Remote-control states of 6701.
    static constexpr uint8_t kControlAsked = 1;
    static constexpr uint8_t kControlAllowed = 2;
    static constexpr uint8_t kControlRefused = 3;

    ConsoleShare(Console* console, const ConsoleRoomWatch& watch, ConsoleMedia& media);
    ~ConsoleShare();
    ConsoleShare(const ConsoleShare&) = delete;
    ConsoleShare& operator=(const ConsoleShare&) = delete;

    // On the meeting's pump once the meeting started.
    void Begin(meetingcore::IMeetingApplication* meeting, std::shared_ptr<PumpCall> pump,
               uint32_t localUserId);
    // On the meeting's pump before the media go: ends what this user shares and views.
    void End();

    // On the pump: the lines that bring back what this user shares and views, after a rejoin
    // (a media file starts again from its beginning).
    void AddResumeLines(std::vector<std::string>& lines) const;

    // A sharing command (its answer printed), or none when `command` is not one.
    std::optional<bool> Handle(const std::string& command, const std::string& rest);

    // IMeetingAppShareNotify (the meeting's pump)
    void OnUserAppShareStarted(uint32_t userId, const meetingcore::AppShareState& share) override;
    void OnUserAppShareEnded(uint32_t userId) override;
    void OnVncControl(uint32_t srcUserId, uint32_t dstUserId, uint8_t state) override;
    // IMeetingMediaShareNotify (the meeting's pump)
    void OnUserMediaShareStarted(uint32_t userId, const meetingcore::MediaShareInfo& share) override;
    void OnUserMediaShareChanged(uint32_t userId, const meetingcore::MediaShareInfo& share) override;
    void OnUserMediaShareEnded(uint32_t userId) override;
    void OnPlayVolumeChanged(int32_t) override {}

private:
    struct Objects {
        std::shared_ptr<PumpCall> pump;
        meetingcore::IMeetingDataContainer* container = nullptr;
        meetingcore::IMeetingAppShareAction* app = nullptr;
        meetingcore::IMeetingMediaShareAction* media = nullptr;
        uint32_t self = 0;
    };
    Objects Take();

    bool Share(const Objects& objects, const std::string& rest);
    bool Unshare(const Objects& objects);
    bool View(const Objects& objects, const std::string& rest);
    bool Unview(const Objects& objects);
    bool Snapshot(const Objects& objects, const std::string& rest);
    bool Control(const Objects& objects, const std::string& command, const std::string& rest);
    bool Play(const Objects& objects, const std::string& command, const std::string& rest);
    bool Pause(const Objects& objects, bool pause);
    bool StopPlay(const Objects& objects);
    bool MediaVolume(const Objects& objects, const std::string& rest);
    // The sharer's screen state as the room keeps it (0 when unknown).
    uint8_t ScreenStateOf(const Objects& objects, uint32_t userId);
    static std::string Describe(const meetingcore::MediaShareParam& param);

    Console* console_;
    const ConsoleRoomWatch& watch_;
    ConsoleMedia& media_;
    std::mutex mutex_;
    Objects objects_;
    // Touched on the pump only.
    bool hosting_ = false;
    uint32_t viewed_ = 0;
    bool playing_ = false;
    bool paused_ = false;
    meetingcore::MediaShareParam played_;
    std::string shareLine_;  // the /share that started the screen share
    std::string playFile_;   // the media file playing
};

}  // namespace uiframework
