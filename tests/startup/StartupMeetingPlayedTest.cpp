// The start-up against a front server and a meeting server the test plays: each session event
// and answer reaches the start-up on the test's thread, as its session would deliver it, over a
// session manager that keeps what it is sent and refuses what the test says.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/AppConfig.h"
#include "core/PumpHandler.h"
#include "kx/SessionTypes.h"
#include "protocol/FrontServerEventProcess.h"
#include "session/ServerMsgProcessor.h"
#include "startup/MeetingDataContainer.h"
#include "startup/StartupMeeting.h"
#include "support/FakeSessions.h"
#include "support/OwnerPump.h"

namespace meetingcore {
namespace {

// The start-up with its session events open to the test.
class PlayedStartup final : public StartupMeeting {
public:
    using StartupMeeting::OnSesionEvent;
    using StartupMeeting::StartupMeeting;
};

// What the user interface hears, one line per notification, on the test's thread.
class Heard final : public IStartupMeetingNotify {
public:
    void OnUserLogin(int result) override { Add("login " + std::to_string(result)); }
    void OnLoginRoom(int result, const RoomInfo&) override {
        Add("seat " + std::to_string(result));
    }
    void OnStartupStep(int step) override { Add("step " + std::to_string(step)); }
    void OnLoginMeetingRoom(int result) override { Add("room " + std::to_string(result)); }
    void OnStartupComplete(int failed) override { Add("complete " + std::to_string(failed)); }
    void OnStartupSessionError(int phase, int reason) override {
        Add("session error " + std::to_string(phase) + " " + std::to_string(reason));
    }
    void OnQueryRoomList(int, const std::vector<RoomInfo>&, bool) override {}

    std::vector<std::string> Take() { return std::exchange(lines_, {}); }

private:
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    std::vector<std::string> lines_;
};

// A meeting server entry of the front server's seat answer.
std::string ServerEntry(const char* address) {
    return std::string("<Server><SrvAddr val=\"") + address +
           "\" /><SrvName val=\"meeting\" /></Server>";
}

class StartupMeetingPlayedTest : public ::testing::Test {
protected:
    static constexpr uint32_t kRoom = 1001;

    void SetUp() override {
        ASSERT_TRUE(pumps.Start());
        app.sessions = &sessions;
        app.pumps = pumps.Factory();
        container = std::make_unique<MeetingDataContainer>(&app, &appConfig);
        ASSERT_TRUE(container->Init(&pumps.owner, nullptr));
        // The start-up's own pump does not run: every event is handed to it here.
        startup = std::make_unique<PlayedStartup>(container.get(), &idle);
        startup->AddStartupMeetingNotify(&heard);
        ASSERT_TRUE(startup->SetStartupServerInfo(u"127.0.0.1", 1089));
    }
    void TearDown() override {
        startup.reset();  // before the container it uses
        container.reset();
        pumps.Stop();
    }

    // A session event of the processor's session; with `xml`, a front server's answer read as
    // the front session reads it.
    void Event(ServerMsgProcessor* processor, uint32_t event, const std::string& xml = "") {
        SessionData data;
        data.session = processor->GetSessionId();
        if (!xml.empty()) {
            TiXmlDocument doc;
            doc.Parse(xml.c_str());
            ASSERT_NE(doc.RootElement(), nullptr) << xml;
            FrontServerEventProcess process;
            ASSERT_TRUE(process.Process(doc.RootElement(), &data)) << xml;
        }
        startup->OnSesionEvent(static_cast<int>(event), &data);
    }
    ServerMsgProcessor* Front() { return container->GetFrontProcessor(); }
    ServerMsgProcessor* Meeting() { return container->GetMeetingProcessor(); }

    // An account login to kRoom with auto, up to the front server granting the seat with the
    // given meeting-server entries; the machine then goes on to the meeting server by itself,
    // through a session manager that refuses that session when asked to.
    void GrantSeat(const std::string& servers, bool refuseMeetingSession) {
        LoginParam login;
        login.AccountType = 1;
        login.UserName = u"chair";
        login.Password = u"pw-chair";
        login.RoomID = kRoom;
        ASSERT_EQ(startup->ConnectServer(login, true), LPE_NONE);
        Event(Front(), kx::SESSION_EVENT_CREATED);
        Event(Front(), kx::SESSION_EVENT_DATA,
              R"(<cmd id="30001" ver="2.0"><Result val="0" /><LocalNodeID val="n1" /></cmd>)");
        sessions.refuseCreate = refuseMeetingSession;
        const std::string room = std::to_string(kRoom);
        Event(Front(), kx::SESSION_EVENT_DATA,
              "<cmd id=\"30005\"><Result val=\"0\" /><RoomID val=\"" + room +
                  "\" /><RealRoomID val=\"" + room + "\" /><RoomUserID val=\"7\" />" + servers +
                  "</cmd>");
    }

    testsupport::FakeSessions sessions;
    testsupport::FakeApp app;
    testsupport::OwnerPump pumps;
    AppConfig appConfig;
    PumpHandler idle;
    std::unique_ptr<MeetingDataContainer> container;
    Heard heard;
    std::unique_ptr<PlayedStartup> startup;
};

// In automatic mode nothing else would tell the user interface: it would wait for ever with the
// seat granted. Each failure is told as a meeting-server session that could not be made.
TEST_F(StartupMeetingPlayedTest, AMeetingHalfThatCannotGetUnderWayIsToldInAutomaticMode) {
    struct Case {
        const char* what;
        std::string servers;
        bool refuseSession;
        bool refuseSend;
    };
    const Case cases[] = {
        {"no server has an address", ServerEntry("") + ServerEntry(""), false, false},
        {"the session manager refuses the session", ServerEntry("tcp:127.0.0.1:1089"), true, false},
        {"the room login cannot be sent", ServerEntry("tcp:127.0.0.1:1089"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startup->Cancel();
        heard.Take();
        sessions.sendResult = 0;
        GrantSeat(c.servers, c.refuseSession);
        if (c.refuseSend) {
            ASSERT_NE(Meeting()->GetSessionId(), 0);
            sessions.sendResult = -1;
            Event(Meeting(), kx::SESSION_EVENT_CREATED);
        }
        const std::vector<std::string> told = heard.Take();
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), "session error 1 1") << ::testing::PrintToString(told);
        EXPECT_EQ(startup->GetLoginState(), LS_MEETING_FAILED);
        // No meeting session is left half open.
        EXPECT_EQ(Meeting()->GetSessionId(), 0);
        sessions.refuseCreate = false;
    }
}

}  // namespace
}  // namespace meetingcore
