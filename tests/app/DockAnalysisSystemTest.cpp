/*
 * Tests DockAnalysisSystem, a singleton bridge that loads an agent library and passes it product,
 * key, address and host details read from two encrypted XML files and a fake host folder. The
 * calls the agent received are read back as JSON lines from a file under the data folder and
 * checked in order. The fixture builds the folders, sets the device ID and packs the product file
 * before each test. SetEnvironment has to run before Init. The destructor releases and destroys
 * the singleton so the next test starts from nothing.
 */
#include "app/DockAnalysisSystem.h"

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "base/TextConv.h"
#include "core/AppConfig.h"
#include "support/PackedFiles.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::DockAnalysisSystem;
using testsupport::TempFolder;

// The product ID and version that OnAppStart is expected to report.
constexpr const char* kProductXml =
    "<root><ProductID>KXS007</ProductID><Version>2.3.4.5</Version></root>";

// The keys are built once, on first use, and shared by all tests. The main key packs the files,
// and the other key stands for a different deployment.
const testsupport::SuiteKeys& Keys() {
    static const testsupport::SuiteKeys keys(0x6B2E94D1, 0x5C);
    return keys;
}

// One line of the event file: the call name, plus the whole parsed line for checking fields.
struct AgentCall {
    std::string call;
    rapidjson::Document line;
};

// One camera, one microphone and no speakers. Each name shows up followed by ';', and the empty
// speaker list gives an empty text.
class FakeDevices final : public meetingcore::IAVDeviceNames {
public:
    std::vector<WBASELIB::WString> GetCameraNames() const override { return {u"Cam"}; }
    std::vector<WBASELIB::WString> GetCaptureDeviceNames() const override { return {u"Mic"}; }
    std::vector<WBASELIB::WString> GetPlayDeviceNames() const override { return {}; }
};

class DockAnalysisSystemTest : public ::testing::Test {
protected:
    // The hostname file ends in a newline that the tests expect to be dropped. The data folder is
    // given with a trailing '/'. A constructor cannot use fatal assertions, so the packing check
    // is non-fatal.
    DockAnalysisSystemTest() {
        std::filesystem::create_directories(folder_ / "data");
        std::filesystem::create_directories(folder_ / "host/proc/sys/kernel");
        testsupport::WriteBytes(folder_ / "host/proc/sys/kernel/hostname", "statistics-pc\n");
        config_.SetDataFolder(WBASELIB::FromUtf8((folder_ / "data").string() + "/").c_str());
        config_.SetAppDeviceID(u"device-7");
        EXPECT_TRUE(testsupport::PackText(Keys().main, kProductXml, ConfigPath()));
    }
    // Releases the agent only if an instance exists, then destroys the singleton so a later
    // Instance() call builds a new one.
    ~DockAnalysisSystemTest() override {
        if (DockAnalysisSystem* bridge = DockAnalysisSystem::Existing()) {
            bridge->Release();
        }
        DockAnalysisSystem::Destroy();
    }

    std::filesystem::path ConfigPath() const { return folder_ / "config.data"; }
    std::filesystem::path ManagerPath() const { return folder_ / "meetingMgrCfg.data"; }

    // The fatal assertion here leaves only this helper, not the calling test.
    void PackManager(const std::string& xml) {
        ASSERT_TRUE(testsupport::PackText(Keys().main, xml, ManagerPath()));
    }

    // Applies the environment again on every call, so calling Bridge() after Init sets the same
    // values once more. The agent library comes from METRIQA_AGENT_PATH, and host files are read
    // under folder_/host.
    DockAnalysisSystem& Bridge() {
        DockAnalysisSystem* bridge = DockAnalysisSystem::Instance();
        DockAnalysisSystem::Environment environment;
        environment.appConfig = &config_;
        environment.fileKey = Keys().main.fileKey;
        environment.agentLibrary = METRIQA_AGENT_PATH;
        environment.hostRoot = folder_ / "host";
        environment.avDevices = &devices_;
        bridge->SetEnvironment(environment);
        return *bridge;
    }

