/*
 * Tests KXApp, the shell singleton, with a fake UI framework whose modules trace each call as
 * "fake …" lines. SetUp points the device watcher at a temporary folder, initialises the loop,
 * attaches the fake framework and creates a kind-3 module interface through which tests post
 * notices and report states. Notices reach KXApp on the notification worker and are turned into
 * messages for the main window, so most tests pump that window with RunUntil until an expected
 * fake call or state appears. KXAppDeviceTest adds a core KXApplication with fake audio devices.
 * TearDown releases the app unless the test already did, then destroys the singletons.
 */
#include "app/KXApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ComponentFactory.h"
#include "FakeUIFrameWork.h"
#include "app/MMNotificationClient.h"
#include "application/KXApplication.h"
#include "base/Trace.h"
#include "diag/HostInfoCollector.h"
#include "support/FakeAVComponents.h"
#include "support/Gate.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeMeeting;
using uiframework::KXVariableParam;
using MeetingParam = KXVariableParam<IMeetingApplication*>;

// Receives what the shell posts through its own interface.
class NoticeSink final : public uiframework::IKXNotificationObserver {
public:
    // Called on the notification worker: only notices carrying a KXVariableParam<int> are
    // recorded, as the UTF-8 name and the int. Readers take the same mutex.
    void OnNotification(uiframework::KXNotice* notice) override {
        std::lock_guard lock(mutex);
        if (auto* flags = dynamic_cast<KXVariableParam<int>*>(notice->param.get())) {
            received.push_back({WBASELIB::ToUtf8(notice->notify), flags->Get<0>()});
        }
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> received;
};

class KXAppTest : public testing::Test {
protected:
    void SetUp() override {
        // The device watcher looks at a folder of the test's own.
        MMNotificationClient::Sources sources;
        sources.deviceNodes.push_back({devices.Path(), "", false});
        MMNotificationClient::Instance()->SetSources(sources);
        app = KXApp::Instance();
        // The loop must be initialised before the main window handle is used for the timer below.
        ASSERT_TRUE(app->InitLoop());
        framework = new testsupport::FakeUIFrameWork();
        app->AttachFrameWork(framework);
        // A module's interface through which the test posts notices and reports states.
        module = app->NotificationCenter().CreateModuleInterface(3);
        module->Activate();
        // A timer that wakes the test's loop now and then.
        KXApp::MainWindowHandle()->SetTimer(kPollTimer, 5);
    }
    // released keeps Release from running a second time after a test has already called it. The
    // singletons are destroyed afterwards so the next test starts from new instances.
    void TearDown() override {
        if (!released) {
            app->Release();
        }
        KXApp::Destroy();
        MMNotificationClient::Destroy();
    }

