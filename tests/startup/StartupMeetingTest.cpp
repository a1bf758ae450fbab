/*
 * Drives StartupMeeting, the login state machine, against a deployment served on loopback. The
 * flow runs through front-server login, seat grant and meeting-room login, then the registered
 * startup steps. Each notification becomes a text line that the test reads in order. Calls into
 * the start-up run on its pump through the runner, and notifications and received requests cross
 * threads through Inboxes. Cases cover automatic and manual flows, argument and state refusals,
 * step results, what Cancel sends in each phase, sessions the server ends, and the static
 * language-code and recent-room rules. The last test covers SwitchMeeting, which has only the
 * meeting half.
 */
#include "startup/StartupMeeting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "base/TextConv.h"
#include "startup/MeetingDataContainer.h"
#include "startup/SwitchMeeting.h"
#include "support/Inbox.h"
#include "support/MeetingOnLoopback.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using WBASELIB::WString;

// The deployment the loopback server serves. It has one account and these rooms: 1001 open, with
// servers, config, layout, product functions and a translation; 2002 locked; 3003 with a room
// password and a member list; the 44xx rooms, which answer the room login with the given result;
// and 5005, which takes no assistants.
const char* kDeployment = R"({
  "accounts": [
    {"user": "chair", "password": "pw-chair", "displayName": "Chair Person", "role": "chairman"}
  ],
  "rooms": [
    {"id": 1001, "name": "Open room", "anonymous": true,
     "servers": {"VNCServer": {"appId": 31, "checkCode": 7, "addr": "tcp:127.0.0.1:1091;",
                               "guid": "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}},
     "config": {"EnableAudio": 1, "VideoWidth": 1280}, "layout": "ALL,W1",
     "productFunctions": [{"name": "Audio", "enabled": true,
                           "children": [{"name": "Chat", "enabled": false}]}],
     "translation": [{"userId": 0, "srcCode": "zh", "srcDesc": "Chinese",
                      "dstCode": "en", "dstDesc": "English"}]},
    {"id": 2002, "name": "Locked room", "locked": true, "anonymous": true},
    {"id": 3003, "name": "Board room", "password": "s3cret", "members": ["chair"]},
    {"id": 4469, "name": "Gone 8469", "anonymous": true, "loginResult": 8469},
    {"id": 4470, "name": "Gone 8470", "anonymous": true, "loginResult": 8470},
    {"id": 4473, "name": "Gone 8473", "anonymous": true, "loginResult": 8473},
    {"id": 4474, "name": "Gone 8474", "anonymous": true, "loginResult": 8474},
    {"id": 4476, "name": "Gone 8476", "anonymous": true, "loginResult": 8476},
    {"id": 5005, "name": "No assistants", "anonymous": true, "assistUsers": false}
  ]
})";

// What the user interface hears, one line per notification.
class Observer final : public IStartupMeetingNotify {
public:
    void OnUserLogin(int result) override { Push("login " + std::to_string(result)); }
    void OnLoginRoom(int result, const RoomInfo& room) override {
        // The room id is appended so that seat grants can be told apart by room.
        Push("seat " + std::to_string(result) + " " + std::to_string(room.RoomID));
    }
    void OnStartupStep(int step) override { Push("step " + std::to_string(step)); }
    void OnLoginMeetingRoom(int result) override { Push("room " + std::to_string(result)); }
    void OnStartupComplete(int failed) override { Push("complete " + std::to_string(failed)); }
    void OnStartupSessionError(int phase, int reason) override {
        Push("session error " + std::to_string(phase) + " " + std::to_string(reason));
    }
    void OnQueryRoomList(int result, const std::vector<RoomInfo>& rooms, bool) override {
        // Only the count of rooms is kept, so cases compare the result and the size.
        Push("rooms " + std::to_string(result) + " " + std::to_string(rooms.size()));
    }

    // The notifications up to and including the first that starts with `last`.
    std::vector<std::string> Until(const std::string& last) {
        std::vector<std::string> seen;
        // When no line comes, Pop yields nothing and the loop ends with the failure below.
        while (auto line = events.Pop()) {
            seen.push_back(*line);
            // rfind at position 0 is a prefix test: "complete" matches "complete 0" and "complete
            // 1".
            if (line->rfind(last, 0) == 0) {
                return seen;
            }
        }
        // ADD_FAILURE does not stop the test; the lines seen are returned so the caller's
        // comparison also shows them.
        ADD_FAILURE() << "no \"" << last << "\" after " << ::testing::PrintToString(seen);
        return seen;
    }

