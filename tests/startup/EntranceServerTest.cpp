/*
 * Tests EntranceServer inside a started application framework, talking to a raw TCP peer on
 * loopback. The entrance server lives on the application pump, so every call to it goes through
 * PumpRunner, which posts the work to the pump and blocks until it has run. The Observer queues
 * answers and error reasons in an Inbox that the test thread pops with timeouts. Tests cover the
 * query and answer exchange, busy and error reports, how server information is stored, and
 * BuildServerLink on its own.
 */
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "base/TextConv.h"
#include "base/XmlUtil.h"
#include "application/AppComponent.h"
#include "core/AppConfig.h"
#include "platform/net/SessionFrame.h"
#include "startup/EntranceServer.h"
#include "support/Inbox.h"
#include "support/RawPeer.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using namespace std::chrono_literals;
using testsupport::RawPeer;
using WBASELIB::WString;

// The framework directory comes from a compile definition.
const std::filesystem::path kFramework = ORVANTA_FRAMEWORK_DIR;

// Holds one OnQueryServer call's arguments so they can be checked on the test thread.
struct Answered {
    WString link, platformType, version, configCenterAddr;
    HostResolve resolve;
};
using Event = std::variant<Answered, int>;  // an answer, or an error reason

class Observer final : public IEntranceServerNotify {
public:
    void OnQueryServer(const WString& link, const WString& platformType, const WString& version,
                       const WString& configCenterAddr, const HostResolve& resolve) override {
        events.Push(Answered{link, platformType, version, configCenterAddr, resolve});
    }
    void OnEntranceServerError(int reason) override { events.Push(reason); }
    testsupport::Inbox<Event> events;
};

// Runs work on the application pump, where the entrance server lives, and waits for it.
class PumpRunner final : public commonutil::IMsgHandler {
public:
    // Message id this runner registers; it is handled only here.
    static constexpr uint32_t kRun = 51001;
    explicit PumpRunner(PumpHandler* pump) : pump_(pump) {
        pump_->RegisterHandler(this);
        // Both the handler and the message id are registered, so a posted kRun reaches
        // HandleProcess on the pump.
        pump_->RegisterMsg(kRun, this);
    }
    // The runner is reset in TearDown before app_.Release, so it is unregistered while the pump
    // still exists.
    ~PumpRunner() override { pump_->UnregisterHandler(this); }
    template <class F>
    auto Run(F work) {
        // The future yields the work's return value to the blocked test thread.
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        // The posted pointer is to this local, which stays alive because Run does not return until
        // the task has run.
        std::function<void()> call = [&task] { task(); };
        EXPECT_TRUE(pump_->PostMsg(kRun, 0, 0, &call));
        return result.get();
    }
    bool HandleProcess(commonutil::Message* msg) override {
        auto* call = static_cast<std::function<void()>*>(msg->extra);
        // The message is freed before the call runs; the function it points to belongs to Run, not
        // to the message.
        pump_->FreeMsg(msg);
        (*call)();
        return true;
    }

private:
    PumpHandler* pump_;
};

std::vector<uint8_t> AnswerFrame(const std::string& fields) {
    // Id 1100 is the answer the tests send, and the query checked later carries id 1000.
    const std::string xml = "<cmd id=\"1100\">" + fields + "</cmd>";
    // The frame uses the same session framing the client reads.
    return *platform::net::EncodeFrame(xml);
}

class EntranceServerTest : public testing::Test {
protected:
    void SetUp() override {
        // Both framework calls report success as 1.
        ASSERT_EQ(app_.InitFrameWork(kFramework, data_.Path()), 1);
        ASSERT_EQ(app_.Init(u"3.23.0.1"), 1);
        ProductConfig product;
        // Terminal type 5, the version and the device id are the values the query must carry;
        // EntranceSrvAppID 8 becomes the server parameter's AppID.
        product.TerminalType = 5;
        product.Version = u"3.23.0.1";
        product.DeviceID = u"dev-1";
        product.EntranceSrvAppID = 8;
        config_.SetProductConfig(product);
        app_.SetAppConfig(&config_);
        server_ = app_.GetEntranceServer();
        ASSERT_NE(server_, nullptr);
        // Created after the framework has started, because it needs the application pump.
        runner_.emplace(app_.GetAppPumpHandler());
        server_->AddNotify(&observer_);
    }
    void TearDown() override {
        runner_.reset();
        app_.Release();
    }

