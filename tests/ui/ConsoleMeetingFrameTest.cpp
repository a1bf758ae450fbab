/*
 * Drives ConsoleMeetingFrame through typed lines and room events, and checks what reaches the
 * meeting's actions and what the console prints. FakeMeeting's GetObject hands out one recording
 * fake per object kind, and withholds a kind when its with* flag is false. Its InlinePump runs
 * posted messages at once, so the effect of a Tell* call can be checked on the very next line.
 * Each test starts the frame on a meeting, feeds it lines through OnLine, then reads the recorded
 * calls and, through Printed, the console output. The rejoin fixture adds a ConsoleRejoin, and the
 * last tests check its backoff and ConsoleRoomWatch alone.
 */
#include "ConsoleMeetingFrame.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "Console.h"
#include "ConsoleFakes.h"
#include "ConsoleRejoin.h"
#include "base/TextConv.h"
#include "core/IAction.h"
#include "core/IMeetingApplication.h"
#include "startup/IStartupMeetingAction.h"
#include "support/FakeMeetingApplication.h"
#include "support/FakeRoom.h"
#include "support/TempDir.h"

namespace uiframework {
namespace {

using meetingcore::ActionBase;
using testsupport::FakeRoom;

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
    // Keeps one handler per message id. Registering the same id again replaces the earlier handler
    // rather than adding a second one.
    bool RegisterMsg(uint32_t id, commonutil::IMsgHandler* handler) override {
        handlers[id] = handler;
        return true;
    }
    void UnregisterMsg(uint32_t id) override { handlers.erase(id); }
    // Runs the handler synchronously on the caller's thread and returns its result. A message
    // whose id has no registered handler is dropped and returns false; it is not queued for a
    // later registration.
    bool PostMsg(commonutil::Message* msg) override {
        auto it = handlers.find(msg->msgId);
        return it != handlers.end() && it->second->HandleProcess(msg);
    }
    void FreeMsg(commonutil::Message*) override {}

    // Handlers are only pointed to, never owned. Each must stay alive for as long as its id can
    // still be posted.
    std::map<uint32_t, commonutil::IMsgHandler*> handlers;
};

// Chat whose frames take `room` characters of text.
class FakeMessage final : public ActionBase<meetingcore::IMeetingMessageAction> {
public:
    void CheckChatMsg(const meetingcore::ChatMsgInfo&, int32_t) override {}
    void SendChatMsg(const meetingcore::ChatMsgInfo& msg) override { sent.push_back(msg); }
    // Compares the count of UTF-16 code units with `room`, so a text of exactly `room` units still
    // fits. With the default of 1000, every text in these tests fits.
    bool ChatMsgFits(const meetingcore::ChatMsgInfo& msg) override {
        return msg.Text.size() <= room;
    }
    std::size_t MaxChatTextLength(const meetingcore::ChatMsgInfo&) override { return room; }
    // Delivers an incoming chat message to every notify registered through ActionBase. This is the
    // path by which the frame's own chat handler gets text from the room.
    void Tell(const meetingcore::ChatMsgInfo& msg) {
        NotifyAll(&meetingcore::IMeetingMessageNotify::OnChatMsg, msg);
    }
    std::vector<meetingcore::ChatMsgInfo> sent;
    std::size_t room = 1000;
};

class FakeLock final : public ActionBase<meetingcore::ILockMeetingRoomAction> {
public:
    void LockRoom() override { calls.push_back("lock"); }
    void UnlockRoom() override { calls.push_back("unlock"); }
    // Records the user id in decimal form, such as "allow 12", so a test can compare whole call
    // lists as strings.
    void AllowKnockUser(uint32_t id) override { calls.push_back("allow " + std::to_string(id)); }
    void DisallowKnockUser(uint32_t id) override { calls.push_back("deny " + std::to_string(id)); }
    std::vector<std::string> calls;
};

// The local user is `local`: by default user 1, "Me", the chairman.
class FakeUserControl final : public ActionBase<meetingcore::IMeetingUserControlAction> {
public:
    // Gives the fixture's meeting a host by default. Tests that need a plain participant overwrite
    // Role before Start.
    FakeUserControl() {
        local.UserID = 1;
        local.Info.DisplayName = u"Me";
        local.Role = u"chairman";
    }
    void QueryDeptInfo() override {}
    void QueryOfflineUser() override {}
    void KickUser(uint32_t id) override { kicked.push_back(id); }
    void RequestChairRights(int32_t, const WBASELIB::WString&) override {}
    // Copies `local` even when it has no id, but reports success only for a non-zero UserID.
    // Because it reads `local` on every call, later changes in a test, such as ManagerState, reach
    // the frame.
    bool CopyLocalUser(meetingcore::RoomUserInfo& out) override {
        out = local;
        return local.UserID != 0;
    }
    // Tells the registered notifies that `userId` was put out by `byUserId`. When userId is 1 it
    // concerns the local user.
    void TellKicked(uint32_t userId, uint32_t byUserId) {
        NotifyAll(&meetingcore::IMeetingUserControlNotify::OnUserKicked, userId, byUserId);
    }
    std::vector<uint32_t> kicked;
    meetingcore::RoomUserInfo local;
};

// The local user holds the permissions named in `granted`; other users none.
class FakeRolePermission final : public ActionBase<meetingcore::IRolePermissionAction> {
public:
    using WString = WBASELIB::WString;