    testsupport::Inbox<std::string> events;

private:
    void Push(std::string line) { events.Push(std::move(line)); }
};

// A step that succeeds or fails when the test says so.
class ManualStep final : public IStartupStep {
public:
    int GetStepResult() override { return result; }
    // Keeps the notify pointer so the test can report a result later from any thread, and returns
    // the current result, 0 until the test sets one.
    int StartStep(IStartupStepNotify* n) override {
        notify = n;
        return result;
    }
    // Cancelling sets cancelled to 2 and returns it.
    int CancelStep() override { return cancelled = 2; }
    // Atomic because the test thread sets it while the pump thread reads it.
    std::atomic<int> result{0};
    IStartupStepNotify* notify = nullptr;
    int cancelled = 0;
};

// A step that is done as soon as it starts: it reports from a thread of its own before
// StartStep returns what it had when it began.
class InstantStep final : public IStartupStep {
public:
    int GetStepResult() override { return result; }
    // The thread sets the result to 1 and reports it, and is joined before StartStep returns the
    // result it had on entry (0). The start-up thus hears a finished step before StartStep's
    // return says otherwise.
    int StartStep(IStartupStepNotify* n) override {
        const int before = result;
        std::thread([this, n] {
            result = 1;
            n->OnStepResult(this);
        }).join();
        return before;
    }
    // Cancelling sets the result to 2 and returns it.
    int CancelStep() override { return result = 2; }
    std::atomic<int> result{0};
};

