/*
 * Exercises AppComponent end to end: it loads a framework from a build-configured folder into a
 * temporary data folder, calls Init with a version text, then checks each service getter, the pump
 * handler's message round trip, and that Release empties the getters and traces before the
 * framework's last log line. Other tests check that trace output depends on the log category level
 * and that a folder without a framework makes nothing. A fault-injecting framework driven by
 * FaultControl makes one Init step fail at a time; each failure must trace the expected line and
 * leave pumps that Release frees. InitFrameWork must succeed before Init for any service to exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "FaultControl.h"
#include "base/Trace.h"
#include "application/AppComponent.h"
#include "kx/ILogManager.h"
#include "support/Inbox.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::AppComponent;

// Both paths come from build definitions; kFault names the framework whose steps FaultControl can
// force to fail.
const std::filesystem::path kFramework = ORVANTA_FRAMEWORK_DIR;
const std::filesystem::path kFault = ORVANTA_FAULT_FRAMEWORK_DIR;

// Reads the whole file as text; a missing file yields an empty string, so the log checks then fail
// and print that empty text.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Hands each message to the test thread and back to the pump's pool.
class Forwarder final : public commonutil::IMsgHandler {
public:
    explicit Forwarder(meetingcore::PumpHandler* pumps) : pumps_(pumps) {}
    // The id and first parameter are copied before FreeMsg hands the message back to the pool, so
    // nothing reads msg afterwards; returning true reports the message as handled.
    bool HandleProcess(commonutil::Message* msg) override {
        const auto item = std::make_pair(msg->msgId, msg->param1);
        pumps_->FreeMsg(msg);
        seen.Push(item);
        return true;
    }
    // Filled on the pump's thread and read by the test thread through Pop.
    testsupport::Inbox<std::pair<uint32_t, intptr_t>> seen;

private:
    meetingcore::PumpHandler* pumps_;
};

TEST(AppComponent, ProvidesTheSharedServicesAndReleasesThemInOrder) {
    testsupport::TempDir data;
    AppComponent app;
    // Both calls report success with 1 and failure with 0, as the fault and no-framework tests
    // also show.
    ASSERT_EQ(app.InitFrameWork(kFramework, data.Path()), 1);
    ASSERT_EQ(app.Init(u"3.23.0.1"), 1);

    EXPECT_TRUE(app.GetComponentFactory());
    EXPECT_TRUE(app.GetNetwork());
    EXPECT_TRUE(app.GetSessionManager());
    EXPECT_TRUE(app.GetMsgPumpFactory());
    EXPECT_TRUE(app.GetDatabaseManager());
    // After Init the audio/video services stay null; the entrance server is made by its getter on
    // the first call, and a second call returns the same object.
    EXPECT_EQ(app.GetAVDevice(), nullptr);
    EXPECT_EQ(app.GetAudioTest(), nullptr);
    ASSERT_NE(app.GetEntranceServer(), nullptr) << "made on the first call";
    EXPECT_EQ(app.GetEntranceServer(), app.GetEntranceServer());
    EXPECT_EQ(app.GetAVEnv(), nullptr);
    EXPECT_EQ(app.GetReserved(), 0);
    EXPECT_EQ(app.GetAVEnvState(), 0);
    EXPECT_EQ(app.GetAVDeviceState(), 0);

    kx::ILocalStore* store = app.GetLocalStore();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->SetString(u"App.Version", u"3.23.0.1"));
    // Setting one value is enough for store.db to exist in the data folder given to InitFrameWork.
    EXPECT_TRUE(std::filesystem::exists(data.Path() / "store.db"));

    kx::ISharedComponent* shared = app.GetSharedComponent();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->IsInitialised());
    EXPECT_EQ(app.GetSharedComponent(), shared) << "made once";

    // The application pump handler runs the work pump, targeting the application pump.
    meetingcore::PumpHandler* pumps = app.GetAppPumpHandler();
    ASSERT_NE(pumps, nullptr);
    EXPECT_EQ(pumps->GetTarget(), reinterpret_cast<intptr_t>(app.GetAppPump()));
    EXPECT_EQ(pumps->GetPump()->GetKind(), kx::kPumpKindWork);
    EXPECT_EQ(app.GetAppPump()->GetKind(), kx::kPumpKindApplication);
    Forwarder forwarder(pumps);
    ASSERT_TRUE(pumps->RegisterHandler(&forwarder));
    ASSERT_TRUE(pumps->RegisterMsg(1005, &forwarder));
    // Id 1005 with parameter 7 reaches the forwarder registered for that id, so Pop yields the
    // pair (1005, 7).
    ASSERT_TRUE(pumps->PostMsg(1005, 7));
    EXPECT_EQ(forwarder.seen.Pop(), std::make_pair(uint32_t{1005}, intptr_t{7}));
    // The forwarder lives on this stack, so it is unregistered before Release tears the pumps
    // down.
    pumps->UnregisterHandler(&forwarder);

    app.Release();
    EXPECT_EQ(app.GetComponentFactory(), nullptr);
    EXPECT_EQ(app.GetSessionManager(), nullptr);
    EXPECT_EQ(app.GetLocalStore(), nullptr);
    EXPECT_EQ(app.GetAppPumpHandler(), nullptr);
    app.Release();  // nothing left: harmless

    // Every trace went to the framework's log while it was loaded.
    const std::string log = ReadFile(data.Path() / "Log" / "Orvanta.log");
    const std::string loaded =
        "FWInitFrameWorkFromPath " + kFramework.string() + ", " + data.Path().string() + ".\n";
    EXPECT_NE(log.find(loaded), std::string::npos) << log;
    // Release's own trace must come before the framework's final log line, which shows the
    // services are released while the log is still open.
    const std::size_t release = log.find("meetingcore::AppComponent::Release()\n");
    const std::size_t last = log.find("AppComponent Will Release Log And Release Framework.\n");
    EXPECT_NE(release, std::string::npos) << log;
    EXPECT_NE(last, std::string::npos) << log;
    EXPECT_LT(release, last);
}

TEST(AppComponent, TracesReachTheLogOnlyWhileTheCategoryLevelIsAtMostTwo) {
    testsupport::TempDir data;
    AppComponent app;
    ASSERT_EQ(app.InitFrameWork(kFramework, data.Path()), 1);
    // The log manager is reached by querying the component factory; the category is taken with
    // file output.
    auto manager = kx::QueryAs<kx::ILogManager>(app.GetComponentFactory(), kx::IID_ILogManager);
    ASSERT_TRUE(manager);
    kx::LogCategory* category = manager->GetCategory("Orvanta", kx::kLogToFile, 2, 0);
    kx::ILogObject* log = manager->GetLogObject();
    // At level 3 tracing is off, as TraceEnabled confirms, so the first line never reaches the
    // file; level 1 turns it on for the second.
    log->SetLevel(category, 3);
    EXPECT_FALSE(WBASELIB::TraceEnabled());
    KX_TRACE("written at level three.\n");
    log->SetLevel(category, 1);
    KX_TRACE("written at level one.\n");
    // The queried interface is dropped before app.Release(), so no reference into the framework is
    // held when it is released.
    manager.Reset();
    app.Release();
    const std::string text = ReadFile(data.Path() / "Log" / "Orvanta.log");
    EXPECT_EQ(text.find("written at level three"), std::string::npos) << text;
    // The leading "] " checks that the text follows a prefix ending in a bracket.
    EXPECT_NE(text.find("] written at level one.\n"), std::string::npos) << text;
}

TEST(AppComponent, WithoutAFrameworkNothingIsMade) {
    testsupport::TempDir empty;
    AppComponent app;
    // An empty folder holds no framework: both calls return 0 and every getter stays null.
    EXPECT_EQ(app.InitFrameWork(empty.Path(), empty.Path()), 0);
    EXPECT_EQ(app.Init(u"1.0"), 0);
    EXPECT_EQ(app.GetComponentFactory(), nullptr);
    EXPECT_EQ(app.GetSharedComponent(), nullptr);
    EXPECT_EQ(app.GetLocalStore(), nullptr);
}

// One failing Init step: point names the FaultControl point and hr the result forced there, which
// the expected trace prints in hex.
struct InitFault {
    const char* point;
    uint32_t hr;
    const char* trace;  // none for the steps that fail silently
    int pumpsLeft;      // pumps still made after the failure (released by Release)
};

class AppComponentInitFault : public testing::TestWithParam<InitFault> {};

TEST_P(AppComponentInitFault, TracesTheFailureAndGivesZero) {
    FaultControl fault;
    ASSERT_TRUE(fault.Loaded());
    const InitFault& c = GetParam();
    // The hr is stored as a signed 32-bit value, so 0x80004002 turns negative but keeps its bits.
    fault.Set(c.point, static_cast<int32_t>(c.hr));
    testsupport::TempDir data;
    AppComponent app;
    ASSERT_EQ(app.InitFrameWork(kFault, data.Path()), 1);
    {
        // Only traces made during Init are captured, so the traces from InitFrameWork are not
        // compared.
        testsupport::TraceCapture capture;
        EXPECT_EQ(app.Init(u"3.23.0.1"), 0);
        const std::vector<std::string> expected =
            c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{};
        EXPECT_EQ(capture.Texts(), expected);
    }
    // pumpsLeft counts the pumps made before the failing step; Release must bring the live count
    // to 0 and uninitialize exactly once.
    EXPECT_EQ(fault.Count("pumps-live"), c.pumpsLeft);
    app.Release();
    EXPECT_EQ(fault.Count("pumps-live"), 0);
    EXPECT_EQ(fault.Count("uninitialize"), 1);
}

// Each case fails one step; only the work-pump steps leave a pump alive, the application pump made
// before them.
INSTANTIATE_TEST_SUITE_P(
    Steps, AppComponentInitFault,
    testing::Values(
        InitFault{"network", 0x80004002, "QueryInterface IID_IWNetwork failed,hr = 80004002.\n", 0},
        InitFault{"session", 0x80040111,
                  "CreateComponent CLSID_SessionManager2 failed,hr = 80040111.\n", 0},
        InitFault{"database", 0x8007000e,
                  "CreateComponent CLSID_DatabaseManager failed,hr = 8007000e.\n", 0},
        InitFault{"database-start", 0x80004005, "Start database manager failed,hr=80004005.\n", 0},
        InitFault{"pump-factory", 0x80040154,
                  "CreateComponent CLSID_MsgPumpFactory failed,hr = 80040154.\n", 0},
        InitFault{"app-pump", 0, "Create app msg pump failed\n", 0},
        InitFault{"work-pump", 0, nullptr, 1},
        // The work pump that does not start is released again at once.
        InitFault{"work-pump-start", 0, nullptr, 1}),
    [](const testing::TestParamInfo<InitFault>& step) {
        // The '-' characters are removed, so "work-pump-start" becomes "workpumpstart", because
        // gtest parameter names may hold only letters, digits and underscores.
        std::string name = step.param.point;
        std::erase(name, '-');
        return name;
    });

}  // namespace
