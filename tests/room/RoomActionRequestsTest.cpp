/*
 * Checks the outgoing side of the room actions: each operation must send exactly one request with
 * exactly the given XML, and must write its entry trace first. RequestCase holds a call on a fresh
 * RoomActions, the XML expected on the wire, and the qualified name the first trace line must
 * show. RoomActionTest covers operations that do not simply send one request: the chair password
 * kept out of the traces, locking done through the room, file-list operations without a file share
 * component, and requests made after the meeting session has closed.
 */
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MeetingOnFakeSessions.h"
#include "RoomActions.h"
#include "support/FakeRoom.h"
#include "support/TraceCapture.h"

namespace roomtest {
namespace {

using testsupport::FakeRoom;
using WBASELIB::Guid;
using WBASELIB::MakeGuid;

// One GUID used both for roll calls and as a file id. kRollCallText is the text form it must take
// in the XML, so the two constants have to be kept equal.
constexpr Guid kRollCall = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
constexpr const char* kRollCallText = "{01234567-89AB-CDEF-0123-456789ABCDEF}";

// One operation, the single request it must send, and the trace it must write first.
struct RequestCase {
    const char* name;
    // Called on a RoomActions built for this case alone.
    std::function<void(RoomActions&)> call;
    std::string xml;    // the request on the wire
    const char* entry;  // the operation's entry trace
};

// A chat from kLocalUser 501 with serial 77, color 255 and text hello. Callers change only the
// fields their case is about.
ChatMsgInfo Chat(uint32_t to) {
    ChatMsgInfo chat;
    chat.SerialNumber = 77;
    chat.SrcUserID = 501;
    chat.DstUserID = to;
    chat.Color = 255;
    chat.Text = u"hello";
    return chat;
}

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<RequestCase> Cases() {
    // The opening of a relay command from the local user 501; each relayed case appends a
    // destination and a body, then closes it.
    const std::string relay = R"(<cmd id="6700"><SrcUserID val="501" />)";
    // Addresses users 7 and 8, the ids the roll-call cases pass as their receivers.
    const std::string toList = R"(<DstUserList><UserID val="7" /><UserID val="8" /></DstUserList>)";
    return {
        {"MeetingSilent", [](RoomActions& a) { a.control.MeetingSilent(); },
         R"(<cmd id="6514"><SrcUserID val="501" /></cmd>)",
         "meetingcore::MeetingRoom::MeetingControl::MeetingSilent"},
        {"QueryDeptInfo", [](RoomActions& a) { a.userControl.QueryDeptInfo(); },
         R"(<cmd id="6528" />)", "meetingcore::MeetingRoom::MeetingUserControl::QueryDeptInfo"},
        {"QueryOfflineUser", [](RoomActions& a) { a.userControl.QueryOfflineUser(); },
         R"(<cmd id="6503" />)", "meetingcore::MeetingRoom::MeetingUserControl::QueryOfflineUser"},
        {"KickUser", [](RoomActions& a) { a.userControl.KickUser(9); },
         R"(<cmd id="6506"><UserID val="9" /></cmd>)",
         "meetingcore::MeetingRoom::MeetingUserControl::KickUser"},
        {"RequestChairRights", [](RoomActions& a) { a.userControl.RequestChairRights(1, u"s3cr"); },
         R"(<cmd id="6511"><ChairRight val="1" /><ChairPwd val="s3cr" /></cmd>)",
         "meetingcore::MeetingRoom::MeetingUserControl::RequestChairRights"},
        {"AllowKnockUser", [](RoomActions& a) { a.lock.AllowKnockUser(7); },
         R"(<cmd id="6504"><UserID val="7" /><Allow val="1" /></cmd>)",
         "meetingcore::MeetingRoom::LockMeetingRoom::AllowKnockUser"},
        {"DisallowKnockUser", [](RoomActions& a) { a.lock.DisallowKnockUser(7); },
         R"(<cmd id="6504"><UserID val="7" /><Allow val="0" /></cmd>)",
         "meetingcore::MeetingRoom::LockMeetingRoom::DisallowKnockUser"},
        {"StartSubtitle",
         [](RoomActions& a) {
             // Only Duration and Content are set. The expected XML shows the rest of Data going
             // out as Type 0, Align 1, FontColor 65280 and FontSize 2.
             MeetingSubtitle s;
             s.Duration = 30;
             s.Data.Content = u"Welcome";
             // Both destination ids are written inside a single DstUser element, unlike SendFile
             // below.
             a.subtitle.StartSubtitle({5, 6}, s);
         },
         R"(<cmd id="6515"><Duration val="30" /><DstUser><UserID val="5" /><UserID val="6" /></DstUser><Data><Type val="0" /><Align val="1" /><FontColor val="65280" /><FontSize val="2" /><Content val="Welcome" /></Data></cmd>)",
         "meetingcore::MeetingRoom::MeetingSubtitleControl::StartSubtitle"},
        {"StopSubtitle", [](RoomActions& a) { a.subtitle.StopSubtitle(); }, R"(<cmd id="6550" />)",
         "meetingcore::MeetingRoom::MeetingSubtitleControl::StopSubtitle"},
        {"QueryWaterMarkAbility", [](RoomActions& a) { a.waterMark.QueryWaterMarkAbility(501); },
         relay + R"(<DstUserID val="0" /><msg id="6748" /></cmd>)",
         "meetingcore::MeetingRoom::MeetingWaterMark::QueryWaterMarkAbility"},
        {"WaterMarkAbilityAck", [](RoomActions& a) { a.waterMark.WaterMarkAbilityAck(501, 7); },
         relay + R"(<DstUserID val="7" /><msg id="6749"><UserID val="501" /></msg></cmd>)",
         "meetingcore::MeetingRoom::MeetingWaterMark::WaterMarkAbilityAck"},
        {"SetWaterMark", [](RoomActions& a) { a.waterMark.SetWaterMark(1, 60); },
         R"(<cmd id="6519"><DataItem><ItemID val="0" /><RoomData><msg id="6750"><WaterMarkState val="1" /><Timer val="60" /></msg></RoomData></DataItem></cmd>)",
         "meetingcore::MeetingRoom::MeetingWaterMark::SetWaterMark"},
        {"StartQuickRollCall",
         [](RoomActions& a) {
             // Sender 501, receivers 7 and 8, and a duration of 30. This becomes a relay with a
             // DstUserList whose body carries the GUID and the Duration.
             a.rollCall.StartQuickRollCall(501, {7, 8}, kRollCall, 30);
         },
         relay + toList + R"(<msg id="6721"><GUID val=")" + kRollCallText +
             R"(" /><Duration val="30" /></msg></cmd>)",
         "meetingcore::MeetingRoom::MeetingRollCall::StartQuickRollCall"},
        {"QuickRollCallAck", [](RoomActions& a) { a.rollCall.QuickRollCallAck(501, 7, kRollCall); },
         relay + R"(<DstUserID val="7" /><msg id="6723"><GUID val=")" + kRollCallText +
             R"(" /></msg></cmd>)",
         "meetingcore::MeetingRoom::MeetingRollCall::QuickRollCallAck"},
        {"StopQuickRollCall",
         [](RoomActions& a) {
             // The stop carries only the GUID, sent to the same two users.
             a.rollCall.StopQuickRollCall(501, {7, 8}, kRollCall);
         },
         relay + toList + R"(<msg id="6722"><GUID val=")" + kRollCallText + R"(" /></msg></cmd>)",
         "meetingcore::MeetingRoom::MeetingRollCall::StopQuickRollCall"},
        {"StartManualRollCall",
         [](RoomActions& a) {
             // Type 2 goes out as a Type element beside the GUID.
             a.manualRollCall.StartManualRollCall(501, {7, 8}, kRollCall, 2);
         },
         relay + toList + R"(<msg id="6724"><GUID val=")" + kRollCallText +
             R"(" /><Type val="2" /></msg></cmd>)",
         "meetingcore::MeetingRoom::MeetingManualRollCall::StartManualRollCall"},
        {"InviteTerminals",
         [](RoomActions& a) {
             CallInfo call;
             call.CallID = 77;
             call.CalleeNum = u"1002";
             call.CalleeNickName = u"Room 2";
             // CallID 77 is written as CalleeUserID, followed by the number and the nickname.
             a.terminal.InviteTerminals(2, {call});
         },
         R"(<cmd id="6741"><CallType val="2" /><ReqCallInfo><CalleeUserID val="77" /><CalleeNum val="1002" /><CalleeNickName val="Room 2" /></ReqCallInfo></cmd>)",
         "meetingcore::MeetingRoom::TerminalInvite::InviteTerminals"},
        {"RequestTerminalCallList",
         [](RoomActions& a) {
             CallInfo one, two;
             one.CalleeNum = u"+4930123";
             two.CalleeNum = u"1002";
             // Only the callee numbers are sent, in the given order, inside ReqCallList.
             a.terminal.RequestTerminalCallList(1, {one, two});
         },
         R"(<cmd id="6743"><CallType val="1" /><ReqCallList><CalleeNum val="+4930123" /><CalleeNum val="1002" /></ReqCallList></cmd>)",
         "meetingcore::MeetingRoom::TerminalInvite::RequestTerminalCallList"},
        {"TerminalCallIntoRoom",
         [](RoomActions& a) { a.terminal.TerminalCallIntoRoom(1, 77, 1001); },
         R"(<cmd id="6746"><CallType val="1" /><CallerUserID val="77" /><RoomID val="1001" /></cmd>)",
         "meetingcore::MeetingRoom::TerminalInvite::TerminalCallIntoRoom"},
        {"CreateGroupRoom",
         [](RoomActions& a) {
             GroupRoomInfo room;
             room.Theme = u"Team A";
             room.MaxUserCount = 10;
             room.EnableLeave = 0;
             room.Users = {{5, 1}, {6, 0}};
             // EnableLeave 0 is sent as set, while EnableJoin goes out as 1 without being set
             // here. Each user is written as an ID and Right pair.
             a.group.CreateGroupRoom({room});
         },
         R"(<cmd id="6523"><RoomInfo><Theme val="Team A" /><MaxUserCount val="10" /><EnableJoin val="1" /><EnableLeave val="0" /><User><ID val="5" /><Right val="1" /></User><User><ID val="6" /><Right val="0" /></User></RoomInfo></cmd>)",
         "meetingcore::MeetingRoom::GroupMeeting::CreateGroupRoom"},
        {"EnterGroupRoom",
         [](RoomActions& a) {
             // Room 2001 and its one user are written flat, after the RoomID, rather than inside a
             // RoomInfo.
             a.group.EnterGroupRoom(2001, {{5, 1}});
         },
         R"(<cmd id="6524"><RoomID val="2001" /><User><ID val="5" /><Right val="1" /></User></cmd>)",
         "meetingcore::MeetingRoom::GroupMeeting::EnterGroupRoom"},
        {"EnterMainRoom",
         [](RoomActions& a) {
             // Each user id becomes its own UserID element.
             a.group.EnterMainRoom({5, 6});
         },
         R"(<cmd id="6526"><UserID val="5" /><UserID val="6" /></cmd>)",
         "meetingcore::MeetingRoom::GroupMeeting::EnterMainRoom"},
        {"CloseGroupRoom",
         [](RoomActions& a) {
             // Each room id becomes its own RoomID element, in the given order.
             a.group.CloseGroupRoom({2001, 2002});
         },
         R"(<cmd id="6525"><RoomID val="2001" /><RoomID val="2002" /></cmd>)",
         "meetingcore::MeetingRoom::GroupMeeting::CloseGroupRoom"},
        {"SendChatMsgToAll", [](RoomActions& a) { a.message.SendChatMsg(Chat(0)); },
         R"(<cmd id="6512"><SrcUserID val="501" /><DstUserID val="0" /><Color val="255" /><Text val="hello" /></cmd>)",
         "meetingcore::MeetingRoom::MeetingMessage::SendChatMsg"},
        {"SendChatMsgToOneWithFont",
         [](RoomActions& a) {
             ChatMsgInfo chat = Chat(7);
             chat.HasFont = true;
             chat.Font.FaceName = u"Arial";
             chat.Font.Height = -12;
             chat.Font.Weight = 700;
             // With HasFont set, a Font element goes out with every attribute; those not set here
             // are written as 0.
             a.message.SendChatMsg(chat);
         },
         R"(<cmd id="6512"><SrcUserID val="501" /><DstUserID val="7" /><Color val="255" /><Text val="hello" /><Font Name="Arial" Width="0" Height="-12" Weight="700" Underline="0" StrikeOut="0" CharSet="0" Italic="0" /></cmd>)",
         "meetingcore::MeetingRoom::MeetingMessage::SendChatMsg"},
        {"SendChatMsgFromLiveAudience",
         [](RoomActions& a) {
             ChatMsgInfo chat = Chat(0);
             chat.SrcUserType = 2;
             chat.SrcLiveUserId = 9001;
             chat.SrcLiveUserName = u"viewer";
             // A live-audience sender adds its three source fields, and also DstUserType and
             // DstLiveUserId, both 0 here.
             a.message.SendChatMsg(chat);
         },
         R"(<cmd id="6512"><SrcUserID val="501" /><DstUserID val="0" /><Color val="255" /><Text val="hello" /><SrcUserType val="2" /><SrcLiveUserId val="9001" /><SrcLiveUserName val="viewer" /><DstUserType val="0" /><DstLiveUserId val="0" /></cmd>)",
         "meetingcore::MeetingRoom::MeetingMessage::SendChatMsg"},
        {"SendChatMsgLiveIdWithoutType",
         [](RoomActions& a) {
             ChatMsgInfo chat = Chat(0);
             chat.SrcLiveUserId = 9001;  // without SrcUserType no live-audience attribute goes
             a.message.SendChatMsg(chat);
         },
         R"(<cmd id="6512"><SrcUserID val="501" /><DstUserID val="0" /><Color val="255" /><Text val="hello" /></cmd>)",
         "meetingcore::MeetingRoom::MeetingMessage::SendChatMsg"},
        {"CheckChatMsg", [](RoomActions& a) { a.message.CheckChatMsg(Chat(0), 1); },
         R"(<cmd id="6529"><SerialNumber val="77" /><CheckResult val="1" /><SrcUserID val="501" /><DstUserID val="0" /><Color val="255" /><Text val="hello" /></cmd>)",
         "meetingcore::MeetingRoom::MeetingMessage::CheckChatMsg"},
        {"SendFile",
         [](RoomActions& a) {
             ServerParam server;
             server.CheckCode = 11;
             server.AppID = 5;
             server.Link = u"tcp:10.0.0.9:1089;";
             // Each destination gets its own DstUser element. The server fields go out as
             // CheckCode, SrvAppID and SrvAddrLink inside FileInfo.
             a.file.SendFile({5, 6}, kRollCall, u"report.pdf", 2048, server);
         },
         std::string(
             R"(<cmd id="6516"><DstUser><UserID val="5" /></DstUser><DstUser><UserID val="6" /></DstUser><FileInfo><Guid val=")") +
             kRollCallText +
             R"(" /><Name val="report.pdf" /><Size val="2048" /><CheckCode val="11" /><SrvAppID val="5" /><SrvAddrLink val="tcp:10.0.0.9:1089;" /></FileInfo></cmd>)",
         "meetingcore::MeetingRoom::MeetingFile::SendFile"},
        {"TransDataFileStatus",
         [](RoomActions& a) { a.file.TransDataFileStatus(501, 7, kRollCall, 2); },
         relay + R"(<DstUserID val="7" /><msg id="6706"><Guid val=")" + kRollCallText +
             R"(" /><RecvState val="2" /></msg></cmd>)",
         "meetingcore::MeetingRoom::MeetingFile::TransDataFileStatus"},
    };
}

