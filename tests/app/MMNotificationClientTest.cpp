/*
 * Tests the device watcher against a fake shell that records what the watcher asks of it. SetUp
 * obtains the singleton, points it at a temporary folder of device nodes and a JSON profile of
 * default devices, and sets a 200 ms debounce and a 300 ms delay; TearDown destroys it after each
 * test. Each test calls Init with the fake host, causes changes either by writing files or by
 * calling the handlers directly, and then reads the broadcasts, armed timers and killed timers
 * under the host's mutex, because the watcher's own thread may still be writing them.
 */
#include "app/MMNotificationClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace meetingcore {
namespace {

using namespace std::chrono_literals;

// The shell's side: the ready flag, the timers armed and killed, the broadcasts posted.
class FakeHost final : public IDeviceTimerHost {
public:
    // One SetDeviceTimer call, with the id and period exactly as the watcher passed them.
    struct Timer {
        uintptr_t id;
        unsigned ms;
    };
    // ready is atomic, so a test can flip it without the mutex while the watcher reads it.
    bool AVDevicesReady() const override { return ready; }
    // Counts under the mutex and wakes WaitFor, so a test waiting on a broadcast from the
    // watcher's thread resumes at once.
    void PostDeviceChange() override {
        std::lock_guard lock(mutex);
        ++broadcasts;
        changed.notify_all();
    }
    void SetDeviceTimer(uintptr_t id, unsigned ms) override {
        std::lock_guard lock(mutex);
        armed.push_back({id, ms});
        changed.notify_all();
    }
    // Sends no notification, so tests read killed only after the synchronous calls that fill it
    // have returned.
    void KillDeviceTimer(uintptr_t id) override {
        std::lock_guard lock(mutex);
        killed.push_back(id);
    }
    // The predicate runs with the mutex held. If it never becomes true, this returns false after 5
    // s, so a missing event fails the test instead of hanging it.
    bool WaitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, done);
    }

    std::atomic<bool> ready{true};
    std::mutex mutex;
    std::condition_variable changed;
    // broadcasts, armed and killed are guarded by mutex.
    int broadcasts = 0;
    std::vector<Timer> armed;
    std::vector<uintptr_t> killed;
};

class MMNotificationClientTest : public testing::Test {
protected:
    // The tests expect the device timer to be armed with kDelay (300 ms) and the default-device
    // timer with 310 ms.
    static constexpr auto kDebounce = 200ms;
    static constexpr auto kDelay = 300ms;

    void SetUp() override {
        std::filesystem::create_directories(dir.Path() / "snd");
        // The baseline profile, against which later rewrites show which flow's default changed.
        WriteProfile("mic-1", "speaker-1");
        watcher = MMNotificationClient::Instance();
        MMNotificationClient::Sources sources;
        // The snd folder is watched with an empty name, so any file in it counts. The temp root is
        // watched for names under "video", so notes.txt there does not count.
        sources.deviceNodes.push_back({dir.Path() / "snd", "", false});
        sources.deviceNodes.push_back({dir.Path(), "video", false});
        sources.profile = dir.Path() / "devices.json";
        watcher->SetSources(sources);
        watcher->SetTimes(kDebounce, kDelay);
    }
    void TearDown() override { MMNotificationClient::Destroy(); }

    void WriteProfile(const char* capture, const char* playback) {
        // Writing to a side file and renaming it makes the watcher see the complete JSON appear at
        // once, never a half-written file.
        const auto temp = dir.Path() / "devices.json.new";
        std::ofstream(temp) << R"({"defaultCapture": ")" << capture << R"(", "defaultPlayback": ")"
                            << playback << R"("})";
        std::filesystem::rename(temp, dir.Path() / "devices.json");
    }

    testsupport::TempDir dir;
    FakeHost host;
    MMNotificationClient* watcher = nullptr;
};

// A video0 node reaches the host as a broadcast from the watcher's thread. The main window's two
// quick handler calls then arm exactly one timer, with the first id and kDelay.
TEST_F(MMNotificationClientTest, ADeviceNodeAppearingReachesTheMainWindowAndArmsOneTimer) {
    watcher->Init(&host);
    std::ofstream(dir.Path() / "video0") << "";
    ASSERT_TRUE(host.WaitFor([&] { return host.broadcasts > 0; }));

    // The main window's handler; a second change within the debounce time is ignored.
    watcher->OnDeviceChange();
    watcher->OnDeviceChange();
    // The lock is held while reading because the watcher's thread may still append.
    std::lock_guard lock(host.mutex);
    ASSERT_EQ(host.armed.size(), 1u);
    EXPECT_EQ(host.armed[0].id, MMNotificationClient::kFirstDeviceTimer);
    EXPECT_EQ(host.armed[0].ms, 300u);
}

TEST_F(MMNotificationClientTest, NamesOutsideTheWatchedNodesAreNotDevices) {
    watcher->Init(&host);
    std::ofstream(dir.Path() / "notes.txt") << "";
    // The 100 ms wait gives a wrongly matched notes.txt time to be reported. A file under snd must
    // still be reported.
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard lock(host.mutex);
        EXPECT_EQ(host.broadcasts, 0);
    }
    std::ofstream(dir.Path() / "snd" / "pcmC0D0p") << "";
    EXPECT_TRUE(host.WaitFor([&] { return host.broadcasts > 0; }));
}

