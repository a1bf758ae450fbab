/*
 * Checks that each message the meeting server sends reaches the observers of the one action it
 * belongs to, and that no action sends anything back. Each NotifyCase pairs a message's XML with
 * the lines a Recorder should write. Both parameterized tests feed the same cases: first through
 * RoomActions::Route against a FakeRoom, then through MeetingRoom::OnSessionEvent after the
 * recorder is registered on the actions the room created. ActionObserverTest covers what the cases
 * cannot: the chair-rights answer that also updates the local user and the room, the rules for
 * registering observers, and relayed bodies of the wrong kind.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MeetingOnFakeSessions.h"
#include "RoomActions.h"
#include "room/MeetingRoom.h"
#include "support/FakeRoom.h"

namespace roomtest {
namespace {

using testsupport::FakeRoom;

// Fixed GUID text placed in the relayed and file messages. The expected lines repeat it unchanged,
// so a case fails if the GUID is lost or comes back in another form through the observer's
// ToString.
constexpr const char* kGuid = "{01234567-89AB-CDEF-0123-456789ABCDEF}";

// One incoming message and the recorder lines it must produce; an empty observed list means the
// message must reach no observer at all.
struct NotifyCase {
    const char* name;
    std::string xml;                    // the message as the meeting server sends it
    std::vector<std::string> observed;  // what the actions' observers hear
};

// Wraps a body in relay command 6700 from user 7, with `wrapper` giving the destination as either
// a DstUserID or a DstUserList. Route hands such messages to RouteRelayed, which selects the
// action by the body's own id.
std::string Relayed(const std::string& wrapper, const std::string& msg) {
    return R"(<cmd id="6700"><SrcUserID val="7" />)" + wrapper + msg + "</cmd>";
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const NotifyCase& c, std::ostream* os) {
    *os << c.name;
}

// Built fresh on each call. Observed strings follow Recorder's format of the callback name
// followed by each argument after a space, so the Kicked case expects "UserKicked 3 501" from
// KickID 3 and UserID 501. GroupRooms prints the user count per room: the first room has one User
// and the second has none, giving 1 and 0.
std::vector<NotifyCase> Cases() {
    // A std::string copy, so the GUID can be joined with + into both the XML and the expected
    // lines.
    const std::string guid = kGuid;
    // The chat expectations show the live-audience ids falling back when the XML has none:
    // ChatToAll from 7 to 0 records SrcLiveUserId 7 and DstLiveUserId 0, and ChatToOneWithFont
    // records DstLiveUserId 501. ChatCheckedWithoutCheckerAndResult expects -1 for both the
    // checker and the result, because the checker is printed through an int32_t cast.
    return {
        {"Knock",
         R"(<cmd id="6604"><UserID val="7" /><DisplayName val="Alice" /><NickName val="al" /><Online val="1" /></cmd>)",
         {"KnockRoom 7 Alice al 1"}},
        {"Kicked",
         R"(<cmd id="6606"><KickID val="3" /><UserID val="501" /></cmd>)",
         {"UserKicked 3 501"}},
        {"Silent", R"(<cmd id="6614"><SrcUserID val="3" /></cmd>)", {"MeetingSilent 3"}},
        {"Departments",
         R"(<cmd id="6628"><Dept><DeptID val="d1" /><DeptName val="Sales" /><ParentDeptID val="" /></Dept><DeptEnd val="1" /></cmd>)",
         {"DeptInfo Sales, 1"}},
        {"Subtitle",
         R"(<cmd id="6615"><Duration val="30" /><Data><Type val="1" /><Align val="2" /><FontColor val="255" /><FontSize val="3" /><Content val="Welcome" /></Data></cmd>)",
         {"StartSubtitle 30 1 2 255 3 Welcome"}},
        {"SubtitleStopped", R"(<cmd id="6650" />)", {"StopSubtitle"}},
        {"WaterMarkItem",
         R"(<cmd id="6619"><DataItem><ItemID val="0" /><RoomData><msg id="6750" WaterMarkState="1" Timer="60" /></RoomData></DataItem></cmd>)",
         {"WaterMark 1 60"}},
        {"RoomDataItemOfAnotherKind",
         R"(<cmd id="6619"><DataItem><ItemID val="0" /><RoomData><msg id="6751" WaterMarkState="1" Timer="60" /></RoomData></DataItem></cmd>)",
         {}},
        {"WaterMarkQuery",
         Relayed(R"(<DstUserID val="0" />)", R"(<msg id="6748" />)"),
         {"QueryWaterMarkAbility 7"}},
        {"WaterMarkAnswer",
         Relayed(R"(<DstUserID val="501" />)", R"(<msg id="6749"><UserID val="7" /></msg>)"),
         {"WaterMarkAbilityAck 7"}},
        {"QuickRollCallStarted",
         Relayed(R"(<DstUserList><UserID val="501" /></DstUserList>)",
                 R"(<msg id="6721"><GUID val=")" + guid + R"(" /><Duration val="30" /></msg>)"),
         {"StartQuickRollCall 7 " + guid + " 30"}},
        {"QuickRollCallStopped",
         Relayed(R"(<DstUserList><UserID val="501" /></DstUserList>)",
                 R"(<msg id="6722"><GUID val=")" + guid + R"(" /></msg>)"),
         {"StopQuickRollCall 7 " + guid}},
        {"QuickRollCallAnswered",
         Relayed(R"(<DstUserID val="501" />)",
                 R"(<msg id="6723"><GUID val=")" + guid + R"(" /></msg>)"),
         {"QuickRollCallAck 7 501 " + guid}},
        {"ManualRollCall",
         Relayed(R"(<DstUserList><UserID val="501" /></DstUserList>)",
                 R"(<msg id="6724"><GUID val=")" + guid + R"(" /><Type val="2" /></msg>)"),
         {"StartManualRollCall 7 " + guid + " 2"}},
        {"FileTransferState",
         Relayed(R"(<DstUserID val="501" />)",
                 R"(<msg id="6706"><Guid val=")" + guid + R"(" /><RecvState val="2" /></msg>)"),
         {"FileTransferState 7 501 " + guid + " 2"}},
        {"RelayedForAnotherAction",
         Relayed(R"(<DstUserID val="501" />)", R"(<msg id="6707"><DeviceID val="1" /></msg>)"),
         {}},
        {"FileOffered",
         R"(<cmd id="6616"><SrcUserID val="7" /><FileInfo><Guid val=")" + guid +
             R"(" /><Name val="report.pdf" /><Size val="2048" /><CheckCode val="11" /><SrvAppID val="5" /><SrvAddrLink val="tcp:10.0.0.9:1089;" /></FileInfo></cmd>)",
         {"FileOffered 7 " + guid + " report.pdf 2048 11 5 tcp:10.0.0.9:1089;"}},
        {"ChatToAll",
         R"(<cmd id="6612"><SrcUserID val="7" /><DstUserID val="0" /><Color val="255" /><Text val="hi all" /></cmd>)",
         {"ChatMsg 7 0 hi all 255 nofont 0 7 0"}},
        {"ChatToOneWithFont",
         R"(<cmd id="6612"><SrcUserID val="7" /><DstUserID val="501" /><Color val="0" /><Text val="hi" /><Font Name="Arial" Height="-12" /></cmd>)",
         {"ChatMsg 7 501 hi 0 font 0 7 501"}},
        {"ChatFromLiveAudience",
         R"(<cmd id="6612"><SrcUserID val="7" /><DstUserID val="0" /><Text val="q" /><SrcUserType val="2" /><SrcLiveUserId val="9001" /><SrcLiveUserName val="viewer" /></cmd>)",
         {"ChatMsg 7 0 q 0 nofont 2 9001 0"}},
        {"SystemMsg",
         R"(<cmd id="6618"><ID val="4" /><Type val="2" /><Msg val="closing soon" /></cmd>)",
         {"SystemMsg 4 2 closing soon"}},
        {"ChatChecked",
         R"(<cmd id="6629"><SerialNumber val="77" /><CheckUserID val="3" /><CheckResult val="1" /></cmd>)",
         {"ChatMsgCheckResult 77 3 1"}},
        {"ChatCheckedWithoutCheckerAndResult",
         R"(<cmd id="6629"><SerialNumber val="77" /></cmd>)",
         {"ChatMsgCheckResult 77 -1 -1"}},
        {"GroupRooms",
         R"(<cmd id="6623"><RoomInfo><RoomID val="2001" /><Theme val="Team A" /><User><ID val="5" /><Right val="1" /></User></RoomInfo><RoomInfo><RoomID val="2002" /><Theme val="Team B" /></RoomInfo></cmd>)",
         {"GroupRooms 2001:Team A:1,2002:Team B:0,"}},
        {"GroupRoomInvite",
         R"(<cmd id="6624"><SrcUserID val="3" /><Right val="1" /><RoomID val="2001" /><RoomSrvNodeID val="n1" /><Token val="tk" /><SrvAddr val="10.0.0.9" /></cmd>)",
         {"GroupRoomInvite 3 2001 tk 1"}},
        {"GroupRoomsClosed",
         R"(<cmd id="6625"><RoomID val="2001" /><RoomID val="2002" /></cmd>)",
         {"GroupRoomsClosed 2001,2002,"}},
        {"BackToMainRoom", R"(<cmd id="6626"><SrcUserID val="3" /></cmd>)", {"BackToMainRoom 3"}},
        {"TerminalCallList",
         R"(<cmd id="6742"><CallType val="2" /><OprResult val="0" /><ReqCallInfo><CalleeUserID val="77" /><CalleeNum val="1002" /></ReqCallInfo></cmd>)",
         {"TerminalCallList 2 0 1002,"}},
        {"TerminalCallAnswer",
         R"(<cmd id="6744"><CallType val="1" /><OprResult val="3" /><CalleeNum val="1002" /></cmd>)",
         {"TerminalCallAnswer 1 3 1002"}},
        {"TerminalCallState",
         R"(<cmd id="6745"><CallType val="1" /><CallState val="802" /><ReleaseCause val="16" /><CalleeNum val="1002" /></cmd>)",
         {"TerminalCallState 1 802 16 1002"}},
    };
}

// Each case runs against a fresh meeting on fake sessions whose local user is kLocalUser (501),
// the id that several relayed cases use as their destination.
class RoomActionNotifyTest : public testsupport::MeetingOnFakeSessions,
                             public testing::WithParamInterface<NotifyCase> {
protected:
    RoomActionNotifyTest() : MeetingOnFakeSessions({.localId = kLocalUser}) {}
};

// Drives Route directly with no room-level callback, so only the actions' own observers can write
// lines.
TEST_P(RoomActionNotifyTest, EachMessageReachesTheObserversOfItsAction) {
    const NotifyCase& c = GetParam();
    FakeRoom room;
    RoomActions actions(*container_, room);
    Recorder recorder;
    actions.Observe(recorder);

    uint32_t command = 0;
    // Receive returns the message built from the case's XML and writes out its command id, which
    // Route switches on.
    const std::shared_ptr<SessionMsg> msg = Receive(c.xml, &command);
    actions.Route(command, msg.get());

    // Comparing whole vectors also catches an extra or repeated notification, not only a missing
    // one.
    EXPECT_EQ(recorder.Lines(), c.observed);
    // Handling any of these messages must only notify; it must not send a request to the server.
    EXPECT_TRUE(SentTexts().empty());
}

// The same messages through the meeting room's own routing, to the actions the room made.
TEST_P(RoomActionNotifyTest, TheMeetingRoomRoutesEachMessageToTheSameObservers) {
    const NotifyCase& c = GetParam();
    MeetingRoom room(*container_);
    // The actions are fetched only after InitMeetingRoom has succeeded.
    ASSERT_TRUE(room.InitMeetingRoom());
    Recorder recorder;
    // Generic, so one lambda serves every action interface. ASSERT_NE returns only from the
    // lambda, so a null object fails the test while the later registrations still run.
    auto observe = [&](auto* action) {
        ASSERT_NE(action, nullptr);
        action->AddNotify(&recorder);
    };
    auto object = [&](int type) { return room.GetObject(type); };
    // Each object is cast to its action interface first, so the AddNotify call resolves to that
    // interface's registration and the Recorder converts to the matching notify interface.
    observe(static_cast<IMeetingControlAction*>(object(MeetingRoom::kControlObject)));
    observe(static_cast<IMeetingUserControlAction*>(object(MeetingRoom::kUserControlObject)));
    observe(static_cast<ILockMeetingRoomAction*>(object(MeetingRoom::kLockRoomObject)));
    observe(static_cast<IMeetingSubtitleAction*>(object(MeetingRoom::kSubtitleObject)));
    observe(static_cast<IMeetingWaterMarkAction*>(object(MeetingRoom::kWaterMarkObject)));
    observe(static_cast<IMeetingRollCallAction*>(object(MeetingRoom::kRollCallObject)));
    observe(static_cast<IMeetingManualRollCallAction*>(object(MeetingRoom::kManualRollCallObject)));
    observe(static_cast<IMeetingMessageAction*>(object(MeetingRoom::kMessageObject)));
    observe(static_cast<IMeetingFileAction*>(object(MeetingRoom::kFileObject)));
    observe(static_cast<ITerminalInviteAction*>(object(MeetingRoom::kTerminalInviteObject)));
    observe(static_cast<IGroupMeetingAction*>(object(MeetingRoom::kGroupMeetingObject)));

    SessionData data;
    // The event data carries the meeting processor's session id, the command Receive reports and
    // the message itself.
    data.session = container_->GetMeetingProcessor()->GetSessionId();
    data.msg = Receive(c.xml, &data.command);
    room.OnSessionEvent(4100, &data);

    // Same expectations as the direct test: the room's own routing must reach the same observers
    // with the same lines.
    EXPECT_EQ(recorder.Lines(), c.observed);
    EXPECT_TRUE(SentTexts().empty());
}

// Test names come from each case's name, so those names must stay unique and consist only of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Messages, RoomActionNotifyTest, testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

class ActionObserverTest : public testsupport::MeetingOnFakeSessions {
protected:
    ActionObserverTest() : MeetingOnFakeSessions({.localId = kLocalUser}) {}

    // One call of the room-level callback given to Route: the changed-state flags and the user
    // they apply to.
    struct RoomNotice {
        uint32_t flags;
        RoomUserInfo user;
    };

    // Builds a chair-rights answer (command 6611) with the given result and right, and routes it
    // with a callback that records each room notice. The ASSERT fails the test if Route does not
    // take the message.
    void Answer(int32_t result, uint8_t right) {
        uint32_t command = 0;
        const auto msg =
            Receive(R"(<cmd id="6611"><ChairRight val=")" + std::to_string(right) +
                        R"(" /><Result val=")" + std::to_string(result) + R"(" /></cmd>)",
                    &command);
        ASSERT_TRUE(actions->Route(command, msg.get(), [this](uint32_t f, const RoomUserInfo& u) {
            roomNotices_.push_back({f, u});
        }));
    }

    // The actions are built only after the base SetUp has run, since they bind to *container_.
    void SetUp() override {
        MeetingOnFakeSessions::SetUp();
        actions = std::make_unique<RoomActions>(*container_, room_);
    }
    // The room's actions go before the container, as in a meeting.
    void TearDown() override {
        actions.reset();
        MeetingOnFakeSessions::TearDown();
    }

    FakeRoom room_;
    std::unique_ptr<RoomActions> actions;
    Recorder recorder_;
    // Filled only by the callback that Answer passes to Route.
    std::vector<RoomNotice> roomNotices_;
};

// Result 0 with right 1 is a grant. The observer hears it, the local user's ManagerState becomes
// 1, and the room is told through exactly one notice flagged ManagerState for kLocalUser.
TEST_F(ActionObserverTest, AGrantedRightBecomesTheLocalManagerStateAndTheRoomHearsOfIt) {
    actions->userControl.AddNotify(&recorder_);
    Answer(0, 1);
    EXPECT_EQ(recorder_.Lines(), std::vector<std::string>{"ChairRights 0 1"});
    EXPECT_EQ(container_->GetUserManager()->GetLocalUser()->ManagerState, 1);
    ASSERT_EQ(roomNotices_.size(), 1u);
    EXPECT_EQ(roomNotices_[0].flags, UserStateFlag::ManagerState);
    EXPECT_EQ(roomNotices_[0].user.UserID, kLocalUser);
    EXPECT_EQ(roomNotices_[0].user.ManagerState, 1);
}

// Result 5 is not 0, so only the observer line comes. ManagerState keeps the 2 set beforehand, and
// no room notice is made.
TEST_F(ActionObserverTest, ARefusalOnlyTellsTheObservers) {
    actions->userControl.AddNotify(&recorder_);
    container_->GetUserManager()->GetLocalUser()->ManagerState = 2;
    Answer(5, 1);
    EXPECT_EQ(recorder_.Lines(), std::vector<std::string>{"ChairRights 5 1"});
    EXPECT_EQ(container_->GetUserManager()->GetLocalUser()->ManagerState, 2);
    EXPECT_TRUE(roomNotices_.empty());
}

// Trace: kick 3 reaches each recorder once, even though recorder_ was added twice. After
// RemoveNotify, kick 4 reaches only recorder_. After ClearNotify, kick 5 reaches no one, which
// leaves recorder_ with two lines and other with one.
TEST_F(ActionObserverTest, AnObserverRegisteredTwiceIsCalledOnceAndARemovedOneNotAtAll) {
    Recorder other;
    actions->userControl.AddNotify(&recorder_);
    actions->userControl.AddNotify(&other);
    actions->userControl.AddNotify(&recorder_);
    actions->userControl.OnUserKicked(3, 501);
    EXPECT_EQ(recorder_.Lines(), std::vector<std::string>{"UserKicked 3 501"});
    EXPECT_EQ(other.Lines(), std::vector<std::string>{"UserKicked 3 501"});

    actions->userControl.RemoveNotify(&other);
    actions->userControl.OnUserKicked(4, 501);
    EXPECT_EQ(other.Lines(), std::vector<std::string>{"UserKicked 3 501"});
    actions->userControl.ClearNotify();
    actions->userControl.OnUserKicked(5, 501);
    EXPECT_EQ(recorder_.Lines(),
              (std::vector<std::string>{"UserKicked 3 501", "UserKicked 4 501"}));
}

// Each call has a null body, a body of the wrong type (a KnockUserMsg), or an id that the
// receiving action does not take; none of them may produce a line.
TEST_F(ActionObserverTest, RelayedBodiesOfAnotherKindAndForeignIdsAreIgnored) {
    actions->Observe(recorder_);
    const KnockUserMsg wrongBody(1, u"x", u"y", 0);
    actions->rollCall.OnTransparentData(6721, 7, 501, nullptr);
    actions->rollCall.OnTransparentData(6722, 7, 501, &wrongBody);
    actions->rollCall.OnTransparentData(6724, 7, 501, nullptr);
    actions->manualRollCall.OnTransparentData(6721, 7, 501, nullptr);
    actions->file.OnTransparentData(6706, 7, 501, &wrongBody);
    actions->waterMark.OnTransparentData(6750, 7, 501, nullptr);
    actions->waterMark.OnRoomDataItem(kRoomDataWaterMark, nullptr);
    actions->waterMark.OnRoomDataItem(6751, &wrongBody);
    EXPECT_TRUE(recorder_.Lines().empty());
}

}  // namespace
}  // namespace roomtest
