#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PumpCall.h"
#include "room/IMeetingLiveAction.h"
#include "room/IMeetingRecorderAction.h"
#include "room/IMeetingUserControlAction.h"
#include "startup/IStartupMeetingAction.h"

namespace meetingcore {
class IMeetingApplication;
}  // namespace meetingcore

namespace uiframework {

class Console;
class ConsoleRejoin;
class ConsoleRoomWatch;
struct RejoinPlan;

// Recording and live push on the console: /record, /pauserecord, /resumerecord, /stoprecord,
// /live and /stoplive, and /status (the room, the local user's role, what it sends, the
// recording and the live push). What the recorder and the live push report later is printed.
// A live-push address is never printed with its query (it often carries a key).
class ConsoleRecord final : public meetingcore::IMeetingRecorderNotify,
                            public meetingcore::IMeetingLiveNotify {
public:
    // The meeting application's numbers of the recorder and the live push.
    static constexpr int kRecorderObject = 22;
    static constexpr int kLiveObject = 23;
    // The recorder's answer for a meeting without an audio and video component.
    static constexpr int32_t kNoComponent = meetingcore::IMeetingRecorderAction::kNoComponent;

    ConsoleRecord(Console* console, const ConsoleRoomWatch& watch);
    ~ConsoleRecord();
    ConsoleRecord(const ConsoleRecord&) = delete;
    ConsoleRecord& operator=(const ConsoleRecord&) = delete;

    // On the meeting's pump once the meeting started: listens to the recorder and the live
    // push; a default recording folder is made in the client's data folder.
    void Begin(meetingcore::IMeetingApplication* meeting, std::shared_ptr<PumpCall> pump,
               uint32_t localUserId);
    // On the meeting's pump before the meeting's components go.
    void End();

    // On the pump: the lines that start the recording and the live push again after a rejoin,
    // and the files the recording wrote so far.
    void AddResume(RejoinPlan& plan);
    // The files a recording wrote before the drops it went on across: when it stops, they and
    // its last file are joined into the first, by `rejoin`.
    void SetEarlierParts(std::vector<std::filesystem::path> parts, ConsoleRejoin* rejoin);

    // A recording, live-push or status command (its answer printed), or none when `command` is
    // not one.
    std::optional<bool> Handle(const std::string& command, const std::string& rest);

    // `url` as it may be shown: what follows a '?' is masked.
    static std::string MaskedUrl(const std::string& url);
    // Seconds as m:ss.
    static std::string Duration(int32_t seconds);

    // IMeetingRecorderNotify (any thread)
    void OnRecordStateChanged(int32_t state, const WBASELIB::WString& file,
                              int32_t result) override;
    // IMeetingLiveNotify (any thread)
    void OnPushLiveResult(int32_t result) override;
    void OnPushLiveEnded(int32_t reason) override;

private:
    struct Objects {
        std::shared_ptr<PumpCall> pump;
        meetingcore::IMeetingRecorderAction* recorder = nullptr;
        meetingcore::IMeetingLiveAction* live = nullptr;
        meetingcore::IMeetingUserControlAction* userControl = nullptr;
        meetingcore::IStartupMeetingAction* startup = nullptr;
        std::string recordFolder;  // the default one
        uint32_t self = 0;
    };
    Objects Take();

    bool Record(const Objects& objects, const std::string& rest);
    bool PauseResume(const Objects& objects, bool pause);
    bool StopRecord(const Objects& objects);
    bool Live(const Objects& objects, const std::string& rest);
    bool StopLive(const Objects& objects);
    bool Status(const Objects& objects);

    Console* console_;
    const ConsoleRoomWatch& watch_;
    std::mutex mutex_;
    Objects objects_;
    // The pump only.
    std::string recordLine_;
    std::string liveLine_;
    // Under the lock.
    std::vector<std::filesystem::path> earlierParts_;
    ConsoleRejoin* rejoin_ = nullptr;

    // The recording stopped with `file` as its last part: joins the earlier parts with it.
    void JoinParts(const WBASELIB::WString& file);
};

}  // namespace uiframework
