#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/IDeviceTimerHost.h"
#include "base/SingleObject.h"
#include "base/WLock.h"
#include "platform/FileWatch.h"

namespace meetingcore {

// Watches the audio and video devices and the system's default audio devices, debounces what
// it sees and arms timers on the shell's main window; the shell's timer handler does the device
// work. Devices are the nodes under /dev/snd and /dev/video*; the default devices are the
// "defaultCapture" and "defaultPlayback" entries of the device profile (KX_DEVICE_PROFILE) that
// the simulated audio component reads. Timers are armed only once the AV devices are ready.
class MMNotificationClient : public commonutil::SingleObject<MMNotificationClient> {
public:
    // Data flows of a default-device change.
    static constexpr int kFlowRender = 0;
    static constexpr int kFlowCapture = 1;
    static constexpr int kFlowAll = 2;
    // Pending default-device flags.
    static constexpr uint32_t kCaptureFlag = 1;
    static constexpr uint32_t kPlaybackFlag = 2;

    static constexpr uintptr_t kDefaultDeviceTimer = 0xEFFF;
    static constexpr uintptr_t kFirstDeviceTimer = 0xF001;

    // Where the devices are watched; tests point it at folders of their own.
    struct Sources {
        std::vector<platform::FileWatch::Watch> deviceNodes;
        std::filesystem::path profile;  // empty: none
    };
    // /dev/snd, /dev/video* and the profile named by KX_DEVICE_PROFILE.
    static Sources SystemSources();

    void SetSources(Sources sources);
    void SetTimes(std::chrono::milliseconds debounce, std::chrono::milliseconds delay);

    // Starts watching for `host`; failures to watch are traced, not fatal.
    void Init(IDeviceTimerHost* host);
    void UnInit();

    // The debounced device change (the main window's device-change broadcast).
    void OnDeviceChange();
    // A change of the system's default device for a data flow (on a watcher thread).
    int OnDefaultDeviceChanged(int flow, int role, const char16_t* deviceId);
    // Takes and clears the pending default-device flags in one step.
    uint32_t TakePendingFlags();
    uint32_t PendingFlags() const { return pending_.load(); }

    // The next device-change timer id: 0xF001 to 0xFFFE, then 0xF001 again.
    uintptr_t NextDeviceTimerId();

protected:
    MMNotificationClient();
    ~MMNotificationClient() override;
    friend class commonutil::SingleObject<MMNotificationClient>;

private:
    using Clock = std::chrono::steady_clock;
    // Milliseconds since the process's clock began; never 0 (0 means "not seen yet").
    static int64_t NowMs();
    void OnWatchEvent(const std::filesystem::path& folder, const std::string& name);
    // Reads the profile's default devices; a change of either is a default-device change.
    void CheckProfileDefaults(bool report);
    // Lets a change through unless the last one of its kind (`last`, under lock_) came less than
    // the debounce time ago; a change let through is noted in `last` and answers the host and
    // the delay.
    bool Debounce(int64_t& last, IDeviceTimerHost*& host, std::chrono::milliseconds& delay);

    WBASELIB::WLock lock_;
    int64_t lastDeviceChange_ = 0;
    int64_t lastDefaultChange_ = 0;
    std::chrono::milliseconds debounce_{1000};
    std::chrono::milliseconds delay_{2000};
    bool stop_ = true;
    std::atomic<uint32_t> pending_{0};

    IDeviceTimerHost* host_ = nullptr;
    uint32_t timerCounter_ = 1;
    Sources sources_;
    std::string defaultCapture_;
    std::string defaultPlayback_;
    platform::FileWatch watch_;
};

}  // namespace meetingcore