// A meeting's container and start-up over the real framework, against kxserver on loopback.
class StartupMeetingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // What the server receives, as "front 30000"; the request whose id is in dropAt ends
        // its session instead of being answered.
        auto onRequest = [this](const char* service, int id) {
            // Runs on the server's thread for every request. Returning false for the dropAt id
            // ends that session; at 0 it matches none of the ids used here.
            requests.Push(std::string(service) + " " + std::to_string(id));
            return id != dropAt.load();
        };
        std::string error;
        // Open builds the meeting over the deployment, with this observer listening, and puts the
        // reason for a failure into error.
        ASSERT_TRUE(meeting.Open(kDeployment, onRequest, &observer, error)) << error;
        // Installed only after Open, as the member comment below requires.
        traces.emplace();
        runner = meeting.runner.get();
        container = meeting.container.get();
        startup = meeting.startup.get();
    }

    int Connect(const LoginParam& login, bool autoStart = true) {
        int result = -1;
        // Relies on Run returning after the lambda has run on the pump, so that result holds
        // ConnectServer's answer.
        runner->Run([&] { result = startup->ConnectServer(login, autoStart); });
        return result;
    }
    // Waits until `ready` holds on the pump (the data after the login answer may still come).
    bool WaitOnPump(const std::function<bool()>& ready) {
        // Up to 200 checks with 10 ms between them, about two seconds, each made on the pump so
        // the engines are read on their own thread.
        for (int i = 0; i < 200; ++i) {
            bool done = false;
            runner->Run([&] { done = ready(); });
            if (done) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    int State() {
        int state = -1;
        runner->Run([&] { state = startup->GetLoginState(); });
        return state;
    }

    static LoginParam Account(const char16_t* user, const char16_t* password, uint32_t room,
                              const char16_t* roomPassword = u"") {
        LoginParam login;
        // AccountType 1 is the account login; the anonymous cases below leave it at its default.
        login.AccountType = 1;
        login.UserName = user;
        login.Password = password;
        login.RoomID = room;
        login.RoomPassword = roomPassword;
        return login;
    }

    // The requests the server received since the last call, in the order of arrival: `count`
    // of them, then nothing more for a moment.
    std::vector<std::string> Received(std::size_t count) {
        // The first loop waits with Pop's own timeout for each expected request. Requests still
        // arriving within the following 100 ms are added, so a surplus one shows up in the
        // comparison.
        std::vector<std::string> seen;
        while (seen.size() < count) {
            auto line = requests.Pop();
            if (!line) {
                break;
            }
            seen.push_back(*line);
        }
        while (auto extra = requests.Pop(std::chrono::milliseconds(100))) {
            seen.push_back(*extra);
        }
        return seen;
    }
    void DrainRequests() {
        // A zero wait empties only what has already arrived.
        while (requests.Pop(std::chrono::milliseconds(0))) {
        }
    }

    // Before the server, which calls it from its thread until it is stopped.
    testsupport::Inbox<std::string> requests;
    // Atomic because the server's thread reads it in onRequest while tests set it.
    std::atomic<int> dropAt{0};
    // First, so that it goes last: the server's and the framework's threads trace until then.
    // Installed after the framework, whose log takes the traces when it is loaded.
    std::optional<testsupport::TraceCapture> traces;
    Observer observer;  // outlives the start-up that tells it
    testsupport::MeetingOnLoopback meeting;
    // These point into meeting, which owns them; they are set in SetUp.
    testsupport::PumpRunner* runner = nullptr;
    MeetingDataContainer* container = nullptr;
    StartupMeeting* startup = nullptr;
};

TEST_F(StartupMeetingTest, AccountLoginWithAutoReachesStartupDoneAndStoresWhatTheServerSent) {
    ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 1001)), LPE_NONE);
    // The automatic flow never reaches step 4: that one is heard only for a locked room.
    EXPECT_EQ(observer.Until("complete"),
              (std::vector<std::string>{"step 1", "step 2", "login 0", "step 3", "step 5",
                                        "complete 0"}));
    EXPECT_EQ(State(), LS_STARTUP_DONE);

    // The role, product-function and translation data follow the login answer.
    ASSERT_TRUE(WaitOnPump([&] {
        return container->GetTranslateEngine()->IsComplete() &&
               container->GetRolePermissionEngine()->IsInitialized();
    }));
    IMeetingConfig* config = container->GetMeetingConfig();
    const RoomInfo room = config->CopyRoomInfo();
    EXPECT_EQ(room.RoomID, 1001u);
    EXPECT_EQ(room.Name, u"Open room");
    EXPECT_FALSE(room.Token.empty());
    EXPECT_NE(room.RoomUserID, 0u);
    // The user interface reads the same room, with the local user's id, from the start-up.
    EXPECT_EQ(startup->GetRoomInfo(), room);
    EXPECT_EQ(config->CopyRoomConfig().VideoWidth, 1280);
    // The deployment's layout "ALL,W1" is stored as a set of two codes.
    EXPECT_EQ(config->CopyRoomConfig().LayoutCodes, (std::set<std::string>{"ALL", "W1"}));
    ServerParam vnc;
    ASSERT_TRUE(config->CopyServerParam(kServerVNC, vnc));
    EXPECT_EQ(vnc.AppID, 31);
    EXPECT_FALSE(config->CopyLocalDoMainInfo().FrontVersion.empty());

    RoomUserInfo local;
    // User id 0 copies the local user, whose id is the room user id.
    ASSERT_TRUE(container->GetUserManager()->CopyUser(0, local));
    EXPECT_EQ(local.UserID, room.RoomUserID);
    EXPECT_EQ(local.Role, u"chairman");
    EXPECT_EQ(local.TerminalType, meeting.appConfig.CopyProductConfig().TerminalType);
    EXPECT_TRUE(container->GetRolePermissionEngine()->IsInitialized());
    EXPECT_FALSE(container->GetRolePermissionEngine()->GetManagerRoles().empty());
    EXPECT_TRUE(container->GetProductFunctionsEngine()->IsFunctionEnabled(WString(u"Audio")));
    // Chat is disabled although its parent Audio is enabled.
    EXPECT_FALSE(container->GetProductFunctionsEngine()->IsFunctionEnabled(WString(u"Chat")));
    EXPECT_TRUE(container->GetTranslateEngine()->IsComplete());
    EXPECT_EQ(container->GetTranslateEngine()->GetLanguageList(), (LanguageList{u"zh", u"en"}));
}