    // Runs the main loop on this thread until `done` holds (false after five seconds).
    bool RunUntil(const std::function<bool()>& done) {
        platform::MainWindow* window = KXApp::MainWindowHandle();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        platform::WindowMessage message;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || !window->GetMessage(message)) {
                return false;
            }
            window->Dispatch(message);
        }
        return true;
    }
    // Each captured line looks like "fake front.Show\n" (16 characters). substr(5, 16 - 6) drops
    // the five-character "fake " prefix and the trailing newline, leaving "front.Show".
    std::vector<std::string> Fake() const {
        std::vector<std::string> calls;
        for (const std::string& line : traces.Matching("fake ")) {
            calls.push_back(line.substr(5, line.size() - 6));
        }
        return calls;
    }
    // Compares whole calls, so "front.Show" does not match "front.Show(1)". Count below works the
    // same way.
    bool Saw(const std::string& call) const {
        const auto calls = Fake();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    std::size_t Count(const std::string& call) const {
        const auto calls = Fake();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    static constexpr uintptr_t kPollTimer = 7;

    testsupport::TraceCapture traces;
    testsupport::TempDir devices;
    KXApp* app = nullptr;
    testsupport::FakeUIFrameWork* framework = nullptr;
    uiframework::KXNotificationCenter* module = nullptr;
    bool released = false;
};

// Even an empty command line creates and starts the front frame and hands it the empty text. A
// second start only forwards the new text, without another CreateModule.
TEST_F(KXAppTest, AnEmptyCommandLineStillStartsTheFrontFrameAndHandsItTheEmptyText) {
    app->StartMeetingFront(u"");
    EXPECT_EQ(Fake(), (std::vector<std::string>{
                          "framework.CreateModule", "front.SetHasCommandLine(0)",
                          "front.Initialize(kind 3)", "front.Start(none)",
                          "front.HandleCommandLine(\"\")"}));
    // Clearing the captured lines leaves Fake() showing only what the second call caused.
    traces.Clear();
    app->StartMeetingFront(u"--server x");
    EXPECT_EQ(Fake(), (std::vector<std::string>{"front.HandleCommandLine(\"--server x\")"}));
}

// NextEventModule(1,1) is called once per module the framework has for the event, plus a final
// call: 2 modules give 3 calls, and the second login with one new module gives 2 more, 5 in all.
// "broken" fails and is handed back, so only "first" is kept after the first login.
TEST_F(KXAppTest, ASecondLoginStartsOnlyTheModulesTheFrameworkReturnsThen) {
    FakeMeeting meeting;
    framework->AddEventModule(1, new testsupport::FakeExtension("first"));
    framework->AddEventModule(1, new testsupport::FakeExtension("broken", true));
    const MeetingParam param(&meeting);
    module->PostNotification(u"KXNotify.User.Login", &param);
    ASSERT_TRUE(RunUntil([&] { return Count("framework.NextEventModule(1,1)") == 3; }));
    EXPECT_EQ(app->ExtensionModuleCount(), 1u);
    EXPECT_TRUE(Saw("broken.deleted"));  // handed back

    // Logging out starts nothing; the next login only what the framework has now.
    module->PostNotification(u"KXNotify.User.Logout", &param);
    framework->AddEventModule(1, new testsupport::FakeExtension("second"));
    module->PostNotification(u"KXNotify.User.Login", &param);
    ASSERT_TRUE(RunUntil([&] { return Count("framework.NextEventModule(1,1)") == 5; }));
    EXPECT_EQ(app->ExtensionModuleCount(), 2u);
    EXPECT_EQ(Count("first.Start(meeting)"), 1u);
    EXPECT_EQ(Count("second.Start(meeting)"), 1u);
    EXPECT_EQ(Count("second.Initialize(kind 5)"), 1u);
}

// NextEventModule(2,2) runs twice here: once for the single module and once more after it.
TEST_F(KXAppTest, MeetingStartedEventsFoldToKindTwo) {
    FakeMeeting meeting;
    framework->AddEventModule(2, new testsupport::FakeExtension("meeting"));
    const MeetingParam param(&meeting);
    module->PostNotification(u"KXNotify.Meeting.Started", &param);
    ASSERT_TRUE(RunUntil([&] { return Count("framework.NextEventModule(2,2)") == 2; }));
    EXPECT_TRUE(Saw("meeting.Start(meeting)"));
}

// The second StartMeetingInside for the same meeting reuses its frame. It starts it again and
// shows it with the new flag, so there is one CreateModule, two Starts and one StartAgainCrash
// trace line per call.
TEST_F(KXAppTest, AFrameForAMeetingThatHasOneIsRestartedNotDuplicated) {
    FakeMeeting meeting;
    app->StartMeetingInside(1, &meeting);
    app->StartMeetingInside(0, &meeting);
    EXPECT_EQ(app->MeetingFrameCount(), 1u);
    EXPECT_EQ(Count("framework.CreateModule"), 1u);
    EXPECT_EQ(Count("inside1.Start(meeting)"), 2u);
    EXPECT_TRUE(Saw("inside1.Show(1)"));
    EXPECT_TRUE(Saw("inside1.Show(0)"));
    EXPECT_EQ(traces.Matching("KXApp::StartAgainCrash()").size(), 2u);
}

// The meeting frame's state 2 is handled through the main loop. The shell closes that frame, and
// since it was the last one it shows the front frame and traces meetingCount:0 once.
TEST_F(KXAppTest, TheLastFrameOfAnOrdinaryMeetingShowsTheFrontFrame) {
    FakeMeeting meeting;
    app->StartMeetingFront(u"");
    app->StartMeetingInside(1, &meeting);
    auto* frame = app->MeetingFrame(&meeting);
    ASSERT_NE(frame, nullptr);
    MeetingParam param(&meeting);
    frame->GetNotification()->UpdateModuleState(2, &param);
    ASSERT_TRUE(RunUntil([&] { return Saw("front.Show"); }));
    EXPECT_EQ(app->MeetingFrameCount(), 0u);
    EXPECT_TRUE(Saw("inside1.Close"));
    EXPECT_EQ(traces.Matching("meetingCount:0 .").size(), 1u);
}

// After the group's frame is destroyed, the main meeting's frame is restored instead of the front
// frame being shown, and one frame remains.
TEST_F(KXAppTest, TheEndOfAGroupMeetingRestoresTheMainMeetingsFrame) {
    FakeMeeting mainMeeting;
    FakeMeeting group(&mainMeeting);
    app->StartMeetingFront(u"");
    app->StartMeetingInside(1, &mainMeeting);
    app->StartMeetingInside(0, &group);
    app->DestoryMeetingInside(&group);
    EXPECT_TRUE(Saw("inside1.Restore"));
    EXPECT_FALSE(Saw("front.Show"));
    EXPECT_EQ(app->MeetingFrameCount(), 1u);
}

// The front frame's state 2, even with a null parameter, breaks the loop, so Loop() returns true
// while the meeting frame stays open.
TEST_F(KXAppTest, AFrontFrameEndingEndsTheLoopWithoutClosingMeetingFrames) {
    FakeMeeting meeting;
    app->StartMeetingFront(u"");
    app->StartMeetingInside(1, &meeting);
    app->FrontFrame()->GetNotification()->UpdateModuleState(2, nullptr);
    EXPECT_TRUE(app->Loop());
    EXPECT_FALSE(Saw("inside1.Close"));
    EXPECT_EQ(traces.Matching("KXApp::BreakLoop()").size(), 1u);
}

// The process ends with the code the front frame gives with its end (a join that failed).
TEST_F(KXAppTest, TheFrontFramesEndGivesTheExitCode) {
    app->StartMeetingFront(u"");
    // The exit code is 0 until the front frame ends.
    EXPECT_EQ(app->ExitCode(), 0);
    KXVariableParam<int> code(1);
    // The int carried with state 2 becomes the exit code that Loop leaves behind.
    app->FrontFrame()->GetNotification()->UpdateModuleState(2, &code);
    EXPECT_TRUE(app->Loop());
    EXPECT_EQ(app->ExitCode(), 1);
}

// State 1 with a meeting parameter opens a meeting frame for that meeting, which is shown with 1.
TEST_F(KXAppTest, TheFrontFramesStateOneOpensAMeetingFrame) {
    FakeMeeting meeting;
    app->StartMeetingFront(u"");
    MeetingParam param(&meeting);
    app->FrontFrame()->GetNotification()->UpdateModuleState(1, &param);
    ASSERT_TRUE(RunUntil([&] { return app->MeetingFrameCount() == 1; }));
    EXPECT_TRUE(Saw("inside1.Show(1)"));
    // A state with a parameter of another type does nothing.
    KXVariableParam<int> wrong(1);
    app->FrontFrame()->GetNotification()->UpdateModuleState(1, &wrong);
    // Waits until the second state has been processed, seen as two OnProcessState lines, before
    // checking that no second frame was opened.
    ASSERT_TRUE(RunUntil([&] { return !traces.Matching("state:1, param:").empty() &&
                                      traces.Matching("OnProcessState").size() == 2; }));
    EXPECT_EQ(app->MeetingFrameCount(), 1u);
}

// One row per notice: its name, a factory building its parameter from the meeting (or null), and
// the fake call the notice must end up making.
struct NoticeCase {
    const char* name;
    std::function<uiframework::KXParam*(IMeetingApplication*)> param;
    const char* expectedCall;
};

TEST_F(KXAppTest, NoticesBecomeTheirPrivateMessages) {
    FakeMeeting meeting;
    app->StartMeetingFront(u"");
    app->InitMeetingDiagnosis();
    const std::vector<NoticeCase> cases = {
        {"KXNotify.Show.Diagnosis",
         [](IMeetingApplication*) {
             return new KXVariableParam<bool, uiframework::DiagnosisType, int>(
                 true, uiframework::kDiagnosisDevices, 7);
         },
         "diagnosis.Show(1,1,7)"},
        {"KXNotify.Reconect.Meeting", [](IMeetingApplication*) { return nullptr; },
         "front.Reconnect"},
        {"KXNotify.Group.Meeting.State",
         [](IMeetingApplication* m) { return new KXVariableParam<bool, IMeetingApplication*>(true, m); },
         "inside1.Show(0)"},
        {"KXNotify.AVDevice.Completed",
         [](IMeetingApplication*) { return new KXVariableParam<unsigned int>(5u); },
         "diagnosis.DevicesReady(5)"},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller's parameter is freed right after posting, which relies on the center
        // delivering a copy of its own.
        std::unique_ptr<uiframework::KXParam> param(c.param(&meeting));
        module->PostNotification(WBASELIB::FromUtf8(c.name), param.get());
        EXPECT_TRUE(RunUntil([&] { return Saw(c.expectedCall); }));
    }
    // The AVDevice.Completed case also marks the devices as ready.
    EXPECT_TRUE(app->AVDevicesReady());
}

// Each of these notices expects a different parameter type, so an int is ignored: no event-module
// lookup, no diagnosis shown, devices not ready, no frame, no manual report.
TEST_F(KXAppTest, NoticesWithAParameterOfAnotherTypeAreIgnored) {
    app->StartMeetingFront(u"");
    app->InitMeetingDiagnosis();
    const KXVariableParam<int> wrong(1);
    for (const char16_t* name : {u"KXNotify.User.Login", u"KXNotify.Show.Diagnosis",
                                 u"KXNotify.AVDevice.Completed", u"KXNotify.Group.Meeting.State",
                                 u"KXNotify.Show.ManualReport"}) {
        module->PostNotification(name, &wrong);
    }
    // Notices are delivered in order and become messages in order: once the reconnect has
    // arrived, anything the notices above had posted would have been handled.
    module->PostNotification(u"KXNotify.Reconect.Meeting", nullptr);
    ASSERT_TRUE(RunUntil([&] { return Saw("front.Reconnect"); }));
    EXPECT_FALSE(Saw("framework.NextEventModule(1,1)"));
    EXPECT_FALSE(Saw("diagnosis.Show(1,0,1)"));
    EXPECT_FALSE(app->AVDevicesReady());
    EXPECT_EQ(app->MeetingFrameCount(), 0u);
    EXPECT_TRUE(traces.Matching("KXApp::ReportManual").empty());
}

// After devices are ready, a default-device change for all flows sets the main-window timer at
// once. When it fires, the shell posts the device-change notice with the flags taken from the
// watcher, clears the watcher's pending flags and kills the timer.
TEST_F(KXAppTest, TheDefaultDeviceTimerHandsTheTakenFlagsToTheUserInterface) {
    NoticeSink sink;
    module->AddObserver(&sink, u"KXNotify.SysDef.Device.Change");
    MMNotificationClient* watcher = MMNotificationClient::Instance();
    watcher->SetTimes(100ms, 20ms);
    // Ready first.
    const KXVariableParam<unsigned int> ready(1u);
    module->PostNotification(u"KXNotify.AVDevice.Completed", &ready);
    ASSERT_TRUE(RunUntil([&] { return app->AVDevicesReady(); }));

    watcher->OnDefaultDeviceChanged(MMNotificationClient::kFlowAll, 0, nullptr);
    // The timer exists right after OnDefaultDeviceChanged returns, so it is set on the caller's
    // thread, not through the loop.
    EXPECT_TRUE(KXApp::MainWindowHandle()->HasTimer(0xEFFF));
    ASSERT_TRUE(RunUntil([&] {
        std::lock_guard lock(sink.mutex);
        return !sink.received.empty();
    }));
    EXPECT_EQ(sink.received[0], (std::pair<std::string, int>{"KXNotify.SysDef.Device.Change", 3}));
    EXPECT_EQ(watcher->PendingFlags(), 0u);
    EXPECT_FALSE(KXApp::MainWindowHandle()->HasTimer(0xEFFF));
    EXPECT_EQ(traces.Matching("MMNotificationClient::OnDefaultDeviceChanged().").size(), 1u);
}

class SystemDefaultLog final : public ISystemDefaultDeviceChangeNotify {
public:
    // Appends the flags of each system-default change in arrival order.
    void OnSystemDefaultDeviceChange(uint32_t flags) override { changes.push_back(flags); }
    std::vector<uint32_t> changes;
};

// The shell over a core whose devices are fakes in front of the framework's own services.
class KXAppDeviceTest : public KXAppTest {
protected:
    // The fake device names are set before the component initialises, so the core reads them when
    // it enumerates. Init, InitDeviceFeature and EnableDevice each must return 1. The
    // devices-ready notice then goes through the loop before the watcher's times are shortened for
    // the tests.
    void SetUp() override {
        KXAppTest::SetUp();
        factory.audio.captureNames = {u"Mic"};
        factory.audio.playNames = {u"Out A", u"Out B"};
        KXApplication* core = KXApplication::Instance();
        component = core->GetAppComponent();
        component->UseComponentFactory(&factory, data.Path());
        component->SetAppConfig(core->GetAppConfig());
        ASSERT_EQ(component->Init(u"3.23.0.1"), 1);
        ASSERT_EQ(component->InitDeviceFeature(nullptr), 1);
        ASSERT_EQ(component->EnableDevice({}), 1);
        app->AttachApplication(core);
        component->GetAVDevice()->AddSystemDefaultDeviceChangeNotify(&log);

        const KXVariableParam<unsigned int> ready(1u);
        module->PostNotification(u"KXNotify.AVDevice.Completed", &ready);
        ASSERT_TRUE(RunUntil([&] { return app->AVDevicesReady(); }));
        MMNotificationClient::Instance()->SetTimes(100ms, 10ms);
    }
    void TearDown() override {
        // The core goes with the shell, before the fakes it holds.
        app->Release();
        // Marks the app as released so the base TearDown does not call Release again.
        released = true;
        KXAppTest::TearDown();
    }
    // The host information lists each microphone followed by ';', for example "Mic;".
    WBASELIB::WString Microphones() {
        return KXApplication::Instance()->GetAppConfig()->CopyHostInformation().Microphone;
    }

    // Members are built in declaration order: data's path exists before the component factory
    // receives it, and factory is built from framework. Destruction runs in reverse.
    testsupport::TempDir data;
    kx::KXPtr<kx::IComponentFactory> framework = kx::KXPtr<kx::IComponentFactory>::Attach(
        new kx::framework::ComponentFactory({0, "", data.Path()}));
    testsupport::FakeAVFactory factory{framework.Get()};
    SystemDefaultLog log;
    AppComponent* component = nullptr;
};

// With "Headset" added, a posted device-change message has the lists read again, until the host
// information shows both microphones and the new capture device is traced once.
TEST_F(KXAppDeviceTest, ADeviceChangeTimerHasTheDeviceListsReadAgain) {
    EXPECT_EQ(Microphones(), u"Mic;");
    factory.audio.captureNames = {u"Mic", u"Headset"};
    KXApp::MainWindowHandle()->Post(platform::kMsgDeviceChange, 0, 0);
    EXPECT_TRUE(RunUntil([&] { return Microphones() == u"Mic;Headset;"; }));
    EXPECT_EQ(traces.Matching("Add Audio Cap Devices:Headset.\n").size(), 1u);
}

// A render-only change reports just the playback flag to the listener, selects the system-default
// play device, leaves capture alone and restarts playback on kx::kSystemDefaultAudioDevice.
TEST_F(KXAppDeviceTest, TheDefaultDeviceTimerSelectsTheSystemsDefaultsAndTellsTheListeners) {
    factory.audio.playStarts.clear();
    factory.audio.captureStarts.clear();
    MMNotificationClient::Instance()->OnDefaultDeviceChanged(MMNotificationClient::kFlowRender, 0,
                                                             nullptr);
    ASSERT_TRUE(RunUntil([&] { return !log.changes.empty(); }));
    EXPECT_EQ(log.changes, std::vector<uint32_t>{MMNotificationClient::kPlaybackFlag});
    EXPECT_EQ(traces.Matching("MMNotificationClient::OnDefaultDeviceChanged(), SelectPlayDevice:0.\n")
                  .size(),
              1u);
    EXPECT_TRUE(traces.Matching("SelectCapDevice:").empty());
    EXPECT_EQ(factory.audio.playStarts, std::vector<int>{kx::kSystemDefaultAudioDevice})
        << "playback follows the system default";
    EXPECT_TRUE(factory.audio.captureStarts.empty());
}

// Names are empty until a component is set, then come from the core's devices. FillAVDeviceNames
// writes each speaker followed by ';'.
TEST_F(KXAppDeviceTest, TheHostDescriptionNamesTheCoresDevicesOnceThereAreAny) {
    AppAVDeviceNames names;
    EXPECT_TRUE(names.GetCaptureDeviceNames().empty());
    names.SetComponent(component);
    EXPECT_EQ(names.GetCaptureDeviceNames(), std::vector<WBASELIB::WString>{u"Mic"});
    EXPECT_EQ(names.GetPlayDeviceNames(), (std::vector<WBASELIB::WString>{u"Out A", u"Out B"}));
    HostInformation info;
    HostInfoCollector::FillAVDeviceNames(info, &names);
    EXPECT_EQ(info.Speaker, u"Out A;Out B;");
}

TEST_F(KXAppTest, DevicesReadyWhileTheMainThreadMakesAModuleInterfaceDoesNotDeadLock) {
    app->InitMeetingDiagnosis();
    const KXVariableParam<unsigned int> ready(3u);
    module->PostNotification(u"KXNotify.AVDevice.Completed", &ready);
    // Give the worker time to be inside the delivery, holding the center's lock.
    std::this_thread::sleep_for(50ms);
    // Creating an interface on the main thread must return while the worker is handling the
    // devices-ready notice.
    EXPECT_NE(app->NotificationCenter().CreateModuleInterface(4), nullptr);
    ASSERT_TRUE(RunUntil([&] { return app->AVDevicesReady(); }));
    EXPECT_TRUE(RunUntil([&] { return Saw("diagnosis.DevicesReady(3)"); }));
}

// The device-change message sets the timer, and it is gone again once it has fired.
TEST_F(KXAppTest, ADeviceChangeTimerIsKilledWhenItFires) {
    const KXVariableParam<unsigned int> ready(1u);
    module->PostNotification(u"KXNotify.AVDevice.Completed", &ready);
    ASSERT_TRUE(RunUntil([&] { return app->AVDevicesReady(); }));
    MMNotificationClient::Instance()->SetTimes(100ms, 10ms);
    KXApp::MainWindowHandle()->Post(platform::kMsgDeviceChange, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return KXApp::MainWindowHandle()->HasTimer(0xF001); }));
    ASSERT_TRUE(RunUntil([&] { return !KXApp::MainWindowHandle()->HasTimer(0xF001); }));
}

