#include "ConsoleMeetingFrame.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <map>

#include "Console.h"
#include "core/IAction.h"
#include "base/TextConv.h"
#include "core/IMeetingApplication.h"
#include "support/FakeMeetingApplication.h"

namespace uiframework {
namespace {

using meetingcore::ActionBase;

// A pump that runs each message at once on the poster's thread.
class InlinePump final : public kx::IMsgPump {
public:
    void SetMsgPool(kx::MsgPool*) override {}
    int GetKind() const override { return 0; }
    bool Start(intptr_t) override { return true; }
    void Stop() override {}
    bool IsRunning() const override { return true; }
    intptr_t GetTarget() const override { return 1; }
    bool RegisterHandler(commonutil::IMsgHandler*) override { return true; }
    void UnregisterHandler(commonutil::IMsgHandler*) override {}
    bool RegisterMsg(uint32_t id, commonutil::IMsgHandler* handler) override {
        handlers[id] = handler;
        return true;
    }
    void UnregisterMsg(uint32_t id) override { handlers.erase(id); }
    bool PostMsg(commonutil::Message* msg) override {
        auto it = handlers.find(msg->msgId);
        return it != handlers.end() && it->second->HandleProcess(msg);
    }
    void FreeMsg(commonutil::Message*) override {}

    std::map<uint32_t, commonutil::IMsgHandler*> handlers;
};

class FakeMessage final : public ActionBase<meetingcore::IMeetingMessageAction> {
public:
    void CheckChatMsg(const meetingcore::ChatMsgInfo&, int32_t) override {}
    void SendChatMsg(const meetingcore::ChatMsgInfo& msg) override { sent.push_back(msg); }
    void Tell(const meetingcore::ChatMsgInfo& msg) {
        NotifyAll(&meetingcore::IMeetingMessageNotify::OnChatMsg, msg);
    }
    std::vector<meetingcore::ChatMsgInfo> sent;
};

class FakeLock final : public ActionBase<meetingcore::ILockMeetingRoomAction> {
public:
    void LockRoom() override { calls.push_back("lock"); }
    void UnlockRoom() override { calls.push_back("unlock"); }
    void AllowKnockUser(uint32_t id) override { calls.push_back("allow " + std::to_string(id)); }
    void DisallowKnockUser(uint32_t id) override { calls.push_back("deny " + std::to_string(id)); }
    std::vector<std::string> calls;
};

class FakeUserControl final : public ActionBase<meetingcore::IMeetingUserControlAction> {
public:
    void QueryDeptInfo() override {}
    void QueryOfflineUser() override {}
    void KickUser(uint32_t id) override { kicked.push_back(id); }
    void RequestChairRights(int32_t, const WBASELIB::WString&) override {}
    std::vector<uint32_t> kicked;
};

// The room: records the layout and language it is asked for and tells of its end.
class FakeRoom final : public ActionBase<meetingcore::IMeetingStateAction> {
public:
    bool InitMeetingRoom() override { return true; }
    void StartMeeting() override {}
    void StartMeetingCompleted() override {}
    bool RestoreMeeting() override { return true; }
    void CloseMeeting(int32_t, const WBASELIB::WString&) override {}
    void LogoutMeeting() override {}
    void ExitMeeting() override {}
    void SetRoomLayout(uint8_t mode) override { calls.push_back("layout " + std::to_string(mode)); }
    void SetRoomInfoState(uint32_t, const meetingcore::RoomInfo&) override {}
    void SetRoomUserDataState(uint32_t, uint8_t) override {}
    void SetRoomUserAppShareState(uint32_t, const meetingcore::AppShareState&) override {}
    void SetRoomUserMediaShareState(uint32_t, const meetingcore::MediaShareInfo&) override {}
    void SetRoomUserOutMuteState(uint32_t, uint8_t) override {}
    void SetRoomUserPrivateTalkState(uint32_t, const meetingcore::PrivateTalkState&) override {}
    void SetRoomUserAudioShareState(uint32_t, uint8_t, uint8_t) override {}
    void SetRoomUserVideoShareState(uint32_t, const meetingcore::VideoChannel&) override {}
    void SetRoomUserManagerRightsState(uint32_t, uint8_t) override {}
    void SetRoomUserGroupMeetingState(uint32_t, uint8_t) override {}
    void SetRoomUserInfo(uint32_t, const meetingcore::PersonalInfo&) override {}
    void SetRoomUserLanCode(uint32_t, int32_t) override {}
    void SetRoomUserState(uint32_t, const meetingcore::RoomUserInfo&) override {}
    void SetUserAVInfo(uint32_t, const meetingcore::AudioChannel*,
                       const std::vector<meetingcore::VideoChannel>*, int32_t) override {}
    void SetRoomMultiSharer(uint8_t, uint8_t) override {}
    void SetRoomUserLanguage(const WBASELIB::WString& language) override {
        calls.push_back("language " + WBASELIB::ToUtf8(language));
    }
    void QueryOperateRights(const meetingcore::OperateRightsData&) override {}
    void QueryRoomInviteCode() override {}