TEST_F(StartupMeetingTest, AnonymousJoinByRoomIdIsRememberedInTheRecentRoomStore) {
    LoginParam login;
    login.UserName = u"guest";
    login.RoomID = 1001;
    // With AccountType left at its default, this is an anonymous join by room id.
    ASSERT_EQ(Connect(login), LPE_NONE);
    EXPECT_EQ(observer.Until("complete").back(), "complete 0");
    EXPECT_EQ(State(), LS_STARTUP_DONE);
    char16_t name[64] = {};
    int length = 64;
    // The key is the room id as text and the value is the room name; length goes in as the buffer
    // size.
    ASSERT_TRUE(meeting.app.GetLocalStore()->GetString(u"1001", name, &length));
    EXPECT_EQ(WString(name), u"Open room");
}

TEST_F(StartupMeetingTest, RoomsTheServerNoLongerHasLeaveTheRecentRoomStore) {
    struct Case {
        uint32_t room;
        bool forgotten;
    };
    // Only 4470's refusal leaves the remembered entry; the other four results remove it.
    const Case cases[] = {
        {4469, true}, {4473, true}, {4474, true}, {4476, true}, {4470, false},
    };
    kx::ILocalStore* store = meeting.app.GetLocalStore();
    ASSERT_NE(store, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        const WString key = WBASELIB::FromUtf8(std::to_string(c.room));
        ASSERT_TRUE(store->Save(key.c_str(), u"remembered"));
        LoginParam login;
        login.UserName = u"guest";
        login.RoomID = c.room;
        ASSERT_EQ(Connect(login), LPE_NONE);
        // The refusal code is derived from the room id: 4469 - 4000 + 8000 = 8469, heard as "room
        // 8469".
        const std::string refusal =
            "room " + std::to_string(static_cast<int>(c.room) - 4000 + 8000);
        EXPECT_EQ(observer.Until("room").back(), refusal);
        EXPECT_EQ(State(), LS_MEETING_FAILED);
        char16_t name[64] = {};
        int length = 64;
        // GetString finds the entry only when the refusal did not remove it.
        EXPECT_EQ(store->GetString(key.c_str(), name, &length), !c.forgotten);
        // Cancelling returns the machine to idle so the next case can connect.
        runner->Run([&] { startup->Cancel(); });
    }
}

TEST_F(StartupMeetingTest, AnAssistantTerminalNeedsARoomThatTakesAssistants) {
    ProductConfig product = meeting.appConfig.CopyProductConfig();
    // Terminal type 16 is set before connecting, so the login reports it.
    product.TerminalType = 16;
    meeting.appConfig.SetProductConfig(product);
    LoginParam login;
    login.UserName = u"guest";
    login.RoomID = 5005;
    ASSERT_EQ(Connect(login), LPE_NONE);
    // Room 5005 refuses this terminal with -1 and leaves the machine in LS_MEETING_FAILED until
    // Cancel.
    EXPECT_EQ(observer.Until("room").back(), "room -1");
    EXPECT_EQ(State(), LS_MEETING_FAILED);
    runner->Run([&] { startup->Cancel(); });

    // A room that takes assistants lets the same terminal in.
    login.RoomID = 1001;
    ASSERT_EQ(Connect(login), LPE_NONE);
    EXPECT_EQ(observer.Until("complete").back(), "complete 0");
    int terminalType = 0;
    // The local user is read on the pump; it carries the terminal type from the product config.
    runner->Run([&] { terminalType = container->GetUserManager()->GetLocalUser()->TerminalType; });
    EXPECT_EQ(terminalType, 16);
}

TEST_F(StartupMeetingTest, AWrongPasswordIsReportedWithTheServersCodeAndTheMachineIsIdleAgain) {
    ASSERT_EQ(Connect(Account(u"chair", u"wrong", 1001)), LPE_NONE);
    // The server's code 1 is passed on as "login 1" after step 1, and no later step is heard.
    EXPECT_EQ(observer.Until("login"), (std::vector<std::string>{"step 1", "login 1"}));
    EXPECT_EQ(State(), LS_NONE);
}

