/*
 * Runs two participants of one meeting, a chair and an attendee, against a loopback kxserver
 * deployment, each with its own pump, data container, start-up and RoomActions, and checks the
 * observer lines their Recorder collects. StartupEvents turns start-up notifications into text
 * lines in an Inbox that Await reads in order. Participant does all work on its pump through its
 * PumpRunner. Each participant must go through Open, Connect, a wait for "complete 0" and
 * TakeOver, in that order, and only after TakeOver do Do and the observer lines work, because the
 * actions are created there.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RoomActions.h"
#include "kx/SessionTypes.h"
#include "protocol/MeetingServerWriter.h"
#include "startup/StartupMeeting.h"
#include "support/FakeRoom.h"
#include "support/Inbox.h"
#include "support/MeetingOnLoopback.h"
#include "support/TraceCapture.h"

// The actions of two participants of one meeting on kxserver, over the real framework and
// transport. The room that routes the meeting server's messages to its actions is stood in for
// by the same routing the unit tests use (RoomActions::Route) on each meeting's pump.
namespace roomtest {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeRoom;

// Two accounts and one anonymous room, 1001, whose chair password the chair-rights test uses;
// Connect always logs into room 1001.
const char* kDeployment = R"({
  "accounts": [
    {"user": "chair", "password": "pw-chair", "displayName": "Chair Person", "role": "chairman"},
    {"user": "bob", "password": "pw-bob", "displayName": "Bob", "role": "attendee"}
  ],
  "rooms": [{"id": 1001, "name": "Open room", "anonymous": true, "chairPassword": "pw-room-chair"}]
})";

class StartupEvents final : public IStartupMeetingNotify {
public:
    void OnUserLogin(int) override {}
    void OnLoginRoom(int, const RoomInfo&) override {}
    void OnStartupStep(int step) override { events.Push("step " + std::to_string(step)); }
    void OnLoginMeetingRoom(int result) override { events.Push("room " + std::to_string(result)); }
    void OnStartupComplete(int failed) override {
        events.Push("complete " + std::to_string(failed));
    }
    void OnStartupSessionError(int phase, int reason) override {
        events.Push("session error " + std::to_string(phase) + " " + std::to_string(reason));
    }
    void OnQueryRoomList(int, const std::vector<RoomInfo>&, bool) override {}

    // True once a notification starting with `line` came.
    bool Await(const std::string& line) {
        // Events that don't match are consumed and dropped, so an event skipped by one Await
        // cannot be found by a later one; the wait fails once Pop yields nothing.
        while (auto event = events.Pop()) {
            // rfind with position 0 is a prefix test.
            if (event->rfind(line, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    testsupport::Inbox<std::string> events;
};

// One participant: its own pump, data container, start-up and actions, on the shared framework.
class Participant {
public:
    // Each step returns false as soon as it fails, and the destructor copes with whatever was
    // built so far by checking runner and pump_.
    bool Open(testsupport::MeetingOnLoopback& meeting) {
        if (!meeting.app.GetMsgPumpFactory()->CreatePump(kx::kPumpKindApplication, &pump_)) {
            return false;
        }
        factory_ = meeting.app.GetMsgPumpFactory();
        handler_.SetPump(pump_);
        // The handler is bound to the pump with target 1 and started before the container is
        // initialised on it.
        handler_.SetTarget(1);
        if (!handler_.Start()) {
            return false;
        }
        runner = std::make_unique<testsupport::PumpRunner>(&handler_);
        container = std::make_unique<MeetingDataContainer>(&meeting.app, &meeting.appConfig);
        if (!container->Init(&handler_, nullptr)) {
            return false;
        }
        // The start-up object is created on the pump and given the server's loopback port.
        return runner->Run([&] {
            startup_ = std::make_unique<StartupMeeting>(container.get(), &handler_);
            startup_->AddStartupMeetingNotify(&startupEvents);
            startup_->SetStartupServerInfo(u"127.0.0.1", meeting.server->Port());
        });
    }
    ~Participant() {
        if (runner) {
            // Everything is torn down on the pump: the processor callback, which uses actions
            // through this, is cleared first so that no message is routed into actions while they
            // are destroyed.
            runner->Run([&] {
                if (container && container->GetMeetingProcessor()) {
                    container->GetMeetingProcessor()->SetCallback(nullptr);
                }
                actions.reset();
                startup_.reset();
                container.reset();
            });
        }
        runner.reset();
        // The handler is stopped and unbound before the pump goes back to the factory it came
        // from.
        handler_.Stop();
        handler_.SetPump(nullptr);
        if (pump_) {
            factory_->ReleasePump(&pump_);
        }
    }

    void Connect(const char16_t* user, const char16_t* password) {
        LoginParam login;
        login.AccountType = 1;
        login.UserName = user;
        login.Password = password;
        login.RoomID = 1001;
        int result = -1;
        // The connect runs on the pump; the ASSERT ends only Connect, so a failure here surfaces
        // again at the caller's next wait.
        runner->Run([&] { result = startup_->ConnectServer(login, true); });
        ASSERT_EQ(result, LPE_NONE);
    }

    // Once in the room: the actions take over the meeting server's messages as the room would,
    // and the meeting is started (6517) so that the server counts the participant in.
    void TakeOver() {
        // Polls for up to 200 × 10 ms, that is two seconds, for the role permissions to be known.
        for (int i = 0; i < 200 && !PermissionsKnown(); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(PermissionsKnown());
        runner->Run([&] {
            ServerMsgProcessor* processor = container->GetMeetingProcessor();
            // The fake room's room-info hook sends the room state on to the server, which lets the
            // lock test's LockRoom reach the server.
            room.onRoomInfoState = [processor](uint32_t flags, const RoomInfo& info) {
                processor->SendRequest(MeetingServerWriter::WriteRoomState, flags, info);
            };
            actions = std::make_unique<RoomActions>(*container, room);
            actions->Observe(recorder);
            // Only data events that carry a message are routed to the actions.
            processor->SetCallback([this](int type, SessionData* data) {
                if (type == static_cast<int>(kx::SESSION_EVENT_DATA) && data) {
                    actions->Route(data->command, data->msg.get());
                }
            });
            processor->SendRequest(MeetingServerWriter::WriteEmpty,
                                   MeetingServerWriter::StartMeeting);
            // Read here, after start-up, for the tests to build expected lines.
            localUser = container->GetUserManager()->GetLocalUserID();
        });
    }

    // Runs an operation of the actions on the participant's pump.
    void Do(const std::function<void(RoomActions&)>& operation) {
        // As in PermissionsKnown, the caller relies on the work having run by the time Run
        // returns.
        runner->Run([&] { operation(*actions); });
    }

    // The observer lines, once there are at least `count` of them (or after five seconds).
    std::vector<std::string> Heard(std::size_t count) {
        // Waits up to 500 × 10 ms, five seconds, and may return fewer lines than asked for, so
        // callers compare the whole list.
        for (int i = 0; i < 500 && recorder.Lines().size() < count; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return recorder.Lines();
    }

    // True once `line` is among the observer lines from index `from` on (five seconds at most).
    bool HeardSince(std::size_t from, const std::string& line) {
        for (int i = 0; i < 500; ++i) {
            const std::vector<std::string> lines = recorder.Lines();
            // Lines before from are skipped, so an identical line heard earlier does not count.
            if (lines.size() > from && std::find(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                                 lines.end(), line) != lines.end()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    StartupEvents startupEvents;
    FakeRoom room;
    Recorder recorder;
    std::unique_ptr<testsupport::PumpRunner> runner;
    std::unique_ptr<MeetingDataContainer> container;
    std::unique_ptr<RoomActions> actions;
    uint32_t localUser = 0;

private:
    bool PermissionsKnown() {
        bool known = false;
        // Queried on the pump, like every other container access.
        runner->Run([&] { known = container->GetRolePermissionEngine()->IsInitialized(); });
        return known;
    }

    kx::IMsgPumpFactory* factory_ = nullptr;
    kx::IMsgPump* pump_ = nullptr;
    PumpHandler handler_;
    std::unique_ptr<StartupMeeting> startup_;
};

class RoomActionsOnLoopbackTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The deployment opens first; the traces are captured only from then on.
        ASSERT_TRUE(meeting.Open(kDeployment, nullptr, &unused, error)) << error;
        traces.emplace();
        ASSERT_TRUE(chair.Open(meeting));
        ASSERT_TRUE(member.Open(meeting));
        chair.Connect(u"chair", u"pw-chair");
        ASSERT_TRUE(chair.startupEvents.Await("complete 0"));
        // SetUp takes only the chair all the way in; the member is just opened, and each test
        // either calls JoinMember or connects it itself.
        chair.TakeOver();
    }
    void JoinMember() {
        member.Connect(u"bob", u"pw-bob");
        ASSERT_TRUE(member.startupEvents.Await("complete 0"));
        member.TakeOver();
    }

    std::optional<testsupport::TraceCapture> traces;
    StartupEvents unused;
    testsupport::MeetingOnLoopback meeting;
    // After the server and framework, so that they go first.
    Participant chair;
    Participant member;
};

TEST_F(RoomActionsOnLoopbackTest, ChatReachesEveryoneOrOnlyTheOneItIsFor) {
    JoinMember();
    ChatMsgInfo toAll;
    toAll.SrcUserID = member.localUser;
    toAll.Text = u"hello all";
    toAll.Color = 255;
    member.Do([&](RoomActions& a) { a.message.SendChatMsg(toAll); });
    const std::string fromMember = "ChatMsg " + std::to_string(member.localUser) +
                                   " 0 hello all 255 nofont 0 " + std::to_string(member.localUser) +
                                   " 0";
    EXPECT_EQ(chair.Heard(1), std::vector<std::string>{fromMember});

    ChatMsgInfo toOne;
    toOne.SrcUserID = chair.localUser;
    toOne.DstUserID = member.localUser;
    toOne.Text = u"just you";
    toOne.HasFont = true;
    toOne.Font.FaceName = u"Arial";
    chair.Do([&](RoomActions& a) { a.message.SendChatMsg(toOne); });
    const std::string m = std::to_string(member.localUser);
    const std::string c = std::to_string(chair.localUser);
    EXPECT_EQ(member.Heard(2),
              (std::vector<std::string>{
                  fromMember, "ChatMsg " + c + " " + m + " just you 0 font 0 " + c + " " + m}));
    // The pause gives a private message sent to the wrong participant time to arrive before the
    // chair's lines are checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(chair.recorder.Lines(), std::vector<std::string>{fromMember});
}

TEST_F(RoomActionsOnLoopbackTest, ALockedRoomMakesAKnockWhichTheChairAdmits) {
    chair.Do([](RoomActions& a) { a.lock.LockRoom(); });
    // Locking makes exactly one room-info call on the fake room, which the hook installed by
    // TakeOver forwards to the server.
    ASSERT_EQ(chair.room.roomInfoCalls.size(), 1u);
    // The room stores the lock when the server's 6610 comes back; until then the
    // knock shows the server took it.
    member.Connect(u"bob", u"pw-bob");
    // The member waits only for step 4, since its start-up cannot complete until the chair admits
    // it.
    ASSERT_TRUE(member.startupEvents.Await("step 4"));
    const std::vector<std::string> heard = chair.Heard(1);
    ASSERT_EQ(heard.size(), 1u);
    ASSERT_EQ(heard[0].rfind("KnockRoom ", 0), 0u) << heard[0];
    EXPECT_NE(heard[0].find(" Bob bob 1"), std::string::npos) << heard[0];
    // substr(10) skips the prefix "KnockRoom ", and stoul reads the digits up to the next space:
    // "KnockRoom 123 Bob bob 1" gives 123.
    const uint32_t knocking = static_cast<uint32_t>(std::stoul(heard[0].substr(10)));

    chair.Do([&](RoomActions& a) { a.lock.AllowKnockUser(knocking); });
    ASSERT_TRUE(member.startupEvents.Await("complete 0"));
    member.TakeOver();
    // The admitted member keeps the id under which it knocked.
    EXPECT_EQ(member.localUser, knocking);
}

// Everyone hears who was put out and by whom (6606 KickID and UserID).
TEST_F(RoomActionsOnLoopbackTest, AKickedUserIsNamedToEveryone) {
    JoinMember();
    chair.Do([&](RoomActions& a) { a.userControl.KickUser(member.localUser); });
    const std::string line = "UserKicked " + std::to_string(member.localUser) + " " +
                             std::to_string(chair.localUser);
    EXPECT_EQ(chair.Heard(1), std::vector<std::string>{line});
    EXPECT_EQ(member.Heard(1), std::vector<std::string>{line});
}

TEST_F(RoomActionsOnLoopbackTest, RelayedControlMessagesReachTheOtherParticipantsActions) {
    JoinMember();
    // A fixed guid, so its text can be written into the expected lines.
    const WBASELIB::Guid id = WBASELIB::MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    const std::string g = id.ToString();
    const std::string c = std::to_string(chair.localUser);
    const std::string m = std::to_string(member.localUser);
    const uint32_t chairId = chair.localUser;
    const uint32_t memberId = member.localUser;
    struct Step {
        const char* name;
        Participant* actor;
        std::function<void(RoomActions&)> operation;
        Participant* hearer;
        std::string heard;  // an observer line of the hearer afterwards
    };
    // These server fields come back in the FileOffered line as 11, 5 and the link, after the size
    // 12.
    ServerParam server;
    server.CheckCode = 11;
    server.AppID = 5;
    server.Link = u"tcp:127.0.0.1:1089;";
    MeetingSubtitle subtitle;
    subtitle.Duration = 30;
    subtitle.Data.Content = u"Welcome";
    const Step steps[] = {
        {"silence", &chair, [](RoomActions& a) { a.control.MeetingSilent(); }, &member,
         "MeetingSilent " + c},
        {"subtitle", &chair,
         [&](RoomActions& a) { a.subtitle.StartSubtitle({memberId}, subtitle); }, &member,
         "StartSubtitle 30 0 1 65280 2 Welcome"},
        {"subtitle stopped", &chair, [](RoomActions& a) { a.subtitle.StopSubtitle(); }, &member,
         "StopSubtitle"},
        {"watermark", &chair, [](RoomActions& a) { a.waterMark.SetWaterMark(1, 60); }, &member,
         "WaterMark 1 60"},
        {"watermark query", &member,
         [&](RoomActions& a) { a.waterMark.QueryWaterMarkAbility(memberId); }, &chair,
         "QueryWaterMarkAbility " + m},
        {"watermark answer", &chair,
         [&](RoomActions& a) { a.waterMark.WaterMarkAbilityAck(chairId, memberId); }, &member,
         "WaterMarkAbilityAck " + c},
        {"roll call", &chair,
         [&](RoomActions& a) { a.rollCall.StartQuickRollCall(chairId, {memberId}, id, 30); },
         &member, "StartQuickRollCall " + c + " " + g + " 30"},
        {"roll call answer", &member,
         [&](RoomActions& a) { a.rollCall.QuickRollCallAck(memberId, chairId, id); }, &chair,
         "QuickRollCallAck " + m + " " + c + " " + g},
        {"roll call stopped", &chair,
         [&](RoomActions& a) { a.rollCall.StopQuickRollCall(chairId, {memberId}, id); }, &member,
         "StopQuickRollCall " + c + " " + g},
        {"manual roll call", &chair,
         [&](RoomActions& a) { a.manualRollCall.StartManualRollCall(chairId, {memberId}, id, 2); },
         &member, "StartManualRollCall " + c + " " + g + " 2"},
        {"file offered", &member,
         [&](RoomActions& a) { a.file.SendFile({chairId}, id, u"notes.txt", 12, server); }, &chair,
         "FileOffered " + m + " " + g + " notes.txt 12 11 5 tcp:127.0.0.1:1089;"},
        {"file state", &chair,
         [&](RoomActions& a) { a.file.TransDataFileStatus(chairId, memberId, id, 2); }, &member,
         "FileTransferState " + c + " " + m + " " + g + " 2"},
    };
    // Steps run in order, so an answer always follows the start it answers; the hearer's line
    // count is taken first so only lines after the operation are searched.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t before = step.hearer->recorder.Lines().size();
        step.actor->Do(step.operation);
        EXPECT_TRUE(step.hearer->HeardSince(before, step.heard))
            << testing::PrintToString(step.hearer->recorder.Lines());
    }
}

TEST_F(RoomActionsOnLoopbackTest, ChairRightsNeedTheRoomsChairPassword) {
    JoinMember();
    member.Do([](RoomActions& a) { a.userControl.RequestChairRights(1, u"wrong"); });
    std::vector<std::string> lines = member.Heard(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("ChairRights ", 0), 0u);
    // A wrong password still gets a ChairRights answer, but not the one the right password gets.
    EXPECT_NE(lines[0], "ChairRights 0 1");

    member.Do([](RoomActions& a) { a.userControl.RequestChairRights(1, u"pw-room-chair"); });
    lines = member.Heard(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "ChairRights 0 1");
    RoomUserInfo local;
    member.runner->Run([&] { member.container->GetUserManager()->CopyUser(0, local); });
    // With the room's chair password the local user's ManagerState becomes 1.
    EXPECT_EQ(local.ManagerState, 1);
}

TEST_F(RoomActionsOnLoopbackTest, ATerminalCallRingsAndItsHangUpIsToldToEveryone) {
    JoinMember();
    CallInfo call;
    call.CalleeNum = u"1002";
    call.CalleeNickName = u"Room 2";
    chair.Do([&](RoomActions& a) { a.terminal.InviteTerminals(2, {call}); });
    // Inviting yields the call list and then a ringing state on the chair's side only.
    EXPECT_EQ(chair.Heard(2), (std::vector<std::string>{"TerminalCallList 2 0 1002,",
                                                        "TerminalCallState 2 1 -1 1002"}));

    chair.Do([&](RoomActions& a) { a.terminal.RequestTerminalCallList(2, {call}); });
    EXPECT_EQ(chair.Heard(4), (std::vector<std::string>{
                                  "TerminalCallList 2 0 1002,", "TerminalCallState 2 1 -1 1002",
                                  "TerminalCallAnswer 2 0 1002", "TerminalCallState 2 3 0 1002"}));
    // The member hears only the final state of the call, not its list or answer.
    EXPECT_EQ(member.Heard(1), std::vector<std::string>{"TerminalCallState 2 3 0 1002"});
}

}  // namespace
}  // namespace roomtest