    // Always refuses and leaves the output vector untouched. The frame's permission checks in
    // these tests therefore rest on UserHasPermission alone.
    bool CheckRolePermissions(const std::vector<int>&, std::vector<int>&,
                              const WBASELIB::WString*) override {
        return false;
    }
    bool RoleHasPermission(int, const WBASELIB::WString&) override { return false; }
    // Grants a name only when asked about user id 0, and only when that name is in `granted`. Any
    // other user id gets false, whatever the set holds.
    bool UserHasPermission(const WBASELIB::WString& name, uint32_t userId) override {
        return userId == 0 && granted.count(name) != 0;
    }
    void SetRoleGroupPermissions(const std::vector<meetingcore::RoleGroupPermissions>&) override {}
    void SetRolePermissionsByName(const std::set<WBASELIB::WString>&,
                                  const std::set<WBASELIB::WString>&,
                                  const std::vector<WBASELIB::WString>&) override {}
    void SetRolePermissions(const std::vector<meetingcore::PermissionGrant>&,
                            const std::vector<WBASELIB::WString>&) override {}
    void SetRolePermissionByName(const WString&, int, const WString&) override {}
    void SetRolePermission(const meetingcore::PermissionGrant&, const WString&) override {}
    void SetUserPermissionByName(const WBASELIB::WString&, int, uint32_t) override {}
    void SetUserPermission(const meetingcore::PermissionGrant&, uint32_t) override {}
    // Tests replace this set for each case. A line then passes only with the one permission the
    // case names.
    std::set<WBASELIB::WString> granted;
};

// Records what the frame asks of votes, as the wire would carry it.
class FakeVote final : public ActionBase<meetingcore::IMeetingVoteShareAction> {
public:
    // Used both for started votes and for broadcast results, since both calls carry a source, a
    // receiver list and the whole VoteInfo.
    struct Started {
        uint32_t src;
        std::vector<uint32_t> receivers;
        meetingcore::VoteInfo vote;
    };
    struct Answered {
        uint32_t src;
        uint32_t dst;
        uint32_t voteId;
        int32_t giveUp;
        std::vector<meetingcore::VoteItemResult> answers;
    };
    // `receivers` is the list the frame builds from the room's users. The tests expect the local
    // user to be left out of it.
    void StartVote(uint32_t src, const std::vector<uint32_t>& receivers,
                   const meetingcore::VoteInfo& vote) override {
        started.push_back({src, receivers, vote});
    }
    void StopVote(uint32_t src, uint32_t voteId) override {
        // Each pair is (source user, vote id). A second /endvote for the same vote must not add a
        // pair.
        stopped.emplace_back(src, voteId);
    }
    void CloseVote(uint32_t, uint32_t) override {}
    void BroadVoteResult(uint32_t src, const std::vector<uint32_t>& receivers,
                         const meetingcore::VoteInfo& vote) override {
        results.push_back({src, receivers, vote});
    }
    void SendVoteResult(uint32_t src, uint32_t dst, uint32_t voteId, int32_t giveUp,
                        const std::vector<meetingcore::VoteItemResult>& answers) override {
        answered.push_back({src, dst, voteId, giveUp, answers});
    }
    // Tells the frame that user `src` started `vote`. The frame treats this as a vote it may
    // answer, not one it counts.
    void TellStarted(uint32_t src, const meetingcore::VoteInfo& vote) {
        NotifyAll(&meetingcore::IMeetingVoteShareNotify::OnVoteStarted, src, vote);
    }
    // An answer in the form the wire carries: per item, the chosen option indexes, counted from 0,
    // plus a give-up flag.
    void TellAnswer(uint32_t src, uint32_t voteId, int32_t giveUp,
                    const std::vector<meetingcore::VoteItemResult>& answers) {
        NotifyAll(&meetingcore::IMeetingVoteShareNotify::OnVoteAnswer, src, voteId, giveUp,
                  answers);
    }
    std::vector<Started> started;
    std::vector<std::pair<uint32_t, uint32_t>> stopped;
    std::vector<Started> results;
    std::vector<Answered> answered;
};

class FakeRollCall final : public ActionBase<meetingcore::IMeetingRollCallAction> {
public:
    // `what` is "start", "ack" or "stop". An ack stores its single destination as the only
    // receiver and a duration of 0; a stop also stores 0.
    struct Call {
        std::string what;
        uint32_t src;
        std::vector<uint32_t> receivers;
        WBASELIB::Guid id;
        uint32_t duration;
    };
    void StartQuickRollCall(uint32_t src, const std::vector<uint32_t>& receivers,
                            const WBASELIB::Guid& id, uint32_t duration) override {
        calls.push_back({"start", src, receivers, id, duration});
    }
    void QuickRollCallAck(uint32_t src, uint32_t dst, const WBASELIB::Guid& id) override {
        calls.push_back({"ack", src, {dst}, id, 0});
    }
    void StopQuickRollCall(uint32_t src, const std::vector<uint32_t>& receivers,
                           const WBASELIB::Guid& id) override {
        calls.push_back({"stop", src, receivers, id, 0});
    }
    void TellStarted(uint32_t src, const WBASELIB::Guid& id) {
        // Always announces a 30 second roll call. The tests expect that number in the printed
        // invitation.
        NotifyAll(&meetingcore::IMeetingRollCallNotify::OnStartQuickRollCall, src, id, 30u);
    }
    void TellStopped(uint32_t src, const WBASELIB::Guid& id) {
        NotifyAll(&meetingcore::IMeetingRollCallNotify::OnStopQuickRollCall, src, id);
    }
    std::vector<Call> calls;
};

// A recorder that starts with `answer` (0: recording runs) and keeps its state as asked.
class FakeRecorder final : public ActionBase<meetingcore::IMeetingRecorderAction> {
public:
    // Only an answer of 0 moves the state to running. Any other answer leaves the state as the
    // test set it, and the frame gets that answer back as an error code.
    int32_t StartRecord(const meetingcore::RecordRequest& request) override {
        requests.push_back(request);
        if (answer == 0) {
            state = meetingcore::kRecordRunning;
        }
        return answer;
    }
    // Records the call and goes idle whatever the state was. Tests rely on the frame refusing
    // /stoprecord before it ever gets here.
    void StopRecord() override {
        calls.push_back("stop");
        state = meetingcore::kRecordIdle;
    }
    // Pausing and resuming only flip between paused and running. The frame is expected to check
    // the current state before calling.
    void PauseRestoreRecord(bool pause) override {
        calls.push_back(pause ? "pause" : "resume");
        state = pause ? meetingcore::kRecordPaused : meetingcore::kRecordRunning;
    }
    int32_t GetRecordState() override { return state; }
    WBASELIB::WString GetRecordFile() override { return file; }
    int32_t GetRecordTime() override { return seconds; }
    void SetRecordScreenShare(int32_t) override {}
    // Reports a state change together with the current `file`, so a test sets `file` before
    // telling a change.
    void Tell(int32_t newState, int32_t result) {
        NotifyAll(&meetingcore::IMeetingRecorderNotify::OnRecordStateChanged, newState, file,
                  result);
    }
    std::vector<meetingcore::RecordRequest> requests;
    std::vector<std::string> calls;
    int32_t answer = 0;
    int32_t state = meetingcore::kRecordIdle;
    WBASELIB::WString file;
    int32_t seconds = 0;
};

// A live push that is asked for (`accept`) and waits for the helper's answer.
class FakeLive final : public ActionBase<meetingcore::IMeetingLiveAction> {
public:
    // An accepted push only reaches the starting state; pushing is reached only when a test sets
    // it. The frame must print its starting message on `true` without waiting for
    // OnPushLiveResult.
    bool StartPushLive(const meetingcore::LivePushRequest& request) override {
        requests.push_back(request);
        if (accept) {
            state = meetingcore::kLiveStarting;
        }
        return accept;
    }
    void StopPushLive() override {
        stops++;
        state = meetingcore::kLiveIdle;
    }
    void RefreshPushLive() override {}
    int32_t GetPushLiveTime() override { return seconds; }
    int32_t GetPushLiveState() override { return state; }
    void TellResult(int32_t result) {
        NotifyAll(&meetingcore::IMeetingLiveNotify::OnPushLiveResult, result);
    }
    // Always reports the end with the value 1. The frame prints this as the helper having gone
    // away.
    void TellEnded() { NotifyAll(&meetingcore::IMeetingLiveNotify::OnPushLiveEnded, 1); }
    std::vector<meetingcore::LivePushRequest> requests;
    int stops = 0;
    bool accept = true;
    int32_t state = meetingcore::kLiveIdle;
    int32_t seconds = 0;
};

class FakeMeeting final : public testsupport::FakeMeetingApplication {
public:
    // Each object is cast to its interface before it becomes void*. A caller casting the void*
    // back to that interface therefore gets the right base subobject.
    void* GetObject(int type) override {
        switch (type) {
            case RoomObjects::kRoom:
                // With no room object the frame must still start; only the layout and language
                // commands then say they are not available.
                return withRoom ? static_cast<meetingcore::IMeetingStateAction*>(&room) : nullptr;
            case RoomObjects::kRolePermission:
                return static_cast<meetingcore::IRolePermissionAction*>(&permissions);
            case RoomObjects::kUserControl:
                return static_cast<meetingcore::IMeetingUserControlAction*>(&userControl);
            case RoomObjects::kLockRoom:
                return static_cast<meetingcore::ILockMeetingRoomAction*>(&lock);
            case RoomObjects::kMessage:
                return withChat ? static_cast<meetingcore::IMeetingMessageAction*>(&message)
                                : nullptr;
            case RoomObjects::kVote:
                return withVotes ? static_cast<meetingcore::IMeetingVoteShareAction*>(&vote)
                                 : nullptr;
            // The roll-call object is gated by withVotes too, so one flag turns off both votes and
            // roll calls.
            case RoomObjects::kRollCall:
                return withVotes ? static_cast<meetingcore::IMeetingRollCallAction*>(&rollCall)
                                 : nullptr;
            // The recorder and the live push sit under object ids that the console defines, not
            // under RoomObjects. One flag, withRecording, turns both off.
            case ConsoleRecord::kRecorderObject:
                return withRecording ? static_cast<meetingcore::IMeetingRecorderAction*>(&recorder)
                                     : nullptr;
            case ConsoleRecord::kLiveObject:
                return withRecording ? static_cast<meetingcore::IMeetingLiveAction*>(&live)
                                     : nullptr;
            default:
                return nullptr;
        }
    }
    // The frame registers its handlers on this pump and posts to it. With InlinePump, what it
    // posts runs before PostMsg returns.
    kx::IMsgPump* GetMsgPump() override { return &pump; }
    // The frame learns the local user's id and the room's id and name from this action's stored
    // RoomInfo.
    meetingcore::IStartupMeetingAction* GetStartupAction() override { return &startup; }

    InlinePump pump;
    FakeStartup startup;
    FakeRoom room;
    FakeMessage message;
    FakeLock lock;
    FakeUserControl userControl;
    FakeRolePermission permissions;
    FakeVote vote;
    FakeRollCall rollCall;
    FakeRecorder recorder;
    FakeLive live;
    // All objects are present by default. Each test clears only the flags for the objects it means
    // to withhold before calling Start.
    bool withRecording = true;
    bool withChat = true;
    bool withVotes = true;
    bool withRoom = true;
};

// Counts overlapping matches, because each search resumes one character after the last match. For
// example, "aa" occurs twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// SetUp builds a Console that writes into a pipe and builds an initialized frame that reports to
// `notification`. Each test then calls Start with `meeting`.
class ConsoleMeetingFrameTest : public testing::Test {
protected:
    // Users 1 (this client) and 5 are in the room, and 5 started vote 7 "Colour": Red, Blue.
    void TellColourVote() {
        // Users 1 and 5 enter the room before the vote starts, so the frame can name user 5 as its
        // starter.
        meeting.room.TellEntered({1, 5});
        meetingcore::VoteInfo vote;
        vote.ID = 7;
        vote.Name = u"Colour";
        // One item with two options. The printed option numbers start at 1, so "/answer 7 2"
        // chooses Blue, which is index 1 on the wire.
        vote.Items.resize(1);
        vote.Items[0].Opts = {{u"Red", 0}, {u"Blue", 0}};
        meeting.vote.TellStarted(5, vote);
    }
    void SetUp() override {
        // The console writes its output to the pipe's write end, and Printed reads it back from
        // the read end.
        ASSERT_EQ(pipe(out), 0);
        console = std::make_unique<Console>(-1, out[1]);
        // The local user is 1 in the fixture's meeting.
        meeting.startup.room.RoomUserID = 1;
        frame = std::make_unique<ConsoleMeetingFrame>(console.get());
        // The frame gets `notification` as its notification center. The leave report, state 2 with
        // the meeting, arrives there.
        ASSERT_TRUE(frame->Initialize(nullptr, &notification, nullptr));
    }
    // The frame goes first because it holds a pointer to the console. The pipe closes last, once
    // nothing can write into it.
    void TearDown() override {
        frame.reset();
        console.reset();
        close(out[0]);
        close(out[1]);
    }
    // Everything printed since the last call.
    std::string Printed() { return ReadPrinted(out[0]); }