TEST_F(StartupMeetingTest, AWrongRoomPasswordIsRefusedAtTheSeatAndAtTheMeetingRoomLogin) {
    // With auto the front server refuses the seat.
    ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 3003, u"nope")), LPE_NONE);
    // Only the prefix is checked: the line ends with the room id.
    EXPECT_EQ(observer.Until("seat").back().rfind("seat 5", 0), 0u);
    EXPECT_EQ(State(), LS_LOGIN_ROOM_FAILED);

    // A granted seat, then the meeting server refuses the room login itself.
    int result = -1;
    // From LS_LOGIN_ROOM_FAILED, WillStartup with the right room password asks for the seat again,
    // without the automatic flow.
    runner->Run([&] { result = startup->WillStartup(3003, u"s3cret", false, ""); });
    ASSERT_EQ(result, LPE_NONE);
    EXPECT_EQ(observer.Until("seat"), std::vector<std::string>{"seat 0 3003"});
    runner->Run([&] { result = startup->Startup(u"nope"); });
    ASSERT_EQ(result, LPE_NONE);
    // The meeting server's refusal is told as "room 5", and the state becomes LS_MEETING_FAILED.
    EXPECT_EQ(observer.Until("room"), std::vector<std::string>{"room 5"});
    EXPECT_EQ(State(), LS_MEETING_FAILED);

    // From there a new Startup may try again on a new meeting session.
    runner->Run([&] { result = startup->Startup(u"s3cret"); });
    ASSERT_EQ(result, LPE_NONE);
    EXPECT_EQ(observer.Until("complete").back(), "complete 0");
}

TEST_F(StartupMeetingTest, ALockedRoomTellsTheUserToWait) {
    LoginParam login;
    login.UserName = u"guest";
    login.RoomID = 2002;
    ASSERT_EQ(Connect(login), LPE_NONE);
    // The locked room stops after step 4 in LS_LOGIN_MEETING, waiting rather than failing.
    EXPECT_EQ(observer.Until("step 4").back(), "step 4");
    EXPECT_EQ(State(), LS_LOGIN_MEETING);
    // Cancel from the wait brings the machine back to LS_NONE.
    runner->Run([&] { startup->Cancel(); });
    EXPECT_EQ(State(), LS_NONE);
}

TEST_F(StartupMeetingTest, WithoutAutoTheMachineWaitsForTheUserInterface) {
    // Room 0 gives the flow no room to go to, so even with autoStart true the machine stops at
    // LS_USER_LOGINED.
    ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 0), true), LPE_NONE);
    EXPECT_EQ(observer.Until("login"),
              std::vector<std::string>{"login 0"});  // no steps without auto
    EXPECT_EQ(State(), LS_USER_LOGINED);
    int result = -1;
    runner->Run([&] { result = startup->QueryRoomList(); });
    EXPECT_EQ(result, LPE_NONE);
    EXPECT_EQ(observer.Until("rooms").back().rfind("rooms 0", 0), 0u);
    // Startup before any seat is granted is refused with LPE_ROOM_NOT_ALLOCED.
    runner->Run([&] { result = startup->Startup(u""); });
    EXPECT_EQ(result, LPE_ROOM_NOT_ALLOCED);
    // WillStartup asks the front server for a seat in 3003 and leaves the machine in
    // LS_ROOM_ALLOCED.
    runner->Run([&] { result = startup->WillStartup(3003, u"s3cret", false, ""); });
    EXPECT_EQ(result, LPE_NONE);
    EXPECT_EQ(observer.Until("seat"), std::vector<std::string>{"seat 0 3003"});
    EXPECT_EQ(State(), LS_ROOM_ALLOCED);
    runner->Run([&] { result = startup->Startup(u"s3cret"); });
    EXPECT_EQ(result, LPE_NONE);
    EXPECT_EQ(observer.Until("complete").back(), "complete 0");
    // The stored room is 3003's, reached by hand rather than from the login.
    EXPECT_EQ(container->GetMeetingConfig()->CopyRoomInfo().Name, u"Board room");
}