// Each case gets a meeting whose local user is 501, the sender that the relayed requests carry.
class RoomActionRequestsTest : public testsupport::MeetingOnFakeSessions,
                               public testing::WithParamInterface<RequestCase> {
protected:
    RoomActionRequestsTest() : MeetingOnFakeSessions({.localId = kLocalUser}) {}
};

// One call must produce one request: SentTexts holds only the case's XML.
TEST_P(RoomActionRequestsTest, SendsOneRequestAfterItsEntryTrace) {
    const RequestCase& c = GetParam();
    FakeRoom room;
    RoomActions actions(*container_, room);
    // Started just before the call, so the first captured line must be the operation's entry
    // trace.
    testsupport::TraceCapture traces;

    c.call(actions);

    EXPECT_EQ(SentTexts(), std::vector<std::string>{c.xml});
    const std::vector<std::string> lines = traces.Texts();
    ASSERT_FALSE(lines.empty());
    // The entry trace is the qualified name followed by "()" and a newline.
    EXPECT_EQ(lines.front(), std::string(c.entry) + "()\n");
    // None of these operations may call the room; only the lock operations below do.
    EXPECT_TRUE(room.roomInfoCalls.empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, RoomActionRequestsTest, testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

class RoomActionTest : public testsupport::MeetingOnFakeSessions {
protected:
    RoomActionTest() : MeetingOnFakeSessions({.localId = kLocalUser}) {}
};

// The password s3cr3t-pw must appear in no trace line, yet some line must mention ChairPwd. The
// request is therefore traced with its password left out.
TEST_F(RoomActionTest, TheChairPasswordNeverReachesTheTrace) {
    FakeRoom room;
    RoomActions actions(*container_, room);
    testsupport::TraceCapture traces;
    actions.userControl.RequestChairRights(1, u"s3cr3t-pw");
    ASSERT_EQ(SentTexts().size(), 1u);
    for (const std::string& line : traces.Texts()) {
        EXPECT_EQ(line.find("s3cr3t-pw"), std::string::npos) << line;
    }
    EXPECT_FALSE(traces.Matching("ChairPwd").empty());
}

// Both operations copy the stored RoomInfo, change only Lock, and hand the copy to the room with
// the Lock flag alone.
TEST_F(RoomActionTest, LockAndUnlockGoThroughTheRoomWithTheStoredRoomAndOnlyTheLockFlag) {
    FakeRoom room;
    RoomActions actions(*container_, room);
    RoomInfo stored;
    stored.RoomID = 42;
    stored.Name = u"Board";
    stored.Lock = 1;  // already locked: the lock is still sent
    stored.EnableSendFile = 1;
    // Stored first, because the lock operations take the room from the meeting config.
    container_->GetMeetingConfig()->WriteRoomInfo(stored);
    testsupport::TraceCapture traces;

    actions.lock.LockRoom();
    actions.lock.UnlockRoom();

    ASSERT_EQ(room.roomInfoCalls.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const FakeRoom::RoomInfoCall& call = room.roomInfoCalls[i];
        EXPECT_EQ(call.flags, RoomInfoFlag::Lock);
        // LockRoom sends Lock 1 even though the stored room is already locked; UnlockRoom sends 0.
        EXPECT_EQ(call.room.Lock, i == 0 ? 1 : 0);
        // All other fields come from the stored room unchanged.
        EXPECT_EQ(call.room.RoomID, 42u);
        EXPECT_EQ(call.room.Name, u"Board");
        EXPECT_EQ(call.room.EnableSendFile, 1);
    }
    // The action neither stores nor sends: that is the room's part.
    EXPECT_EQ(container_->GetMeetingConfig()->ReadRoomInfo()->Lock, 1);
    EXPECT_TRUE(SentTexts().empty());
    // Each call writes only its entry trace and nothing more.
    EXPECT_EQ(traces.Texts(), (std::vector<std::string>{
                                  "meetingcore::MeetingRoom::LockMeetingRoom::LockRoom()\n",
                                  "meetingcore::MeetingRoom::LockMeetingRoom::UnlockRoom()\n",
                              }));
}

// Without the file share component, each file-list operation returns false after tracing its entry
// and sends nothing.
TEST_F(RoomActionTest, FileListOperationsAnswerFalseWithoutTheFileShareComponent) {
    FakeRoom room;
    RoomActions actions(*container_, room);
    // Precondition for the rest of the test: this container has no file share component.
    ASSERT_EQ(container_->GetFileShareComponent(), nullptr);
    testsupport::TraceCapture traces;
    EXPECT_FALSE(actions.file.LoginFileServer(u"/tmp/data"));
    EXPECT_FALSE(actions.file.ReName(u"f1", u"new.txt"));
    EXPECT_FALSE(actions.file.DelFile(u"f1"));
    EXPECT_FALSE(actions.file.DelDir(u"d1"));
    EXPECT_FALSE(actions.file.AddDir(u"d0", u"docs", u"d1"));
    EXPECT_TRUE(SentTexts().empty());
    EXPECT_EQ(traces.Texts(), (std::vector<std::string>{
                                  "meetingcore::MeetingRoom::MeetingFile::LoginFileServer()\n",
                                  "meetingcore::MeetingRoom::MeetingFile::ReName()\n",
                                  "meetingcore::MeetingRoom::MeetingFile::DelFile()\n",
                                  "meetingcore::MeetingRoom::MeetingFile::DelDir()\n",
                                  "meetingcore::MeetingRoom::MeetingFile::AddDir()\n",
                              }));
}

// After the meeting processor is closed, the kick, chat and watermark requests send nothing.
TEST_F(RoomActionTest, WithoutAMeetingSessionNothingGoesOut) {
    FakeRoom room;
    RoomActions actions(*container_, room);
    container_->GetMeetingProcessor()->Closed();
    // Takes the last sent message off the fake sessions before the requests, so the final check
    // looks only at what they send.
    sessions_.TakeLastSent();
    actions.userControl.KickUser(9);
    actions.message.SendChatMsg(Chat(0));
    actions.waterMark.QueryWaterMarkAbility(501);
    EXPECT_TRUE(sessions_.Sent().empty());
}

}  // namespace
}  // namespace roomtest