    int Connect() {
        return runner_->Run([this] { return server_->Connect(); });
    }
    bool SetLink(const std::string& link) {
        return runner_->Run(
            [this, link] { return server_->SetEntranceServerInfo(WBASELIB::FromUtf8(link)); });
    }
    bool SetAddress(const WString& address, int port) {
        // Captures by reference, which is sound only because Run blocks until the work is done.
        return runner_->Run([&] { return server_->SetEntranceServerInfo(address, port); });
    }
    int State() {
        return runner_->Run([this] { return server_->GetLoginState(); });
    }
    static std::string LinkTo(uint16_t port) {
        return "tcp:127.0.0.1:" + std::to_string(port) + ";";
    }

    testsupport::TempDir data_;
    AppConfig config_;
    AppComponent app_;
    EntranceServer* server_ = nullptr;
    std::optional<PumpRunner> runner_;
    Observer observer_;
};

TEST_F(EntranceServerTest, QueriesReportsTheAnswerAndClosesTheSession) {
    RawPeer peer;
    std::optional<std::string> query;
    bool closedByClient = false;
    std::thread serverThread([&] {
        peer.Accept();
        auto frame = peer.ReadPacket();
        if (frame) {
            query = platform::net::DecodeFrame(*frame);
        }
    });
    // Captures from here on, so the OnQueryServer trace at the end is seen.
    testsupport::TraceCapture trace;
    ASSERT_TRUE(SetLink(LinkTo(peer.Port())));
    EXPECT_EQ(Connect(), LPE_NONE);
    serverThread.join();
    ASSERT_TRUE(query);
    EXPECT_EQ(*query,
              "<cmd id=\"1000\" ver=\"1.0\"><TerminalType val=\"5\" />"
              "<ClientVersion val=\"3.23.0.1\" /><DeviceID val=\"dev-1\" /></cmd>");
    EXPECT_EQ(State(), LS_QUERY_SERVER);
    // A query is pending, so a second connect is refused as busy and the server information cannot
    // change.
    EXPECT_EQ(Connect(), LPE_BUSY) << "a second Connect while the query is pending";
    EXPECT_FALSE(SetAddress(u"10.0.0.1", 1089)) << "server information is fixed meanwhile";

    peer.SendPacket(
        AnswerFrame("<PlatformType val=\"cloud\" /><Version val=\"9.1\" />"
                    "<ConfigCenterAddr val=\"https://cc.example:8443/x\" />"
                    "<ConfigCenterResolve val=\"1:a,,b\" />"));
    auto event = observer_.events.Pop();
    ASSERT_TRUE(event);
    ASSERT_TRUE(std::holds_alternative<Answered>(*event));
    const Answered& answer = std::get<Answered>(*event);
    EXPECT_EQ(answer.link, WBASELIB::FromUtf8(LinkTo(peer.Port())));
    EXPECT_EQ(answer.platformType, u"cloud");
    EXPECT_EQ(answer.version, u"9.1");
    EXPECT_EQ(answer.configCenterAddr, u"https://cc.example:8443/x");
    // The resolve host is the config-center address without its scheme, and one resolve entry is
    // expected from the answer.
    EXPECT_EQ(answer.resolve.Host, "cc.example:8443/x");
    EXPECT_EQ(answer.resolve.Resolve.size(), 1u);
    // A read with no value means the client closed the connection after the answer.
    closedByClient = !peer.ReadPacket().has_value();
    EXPECT_TRUE(closedByClient) << "the client closes the session after the answer";
    EXPECT_EQ(State(), LS_NONE);
    // Closing its own session produces no error event.
    EXPECT_FALSE(observer_.events.Pop(100ms)) << "its own close reports nothing";
    EXPECT_EQ(trace.Matching("OnQueryServer[").at(0),
              "EntranceServer::OnEntranceServerMessage:OnQueryServer[cloud]"
              "[https://cc.example:8443/x];\n");
}

