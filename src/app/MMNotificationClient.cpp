/*
 * Turns device-node and device-profile file events into timers on the shell's window. Init picks
 * the sources (the system's when none were set), records the profile's starting defaults and
 * starts the file watch. Each watch event may re-read the profile, then asks the host to post a
 * device change. OnDeviceChange and OnDefaultDeviceChanged each pass their own debounce before
 * arming a timer; the latter also collects capture and playback flags, which the timer's handler
 * takes with TakePendingFlags. lock_ guards the host, sources, times, counters and remembered
 * defaults, while pending_ is atomic and is read and cleared without it.
 */
#include "app/MMNotificationClient.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/Trace.h"

namespace meetingcore {

MMNotificationClient::MMNotificationClient() = default;

MMNotificationClient::~MMNotificationClient() {
    // Does nothing unless Init ran: stop_ starts true and is set again by the first UnInit.
    UnInit();
}

MMNotificationClient::Sources MMNotificationClient::SystemSources() {
    Sources sources;
    sources.deviceNodes.push_back({"/dev/snd", "", false});
    sources.deviceNodes.push_back({"/dev", "video", false});
    // An unset or empty KX_DEVICE_PROFILE leaves the profile path empty, which turns off every
    // profile step.
    if (const char* profile = std::getenv("KX_DEVICE_PROFILE"); profile && *profile) {
        sources.profile = profile;
    }
    return sources;
}

void MMNotificationClient::SetSources(Sources sources) {
    WBASELIB::WAutoLock guard(&lock_);
    sources_ = std::move(sources);
}

void MMNotificationClient::SetTimes(std::chrono::milliseconds debounce,
                                    std::chrono::milliseconds delay) {
    WBASELIB::WAutoLock guard(&lock_);
    debounce_ = debounce;
    delay_ = delay;
}

int64_t MMNotificationClient::NowMs() {
    // Anchored one second before the first call, so even the first result is about 1000 and never
    // the 0 that Debounce reads as "not seen yet".
    static const Clock::time_point start = Clock::now() - std::chrono::seconds(1);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void MMNotificationClient::Init(IDeviceTimerHost* host) {
    KX_TRACE("%s()\n", "MMNotificationClient::Init");
    std::vector<platform::FileWatch::Watch> watches;
    {
        WBASELIB::WAutoLock guard(&lock_);
        host_ = host;
        stop_ = false;
        // Sources given by SetSources before Init win; the system's are used only when neither
        // nodes nor a profile were set.
        if (sources_.deviceNodes.empty() && sources_.profile.empty()) {
            sources_ = SystemSources();
        }
        watches = sources_.deviceNodes;
        if (!sources_.profile.empty()) {
            // The profile is watched through its parent folder and file name, the same pair
            // OnWatchEvent compares to recognise it.
            watches.push_back({sources_.profile.parent_path(),
                               sources_.profile.filename().string(), true});
        }
    }
    // The profile read at start is the starting point, not a change.
    CheckProfileDefaults(false);
    // Started outside lock_, since the callback it is given, OnWatchEvent, takes lock_ itself.
    if (!watch_.Start(watches, [this](const std::filesystem::path& folder,
                                      const std::string& name) { OnWatchEvent(folder, name); })) {
        KX_TRACE("MMNotificationClient::Init no device folder can be watched.\n");
    }
}

void MMNotificationClient::UnInit() {
    {
        WBASELIB::WAutoLock guard(&lock_);
        if (stop_) {
            return;
        }
        // Set before the watch stops, so any event still arriving returns early in OnWatchEvent.
        stop_ = true;
    }
    KX_TRACE("%s()\n", "MMNotificationClient::UnInit");
    // Called without lock_ because the watch's callback takes lock_; host_ is cleared only after
    // the watch has stopped.
    watch_.Stop();
    WBASELIB::WAutoLock guard(&lock_);
    host_ = nullptr;
}

void MMNotificationClient::OnWatchEvent(const std::filesystem::path& folder,
                                        const std::string& name) {
    IDeviceTimerHost* host = nullptr;
    bool profile = false;
    {
        WBASELIB::WAutoLock guard(&lock_);
        if (stop_) {
            return;
        }
        // The host is copied under lock_ and used after it, so neither the profile read nor
        // PostDeviceChange runs with lock_ held.
        host = host_;
        profile = !sources_.profile.empty() && folder == sources_.profile.parent_path() &&
                  name == sources_.profile.filename().string();
    }
    if (profile) {
        CheckProfileDefaults(true);
    }
    // Both a node and the profile change the device lists: the main window hears of it.
    if (host) {
        host->PostDeviceChange();
    }
}

void MMNotificationClient::CheckProfileDefaults(bool report) {
    std::filesystem::path path;
    {
        WBASELIB::WAutoLock guard(&lock_);
        path = sources_.profile;
    }
    // With no profile, an unreadable file or text that is not a JSON object, the remembered
    // defaults stay as they were.
    if (path.empty()) {
        return;
    }
    std::ifstream in(path);
    if (!in) {
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    rapidjson::Document document;
    document.Parse(text.str().c_str());
    if (document.HasParseError() || !document.IsObject()) {
        KX_TRACE("MMNotificationClient: the device profile is not a JSON object.\n");
        return;
    }
    // A missing or non-string key reads as an empty string, so removing a key counts as a change
    // of that default.
    auto read = [&](const char* key) {
        auto it = document.FindMember(key);
        return it != document.MemberEnd() && it->value.IsString()
                   ? std::string(it->value.GetString(), it->value.GetStringLength())
                   : std::string();
    };
    const std::string capture = read("defaultCapture");
    const std::string playback = read("defaultPlayback");
    bool captureChanged = false;
    bool playbackChanged = false;
    {
        // Compared and replaced under one lock, so a second read of the same text finds nothing
        // changed.
        WBASELIB::WAutoLock guard(&lock_);
        captureChanged = capture != defaultCapture_;
        playbackChanged = playback != defaultPlayback_;
        defaultCapture_ = capture;
        defaultPlayback_ = playback;
    }
    if (!report) {
        return;
    }
    // Both changing is reported as one kFlowAll call, which sets both flags; two calls would have
    // the second dropped by Debounce.
    if (captureChanged && playbackChanged) {
        OnDefaultDeviceChanged(kFlowAll, 0, nullptr);
    } else if (captureChanged) {
        OnDefaultDeviceChanged(kFlowCapture, 0, nullptr);
    } else if (playbackChanged) {
        OnDefaultDeviceChanged(kFlowRender, 0, nullptr);
    }
}

uintptr_t MMNotificationClient::NextDeviceTimerId() {
    WBASELIB::WAutoLock guard(&lock_);
    // Ids run 0xF001, 0xF002 and so on; when the counter reaches 0xFFF the id would be 0xFFFF, so
    // 0xF001 is handed out instead and the counter restarts at 2, making 0xF002 next.
    uintptr_t id = 0xF000 + timerCounter_;
    ++timerCounter_;
    if (id >= 0xFFFF) {
        id = kFirstDeviceTimer;
        timerCounter_ = 2;
    }
    return id;
}

bool MMNotificationClient::Debounce(int64_t& last, IDeviceTimerHost*& host,
                                    std::chrono::milliseconds& delay) {
    WBASELIB::WAutoLock guard(&lock_);
    const int64_t now = NowMs();
    // With the default 1000 ms, a change at 5400 after one let through at 5000 is dropped; a
    // dropped change leaves `last` alone, so the window counts from the last change let through.
    if (last != 0 && now - last < debounce_.count()) {
        return false;
    }
    last = now;
    host = host_;
    delay = delay_;
    return true;
}

void MMNotificationClient::OnDeviceChange() {
    IDeviceTimerHost* host = nullptr;
    std::chrono::milliseconds delay{};
    if (!Debounce(lastDeviceChange_, host, delay)) {
        return;
    }
    // An id is taken for every change let through, even when no host is set or the devices are not
    // ready and no timer is armed.
    const uintptr_t id = NextDeviceTimerId();
    if (host && host->AVDevicesReady()) {
        host->SetDeviceTimer(id, static_cast<unsigned>(delay.count()));
    }
}

int MMNotificationClient::OnDefaultDeviceChanged(int flow, int /*role*/,
                                                 const char16_t* /*deviceId*/) {
    IDeviceTimerHost* host = nullptr;
    std::chrono::milliseconds delay{};
    if (!Debounce(lastDefaultChange_, host, delay)) {
        return 0;
    }
    uint32_t flags = 0;
    // kFlowRender sets the playback flag, kFlowCapture the capture flag and kFlowAll both; any
    // other flow sets none but still restarts the timer.
    if (flow == kFlowRender || flow == kFlowAll) {
        flags |= kPlaybackFlag;
    }
    if (flow == kFlowCapture || flow == kFlowAll) {
        flags |= kCaptureFlag;
    }
    pending_.fetch_or(flags);
    if (host) {
        // The one default-device timer (0xEFFF, below the device-timer range) is killed and
        // re-armed, so its handler runs once, delay + 10 ms after the latest change: 2010 ms with
        // the default 2000 ms delay.
        host->KillDeviceTimer(kDefaultDeviceTimer);
        if (host->AVDevicesReady()) {
            host->SetDeviceTimer(kDefaultDeviceTimer, static_cast<unsigned>(delay.count()) + 10);
        }
    }
    return 0;
}

uint32_t MMNotificationClient::TakePendingFlags() {
    // exchange reads and clears in one step, so a flag set between a read and a clear cannot be
    // lost.
    return pending_.exchange(0);
}

}  // namespace meetingcore