// Release closes each module, and diagnosis is also released to the framework and deleted, before
// the front frame. Then it releases the framework, deletes the front frame and uninitialises the
// core last. substr drops each line's trailing newline, and afterwards no KXApplication instance
// exists.
TEST_F(KXAppTest, ReleaseClosesTheModulesThenTheFrameworkThenTheCore) {
    app->AttachApplication(KXApplication::Instance());
    app->StartMeetingFront(u"");
    app->InitMeetingDiagnosis();
    traces.Clear();
    app->Release();
    released = true;
    std::vector<std::string> order;
    for (const std::string& line : traces.Texts()) {
        if (line.rfind("fake ", 0) == 0 || line.find("KXApplication::UnInit") != std::string::npos ||
            line.find("KXApp::Release") != std::string::npos) {
            order.push_back(line.substr(0, line.size() - 1));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "KXApp::Release()", "fake diagnosis.Close",
                         "fake framework.ReleaseModule", "fake diagnosis.deleted",
                         "fake front.Close", "fake framework.Release", "fake front.deleted",
                         "meetingcore::KXApplication::UnInit()", "KXApplication::UnInit over."}));
    EXPECT_EQ(KXApplication::Existing(), nullptr);
}

// A parameter value whose copies tell when they are destroyed, as the parameters a UI module
// posts are destroyed by the framework library's code.
struct TracedValue {
    TracedValue() = default;
    TracedValue(const TracedValue&) = default;
    // Every destruction is traced, temporaries included. The temporary and the caller's parameter
    // in the test below are destroyed before traces.Clear, so only the queued copies are counted
    // afterwards.
    ~TracedValue() { KX_TRACE("fake param.deleted\n"); }
};