    // Passes both file paths as wide strings; isPublic selects which AppKey the bridge takes from
    // the manager file.
    bool Init(bool isPublic) {
        return Bridge().Init(WBASELIB::FromUtf8(ConfigPath().string()),
                             WBASELIB::FromUtf8(ManagerPath().string()), isPublic);
    }

    // Rereads the whole event file on every call, so the list holds every call so far; a missing
    // file gives an empty list.
    std::vector<AgentCall> Calls() const {
        std::vector<AgentCall> calls;
        std::ifstream in(folder_ / "data/Statistics/metriqa-events.jsonl");
        std::string text;
        while (std::getline(in, text)) {
            AgentCall call;
            call.line.Parse(text.c_str());
            EXPECT_FALSE(call.line.HasParseError()) << text;
            call.call = call.line["call"].GetString();
            calls.push_back(std::move(call));
        }
        return calls;
    }

    std::vector<std::string> CallNames() const {
        std::vector<std::string> names;
        for (const AgentCall& c : Calls())
            names.push_back(c.call);
        return names;
    }

    // Returns the first call with that name, or records a failure and returns an empty AgentCall.
    const AgentCall Find(const std::string& name) const {
        for (AgentCall& c : Calls()) {
            if (c.call == name)
                return std::move(c);
        }
        ADD_FAILURE() << "no call " << name;
        return {};
    }

    TempFolder folder_;
    meetingcore::AppConfig config_;
    FakeDevices devices_;
};

// Checks the order of the agent calls after Init, that the public key was chosen, and the three
// addresses. It also checks the host details stored in the configuration and the first
// GetNormalInfo trace line.
TEST_F(DockAnalysisSystemTest, InitStartsTheAgentWithProductKeyAndAddresses) {
    PackManager(
        "<root><AppKey key=\"private\">priv-key</AppKey><AppKey key=\"public\">pub-key</AppKey>"
        "<CollectHome>http://c</CollectHome><ConfigHome>http://g</ConfigHome>"
        "<OpsHome>http://o</OpsHome></root>");
    testsupport::TraceCapture traces;
    ASSERT_TRUE(Init(true));
    EXPECT_THAT(CallNames(),
                ::testing::ElementsAre("OnAppStart", "OnPostEvent", "SetHomePageUrl",
                                       "SetDefaultAnalysisPageUrl", "OnPostClientData", "Enable"));
    const AgentCall start = Find("OnAppStart");
    EXPECT_STREQ(start.line["deviceId"].GetString(), "device-7");
    EXPECT_STREQ(start.line["appKey"].GetString(), "pub-key");
    EXPECT_STREQ(start.line["productId"].GetString(), "KXS007");
    EXPECT_STREQ(start.line["version"].GetString(), "2.3.4.5");
    EXPECT_STREQ(Find("OnPostEvent").line["event"].GetString(), "launch_Windows");
    const AgentCall home = Find("SetHomePageUrl");
    EXPECT_STREQ(home.line["collect"].GetString(), "http://c");
    EXPECT_STREQ(home.line["config"].GetString(), "http://g");
    EXPECT_STREQ(home.line["ops"].GetString(), "http://o");
    EXPECT_STREQ(Find("SetDefaultAnalysisPageUrl").line["collect"].GetString(), "http://c");

    // The host description went into the configuration, framed by the collection traces.
    const auto host = config_.CopyHostInformation();
    EXPECT_EQ(host.DeviceName, u"statistics-pc");
    EXPECT_EQ(host.CameraModel, u"Cam;");
    const auto texts = traces.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(
        texts.front(),
        "DockAnalysisSystem::GetNormalInfo:*************************************************.\n");
    EXPECT_THAT(texts, ::testing::Contains(
                           "DockAnalysisSystem::GetNormalInfo:================================="
                           "================.\n"));
}