    // out[0] is the read end used by Printed; out[1] is the write end given to the console.
    int out[2] = {-1, -1};
    std::unique_ptr<Console> console;
    FakeMeeting meeting;
    FakeNotification notification;
    std::unique_ptr<ConsoleMeetingFrame> frame;
};

// A line without a leading command goes to everyone, which shows as DstUserID 0. "/to ID TEXT"
// goes to one user.
TEST_F(ConsoleMeetingFrameTest, LinesBecomeChatMessagesToAllOrToOneUser) {
    ASSERT_TRUE(frame->Start(&meeting));
    frame->OnLine(std::string("hello everyone"));
    frame->OnLine(std::string("/to 7 just you"));
    // A non-numeric id is refused with a message and sends nothing.
    frame->OnLine(std::string("/to seven oops"));
    // An id with no text after it is refused as "Nothing to send.".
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
    // "/kick" without an id and "/admit 0" are both refused, so a zero id counts as missing.
    // "/poll" is not a command, and none of these three reaches an action.
    for (const char* line : {"/lock", "/admit 12", "/deny 3", "/unlock", "/kick 5", "/kick",
                             "/admit 0", "/poll"}) {
        frame->OnLine(std::string(line));
    }
    EXPECT_EQ(meeting.lock.calls,
              (std::vector<std::string>{"lock", "allow 12", "deny 3", "unlock"}));
    EXPECT_EQ(meeting.userControl.kicked, (std::vector<uint32_t>{5}));
    const std::string printed = Printed();
    EXPECT_NE(printed.find("/kick needs a user id"), std::string::npos) << printed;
    EXPECT_NE(printed.find("/admit needs a user id"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Unknown command /poll"), std::string::npos) << printed;
}

// Withholding the chat and room objects must not stop the frame from starting. The commands say
// they are not available instead.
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

// Start calls only these three steps on the room. Clearing the list afterwards leaves just what
// the commands cause.
TEST_F(ConsoleMeetingFrameTest, LayoutAndLanguageGoToTheRoom) {
    ASSERT_TRUE(frame->Start(&meeting));
    // The start only makes and starts the room; what follows comes from the commands.
    EXPECT_EQ(meeting.room.calls, (std::vector<std::string>{"InitMeetingRoom", "StartMeeting",
                                                            "StartMeetingCompleted"}));
    meeting.room.calls.clear();
    // "/layout 300" is refused like "/layout x", as not a mode number, and a bare "/language" is
    // refused too. Only "layout 3" and "language en-US" reach the room.
    for (const char* line : {"/layout 3", "/layout 300", "/layout x", "/language en-US",
                             "/language"}) {
        frame->OnLine(std::string(line));
    }
    EXPECT_EQ(meeting.room.calls, (std::vector<std::string>{"layout 3", "language en-US"}));
    const std::string printed = Printed();
    EXPECT_NE(printed.find("/layout needs a mode number"), std::string::npos) << printed;
    EXPECT_NE(printed.find("/language needs a language code"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Asked the meeting server to set your language to en-US."),
              std::string::npos)
        << printed;
    // Until a layout has reached the room, the room sends no mode: the console says so.
    const std::string noLayout = "No room layout has reached this client yet";
    // The layout was still sent; the frame only warns that it has no layout from the room yet.
    EXPECT_NE(printed.find(noLayout), std::string::npos) << printed;
    // Once a layout has arrived, the frame prints that the room's layout changed. The later
    // "/layout 2" is sent without the warning, so that notice is all that is printed.
    meeting.room.TellLayout(meetingcore::MeetingLayoutInfo{});
    frame->OnLine(std::string("/layout 2"));
    EXPECT_EQ(meeting.room.calls.back(), "layout 2");
    EXPECT_EQ(Printed(), "The room's layout changed.\n");
}

// A closed room reports state 2 with the meeting exactly once and leaves the client running. A
// later /leave must not report again.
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

// The meeting session was lost between the end of the start-up and the room taking it: the
// frame leaves the meeting as for any lost session, and offers no commands.
TEST_F(ConsoleMeetingFrameTest, AMeetingWhoseSessionIsGoneAtTheStartIsLeftAtOnce) {
    // FakeRoom reports the lost session during Start. The frame then logs out instead of
    // completing the start, and still returns true.
    meeting.room.sessionLost = true;
    ASSERT_TRUE(frame->Start(&meeting));
    EXPECT_EQ(meeting.room.calls,
              (std::vector<std::string>{"InitMeetingRoom", "StartMeeting", "LogoutMeeting"}));
    EXPECT_EQ(notification.states, (std::vector<int>{2}));
    EXPECT_EQ(notification.reported, &meeting);
    EXPECT_FALSE(console->QuitRequested());
    EXPECT_EQ(Printed(), "The connection to the meeting server was lost.\n");
}

// The first Printed drains the start-up output, so the next read holds only the chat line. A
// sender the room has not announced is printed by id alone, as "user 5".
TEST_F(ConsoleMeetingFrameTest, ChatFromTheRoomIsPrintedOnlyWhileTheFrameIsRegistered) {
    ASSERT_TRUE(frame->Start(&meeting));
    Printed();
    meetingcore::ChatMsgInfo msg;
    msg.SrcUserID = 5;
    msg.Text = u"hi there";
    meeting.message.Tell(msg);
    EXPECT_EQ(Printed(), "[user 5] hi there\n");
    // Close ends the frame's registration with the room's notifies. The same message told again
    // then prints nothing.
    frame->Close();
    meeting.message.Tell(msg);
    EXPECT_EQ(Printed(), "");
}

TEST_F(ConsoleMeetingFrameTest, QuitLeavesAndReportsTheEndWithTheMeeting) {
    ASSERT_TRUE(frame->Start(&meeting));
    // OnLine returns false once the meeting is left. /quit also asks the console to quit.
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
    // /leave also makes OnLine return false, but unlike /quit it leaves QuitRequested false.
    EXPECT_FALSE(frame->OnLine(std::string("/leave")));
    EXPECT_EQ(notification.states, (std::vector<int>{2}));
    EXPECT_FALSE(console->QuitRequested());
}

// A vote started here goes to everyone else; answers to it are counted (a voter's latest answer
// once, an answer naming no option not at all) and /endvote stops it and sends the counts.
TEST_F(ConsoleMeetingFrameTest, AnOwnVoteGoesToTheOthersCountsTheirAnswersAndSendsTheResult) {
    ASSERT_TRUE(frame->Start(&meeting));
    meeting.room.TellEntered({1, 5, 9});
    // The first three lines lack a question or a second option and are refused. The fourth shows
    // that blanks around the question and options are trimmed.
    for (const char* line : {"/vote Lunch?", "/vote | Pizza | Soup", "/vote Lunch? | Pizza |",
                             "/vote  Lunch? |Pizza|  Soup "}) {
        frame->OnLine(std::string(line));
    }
    ASSERT_EQ(meeting.vote.started.size(), 1u);
    const FakeVote::Started& started = meeting.vote.started[0];
    EXPECT_EQ(started.src, 1u);
    // The local user, 1, is left out of the receivers, so the vote goes to users 5 and 9 only.
    EXPECT_EQ(started.receivers, (std::vector<uint32_t>{5, 9}));
    // The frame numbers its own votes from 1, and the local user is recorded as the Creator.
    EXPECT_EQ(started.vote.ID, 1u);
    EXPECT_EQ(started.vote.Creator, 1u);
    EXPECT_EQ(started.vote.Name, u"Lunch?");
    ASSERT_EQ(started.vote.Items.size(), 1u);
    EXPECT_EQ(started.vote.Items[0].Opts,
              (std::vector<meetingcore::VoteOption>{{u"Pizza", 0}, {u"Soup", 0}}));
    std::string printed = Printed();
    EXPECT_EQ(Occurrences(printed, "/vote needs a question"), 3u) << printed;
    EXPECT_NE(printed.find("/vote needs a question and at least two options"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("You started vote 1 \"Lunch?\" for 2 users; /endvote 1 ends it."),
              std::string::npos)
        << printed;

    // Someone else starting a vote of the same number at the same time does not wipe the count.
    meetingcore::VoteInfo same;
    same.ID = 1;
    same.Name = u"Dinner?";
    // A vote with the same number from user 9 is one this client may answer. It must not replace
    // or reset the count of the local vote 1.
    meeting.vote.TellStarted(9, same);
    // Option index 1 prints as "2. Soup", because option numbers start at 1.
    meeting.vote.TellAnswer(5, 1, 0, {{0, {1}}});
    meeting.vote.TellAnswer(9, 1, 0, {{0, {0}}});
    // User 9 answers a second time. Only the latest answer is counted, so Pizza loses this vote.
    meeting.vote.TellAnswer(9, 1, 0, {{0, {1}}});  // changes their mind
    // Index 7 names no option. The answer is reported as not counted, and user 9's earlier choice
    // of Soup stands.
    meeting.vote.TellAnswer(9, 1, 0, {{0, {7}}});  // no such option: the last answer stands
    printed = Printed();
    EXPECT_NE(printed.find("user5 (5) answered vote 1: 2. Soup."), std::string::npos) << printed;
    EXPECT_NE(printed.find("user9 (9) answered vote 1: 1. Pizza."), std::string::npos) << printed;
    EXPECT_NE(printed.find("user9 (9) answered vote 1 with no option of it; not counted."),
              std::string::npos)
        << printed;

    // The second /endvote finds no open vote 1 started here, so it stops nothing and is refused.
    frame->OnLine(std::string("/endvote 1"));
    frame->OnLine(std::string("/endvote 1"));
    EXPECT_EQ(meeting.vote.stopped, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
    ASSERT_EQ(meeting.vote.results.size(), 1u);
    const meetingcore::VoteInfo& result = meeting.vote.results[0].vote;
    // UserCount is the number of receivers, 2. Voted counts each voter once, so Soup gets 2 and
    // Pizza 0.
    EXPECT_EQ(meeting.vote.results[0].receivers, (std::vector<uint32_t>{5, 9}));
    EXPECT_EQ(result.ID, 1u);
    EXPECT_EQ(result.UserCount, 2);
    EXPECT_EQ(result.Voted, 2);
    EXPECT_EQ(result.Giveup, 0);
    EXPECT_EQ(result.Items[0].Opts,
              (std::vector<meetingcore::VoteOption>{{u"Pizza", 0}, {u"Soup", 2}}));
    printed = Printed();
    EXPECT_NE(printed.find("Result of vote 1 \"Lunch?\": 2 of 2 voted, 0 gave up.\n"
                           "  1. Pizza: 0\n  2. Soup: 2\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("/endvote needs the number of a vote you started."), std::string::npos)
        << printed;
}

// An ended vote's number is not given to the next one: an answer that arrives late is not
// counted in it.
TEST_F(ConsoleMeetingFrameTest, ALateAnswerToAnEndedVoteIsNotCountedInTheNext) {
    ASSERT_TRUE(frame->Start(&meeting));
    meeting.room.TellEntered({1, 5});
    frame->OnLine(std::string("/vote Lunch? | Pizza | Soup"));
    frame->OnLine(std::string("/endvote 1"));
    frame->OnLine(std::string("/vote Coffee? | Yes | No"));
    ASSERT_EQ(meeting.vote.started.size(), 2u);
    EXPECT_EQ(meeting.vote.started[1].vote.ID, 2u);
    meeting.vote.TellAnswer(5, 1, 0, {{0, {1}}});  // meant for Lunch?
    frame->OnLine(std::string("/endvote 2"));
    ASSERT_EQ(meeting.vote.results.size(), 2u);
    EXPECT_EQ(meeting.vote.results[1].vote.ID, 2u);
    EXPECT_EQ(meeting.vote.results[1].vote.Voted, 0);
}

// A vote started by someone else is answered with the number of an option, to its starter.
TEST_F(ConsoleMeetingFrameTest, HelpListsTheVoteRollCallRecordingAndLiveCommands) {
    ASSERT_TRUE(frame->Start(&meeting));
    Printed();
    frame->OnLine(std::string("/help"));
    const std::string printed = Printed();
    // Each expected text begins with a line break and two spaces, so it must start a line of the
    // help. The padding checks the column where descriptions begin.
    for (const char* line :
         {"\n  /vote QUESTION | OPTION | OPTION ...  start a vote for everyone else\n",
          "\n  /answer VOTE OPTION                   answer a vote with the number of an option, "
          "or skip\n",
          "\n  /endvote VOTE", "\n  /rollcall ", "\n  /here ", "\n  /endrollcall ",
          "\n  /sleep SECONDS ", "\n  /wait TEXT [SECONDS] ",
          "\n  /record [FOLDER] [mp4|wmv|wma] [1|2|3] [helper|local] record the meeting",
          "\n  /pauserecord ", "\n  /resumerecord ", "\n  /stoprecord ",
          "\n  /live URL [grid|pip]                  push the meeting live", "\n  /stoplive ",
          "\n  /status "}) {
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    }
}

TEST_F(ConsoleMeetingFrameTest, AnswersGoToTheStarterOfTheVote) {
    ASSERT_TRUE(frame->Start(&meeting));
    TellColourVote();
    // "/answer 7 0", "/answer 7" and "/answer seven 1" are the three lines refused as malformed.
    // "/answer 7 3" names no option, and vote 8 is not open.
    for (const char* line : {"/answer 7 2", "/answer 7 3", "/answer 7 0", "/answer 8 1",
                             "/answer 7", "/answer seven 1", "/endvote 7"}) {
        frame->OnLine(std::string(line));
    }
    ASSERT_EQ(meeting.vote.answered.size(), 1u);
    const FakeVote::Answered& answer = meeting.vote.answered[0];
    EXPECT_EQ(answer.src, 1u);
    EXPECT_EQ(answer.dst, 5u);
    EXPECT_EQ(answer.voteId, 7u);
    EXPECT_EQ(answer.giveUp, 0);
    // Option 2 of item 0 is sent as index 1. The answer goes from user 1 to the starter, user 5.
    EXPECT_EQ(answer.answers, (std::vector<meetingcore::VoteItemResult>{{0, {1}}}));
    // "/endvote 7" is refused because user 5 started vote 7, not this client.
    EXPECT_TRUE(meeting.vote.stopped.empty());
    const std::string printed = Printed();
    for (const char* text :
         {"user5 (5) started vote 7 \"Colour\":\n  1. Red\n  2. Blue\n/answer 7 NUMBER",
          "You answered vote 7: 2. Blue.", "Vote 7 has no option 3.",
          "There is no open vote 8 to answer.", "/answer needs a vote number and an option",
          "/endvote needs the number of a vote you started."}) {
        EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
    }
    EXPECT_EQ(Occurrences(printed, "/answer needs"), 3u) << printed;
}

// "skip" gives up: an answer with the give-up flag and no options, which the starter counts.
TEST_F(ConsoleMeetingFrameTest, SkipGivesUpOnAVote) {
    ASSERT_TRUE(frame->Start(&meeting));
    TellColourVote();
    // Only the exact word "skip" gives up, so "skipping" is refused. Vote 8 is not open, and only
    // the third line sends anything.
    for (const char* line : {"/answer 7 skipping", "/answer 8 skip", "/answer 7 skip"}) {
        frame->OnLine(std::string(line));
    }
    ASSERT_EQ(meeting.vote.answered.size(), 1u);
    const FakeVote::Answered& answer = meeting.vote.answered[0];
    EXPECT_EQ(answer.dst, 5u);
    EXPECT_EQ(answer.voteId, 7u);
    EXPECT_EQ(answer.giveUp, 1);
    // A give-up carries the flag 1 and no item results at all.
    EXPECT_TRUE(answer.answers.empty());
    const std::string printed = Printed();
    for (const char* text : {"/answer 7 skip gives up.", "/answer needs a vote number",
                             "There is no open vote 8 to answer.", "You gave up on vote 7."}) {
        EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
    }
}

// A roll call started here goes to everyone else and ends with the same id; /here answers the
// caller of the roll call that is open, and nothing once it was stopped.
TEST_F(ConsoleMeetingFrameTest, RollCallsAreStartedAnsweredAndEnded) {
    ASSERT_TRUE(frame->Start(&meeting));
    meeting.room.TellEntered({1, 5, 9});
    // Before any roll call, /here and /endrollcall are refused. Each prints one of the two
    // messages counted at the end.
    frame->OnLine(std::string("/here"));
    frame->OnLine(std::string("/endrollcall"));
    // The local roll call is still open when user 9 starts another, so /here must answer user 9's
    // roll call, not the local one.
    frame->OnLine(std::string("/rollcall"));
    const WBASELIB::Guid theirs = *WBASELIB::Guid::Parse("{0a1b2c3d-0000-4000-8000-000000000009}");
    meeting.rollCall.TellStarted(9, theirs);
    frame->OnLine(std::string("/here"));
    // The first /endrollcall stops the local roll call under its own id, sent to the same
    // receivers as the start. The second finds nothing to end.
    frame->OnLine(std::string("/endrollcall"));
    frame->OnLine(std::string("/endrollcall"));
    meeting.rollCall.TellStopped(9, theirs);
    // Once user 9 has stopped their roll call, /here has nothing to answer.
    frame->OnLine(std::string("/here"));

    const auto& calls = meeting.rollCall.calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].what, "start");
    EXPECT_EQ(calls[0].src, 1u);
    EXPECT_EQ(calls[0].receivers, (std::vector<uint32_t>{5, 9}));
    EXPECT_EQ(calls[0].duration, ConsoleMeetingFrame::kRollCallSeconds);
    // The frame makes a new id for its own roll call; the all-zero Guid is not accepted as that
    // id.
    EXPECT_NE(calls[0].id, WBASELIB::Guid{});
    EXPECT_EQ(calls[1].what, "ack");
    EXPECT_EQ(calls[1].src, 1u);
    EXPECT_EQ(calls[1].receivers, (std::vector<uint32_t>{9}));
    EXPECT_EQ(calls[1].id, theirs);
    EXPECT_EQ(calls[2].what, "stop");
    EXPECT_EQ(calls[2].receivers, (std::vector<uint32_t>{5, 9}));
    EXPECT_EQ(calls[2].id, calls[0].id);
    const std::string printed = Printed();
    for (const char* text : {"You call the roll of 2 users; /endrollcall ends it.",
                             "user9 (9) calls the roll (30 seconds): /here answers it.",
                             "You answered the roll call.", "You ended the roll call.",
                             "user9 (9) ended the roll call."}) {
        EXPECT_NE(printed.find(text), std::string::npos) << text << "\n" << printed;
    }
    EXPECT_EQ(Occurrences(printed, "Nobody calls the roll."), 2u) << printed;
    EXPECT_EQ(Occurrences(printed, "You are not calling the roll."), 2u) << printed;
}

// Without the local user's id, the room's objects or anyone else, nothing is sent.
TEST_F(ConsoleMeetingFrameTest, VotesAndRollCallsNeedTheLocalUserTheirObjectsAndOthers) {
    // Each case builds its own meeting and frame on the shared console, with one missing piece:
    // the local user's id, the vote objects, or other users.
    struct Case {
        const char* name;
        uint32_t localUser;
        bool withVotes;
        std::vector<uint32_t> users;
        const char* line;
        const char* printed;
    };
    const Case cases[] = {
        {"no local user", 0, true, {1, 5}, "/vote q | a | b", "Votes need your user id"},
        {"no local user", 0, true, {1, 5}, "/rollcall", "Roll calls need your user id"},
        {"no vote object", 1, false, {1, 5}, "/vote q | a | b",
         "Votes are not available in this meeting."},
        {"no roll-call object", 1, false, {1, 5}, "/here",
         "Roll calls are not available in this meeting."},
        {"alone", 1, true, {1}, "/vote q | a | b", "Nobody else is in the room to vote."},
        {"alone", 1, true, {}, "/rollcall", "Nobody else is in the room to call."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.line);
        FakeMeeting other;
        other.withVotes = c.withVotes;
        // A stored room user id of 0 gives the frame no local user, and votes and roll calls then
        // refuse to send.
        other.startup.room.RoomUserID = c.localUser;
        ConsoleMeetingFrame alone(console.get());
        ASSERT_TRUE(alone.Initialize(nullptr, &notification, nullptr));
        ASSERT_TRUE(alone.Start(&other));
        other.room.TellEntered(c.users);
        // Drains the new frame's start-up output, so only the command's reply is checked.
        Printed();
        alone.OnLine(std::string(c.line));
        const std::string printed = Printed();
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_TRUE(other.vote.started.empty());
        EXPECT_TRUE(other.rollCall.calls.empty());
        // Ends this frame's registration before the next case builds another frame on the same
        // console.
        alone.Close();
    }
}

// What a participant may not do is refused at once, in words, and nothing reaches the room; a
// participant holding the command's permission may.
TEST_F(ConsoleMeetingFrameTest, HostCommandsAreRefusedToAParticipantWithoutTheirPermission) {
    struct Case {
        const char* line;
        const char* refusal;
        const char16_t* permission;
    };
    const Case cases[] = {
        {"/lock", "Only the host can lock the room.", u"LockMeeting"},
        {"/unlock", "Only the host can unlock the room.", u"LockMeeting"},
        {"/admit 12", "Only the host can let a knocking user in.", u"LockMeeting"},
        {"/deny 12", "Only the host can turn a knocking user away.", u"LockMeeting"},
        {"/kick 5", "Only the host can put a user out of the meeting.", u"KickUser"},
        {"/layout 3", "Only the host can set the room's layout.", u"ConfigBroadcastLayout"},
        {"/layout 4", "Only the host can set the room's layout.", u"BroadcastOwnLayout"},
    };
    // An attendee is not a host, so each command's right has to come from `granted`.
    meeting.userControl.local.Role = u"attendee";
    ASSERT_TRUE(frame->Start(&meeting));
    meeting.room.calls.clear();
    Printed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        meeting.permissions.granted.clear();
        frame->OnLine(std::string(c.line));
        // The refusal must be the whole output, and none of the lock, kick or room lists may grow.
        EXPECT_EQ(Printed(), std::string(c.refusal) + "\n");
        EXPECT_TRUE(meeting.lock.calls.empty());
        EXPECT_TRUE(meeting.userControl.kicked.empty());
        EXPECT_TRUE(meeting.room.calls.empty());
    }
    for (const Case& c : cases) {
        // Grants only the permission this case names. Layout modes 3 and 4 each pass with a
        // different one, as the table pairs them.
        meeting.permissions.granted = {c.permission};
        frame->OnLine(std::string(c.line));
    }
    EXPECT_EQ(meeting.lock.calls,
              (std::vector<std::string>{"lock", "unlock", "allow 12", "deny 12"}));
    EXPECT_EQ(meeting.userControl.kicked, (std::vector<uint32_t>{5}));
    EXPECT_EQ(meeting.room.calls, (std::vector<std::string>{"layout 3", "layout 4"}));
    EXPECT_EQ(Printed().find("Only the host"), std::string::npos);
}

// Chair rights given during the meeting make the local user the host: /lock goes through and
// /users says so.
TEST_F(ConsoleMeetingFrameTest, ChairRightsMakeTheLocalUserTheHost) {
    meeting.userControl.local.Role = u"attendee";
    ASSERT_TRUE(frame->Start(&meeting));
    meeting.room.TellEntered({5});
    frame->OnLine(std::string("/users"));
    frame->OnLine(std::string("/lock"));
    EXPECT_TRUE(meeting.lock.calls.empty());
    // Chair rights set after Start take effect, because the frame reads the local user again when
    // a command arrives.
    meeting.userControl.local.ManagerState = 1;
    // Drains the output of the first /users and of the refused /lock, so only the second /users is
    // compared.
    Printed();
    frame->OnLine(std::string("/lock"));
    frame->OnLine(std::string("/users"));
    EXPECT_EQ(meeting.lock.calls, (std::vector<std::string>{"lock"}));
    // Once the local user holds chair rights, /users shows them as host even though the role is
    // still attendee.
    EXPECT_EQ(Printed(), "In the room:\n  1  Me (you), host\n  5  user5, participant\n");
}

// The chat message names the local user as its sender; the local user's own lines come back with
// its name; text from others reaches the terminal with its control characters escaped.
TEST_F(ConsoleMeetingFrameTest, ChatGoesOutFromTheLocalUserAndItsOwnLinesShowItsName) {
    ASSERT_TRUE(frame->Start(&meeting));
    // Once user 5 has entered the room, the frame names them as "user5 (5)" in the lines it
    // prints.
    meeting.room.TellEntered({5});
    frame->OnLine(std::string("hello"));
    frame->OnLine(std::string("/to 5 psst"));
    ASSERT_EQ(meeting.message.sent.size(), 2u);
    EXPECT_EQ(meeting.message.sent[0].SrcUserID, 1u);
    EXPECT_EQ(meeting.message.sent[1].SrcUserID, 1u);
    Printed();
    // The first two messages are the local user's own chat coming back, printed with its name and
    // id. The third comes from user 5 with control characters in it.
    for (const auto& [src, dst, text] : {std::tuple{1u, 0u, u"hello"}, std::tuple{1u, 5u, u"psst"},
                                         std::tuple{5u, 0u, u"\u001b]0;PWNED\u0007\u001b[2J"}}) {
        meetingcore::ChatMsgInfo msg;
        msg.SrcUserID = src;
        msg.DstUserID = dst;
        msg.Text = text;
        meeting.message.Tell(msg);
    }
    // Control characters reach the terminal as \x escapes in lowercase hex; the other characters
    // pass unchanged.
    EXPECT_EQ(Printed(),
              "[Me (1)] hello\n[Me (1) to user5 (5)] psst\n"
              "[user5 (5)] \\x1b]0;PWNED\\x07\\x1b[2J\n");
}

// Being put out is told with who did it and ends the meeting here once: the session that the
// server closes right after says nothing more.
TEST_F(ConsoleMeetingFrameTest, BeingPutOutIsToldWithTheKickerAndEndsTheMeetingOnce) {
    ASSERT_TRUE(frame->Start(&meeting));
    meeting.room.TellEntered({5, 7});
    Printed();
    // Another user being put out is only told and ends nothing here, so no state is reported.
    meeting.userControl.TellKicked(7, 5);
    EXPECT_TRUE(notification.states.empty());
    meeting.userControl.TellKicked(1, 5);
    // The session closing and the room closing right after being put out add nothing printed and
    // no second report.
    meeting.room.TellSessionClosed();
    meeting.room.TellClosed();
    EXPECT_EQ(Printed(),
              "user7 (7) was put out of the meeting by user5 (5).\n"
              "You were put out of the meeting by user5 (5).\n");
    EXPECT_EQ(notification.states, (std::vector<int>{2}));
    EXPECT_EQ(notification.reported, &meeting);
    EXPECT_FALSE(console->QuitRequested());
}

// ---- rejoining after a network drop ----------------------------------------------------------

class ConsoleRejoinFrameTest : public ConsoleMeetingFrameTest {
protected:
    // The base SetUp already built a frame without a rejoin. Replacing it destroys that frame, and
    // the new one must be initialized again.
    void SetUp() override {
        ConsoleMeetingFrameTest::SetUp();
        rejoin = std::make_unique<ConsoleRejoin>(console.get());
        frame = std::make_unique<ConsoleMeetingFrame>(console.get(), rejoin.get());
        ASSERT_TRUE(frame->Initialize(nullptr, &notification, nullptr));
    }
    // The frame holds a pointer to the rejoin, so the frame goes first.
    void TearDown() override {
        frame.reset();
        rejoin.reset();
        ConsoleMeetingFrameTest::TearDown();
    }
    std::unique_ptr<ConsoleRejoin> rejoin;
};

// A lost session hands the meeting to the rejoin instead of leaving it; what ends the meeting
// on purpose (the room closed, the user put out) never does.
TEST_F(ConsoleRejoinFrameTest, OnlyALostSessionIsRejoined) {
    struct Case {
        const char* name;
        std::function<void(FakeMeeting&)> end;
        bool rejoined;
        const char* printed;
    } cases[] = {
        {"session lost", [](FakeMeeting& m) { m.room.TellSessionClosed(); }, true,
         "Connection lost; rejoining...\n"},
        {"room closed", [](FakeMeeting& m) { m.room.TellClosed(); m.room.TellSessionClosed(); },
         false, "The meeting was closed.\n"},
        {"put out",
         [](FakeMeeting& m) {
             m.userControl.TellKicked(1, 5);
             m.room.TellSessionClosed();
         },
         false, "You were put out of the meeting by user 5.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMeeting ended;
        // Each case uses a new meeting with its own local user 1, so no case sees what an earlier
        // one recorded.
        ended.startup.room.RoomUserID = 1;
        notification.states.clear();
        ConsoleMeetingFrame ending(console.get(), rejoin.get());
        ASSERT_TRUE(ending.Initialize(nullptr, &notification, nullptr));
        ASSERT_TRUE(ending.Start(&ended));
        Printed();
        c.end(ended);
        EXPECT_EQ(Printed(), c.printed);
        EXPECT_EQ(notification.states, (std::vector<int>{2}));
        // Pending is true only when the rejoin holds a meeting to take back.
        EXPECT_EQ(rejoin->Pending(), c.rejoined);
        // Whatever ended it, the room was logged out of.
        EXPECT_EQ(ended.room.calls.back(), "LogoutMeeting");
        // Drops any pending rejoin, so the next case starts with none.
        rejoin->GiveUp();
        ending.Close();
    }
}

// The frame of the meeting the client rejoined brings back what the person had, in order,
// and says how long it was away; a frame with nothing to rejoin offers the commands.
TEST_F(ConsoleRejoinFrameTest, TheRejoinedMeetingTakesBackWhatThePersonHad) {
    RejoinPlan plan;
    plan.lines = {"back again", "/to 5 and you"};
    // The plan is stored as lost before the frame starts. Start then finds it pending and replays
    // its lines as if typed, in order.
    rejoin->Lost(plan);
    ASSERT_TRUE(frame->Start(&meeting));
    ASSERT_EQ(meeting.message.sent.size(), 2u);
    EXPECT_EQ(meeting.message.sent[0].Text, u"back again");
    EXPECT_EQ(meeting.message.sent[1].DstUserID, 5u);
    // The lost and the rejoined meeting fall within the same second, hence 0 s. The help hint is
    // not printed after a rejoin.
    EXPECT_EQ(Printed(), "Rejoined after 0 s.\n");
    // Taking the plan back clears it, so the next frame has nothing to rejoin.
    EXPECT_FALSE(rejoin->Pending());

    FakeMeeting next;
    next.startup.room.RoomUserID = 1;
    ConsoleMeetingFrame later(console.get(), rejoin.get());
    ASSERT_TRUE(later.Initialize(nullptr, &notification, nullptr));
    ASSERT_TRUE(later.Start(&next));
    // With nothing pending, a started frame offers the commands with this one line.
    EXPECT_EQ(Printed(), "Type /help for the commands.\n");
    later.Close();
}

// A running recording and live push are started again after the rejoin as the person started
// them (a paused recording paused again), and the recording's file so far becomes its first part;
// nothing of it is printed.
TEST_F(ConsoleRejoinFrameTest, TheRecordingAndTheLivePushAreTakenAlong) {
    ASSERT_TRUE(frame->Start(&meeting));
    meeting.recorder.file = u"/rec/2026-12-15-02-00-00.mp4";
    // The three lines are kept in the plan exactly as typed, pause included, so a rejoin can
    // replay them.
    for (const char* line : {"/record mp4 2", "/pauserecord", "/live rtmp://h/app?key=s3cret pip"}) {
        frame->OnLine(std::string(line));
    }
    meeting.room.TellSessionClosed();
    std::optional<RejoinPlan> plan = rejoin->Back();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->lines, (std::vector<std::string>{"/record mp4 2", "/pauserecord",
                                                     "/live rtmp://h/app?key=s3cret pip"}));
    // The recorder's current file becomes the first part of the recording.
    EXPECT_EQ(plan->recordParts,
              (std::vector<std::filesystem::path>{"/rec/2026-12-15-02-00-00.mp4"}));
    // The live address's query never reaches the console, even though the plan keeps the line as
    // typed.
    EXPECT_EQ(Printed().find("s3cret"), std::string::npos);
}

// Each try waits twice as long as the one before, from half a second up to 15 s, with a
// quarter either way of jitter.
TEST(ConsoleRejoinBackoff, GrowsToItsLongestWaitWithJitter) {
    // For attempt n the wait is 500 ms times 2 to the power n-1, capped at 15000 ms. The result is
    // then scaled by 0.75 + random/2. For example, attempt 1 with random 0.0 gives 500 × 0.75 =
    // 375.
    struct Case {
        int attempt;
        double random;
        int64_t milliseconds;
    } cases[] = {{1, 0.5, 500}, {2, 0.5, 1000}, {3, 0.5, 2000}, {5, 0.5, 8000},
                 {6, 0.5, 15000}, {40, 0.5, 15000}, {1, 0.0, 375}, {1, 1.0, 625},
                 {6, 1.0, 18750}, {0, 0.5, 500}};
    for (const Case& c : cases) {
        EXPECT_EQ(ConsoleRejoin::Backoff(c.attempt, c.random).count(), c.milliseconds)
            << "try " << c.attempt << " random " << c.random;
    }
}

// ---- recording, live push and status --------------------------------------------------------

// The words of /record, in any order, make the recording request; without a folder the recording
// goes to the current folder here (the fixture's meeting has no data folder).
TEST_F(ConsoleMeetingFrameTest, RecordWordsMakeTheRecordingRequest) {
    testsupport::TempDir dir;
    const std::string folder = dir.Path().string();
    const std::string current = std::filesystem::current_path().string();
    struct Case {
        std::string line;
        int32_t kind;
        int32_t quality;
        int32_t mode;
        std::string folder;
        std::string printed;
    };
    // The words may come in any order. mp4 gives Kind 2, wmv 3 and wma 4; helper gives Mode 2 and
    // local Mode 0. A bare /record means mp4, quality 2, through the helper, into the current
    // folder.
    const Case cases[] = {
        {"/record", 2, 2, 2, current,
         "Recording to " + current + " (mp4, quality 2, through the helper).\n"},
        {"/record " + folder + " wmv 3 local", 3, 3, 0, folder,
         "Recording to " + folder + " (wmv, quality 3, with the local recorder).\n"},
        {"/record wma 1 helper " + folder, 4, 1, 2, folder,
         "Recording to " + folder + " (wma, quality 1, through the helper).\n"},
    };
    ASSERT_TRUE(frame->Start(&meeting));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // FakeRecorder goes to running after a start, so each case resets it to idle. Otherwise
        // the next /record would be refused as already running.
        meeting.recorder.state = meetingcore::kRecordIdle;
        Printed();
        EXPECT_TRUE(frame->OnLine(c.line));
        ASSERT_FALSE(meeting.recorder.requests.empty());
        const meetingcore::RecordRequest request = meeting.recorder.requests.back();
        meeting.recorder.requests.clear();
        EXPECT_EQ(request.Kind, c.kind);
        EXPECT_EQ(request.Quality, c.quality);
        EXPECT_EQ(request.Mode, c.mode);
        EXPECT_EQ(request.AreaMode, 1) << "the whole screen";
        EXPECT_EQ(WBASELIB::ToUtf8(request.Folder), c.folder);
        EXPECT_EQ(Printed(), c.printed);
    }
}

TEST_F(ConsoleMeetingFrameTest, RecordingThatCannotStartIsRefusedInWords) {
    testsupport::TempDir dir;
    const std::string folder = dir.Path().string();
    struct Case {
        std::string line;
        int32_t answer;
        int32_t state;
        bool asked;  // whether the recorder was asked to start
        std::string printed;
    };
    // A missing folder and a second folder word are refused before the recorder is asked. A
    // recording that is running or paused is refused the same way.
    const Case cases[] = {
        {"/record /no/such/folder", 0, meetingcore::kRecordIdle, false,
         "There is no folder /no/such/folder.\n"},
        {"/record " + folder + " mp4 " + folder, 0, meetingcore::kRecordIdle, false,
         "Type /record [FOLDER] [mp4|wmv|wma] [1|2|3] [helper|local] (quality 1 to 3).\n"},
        {"/record " + folder, ConsoleRecord::kNoComponent, meetingcore::kRecordIdle, true,
         "This meeting cannot record (no audio and video component).\n"},
        {"/record " + folder, -5, meetingcore::kRecordIdle, true,
         "The recording did not start (error -5); the log says why.\n"},
        {"/record " + folder, 0, meetingcore::kRecordRunning, false,
         "A recording is already running; /stoprecord ends it.\n"},
        {"/record " + folder, 0, meetingcore::kRecordPaused, false,
         "A recording is already running; /stoprecord ends it.\n"},
    };
    ASSERT_TRUE(frame->Start(&meeting));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        meeting.recorder.answer = c.answer;
        meeting.recorder.state = c.state;
        meeting.recorder.requests.clear();
        Printed();
        frame->OnLine(c.line);
        EXPECT_EQ(meeting.recorder.requests.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(Printed(), c.printed);
    }
}

TEST_F(ConsoleMeetingFrameTest, RecordingIsPausedResumedAndStoppedWithItsFileNamed) {
    ASSERT_TRUE(frame->Start(&meeting));
    meeting.recorder.file = u"/rec/2026-12-14-23-05-09.mp4";
    struct Step {
        const char* line;
        const char* printed;
    };
    // Every pause, resume or stop is checked against the recorder's state first. Only the three
    // steps that fit that state reach the recorder.
    const Step steps[] = {
        {"/pauserecord", "Nothing is being recorded.\n"},
        {"/resumerecord", "Nothing is being recorded.\n"},
        {"/stoprecord", "Nothing is being recorded.\n"},
        {"/record", nullptr},
        {"/resumerecord", "The recording is not paused.\n"},
        {"/pauserecord", "Recording paused.\n"},
        {"/pauserecord", "The recording is already paused; /resumerecord goes on.\n"},
        {"/resumerecord", "Recording resumed.\n"},
        {"/stoprecord", "Recording stopped: /rec/2026-12-14-23-05-09.mp4\n"},
        {"/stoprecord", "Nothing is being recorded.\n"},
    };
    for (const Step& step : steps) {
        Printed();
        frame->OnLine(std::string(step.line));
        const std::string printed = Printed();
        if (step.printed) {
            EXPECT_EQ(printed, step.printed) << step.line;
        }
    }
    EXPECT_EQ(meeting.recorder.calls, (std::vector<std::string>{"pause", "resume", "stop"}));
}

TEST_F(ConsoleMeetingFrameTest, LivePushGoesToAnRtmpAddressWhoseQueryIsNeverPrinted) {
    struct Case {
        const char* line;
        int32_t layout;
        const char* printed;
    };
    // The request carries the address unchanged, query included. Only the printed address hides
    // what follows the '?' behind ***.
    const Case cases[] = {
        {"/live rtmp://live.example/app/stream?key=s3cret&x=1", 0,
         "Starting the live push to rtmp://live.example/app/stream?*** (the meeting's layout).\n"},
        {"/live rtmps://live.example/app grid", 3,
         "Starting the live push to rtmps://live.example/app (grid).\n"},
        {"/live RTMP://live.example/app pip", 2,
         "Starting the live push to RTMP://live.example/app (picture in picture).\n"},
    };
    ASSERT_TRUE(frame->Start(&meeting));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        meeting.live.state = meetingcore::kLiveIdle;
        meeting.live.requests.clear();
        Printed();
        EXPECT_TRUE(frame->OnLine(std::string(c.line)));
        ASSERT_EQ(meeting.live.requests.size(), 1u);
        const meetingcore::LivePushRequest& request = meeting.live.requests[0];
        const std::string line = c.line;
        // "/live " is six characters long. When the line has no further blank, find returns npos,
        // so the substring runs to the end of the line.
        EXPECT_EQ(WBASELIB::ToUtf8(request.Url), line.substr(6, line.find(' ', 6) - 6));
        EXPECT_EQ(request.LayoutMode, c.layout);
        // Width, height, frame rate and bit rate are all left at 0 in the request.
        EXPECT_EQ(request.Width, 0);
        EXPECT_EQ(request.Height, 0);
        EXPECT_EQ(request.FrameRate, 0);
        EXPECT_EQ(request.BitRate, 0);
        EXPECT_EQ(Printed(), c.printed);
    }
}

TEST_F(ConsoleMeetingFrameTest, LivePushRefusalsNameNoSecret) {
    struct Case {
        const char* line;
        bool accept;
        int32_t state;
        bool asked;
        const char* printed;
    };
    // Only an http address, an empty /live, an unknown layout word, a running push and /stoplive
    // with nothing running are refused before the live action is asked.
    const Case cases[] = {
        {"/live http://live.example/app?key=s3cret", true, meetingcore::kLiveIdle, false,
         "A live push goes to an rtmp:// or rtmps:// address, not "
         "http://live.example/app?***.\n"},
        {"/live", true, meetingcore::kLiveIdle, false,
         "Type /live URL [grid|pip] (URL: rtmp:// or rtmps://).\n"},
        {"/live rtmp://live.example/app tiles", true, meetingcore::kLiveIdle, false,
         "Type /live URL [grid|pip] (URL: rtmp:// or rtmps://).\n"},
        {"/live rtmp://live.example/app?key=s3cret", false, meetingcore::kLiveIdle, true,
         "The live push to rtmp://live.example/app?*** did not start; the log says why.\n"},
        {"/live rtmp://live.example/app?key=s3cret", true, meetingcore::kLivePushing, false,
         "A live push is already running; /stoplive ends it.\n"},
        {"/stoplive", true, meetingcore::kLiveIdle, false, "No live push is running.\n"},
    };
    ASSERT_TRUE(frame->Start(&meeting));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        meeting.live.accept = c.accept;
        meeting.live.state = c.state;
        meeting.live.requests.clear();
        Printed();
        frame->OnLine(std::string(c.line));
        EXPECT_EQ(meeting.live.requests.size(), c.asked ? 1u : 0u);
        EXPECT_EQ(Printed(), c.printed);
    }
    // None of the cases above stopped anything.
    EXPECT_EQ(meeting.live.stops, 0);
    // A push that is still starting counts as running for /stoplive.
    meeting.live.state = meetingcore::kLiveStarting;
    frame->OnLine(std::string("/stoplive"));
    EXPECT_EQ(meeting.live.stops, 1);
    EXPECT_EQ(Printed(), "Live push stopped.\n");
}

// What the recorder and the live push report later is told while the meeting lasts.
TEST_F(ConsoleMeetingFrameTest, RecorderAndLivePushReportsArePrintedUntilTheMeetingIsLeft) {
    ASSERT_TRUE(frame->Start(&meeting));
    Printed();
    // A running state with result 0 prints nothing. An idle state with a non-zero result is
    // printed as a failed recording.
    meeting.recorder.Tell(meetingcore::kRecordRunning, 0);
    meeting.recorder.Tell(meetingcore::kRecordIdle, 7);
    // A live result of 0 means the push is running; any other result is printed as a failure with
    // its number.
    meeting.live.TellResult(0);
    meeting.live.TellResult(-3);
    meeting.live.TellEnded();
    EXPECT_EQ(Printed(),
              "Recording failed (error 7).\n"
              "Live push running.\n"
              "The live push failed (error -3).\n"
              "The live push ended (the helper went away).\n");
    // After leaving, the frame no longer listens, so later reports from the recorder and the live
    // push print nothing.
    frame->OnLine(std::string("/leave"));
    Printed();
    meeting.recorder.Tell(meetingcore::kRecordIdle, 7);
    meeting.live.TellEnded();
    EXPECT_EQ(Printed(), "");
}

TEST_F(ConsoleMeetingFrameTest, StatusTellsTheRoomRoleSendingRecordingAndLivePush) {
    meeting.startup.room.RoomID = 1001;
    meeting.startup.room.Name = u"Media room";
    ASSERT_TRUE(frame->Start(&meeting));
    Printed();
    frame->OnLine(std::string("/status"));
    // The chairman role shows as host, and with nothing sent, recorded or pushed each line says
    // so.
    EXPECT_EQ(Printed(),
              "Room 1001 (Media room); you are Me (1), host.\n"
              "Sending: nothing.\n"
              "Recording: none.\n"
              "Live push: none.\n");

    meetingcore::RoomUserInfo& local = meeting.userControl.local;
    local.Role = u"participant";
    // A state of 2 counts as sending. Camera 3 is listed and camera 4, at state 1, is not.
    local.Audio.State = 2;
    local.Video[3].State = 2;
    local.Video[4].State = 1;  // present, not sent
    local.AppShare.VNCState = 2;
    local.MediaShare.MediaShareState = 2;
    meeting.recorder.state = meetingcore::kRecordRunning;
    // Times print as minutes and two-digit seconds, so 65 s is 1:05. Minutes do not roll into
    // hours, so 3725 s is 62:05.
    meeting.recorder.seconds = 65;
    meeting.recorder.file = u"/rec/a.mp4";
    meeting.live.state = meetingcore::kLivePushing;
    meeting.live.seconds = 3725;
    frame->OnLine(std::string("/status"));
    EXPECT_EQ(Printed(),
              "Room 1001 (Media room); you are Me (1), participant.\n"
              "Sending: microphone, camera 3, screen share, media share.\n"
              "Recording: running, 1:05 into /rec/a.mp4.\n"
              "Live push: running, 62:05.\n");

    // A paused recording reports the time it was paused at, and a live push still starting says
    // the helper has not answered.
    meeting.recorder.state = meetingcore::kRecordPaused;
    meeting.recorder.seconds = 9;
    meeting.live.state = meetingcore::kLiveStarting;
    frame->OnLine(std::string("/status"));
    const std::string printed = Printed();
    EXPECT_NE(printed.find("\nRecording: paused at 0:09 into /rec/a.mp4.\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("\nLive push: starting (the helper has not answered yet).\n"),
              std::string::npos)
        << printed;
}

TEST_F(ConsoleMeetingFrameTest, WithoutARecorderTheCommandsSaySo) {
    meeting.withRecording = false;
    ASSERT_TRUE(frame->Start(&meeting));
    Printed();
    // /record and /stoprecord each print that recording is unavailable. /live prints the live
    // message once, and /status gives both as its own lines.
    for (const char* line : {"/record", "/stoprecord", "/live rtmp://h/a", "/status"}) {
        frame->OnLine(std::string(line));
    }
    const std::string printed = Printed();
    EXPECT_EQ(Occurrences(printed, "Recording is not available in this meeting.\n"), 2u) << printed;
    EXPECT_EQ(Occurrences(printed, "Live push is not available in this meeting.\n"), 1u) << printed;
    EXPECT_NE(printed.find("\nRecording: not available in this meeting.\n"
                           "Live push: not available in this meeting.\n"),
              std::string::npos)
        << printed;
}

// Feeds ConsoleRoomWatch its notifications directly, with no frame and no meeting, and checks the
// lines it prints and its user list.
TEST(ConsoleRoomWatchTest, UsersEnteringChattingAndLeavingAreNamed) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    {
        Console console(-1, out[1]);
        ConsoleRoomWatch watch(&console);
        meetingcore::RoomUserInfo me;
        me.UserID = 1;
        me.Info.DisplayName = u"Me";
        me.Role = u"attendee";
        watch.Begin(me);
        meetingcore::RoomUserInfo two;
        two.UserID = 5;
        // A user with a display name is printed by that name, not by Name.
        two.Name = u"demo2";
        two.Info.DisplayName = u"Demo Two";
        two.Role = u"attendee";
        meetingcore::RoomUserInfo guest;
        // A user with no display name is printed by Name. A missing role also shows as
        // participant.
        guest.UserID = 9;
        guest.Name = u"Visitor";
        watch.OnRoomUsersEnter({two, guest});
        meetingcore::ChatMsgInfo msg;
        msg.SrcUserID = 5;
        // A message to the local user, 1, is printed as "to you".
        msg.DstUserID = 1;
        msg.Text = u"psst";
        watch.OnChatMsg(msg);
        watch.OnKnockRoom(11, u"Late Comer", u"", 0);
        meetingcore::VoteInfo vote;
        vote.ID = 4;
        vote.Name = u"Lunch";
        // Each item's text prints as its own heading, and its options are numbered from 1 within
        // that item.
        vote.Items.resize(2);
        vote.Items[0].Cont = u"Main";
        vote.Items[0].Opts = {{u"Fish", 0}};
        vote.Items[1].Cont = u"Dessert";
        vote.Items[1].Opts = {{u"Cake", 0}, {u"Fruit", 0}};
        watch.OnVoteStarted(5, vote);
        watch.OnStartQuickRollCall(9, WBASELIB::Guid{}, 30);
        EXPECT_EQ(watch.UserList(),
                  "In the room:\n  1  Me (you), participant\n  5  Demo Two, participant\n"
                  "  9  Visitor, participant");
        // Chair rights make a host; so does the chairman role, in any case.
        two.ManagerState = 1;
        watch.OnRoomUserStateChanged(meetingcore::UserStateFlag::ManagerState, two);
        me.Role = u"Chairman";
        watch.SetLocalUser(me);
        EXPECT_EQ(watch.UserList(),
                  "In the room:\n  1  Me (you), host\n  5  Demo Two, host\n"
                  "  9  Visitor, participant");
        // A user who leaves is dropped from the list and told once.
        watch.OnRoomUserLeave(5);
        EXPECT_EQ(watch.UserList(), "In the room:\n  1  Me (you), host\n  9  Visitor, participant");
    }
    // One read is enough because the whole output is shorter than the buffer. Reading one byte
    // less than its size keeps the zero terminator for std::string.
    char buffer[1024] = {};
    const ssize_t got = read(out[0], buffer, sizeof(buffer) - 1);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer),
              "Demo Two (5) is in the room.\n"
              "Visitor (9) is in the room.\n"
              "[Demo Two (5) to you] psst\n"
              "Late Comer (11) knocks at the locked room: /admit 11 lets them in.\n"
              "Demo Two (5) started vote 4 \"Lunch\":\n"
              "  Main\n"
              "  1. Fish\n"
              "  Dessert\n"
              "  1. Cake\n"
              "  2. Fruit\n"
              "/answer 4 NUMBER answers it, /answer 4 skip gives up.\n"
              "Visitor (9) calls the roll (30 seconds): /here answers it.\n"
              "Demo Two (5) now chairs the meeting.\n"
              "Demo Two (5) left the room.\n");
    close(out[0]);
    close(out[1]);
}

}  // namespace
}  // namespace uiframework