// Holds the notification worker inside a delivery until opened.
class BlockingSink final : public uiframework::IKXNotificationObserver {
public:
    // Parks the worker inside this delivery until the test opens the gate.
    void OnNotification(uiframework::KXNotice*) override { gate.Block(); }
    testsupport::Gate gate;
};

// Three copies wait behind the blocked delivery. Release must free all three, never delivered,
// before the core's UnInit.
TEST_F(KXAppTest, NoticesLeftInTheQueueAreFreedBeforeTheCoreUnloadsTheFramework) {
    app->AttachApplication(KXApplication::Instance());
    BlockingSink blocker;
    NoticeSink sink;
    ASSERT_TRUE(module->AddObserver(&blocker, u"Test.Block"));
    ASSERT_TRUE(module->AddObserver(&sink, u"Test.Queued"));
    module->PostNotification(u"Test.Block", nullptr);
    ASSERT_TRUE(blocker.gate.WaitEntered());
    {
        const KXVariableParam<TracedValue> param{TracedValue{}};
        for (int i = 0; i < 3; ++i) {
            module->PostNotification(u"Test.Queued", &param);
        }
    }
    traces.Clear();
    // The worker finishes its delivery while the shell shuts it down; the three notices behind
    // it are never delivered.
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);
        blocker.gate.Open();
    });
    app->Release();
    released = true;
    opener.join();
    std::vector<std::string> order;
    for (const std::string& line : traces.Texts()) {
        if (line == "fake param.deleted\n" ||
            line.find("KXApplication::UnInit()") != std::string::npos) {
            order.push_back(line.substr(0, line.size() - 1));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"fake param.deleted", "fake param.deleted",
                                               "fake param.deleted",
                                               "meetingcore::KXApplication::UnInit()"}));
}

TEST_F(KXAppTest, ModuleStatesPostedAfterTheLoopAreFreed) {
    MeetingParam param(nullptr);
    // The states use a MeetingParam holding null, and each one is traced with module:3.
    module->UpdateModuleState(0, &param);
    module->UpdateModuleState(2, &param);
    // Release drops them with their parameter copies; the leak checker sees the rest.
    EXPECT_EQ(traces.Matching("KXApp::UpdateModuleState module:3").size(), 2u);
}

}  // namespace
}  // namespace meetingcore