    void TellClosed() { NotifyAll(&meetingcore::IMeetingStateNotify::OnRoomClosed); }
    std::vector<std::string> calls;
};

class FakeMeeting final : public testsupport::FakeMeetingApplication {
public:
    void* GetObject(int type) override {
        switch (type) {
            case RoomObjects::kRoom:
                return withRoom ? static_cast<meetingcore::IMeetingStateAction*>(&room) : nullptr;
            case RoomObjects::kUserControl:
                return static_cast<meetingcore::IMeetingUserControlAction*>(&userControl);
            case RoomObjects::kLockRoom:
                return static_cast<meetingcore::ILockMeetingRoomAction*>(&lock);
            case RoomObjects::kMessage:
                return withChat ? static_cast<meetingcore::IMeetingMessageAction*>(&message)
                                : nullptr;
            default:
                return nullptr;
        }
    }
    kx::IMsgPump* GetMsgPump() override { return &pump; }

    InlinePump pump;
    FakeRoom room;
    FakeMessage message;
    FakeLock lock;
    FakeUserControl userControl;
    bool withChat = true;
    bool withRoom = true;
};

// The shell's side of the frame's notification interface.
class FakeNotification final : public KXNotificationCenter {
public:
    int GetModuleId() const override { return 9; }
    int GetModuleType() const override { return 4; }
    bool Activate() override { return false; }
    bool IsActive() const override { return true; }
    bool Deactivate() override { return true; }
    void UpdateModuleState(int state, KXParam* param) override {
        states.push_back(state);
        auto* meeting = dynamic_cast<KXVariableParam<meetingcore::IMeetingApplication*>*>(param);
        reported = meeting ? meeting->Get<0>() : nullptr;
    }
    void PostNotification(std::u16string_view, const KXParam*) override {}
    bool AddObserver(IKXNotificationObserver*, std::u16string_view) override { return true; }
    void RemoveObserver(IKXNotificationObserver*) override {}