TEST_F(StartupMeetingTest, OperationsRefuseWhatTheStateDoesNotAllow) {
    struct Case {
        const char* what;
        LoginParam login;
        int expected;
    };
    LoginParam anonymousWithoutRoom;
    const Case cases[] = {
        {"account without password", Account(u"chair", u"", 1001), LPE_PASSWORD},
        {"account without user name", Account(u"", u"pw", 1001), LPE_USER_NAME},
        {"anonymous without room", anonymousWithoutRoom, LPE_ROOM_ID},
    };
    for (const Case& c : cases) {
        // Each malformed login is refused synchronously, and the machine stays idle.
        EXPECT_EQ(Connect(c.login), c.expected) << c.what;
        EXPECT_EQ(State(), LS_NONE) << c.what;
    }
    int result = -1;
    // QueryRoomList before any login is refused with LPE_NOT_LOGINED.
    runner->Run([&] { result = startup->QueryRoomList(); });
    EXPECT_EQ(result, LPE_NOT_LOGINED);

    ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 0)), LPE_NONE);
    observer.Until("login");
    // Once logged in, a second ConnectServer is refused as busy.
    EXPECT_EQ(Connect(Account(u"chair", u"pw-chair", 1001)), LPE_BUSY);
    bool accepted = true;
    // The server address cannot be changed after login either.
    runner->Run([&] { accepted = startup->SetStartupServerInfo(u"tcp:127.0.0.1:1;"); });
    EXPECT_FALSE(accepted);
}

TEST_F(StartupMeetingTest, StepsDecideTheFinalState) {
    struct Case {
        int first, second;
        int state;
        std::string complete;
    };
    // A result of 1 counts as success and 2 as failure: one failed step gives
    // LS_STARTUP_DONE_WITH_FAILURES and "complete 1".
    for (Case c : {Case{1, 2, LS_STARTUP_DONE_WITH_FAILURES, "complete 1"},
                   Case{1, 1, LS_STARTUP_DONE, "complete 0"}}) {
        ManualStep a, b;
        int count = 0;
        // Cancel and both adds run in one pump task; AddStartupStep returns the number of steps
        // now registered.
        runner->Run([&] {
            startup->Cancel();
            startup->AddStartupStep(&a);
            count = startup->AddStartupStep(&b);
        });
        ASSERT_EQ(count, 2);
        ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 1001)), LPE_NONE);
        observer.Until("step 5");
        // Step 5 is heard once the steps have been started; the machine then waits in
        // LS_STARTUP_STEPS.
        EXPECT_EQ(State(), LS_STARTUP_STEPS);
        a.result = c.first;
        // The result is reported from the test thread, not the pump.
        a.notify->OnStepResult(&a);
        // Nothing completes within 200 ms while b has not reported.
        EXPECT_FALSE(
            observer.events.Pop(std::chrono::milliseconds(200)).has_value());  // b still runs
        b.result = c.second;
        b.notify->OnStepResult(&b);
        EXPECT_EQ(observer.Until("complete").back(), c.complete);
        EXPECT_EQ(State(), c.state);
        // The steps are removed so the next case starts with only its own.
        runner->Run([&] {
            startup->Cancel();
            startup->RemoveStartupStep(&a);
            startup->RemoveStartupStep(&b);
        });
        while (observer.events.Pop(std::chrono::milliseconds(100))) {
        }
    }
}

TEST_F(StartupMeetingTest, AStepThatFinishesWhileItStartsKeepsItsResult) {
    InstantStep instant;
    runner->Run([&] { startup->AddStartupStep(&instant); });
    // The start-up must not wait for InstantStep's report, which came before StartStep returned 0.
    ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 1001)), LPE_NONE);
    EXPECT_EQ(observer.Until("complete").back(), "complete 0");
    EXPECT_EQ(State(), LS_STARTUP_DONE);
}

// The step tells its result again and again from a thread of its own, while the start-up
// completes and after: the user interface hears of the completion once.
TEST_F(StartupMeetingTest, StartupCompletesOnceWhileAStepKeepsReportingFromItsThread) {
    ManualStep step;
    runner->Run([&] { startup->AddStartupStep(&step); });
    ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 1001)), LPE_NONE);
    observer.Until("step 5");
    ASSERT_EQ(State(), LS_STARTUP_STEPS);  // the step has been started
    step.result = 1;
    // Reports 200 times from its own thread while the pump completes the start-up.
    std::thread reporter([&] {
        for (int i = 0; i < 200; ++i) {
            step.notify->OnStepResult(&step);
        }
    });
    EXPECT_EQ(observer.Until("complete").back(), "complete 0");
    reporter.join();
    // No second completion or other notification follows within 300 ms.
    EXPECT_FALSE(observer.events.Pop(std::chrono::milliseconds(300)).has_value());
    EXPECT_EQ(State(), LS_STARTUP_DONE);
}