TEST_F(EntranceServerTest, ReportsCreateFailAndCloseAndAcceptsTheNextConnect) {
    // Nothing listens on the free port, so the connect fails and reason -1 is reported.
    ASSERT_TRUE(SetLink(LinkTo(testsupport::FreeLoopbackPort())));
    EXPECT_EQ(Connect(), LPE_NONE);
    auto failed = observer_.events.Pop(10s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(std::get<int>(*failed), -1);
    EXPECT_EQ(State(), LS_NONE);
    // The failed session is not reused: the next Connect opens (and fails) a new one.
    EXPECT_EQ(Connect(), LPE_NONE);
    auto again = observer_.events.Pop(10s);
    ASSERT_TRUE(again);
    EXPECT_EQ(std::get<int>(*again), -1);

    RawPeer peer;
    std::thread serverThread([&] {
        peer.Accept();
        // The peer reads the query and shuts down without answering, which is reported as reason
        // -2.
        peer.ReadPacket();
        peer.Shutdown();
    });
    ASSERT_TRUE(SetLink(LinkTo(peer.Port())));
    EXPECT_EQ(Connect(), LPE_NONE) << "a failed session does not block the next query";
    auto closed = observer_.events.Pop(10s);
    serverThread.join();
    ASSERT_TRUE(closed);
    EXPECT_EQ(std::get<int>(*closed), -2);
    EXPECT_EQ(State(), LS_NONE);
}

TEST_F(EntranceServerTest, AnAnswerWithoutPlatformTypeReachesNobody) {
    RawPeer peer;
    std::thread serverThread([&] {
        // Two accepts on one peer: first an answer with an empty PlatformType, then one with
        // "cloud".
        for (const char* platform : {"", "cloud"}) {
            peer.Accept();
            peer.ReadPacket();
            peer.SendPacket(
                AnswerFrame(std::string("<PlatformType val=\"") + platform +
                            "\" /><Version val=\"1\" /><ConfigCenterAddr val=\"cc\" />"));
            peer.ReadPacket();  // until the client closes
        }
    });
    ASSERT_TRUE(SetLink(LinkTo(peer.Port())));
    EXPECT_EQ(Connect(), LPE_NONE);
    // Wait for the first exchange to end: the state returns to idle without a report.
    for (int i = 0; i < 200 && State() != LS_NONE; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(observer_.events.Pop(100ms));
    int next = LPE_BUSY;
    // Connect is retried while it is still busy, for up to two seconds.
    for (int i = 0; i < 200 && (next = Connect()) == LPE_BUSY; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(next, LPE_NONE);
    auto event = observer_.events.Pop();
    serverThread.join();
    ASSERT_TRUE(event);
    EXPECT_EQ(std::get<Answered>(*event).platformType, u"cloud");
}

TEST_F(EntranceServerTest, ServerInformationAndItsRefusals) {
    ProductConfig product = config_.CopyProductConfig();
    product.DefaultServers = {u"10.0.0.1", u"10.0.0.2", u"host.example"};
    config_.SetProductConfig(product);
    struct Case {
        const char* name;
        std::function<bool()> set;
        const char16_t* link;
        std::size_t servers;
    };
    // With an empty address, or with an address but port 0, the configured list is used with port
    // 1089 for each entry. An address with a port gives one entry. A link is kept with no list. An
    // empty link keeps the list and leaves the link for connect time.
    const std::vector<Case> cases = {
        {"configured list", [&] { return server_->SetEntranceServerInfo(u"", 0); },
         u"tcp:10.0.0.1:1089;tcp:10.0.0.2:1089;tcp:host.example:1089;", 3},
        {"address without port", [&] { return server_->SetEntranceServerInfo(u"10.9.9.9", 0); },
         u"tcp:10.0.0.1:1089;tcp:10.0.0.2:1089;tcp:host.example:1089;", 3},
        {"address and port", [&] { return server_->SetEntranceServerInfo(u"10.9.9.9", 8000); },
         u"tcp:10.9.9.9:8000;", 1},
        {"link", [&] { return server_->SetEntranceServerInfo(WString(u"tcp:a:1;")); }, u"tcp:a:1;",
         0},
        {"empty link: the list, built when connecting",
         [&] { return server_->SetEntranceServerInfo(WString()); }, u"", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(runner_->Run(c.set));
        const ServerParam param = server_->GetServerParam();
        EXPECT_EQ(param.Link, c.link);
        EXPECT_EQ(param.Servers.size(), c.servers);
        // The AppID always comes from the product's EntranceSrvAppID.
        EXPECT_EQ(param.AppID, 8);
    }

    product.DefaultServers.clear();
    config_.SetProductConfig(product);
    testsupport::TraceCapture trace;
    ASSERT_TRUE(SetAddress(u"", 0));
    // With no configured servers and an empty address, the connect fails with the server-parameter
    // error, traced with code 1.
    EXPECT_EQ(Connect(), LPE_SERVER_PARAM);
    EXPECT_EQ(trace.Matching("CheckServerParam"),
              std::vector<std::string>{"CheckServerParam ret != LPE_NONE:1.\n"});
    ASSERT_TRUE(SetLink("no usable piece"));
    // A link with no usable piece cannot make a session, and the state stays idle.
    EXPECT_EQ(Connect(), LPE_CREATE_SESSION);
    EXPECT_EQ(State(), LS_NONE);
    runner_->Run([&] {
        server_->Cancel();
        return 0;
    });
    EXPECT_EQ(trace.Matching("Cancel"),
              std::vector<std::string>{"meetingcore::EntranceServer::Cancel()\n"});
}

TEST(ServerLink, IsBuiltFromTheListOnlyWhenEmpty) {
    // Builds a parameter from a server list and an optional link.
    auto with = [](std::vector<ServerEntry> servers, WString link = {}) {
        ServerParam param;
        param.Servers = std::move(servers);
        param.Link = std::move(link);
        return param;
    };
    struct Case {
        const char* name;
        ServerParam param;
        bool built;
        const char16_t* link;
    };
    // Empty addresses are skipped and port 0 becomes 1089. An address already written as a "tcp:"
    // piece is used as it is, with ";" added when missing. An existing link is kept and reported
    // as built, and a list with no usable address builds nothing.
    const std::vector<Case> cases = {
        {"two entries", with({{0, u"10.0.0.1"}, {8000, u"10.0.0.2"}}), true,
         u"tcp:10.0.0.1:1089;tcp:10.0.0.2:8000;"},
        {"empty addresses skipped", with({{1, u""}, {2, u"h"}}), true, u"tcp:h:2;"},
        {"empty list", with({}), false, u""},
        {"only empty addresses", with({{1, u""}}), false, u""},
        {"link kept", with({{1, u"h"}}, u"tcp:x:9;"), true, u"tcp:x:9;"},
        {"address given as pieces", with({{0, u"tcp:127.0.0.1:4000;"}, {0, u"tcp:h:5"}}), true,
         u"tcp:127.0.0.1:4000;tcp:h:5;"},
    };
    // Taken by value because BuildServerLink writes the link into the parameter it is given.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildServerLink(c.param), c.built);
        EXPECT_EQ(c.param.Link, c.link);
    }
}

}  // namespace
}  // namespace meetingcore