    std::vector<int> states;
    meetingcore::IMeetingApplication* reported = nullptr;
};

class ConsoleMeetingFrameTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(out), 0);
        console = std::make_unique<Console>(-1, out[1]);
        frame = std::make_unique<ConsoleMeetingFrame>(console.get());
        ASSERT_TRUE(frame->Initialize(nullptr, &notification, nullptr));
    }
    void TearDown() override {
        frame.reset();
        console.reset();
        close(out[0]);
        close(out[1]);
    }
    // Everything printed since the last call.
    std::string Printed() {
        std::string text;
        char buffer[4096];
        pollfd fd{out[0], POLLIN, 0};
        while (poll(&fd, 1, 0) > 0) {
            const ssize_t got = read(out[0], buffer, sizeof(buffer));
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    int out[2] = {-1, -1};
    std::unique_ptr<Console> console;
    FakeMeeting meeting;
    FakeNotification notification;
    std::unique_ptr<ConsoleMeetingFrame> frame;
};

TEST_F(ConsoleMeetingFrameTest, LinesBecomeChatMessagesToAllOrToOneUser) {
    ASSERT_TRUE(frame->Start(&meeting));
    frame->OnLine(std::string("hello everyone"));
    frame->OnLine(std::string("/to 7 just you"));
    frame->OnLine(std::string("/to seven oops"));
    frame->OnLine(std::string("/to 7"));
    ASSERT_EQ(meeting.message.sent.size(), 2u);
    EXPECT_EQ(meeting.message.sent[0].Text, u"hello everyone");
    EXPECT_EQ(meeting.message.sent[0].DstUserID, 0u);
    EXPECT_EQ(meeting.message.sent[1].Text, u"just you");
    EXPECT_EQ(meeting.message.sent[1].DstUserID, 7u);
    const std::string printed = Printed();
    EXPECT_NE(printed.find("/to needs a user id"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Nothing to send."), std::string::npos) << printed;
}

TEST_F(ConsoleMeetingFrameTest, RoomCommandsReachTheirActions) {
    ASSERT_TRUE(frame->Start(&meeting));
    for (const char* line : {"/lock", "/admit 12", "/deny 3", "/unlock", "/kick 5", "/kick",
                             "/admit 0", "/vote"}) {
        frame->OnLine(std::string(line));
    }
    EXPECT_EQ(meeting.lock.calls,
              (std::vector<std::string>{"lock", "allow 12", "deny 3", "unlock"}));
    EXPECT_EQ(meeting.userControl.kicked, (std::vector<uint32_t>{5}));
    const std::string printed = Printed();
    EXPECT_NE(printed.find("/kick needs a user id"), std::string::npos) << printed;
    EXPECT_NE(printed.find("/admit needs a user id"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Unknown command /vote"), std::string::npos) << printed;
}

TEST_F(ConsoleMeetingFrameTest, WithoutTheirObjectsChatAndLayoutSaySo) {
    meeting.withChat = false;
    meeting.withRoom = false;
    ASSERT_TRUE(frame->Start(&meeting));
    frame->OnLine(std::string("hello"));
    frame->OnLine(std::string("/layout 2"));
    const std::string printed = Printed();
    EXPECT_NE(printed.find("Chat is not available in this meeting."), std::string::npos);
    EXPECT_NE(printed.find("Setting the layout is not available"), std::string::npos);
}

TEST_F(ConsoleMeetingFrameTest, LayoutAndLanguageGoToTheRoom) {
    ASSERT_TRUE(frame->Start(&meeting));
    for (const char* line : {"/layout 3", "/layout 300", "/layout x", "/language en-US",
                             "/language"}) {
        frame->OnLine(std::string(line));
    }
    EXPECT_EQ(meeting.room.calls, (std::vector<std::string>{"layout 3", "language en-US"}));
    const std::string printed = Printed();
    EXPECT_NE(printed.find("/layout needs a mode number"), std::string::npos) << printed;
    EXPECT_NE(printed.find("/language needs a language code"), std::string::npos) << printed;
}

TEST_F(ConsoleMeetingFrameTest, ARoomClosedByTheChairEndsTheMeetingForThisFrame) {
    ASSERT_TRUE(frame->Start(&meeting));
    meeting.room.TellClosed();
    EXPECT_EQ(notification.states, (std::vector<int>{2}));
    EXPECT_EQ(notification.reported, &meeting);
    EXPECT_FALSE(console->QuitRequested());
    EXPECT_NE(Printed().find("The meeting was closed."), std::string::npos);
    // A later /leave reports nothing more.
    frame->OnLine(std::string("/leave"));
    EXPECT_EQ(notification.states.size(), 1u);
}

TEST_F(ConsoleMeetingFrameTest, ChatFromTheRoomIsPrintedOnlyWhileTheFrameIsRegistered) {
    ASSERT_TRUE(frame->Start(&meeting));
    Printed();
    meetingcore::ChatMsgInfo msg;
    msg.SrcUserID = 5;
    msg.Text = u"hi there";
    meeting.message.Tell(msg);
    EXPECT_EQ(Printed(), "[user 5] hi there\n");
    frame->Close();
    meeting.message.Tell(msg);
    EXPECT_EQ(Printed(), "");
}

TEST_F(ConsoleMeetingFrameTest, QuitLeavesAndReportsTheEndWithTheMeeting) {
    ASSERT_TRUE(frame->Start(&meeting));
    EXPECT_FALSE(frame->OnLine(std::string("/quit")));
    EXPECT_EQ(notification.states, (std::vector<int>{2}));
    EXPECT_EQ(notification.reported, &meeting);
    EXPECT_TRUE(console->QuitRequested());
    // Once left, further lines do not report again.
    frame->OnLine(std::nullopt);
    EXPECT_EQ(notification.states.size(), 1u);
}

TEST_F(ConsoleMeetingFrameTest, LeaveEndsTheMeetingButNotTheClient) {
    ASSERT_TRUE(frame->Start(&meeting));
    EXPECT_FALSE(frame->OnLine(std::string("/leave")));
    EXPECT_EQ(notification.states, (std::vector<int>{2}));
    EXPECT_FALSE(console->QuitRequested());
}

TEST(ConsoleRoomWatchTest, UsersEnteringChattingAndLeavingAreNamed) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    {
        Console console(-1, out[1]);
        ConsoleRoomWatch watch(&console);
        meetingcore::RoomUserInfo two;
        two.UserID = 5;
        two.Name = u"demo2";
        two.Info.DisplayName = u"Demo Two";
        meetingcore::RoomUserInfo guest;
        guest.UserID = 9;
        guest.Name = u"Visitor";
        watch.OnRoomUsersEnter({two, guest});
        meetingcore::ChatMsgInfo msg;
        msg.SrcUserID = 5;
        msg.DstUserID = 1;
        msg.Text = u"psst";
        watch.OnChatMsg(msg);
        watch.OnKnockRoom(11, u"Late Comer", u"", 0);
        meetingcore::VoteInfo vote;
        vote.ID = 4;
        vote.Name = u"Lunch";
        vote.Items.resize(2);
        watch.OnVoteStarted(5, vote);
        watch.OnStartQuickRollCall(9, WBASELIB::Guid{}, 30);
        EXPECT_EQ(watch.UserList(), "In the room:\n  5  Demo Two\n  9  Visitor");
        watch.OnRoomUserLeave(5);
        EXPECT_EQ(watch.UserList(), "In the room:\n  9  Visitor");
    }
    char buffer[1024] = {};
    const ssize_t got = read(out[0], buffer, sizeof(buffer) - 1);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer),
              "Demo Two (5) is in the room.\n"
              "Visitor (9) is in the room.\n"
              "[Demo Two (5) to you] psst\n"
              "Late Comer (11) knocks at the locked room: /admit 11 lets them in.\n"
              "Demo Two (5) started the vote \"Lunch\" (2 questions).\n"
              "Visitor (9) calls the roll (30 seconds).\n"
              "Demo Two (5) left the room.\n");
    close(out[0]);
    close(out[1]);
}

}  // namespace
}  // namespace uiframework