// The command ids of the requests traced since the capture was cleared.
std::vector<int> SentIds(const testsupport::TraceCapture& traces) {
    // Reads the number after id=" on each traced "PrintXml:" line; for id="30010" that is 30010.
    std::vector<int> ids;
    for (const std::string& line : traces.Matching("PrintXml:")) {
        const auto at = line.find("id=\"");
        if (at != std::string::npos) {
            ids.push_back(std::atoi(line.c_str() + at + 4));
        }
    }
    return ids;
}

TEST_F(StartupMeetingTest, CancelTellsEachServerWhatThePhaseReached) {
    struct Case {
        const char* phase;
        std::function<void()> reach;
        std::vector<int> sent;
        std::vector<std::string> received;  // by the server, sorted: two sessions may interleave
    };
    // Cancel sends only to the sessions the phase reached. After login it sends 30010; with a seat
    // it also sends 30008, plus 30006 when the front version is 2 but not when it is 1.5; inside
    // the meeting it adds 6505 to the meeting server.
    const Case cases[] = {
        {"user logged in",
         [this] {
             ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 0)), LPE_NONE);
             observer.Until("login 0");
         },
         {30010},
         {"front 30010"}},
        {"seat granted, front version 2",
         [this] {
             ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 0)), LPE_NONE);
             observer.Until("login 0");
             runner->Run([&] { startup->WillStartup(1001, u"", false, ""); });
             observer.Until("seat 0");
         },
         {30006, 30008, 30010},
         {"front 30006", "front 30008", "front 30010"}},
        {"seat granted, front version 1.5",
         [this] {
             ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 0)), LPE_NONE);
             observer.Until("login 0");
             runner->Run([&] { startup->WillStartup(1001, u"", false, ""); });
             observer.Until("seat 0");
             runner->Run([&] {
                 // The front version is changed in the stored domain info after the seat, so
                 // Cancel reads 1.5.
                 LocalDoMainInfo domain = container->GetMeetingConfig()->CopyLocalDoMainInfo();
                 domain.FrontVersion = "1.5";
                 container->GetMeetingConfig()->WriteLocalDoMainInfo(domain);
             });
         },
         {30008, 30010},
         {"front 30008", "front 30010"}},
        {"meeting room entered",
         [this] {
             ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 1001)), LPE_NONE);
             observer.Until("complete");
             // The data that follows the login answer is traced as it arrives: let it in first.
             ASSERT_TRUE(
                 WaitOnPump([this] { return container->GetTranslateEngine()->IsComplete(); }));
         },
         {6505, 30006, 30008, 30010},
         {"front 30006", "front 30008", "front 30010", "meeting 6505"}},
    };
    for (const Case& c : cases) {
        c.reach();
        // Clearing the traces and draining the requests here leaves only what Cancel sends.
        traces->Clear();
        DrainRequests();
        runner->Run([&] { startup->Cancel(); });
        // The trace order is compared as is; the server's order is sorted below.
        EXPECT_EQ(SentIds(*traces), c.sent) << c.phase;
        // Sent is not enough: the sessions close right after, and the server must still get them.
        std::vector<std::string> received = Received(c.received.size());
        std::sort(received.begin(), received.end());
        EXPECT_EQ(received, c.received) << c.phase;
        EXPECT_EQ(State(), LS_NONE) << c.phase;
        while (observer.events.Pop(std::chrono::milliseconds(100))) {
        }
    }
}

