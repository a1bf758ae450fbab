/*
 * Tests the screen-sharing component against a fake VNC factory, a fake media processor, a record
 * container and an owner message pump. SetUp writes a local user, a room and a screen-sharing
 * server entry into the container's config. It then initialises the component with the factory and
 * the pump's owner. Each test drives host or view starts and stops, then compares the factory's
 * call log, the processor's calls and the captured traces with the lines it expects. Stops finish
 * on other threads, so completion is polled through LogGets. TearDown stops both sides and drains
 * the deferred-release thread before any fake is destroyed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/AppConfig.h"
#include "core/PointerReleaseUtil.h"
#include "core/IMeetingDataContainer.h"
#include "model/MeetingUserManager.h"
#include "share/AppShareComponent.h"
#include "startup/MeetingConfig.h"
#include "support/FakeVncComponents.h"
#include "support/OwnerPump.h"
#include "support/RecordContainer.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::AppShareComponent;
using Lines = std::vector<std::string>;

// These ids reappear in expected lines: room 42 and user 1 in the relay login, and sharer 7 in the
// processor's start and stop calls and in each view start.
constexpr uint32_t kLocalUser = 1;
constexpr uint32_t kSharer = 7;
constexpr uint32_t kRoom = 42;
// Parsed into the server entry's Guid in SetUp; the standalone relay line echoes it unchanged.
constexpr const char* kCredential = "{0A1B2C3D-0000-4000-8000-00000000BEEF}";

using TestContainer = testsupport::RecordContainer;

// One meeting's screen sharing over fake components: the meeting server named a screen-sharing
// relay, the media processor exists, and "ksp.ss.enable" and the room's support decide the path.
class AppShareComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pump runs before Init hands its owner to the component; a failed start aborts SetUp.
        ASSERT_TRUE(pump.Start());
        meetingcore::RoomUserInfo local;
        local.UserID = kLocalUser;
        container.users.SetLocalUser(local);
        meetingcore::LoginParam login = container.config.CopyLoginParam();
        login.RoomID = kRoom;
        container.config.WriteLoginParam(login);
        meetingcore::ServerParam relay;
        relay.Kind = meetingcore::kServerVNC;
        relay.AppID = 31;
        relay.Guid = *WBASELIB::Guid::Parse(kCredential);
        // The address is a complete link piece, and the expected "standalone" line repeats it
        // unchanged.
        relay.Servers = {{0, u"tcp:127.0.0.1:5000;"}};
        container.config.WriteServerParam(meetingcore::kServerVNC, relay);
        // Both off by default, so a test that never calls SetKsp takes the standalone relay path.
        SetKsp(false, false);
        ASSERT_EQ(share.Init(&factory, "<VncHost/>", &container, &pump.owner), kx::KX_OK);
        // The first callback yields the fake processor, which is how the "init with processor" and
        // "screen" lines arise; the second callback yields null.
        share.SetMediaSide({[this] { return &processor; }, [] { return nullptr; }});
    }
    void TearDown() override {
        // Both sides are stopped here even when a test already stopped them, so a repeated stop
        // has to be tolerated.
        share.StopVncView();
        share.StopVncHost();
        // Views go to the deferred-release thread: it finishes before the fakes go.
        meetingcore::PointerReleaseUtil::Destroy();
    }

    // Writes the framework switch into the factory's config and SupportKSP into the room's server
    // info. The path is chosen when a host or view starts, so this must run before the start.
    void SetKsp(bool enabled, bool supported) {
        factory.config.framework["ksp.ss.enable"] = enabled ? "1" : "0";
        meetingcore::RoomSrvInfo servers = container.config.CopyRoomSrvInfo();
        servers.SupportKSP = supported ? 1 : 0;
        container.config.WriteRoomSrvInfo(servers);
    }
    // Window 9 and the zoom show up in the expected log, as "view N start of 7 window 9" and
    // "param zoom 100".
    static kx::VncViewParam Param(int zoom) {
        kx::VncViewParam param;
        param.window = 9;
        param.right = 640;
        param.bottom = 480;
        param.zoom = zoom;
        return param;
    }
    // Waits (bounded) until the log holds `line`.
    bool LogGets(const std::string& line) {
        // 500 polls of 10 ms give about five seconds before the line counts as missing.
        for (int i = 0; i < 500; ++i) {
            const Lines lines = factory.log.Lines();
            if (std::find(lines.begin(), lines.end(), line) != lines.end()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Returns whole trace texts, trailing newline included, that contain `part`.
    std::vector<std::string> TracesWith(const std::string& part) {
        std::vector<std::string> found;
        for (const auto& line : traces.Lines()) {
            if (line.text.find(part) != std::string::npos) {
                found.push_back(line.text);
            }
        }
        return found;
    }

    testsupport::TraceCapture traces;
    testsupport::OwnerPump pump;
    testsupport::FakeVncFactory factory;
    testsupport::FakeMediaProcessor processor;
    // Declared before the container, which is constructed with its address. Members are destroyed
    // in reverse order, so the component goes before the fakes it uses.
    meetingcore::AppConfig appConfig;
    TestContainer container{&appConfig};
    AppShareComponent share;
};

TEST_F(AppShareComponentTest, TheSwitchAndTheRoomsSupportChooseThePath) {
    struct Case {
        const char* name;
        bool enabled;
        bool supported;
        bool overKsp;
    };
    // The standalone login a host receives: the relay address, app 31, room 42, local user 1 and
    // the credential.
    const std::string relay = "tcp:127.0.0.1:5000; app 31 room 42 user 1 credential " +
                              std::string(kCredential);
    for (const Case& c : {Case{"switch off", false, true, false},
                          Case{"no support in the room", true, false, false},
                          Case{"both", true, true, true}}) {
        SCOPED_TRACE(c.name);
        SetKsp(c.enabled, c.supported);
        processor.calls.clear();
        factory.log.Clear();
        // The fake numbers hosts from 1 in creation order, so the host made next is the current
        // count plus one.
        const std::size_t made = factory.hosts.size() + 1;
        const std::string host = "host " + std::to_string(made);
        ASSERT_NE(share.StartVncHost({}, nullptr), nullptr);
        EXPECT_EQ(share.UseKsp(), c.overKsp);
        const Lines expected =
            c.overKsp ? Lines{host + " created", host + " init with processor", host + " start",
                              "paint rect 0,0,0,0", "paint shown", "paint text empty"}
                      : Lines{host + " created", host + " init with processor",
                              host + " standalone " + relay, "paint rect 0,0,0,0", "paint shown",
                              "paint text empty"};
        EXPECT_EQ(factory.log.Lines(), expected);
        EXPECT_EQ(processor.CallsOf("screen"), c.overKsp ? Lines{"screen 0"} : Lines{})
            << "only over the media connection does the processor take the screen";
        share.StopVncHost();
        // The stop completes on another thread, hence the polling wait.
        EXPECT_TRUE(LogGets(host + " stop"));
    }
}

TEST_F(AppShareComponentTest, AHostStartedWhileOneRunsStopsTheOldOneFirst) {
    ASSERT_NE(share.StartVncHost({}, nullptr), nullptr);
    ASSERT_NE(share.StartVncHost({}, nullptr), nullptr);
    EXPECT_EQ(share.GetVncHost(), static_cast<kx::IVncHost*>(factory.hosts[1].get()));
    ASSERT_TRUE(LogGets("host 1 stop"));
    const Lines lines = factory.log.Lines();
    const auto stop = std::find(lines.begin(), lines.end(), "host 1 stop");
    const auto second = std::find(lines.begin(), lines.end(), "host 2 created");
    // The first host's "paint hidden" must come before "host 2 created". Its "stop" may come later
    // and is only checked for presence.
    EXPECT_TRUE(std::find(lines.begin(), second, "paint hidden") != second)
        << "the first host's frame goes before the second host is made";
    EXPECT_NE(stop, lines.end());
    share.StopVncHost();
    ASSERT_TRUE(LogGets("host 2 stop"));
    // The first host's reference count reaches 0 once the stop thread has run.
    EXPECT_EQ(factory.hosts[0]->refs, 0) << "the stop thread releases the host";
}

TEST_F(AppShareComponentTest, NoHostWithoutAScreenSharingServerOrWhenTheHostRefuses) {
    // With no screen-sharing server entry the start yields null and no host is kept.
    container.config.RemoveServerParam(meetingcore::kServerVNC);
    EXPECT_EQ(share.StartVncHost({}, nullptr), nullptr);
    EXPECT_EQ(share.GetVncHost(), nullptr);

    // With the factory refusing to make a host, the failure is traced exactly once.
    factory.hostAvailable = false;
    EXPECT_EQ(share.StartVncHost({}, nullptr), nullptr);
    EXPECT_EQ(TracesWith("Create VncHostMP Component Failed."), Lines{"Create VncHostMP Component Failed.\n"});
}

TEST_F(AppShareComponentTest, TheRenderIsTriedThreeTimesBeforeViewingIsGivenUp) {
    SetKsp(true, true);
    struct Case {
        int failures;
        bool viewed;
        int tries;
    };
    // Each case is {failures, viewed, tries}. With 0 failures the render is added once. With 2
    // failures the third add succeeds. With 3 failures all three adds fail and no view is
    // returned.
    for (const Case& c : {Case{0, true, 1}, Case{2, true, 3}, Case{3, false, 3}}) {
        SCOPED_TRACE(c.failures);
        factory.log.Clear();
        processor.calls.clear();
        traces.Clear();
        factory.renderManager.failuresLeft = c.failures;
        kx::IKXUnknown* view = share.StartVncView(kSharer, Param(100), nullptr);
        EXPECT_EQ(view != nullptr, c.viewed);
        const Lines lines = factory.log.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "render add"), c.tries);
        EXPECT_EQ(TracesWith("AddRender2 Failed").size(), static_cast<std::size_t>(c.failures));
        // On success the processor receives a start for sharer 7 that carries the view's render
        // handle.
        EXPECT_EQ(processor.CallsOf("start"),
                  c.viewed ? Lines{"start 7 3 0 " + std::to_string(share.GetVncViewHandle()) +
                                   " 1"}
                           : Lines{})
            << "no receive request without a render";
        share.StopVncView();
    }
    // Traces are cleared at the start of every case, so only the last case (three failures) is
    // seen here; its third try is numbered 2.
    EXPECT_EQ(TracesWith("tryCount 2").size(), 1u) << "the tries count from 0";
}

TEST_F(AppShareComponentTest, SameViewParametersAreStillHandedOn) {
    SetKsp(true, true);
    ASSERT_NE(share.StartVncView(kSharer, Param(100), nullptr), nullptr);
    const uint32_t render = share.GetVncViewHandle();
    share.SetVncView(Param(100));
    share.SetVncView(Param(100));
    const std::string set = "render " + std::to_string(render) + " param zoom 100";
    const Lines lines = factory.log.Lines();
    // Two identical SetVncView calls both reach the render, so equal parameters are not filtered
    // out.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), set), 2);

    share.StopVncView();
    EXPECT_TRUE(LogGets("render " + std::to_string(render) + " removed"));
    // Stopping the view removes its render asynchronously and sends the processor a matching stop
    // for sharer 7.
    EXPECT_EQ(processor.CallsOf("stop"), Lines{"stop 7 3 0"});
    EXPECT_EQ(share.GetVncView(), nullptr);
}

TEST_F(AppShareComponentTest, AViewThatLostItsSessionIsStartedAgainForTheSameUser) {
    ASSERT_NE(share.StartVncView(kSharer, Param(50), nullptr), nullptr);
    ASSERT_EQ(factory.views.size(), 1u);
    ASSERT_NE(factory.views[0]->sink, nullptr) << "without a sink of its own, events come as 1011";
    // A reconnect event makes the component start a new view for the same sharer and window and
    // stop the old view.
    factory.views[0]->sink->OnVncEvent(kx::kVncEventReconnect, 0);
    ASSERT_TRUE(LogGets("view 2 start of 7 window 9"));
    EXPECT_TRUE(LogGets("view 1 stop"));
    // Other events change nothing.
    factory.views[1]->sink->OnVncEvent(kx::kVncEventSizeChanged, 0);
    factory.views[1]->sink->OnVncEvent(kx::kVncEventReconnect, 0);
    // Only the reconnect produces view 3; the size-changed event before it created nothing.
    ASSERT_TRUE(LogGets("view 3 start of 7 window 9"));
    EXPECT_EQ(factory.views.size(), 3u);
}

}  // namespace