// A public deployment with only a private key gets "0". A key without a key attribute is ignored,
// and of two public keys the first wins.
TEST_F(DockAnalysisSystemTest, KeySelectionFollowsTheDeployment) {
    const struct {
        const char* keys;
        bool isPublic;
        const char* expected;
    } cases[] = {
        {"<AppKey key=\"private\">priv</AppKey>", true, "0"},
        {"<AppKey key=\"private\">priv</AppKey>", false, "priv"},
        {"<AppKey>none</AppKey><AppKey key=\"public\">pub</AppKey>", true, "pub"},
        {"<AppKey key=\"public\">first</AppKey><AppKey key=\"public\">second</AppKey>", true,
         "first"},
    };
    for (const auto& c : cases) {
        PackManager(std::string("<root>") + c.keys + "</root>");
        EXPECT_EQ(
            DockAnalysisSystem::ReadStatisticsConfig(ManagerPath(), Keys().main.fileKey, c.isPublic)
                .AppKey,
            c.expected)
            << c.keys;
    }
}

// Init still succeeds without a manager file; the key falls back to "0" and each address is empty.
TEST_F(DockAnalysisSystemTest, WithoutManagerFileTheAgentGetsKeyZeroAndNoAddresses) {
    ASSERT_TRUE(Init(true));
    EXPECT_STREQ(Find("OnAppStart").line["appKey"].GetString(), "0");
    const AgentCall home = Find("SetHomePageUrl");
    EXPECT_STREQ(home.line["collect"].GetString(), "");
    EXPECT_STREQ(home.line["config"].GetString(), "");
    EXPECT_STREQ(home.line["ops"].GetString(), "");
}

TEST_F(DockAnalysisSystemTest, UnreadableFilesGiveTheDefaults) {
    testsupport::WriteBytes(ManagerPath(), "not an encrypted file");
    EXPECT_EQ(DockAnalysisSystem::ReadStatisticsConfig(ManagerPath(), Keys().main.fileKey, true),
              DockAnalysisSystem::StatisticsConfig{});
    PackManager("<other/>");
    EXPECT_EQ(DockAnalysisSystem::ReadStatisticsConfig(ManagerPath(), Keys().main.fileKey, true),
              DockAnalysisSystem::StatisticsConfig{});
    EXPECT_EQ(DockAnalysisSystem::ReadProductIdentity(folder_ / "absent.data", Keys().main.fileKey),
              (DockAnalysisSystem::ProductIdentity{"KXDefault", "0.0.0.0"}));
    // The right file with another deployment's key.
    EXPECT_EQ(DockAnalysisSystem::ReadProductIdentity(ConfigPath(), Keys().other.fileKey),
              (DockAnalysisSystem::ProductIdentity{"KXDefault", "0.0.0.0"}));
}

// Host files are written relative to the fake host root. The device whose class starts 0x03 is
// expected as both display and video, and the 0x04 device as sound. The memory text matches
// 2048000 kB divided by 1024, which is 2000.
TEST_F(DockAnalysisSystemTest, DeviceInfoPostsTheFieldsInTheAgentsOrder) {
    const std::pair<const char*, const char*> files[] = {
        {"sys/class/dmi/id/board_vendor", "maker\n"},
        {"etc/os-release", "PRETTY_NAME=\"Debian\"\n"},
        {"proc/sys/kernel/osrelease", "6.1.0\n"},
        {"proc/sys/kernel/arch", "x86_64\n"},
        {"proc/meminfo", "MemTotal: 2048000 kB\n"},
        {"proc/cpuinfo", "processor : 0\nmodel name : cpu\n"},
        {"sys/bus/pci/devices/0000:00:02.0/class", "0x030000\n"},
        {"sys/bus/pci/devices/0000:00:02.0/vendor", "0x1234\n"},
        {"sys/bus/pci/devices/0000:00:02.0/device", "0x1111\n"},
        {"sys/bus/pci/devices/0000:00:03.0/class", "0x040100\n"},
        {"sys/bus/pci/devices/0000:00:03.0/vendor", "0x1234\n"},
        {"sys/bus/pci/devices/0000:00:03.0/device", "0x2222\n"},
    };
    // Creates each parent folder first, since WriteBytes is given only the file path.
    for (const auto& [relative, text] : files) {
        const auto path = folder_ / "host" / relative;
        std::filesystem::create_directories(path.parent_path());
        testsupport::WriteBytes(path, text);
    }
    ASSERT_TRUE(Init(true));
    // The number passed here comes back as the "value" field of PostDeviceData.
    Bridge().PostDeviceInfo(5);
    const AgentCall post = Find("PostDeviceData");
    EXPECT_STREQ(post.line["deviceId"].GetString(), "device-7");
    EXPECT_EQ(post.line["value"].GetInt(), 5);
    const auto& texts = post.line["texts"];
    // Name, version, brand (empty), cameras, processor, the unnamed field (empty), display,
    // board maker, memory, system, sound, video, microphones, speakers (none).
    const std::vector<std::string> expected = {
        "statistics-pc",
        "6.1.0.0.0.0.1.0.9",
        "",
        "Cam;",
        "cpu",
        "",
        "PCI device 1234:1111",
        "maker",
        "2000",
        "Debian",
        "PCI device 1234:2222",
        "PCI device 1234:1111",
        "Mic;",
        "",
    };
    // The fatal size check comes first so the loop's indexes into expected stay in range.
    ASSERT_EQ(texts.Size(), expected.size());
    for (rapidjson::SizeType i = 0; i < texts.Size(); ++i) {
        EXPECT_EQ(texts[i].GetString(), expected[i]) << "position " << i;
    }
}