TEST_F(StartupMeetingTest, TheServerEndingASessionIsReportedWithItsPhase) {
    struct Case {
        const char* phase;
        int dropAt;  // the request whose session the server ends instead of answering
        std::vector<std::string> heard;
        int state;
    };
    const Case cases[] = {
        {"front login", 30000, {"step 1", "session error 0 2"}, LS_NONE},
        {"seat", 30004, {"step 1", "step 2", "login 0", "session error 0 2"}, LS_NONE},
        {"meeting-room login",
         6501,
         {"step 1", "step 2", "login 0", "step 3", "session error 1 2"},
         LS_MEETING_FAILED},
    };
    for (const Case& c : cases) {
        dropAt = c.dropAt;
        ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 1001)), LPE_NONE) << c.phase;
        EXPECT_EQ(observer.Until("session error"), c.heard) << c.phase;
        EXPECT_EQ(State(), c.state) << c.phase;
        // Nothing follows the session error within 100 ms.
        EXPECT_FALSE(observer.events.Pop(std::chrono::milliseconds(100)).has_value()) << c.phase;
        // Cancel resets the machine after each case.
        runner->Run([&] { startup->Cancel(); });
        while (observer.events.Pop(std::chrono::milliseconds(100))) {
        }
    }
    // The machine is whole again: the next join goes through.
    dropAt = 0;
    // After the errors and cancels, a normal join completes.
    ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 1001)), LPE_NONE);
    EXPECT_EQ(observer.Until("complete").back(), "complete 0");
}

TEST_F(StartupMeetingTest, AFrontServerThatCannotBeReachedIsASessionError) {
    // Port 1 on loopback takes no connection: the front session cannot be made, which gives reason
    // 1 in phase 0.
    runner->Run([&] { startup->SetStartupServerInfo(u"tcp:127.0.0.1:1;"); });
    ASSERT_EQ(Connect(Account(u"chair", u"pw-chair", 1001)), LPE_NONE);
    EXPECT_EQ(observer.Until("session error"), std::vector<std::string>{"session error 0 1"});
    EXPECT_EQ(State(), LS_NONE);
}

TEST(StartupMeetingRulesTest, LanCodeFollowsTheUserInterfaceLanguage) {
    struct Case {
        int language, code;
    };
    // Four language values and the code each must give; two different values, 2052 and 1041, both
    // give 936.
    for (Case c : {Case{2052, 936}, Case{1028, 950}, Case{1033, 1252}, Case{1041, 936}}) {
        EXPECT_EQ(StartupMeeting::LanCodeOf(c.language), c.code) << c.language;
    }
}

TEST(StartupMeetingRulesTest, OnlyAnonymousJoinsAreRemembered) {
    LoginParam login;
    login.RoomID = 1234;
    WString key;
    // An anonymous join is keyed by its room id as text.
    ASSERT_TRUE(StartupMeeting::RecentRoomKey(login, key));
    EXPECT_EQ(key, u"1234");
    login.RememberRoom = 1;
    // Setting RememberRoom or AccountType 1 means no key is given.
    EXPECT_FALSE(StartupMeeting::RecentRoomKey(login, key));
    login.RememberRoom = 0;
    login.AccountType = 1;
    EXPECT_FALSE(StartupMeeting::RecentRoomKey(login, key));
}

}  // namespace
}  // namespace meetingcore

namespace meetingcore {
namespace {

TEST(SwitchMeetingTest, OnlyTheMeetingHalfExists) {
    // Built over null pointers, it starts with a room already allocated and in automatic mode.
    SwitchMeeting switched(nullptr, nullptr);
    EXPECT_EQ(switched.GetLoginState(), LS_ROOM_ALLOCED);
    EXPECT_TRUE(switched.IsAuto());
    // Each front-server operation is refused with LPE_NOT_SUPPORTED, and each form of
    // SetStartupServerInfo returns false.
    EXPECT_EQ(switched.QueryRoomList(), LPE_NOT_SUPPORTED);
    EXPECT_EQ(switched.ConnectServer(u"user", u"pw"), LPE_NOT_SUPPORTED);
    EXPECT_FALSE(switched.SetStartupServerInfo(u"tcp:127.0.0.1:1089;"));
    EXPECT_FALSE(switched.SetStartupServerInfo(u"127.0.0.1", 1089));
    EXPECT_EQ(switched.SwitchOperation1(), LPE_NOT_SUPPORTED);
    // Neither Cancel nor Done moves the state away from LS_ROOM_ALLOCED.
    switched.Cancel();
    EXPECT_EQ(switched.GetLoginState(), LS_ROOM_ALLOCED);
    switched.Done();
    EXPECT_EQ(switched.GetLoginState(), LS_ROOM_ALLOCED);
}

}  // namespace
}  // namespace meetingcore