// A change made while the devices are not ready arms no timer, but it still takes id F001 and
// opens the debounce window. The next change inside that window is dropped even though the devices
// are ready by then, and a change after the window arms F001 + 1.
TEST_F(MMNotificationClientTest, BeforeTheDevicesAreReadyChangesArmNoTimerButStillDebounce) {
    host.ready = false;
    watcher->Init(&host);
    watcher->OnDeviceChange();
    host.ready = true;
    watcher->OnDeviceChange();  // within the debounce time of the first: ignored
    {
        std::lock_guard lock(host.mutex);
        EXPECT_TRUE(host.armed.empty());
    }
    std::this_thread::sleep_for(kDebounce + 50ms);
    watcher->OnDeviceChange();
    std::lock_guard lock(host.mutex);
    ASSERT_EQ(host.armed.size(), 1u);
    // The first change used an id too.
    EXPECT_EQ(host.armed[0].id, MMNotificationClient::kFirstDeviceTimer + 1);
}

// Render and then capture inside one debounce window: only the first change's playback flag is
// kept, behind one timer. TakePendingFlags returns the flags and clears them, so PendingFlags
// reads 0 afterwards.
TEST_F(MMNotificationClientTest, DefaultDeviceChangesWithinTheDebounceTimeKeepOnlyTheFirstFlags) {
    watcher->Init(&host);
    watcher->OnDefaultDeviceChanged(MMNotificationClient::kFlowRender, 0, nullptr);
    watcher->OnDefaultDeviceChanged(MMNotificationClient::kFlowCapture, 0, nullptr);
    std::lock_guard lock(host.mutex);
    ASSERT_EQ(host.armed.size(), 1u);
    EXPECT_EQ(host.armed[0].id, MMNotificationClient::kDefaultDeviceTimer);
    EXPECT_EQ(host.armed[0].ms, 310u);
    EXPECT_EQ(watcher->TakePendingFlags(), MMNotificationClient::kPlaybackFlag);
    EXPECT_EQ(watcher->PendingFlags(), 0u);
}

// Changes outside the debounce window both count. Each one kills 0xEFFF before arming it again,
// and the flags accumulate, so a single timer run sees playback | capture.
TEST_F(MMNotificationClientTest, ChangesFartherApartThanTheDebounceAreSeenByOneTimerRun) {
    watcher->Init(&host);
    watcher->OnDefaultDeviceChanged(MMNotificationClient::kFlowRender, 0, nullptr);
    std::this_thread::sleep_for(kDebounce + 50ms);
    watcher->OnDefaultDeviceChanged(MMNotificationClient::kFlowCapture, 0, nullptr);
    std::lock_guard lock(host.mutex);
    // Each change kills the pending timer before arming it again.
    EXPECT_EQ(host.killed, (std::vector<uintptr_t>{0xEFFF, 0xEFFF}));
    EXPECT_EQ(host.armed.size(), 2u);
    EXPECT_EQ(watcher->TakePendingFlags(),
              MMNotificationClient::kPlaybackFlag | MMNotificationClient::kCaptureFlag);
}

TEST_F(MMNotificationClientTest, TheProfileNamesTheFlowWhoseDefaultChanged) {
    watcher->Init(&host);
    WriteProfile("mic-2", "speaker-1");
    // Waiting for an armed timer shows that the watcher has read the rewritten profile. Only
    // defaultCapture differs from the baseline, so only the capture flag is pending.
    ASSERT_TRUE(host.WaitFor([&] { return !host.armed.empty(); }));
    EXPECT_EQ(watcher->TakePendingFlags(), MMNotificationClient::kCaptureFlag);

    // Sleeping past the debounce keeps the second rewrite from being dropped. Both names differ
    // from the previous profile, so both flags are set.
    std::this_thread::sleep_for(kDebounce + 50ms);
    WriteProfile("mic-3", "speaker-2");
    ASSERT_TRUE(host.WaitFor([&] { return host.armed.size() >= 2; }));
    EXPECT_EQ(watcher->TakePendingFlags(),
              MMNotificationClient::kCaptureFlag | MMNotificationClient::kPlaybackFlag);
}

// F001 through FFFE is 0xFFFE − 0xF001 + 1 = 4094 ids, so the 4094th call returns FFFE and the
// next one wraps around to F001.
TEST_F(MMNotificationClientTest, TimerIdsRunFromF001ToFFFEAndStartAgain) {
    uintptr_t id = 0;
    for (int i = 0; i < 4094; ++i) {
        id = watcher->NextDeviceTimerId();
    }
    EXPECT_EQ(id, 0xFFFEu);
    EXPECT_EQ(watcher->NextDeviceTimerId(), 0xF001u);  // the 4095th
    EXPECT_EQ(watcher->NextDeviceTimerId(), 0xF002u);
}

// After UnInit, a new video1 node yields no broadcast within 100 ms.
TEST_F(MMNotificationClientTest, AfterUnInitNothingReachesTheShell) {
    watcher->Init(&host);
    watcher->UnInit();
    std::ofstream(dir.Path() / "video1") << "";
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(host.mutex);
    EXPECT_EQ(host.broadcasts, 0);
}

}  // namespace
}  // namespace meetingcore