// A private deployment still posts login events and runs the network test. After Release, every
// later post and test must be dropped.
TEST_F(DockAnalysisSystemTest, LoginNetworkTestAndRelease) {
    PackManager("<root><ConfigHome>http://g</ConfigHome></root>");
    ASSERT_TRUE(Init(false));
    DockAnalysisSystem& bridge = Bridge();
    bridge.PostLoginInfo();
    EXPECT_STREQ(Calls().back().line["event"].GetString(), "Login_ClickJoinMeeting");

    // The answer may arrive on another thread, so the codes are kept under a mutex and the waiter
    // is woken through the condition variable.
    struct Callback final : metriqa::NetworkTestCallback {
        void OnQueryConfigCenterServer(int code) override {
            std::lock_guard lock(mutex);
            codes.push_back(code);
            answered.notify_all();
        }
        std::mutex mutex;
        std::condition_variable answered;
        std::vector<int> codes;
    } callback;
    ASSERT_TRUE(bridge.TestNetwork(&callback));
    {
        std::unique_lock lock(callback.mutex);
        // Using a predicate also covers an answer that arrives before the wait begins.
        ASSERT_TRUE(callback.answered.wait_for(lock, std::chrono::seconds(10),
                                               [&] { return !callback.codes.empty(); }));
        EXPECT_EQ(callback.codes, std::vector<int>{0});
    }
    EXPECT_FALSE(bridge.TestNetwork(nullptr));

    bridge.Release();
    // Taken right after Release, whose own call is the last line, so any later growth means a call
    // reached the released agent.
    const std::size_t count = Calls().size();
    EXPECT_EQ(Calls().back().call, "Release");
    bridge.PostLoginInfo();
    bridge.PostDeviceInfo(1);
    EXPECT_FALSE(bridge.TestNetwork(&callback));
    EXPECT_EQ(Calls().size(), count) << "nothing reaches a released agent";
}

// Points the bridge at a library file that does not exist. Init must fail with exactly one trace
// line and write no agent calls.
TEST_F(DockAnalysisSystemTest, MissingAgentLibraryFailsQuietly) {
    DockAnalysisSystem& bridge = Bridge();
    DockAnalysisSystem::Environment environment;
    environment.appConfig = &config_;
    environment.fileKey = Keys().main.fileKey;
    environment.agentLibrary = folder_ / "libNoSuchAgent.so";
    environment.hostRoot = folder_ / "host";
    bridge.SetEnvironment(environment);
    testsupport::TraceCapture traces;
    EXPECT_FALSE(bridge.Init(WBASELIB::FromUtf8(ConfigPath().string()),
                             WBASELIB::FromUtf8(ManagerPath().string()), true));
    EXPECT_EQ(traces.Matching("DockAnalysisSystem::Init cannot load").size(), 1u);
    bridge.PostLoginInfo();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(config_.CopyHostInformation().DeviceName, u"statistics-pc")
        << "the host description is stored even without the agent";
}

}  // namespace
