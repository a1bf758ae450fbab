/*
 * Runs each meeting-server message text through MeetingServerEventProcess and checks the typed
 * message it leaves in SessionData, or that the message is dropped. Process parses the text into a
 * "cmd" element, hands it to a new processor with session 3, and returns the keep flag with the
 * filled data. Each check lambda reaches the typed payload through As, or through Nested for
 * bodies carried inside a 6700 wrapper. A TraceCapture wraps every run, so the same table also
 * pins which commands emit one "PrintXml:" trace line. The standalone tests cover the stored
 * command id, masking of server Guids in that trace, the relay trace line, that role data does not
 * carry over, and the depth limit on nested trees.
 */
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/XmlUtil.h"
#include "protocol/MeetingServerEventProcess.h"
#include "protocol/MeetingServerMessages.h"
#include "protocol/RelayedMessages.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using WBASELIB::Guid;
using WBASELIB::WString;
namespace R = RelayedMessages;

// Parsed once and dereferenced, so the literal must parse. The same text appears in the login,
// file-offer, file-state and roll-call cases, and each of those compares its Guid against this
// value.
const Guid kGuid = *Guid::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}");

// Runs the meeting event process on one message text; the data it filled, and whether it kept it.
struct Outcome {
    // Holds what Process returned: false means the processor dropped the message, and the table
    // then expects its check to be null.
    bool kept = false;
    // Carries the command id, the typed msg pointer and the session number. The session is preset
    // to 3 before processing.
    SessionData data;
};

// Returns by value, so each case gets its own SessionData. Nothing from one call reaches the next
// except through state shared outside the processor.
Outcome Process(const std::string& xml) {
    TiXmlElement cmd("cmd");
    Outcome out;
    // The trace test expects "session:[3]" in the Process line, so this value and that string must
    // change together.
    out.data.session = 3;
    // Uses EXPECT rather than ASSERT because the helper returns a value. A parse failure is
    // reported together with the offending text, and processing still runs on whatever the element
    // holds.
    EXPECT_TRUE(WBASELIB::XmlParseCmd(&cmd, xml.data(), static_cast<int>(xml.size()))) << xml;
    // A new processor is built for every message, so any state kept inside one instance starts
    // empty on each call.
    MeetingServerEventProcess process;
    // The boolean result is the processor's verdict on keeping the message. The data it fills is
    // checked only when this is true.
    out.kept = process.Process(&cmd, &out.data);
    return out;
}

// Casts the session's message to the expected type. On a mismatch it records a non-fatal failure
// naming the command, so the remaining expectations in a check still run against harmless values.
template <class M>
const M& As(const SessionData& d) {
    const M* m = SessionMsgCast<M>(d.msg);
    if (!m) {
        ADD_FAILURE() << "message " << d.command << " is not of the expected kind";
        // Function-local static, one per M, value-initialised. Returning a reference to it stays
        // valid after return and lets the caller read fields instead of dereferencing null.
        static const M empty{};
        return empty;
    }
    return *m;
}

// Reads the body of a relayed message. The outer message must be a TransDataMsg, whose element 3
// is the nested typed body; the relay cases show element 0 as the inner id, 1 as the source and 2
// as the destination.
template <class M>
const M& Nested(const SessionData& d) {
    const auto& wrapper = As<TransDataMsg>(d);
    // A null body fails the cast just as a body of the wrong kind does, and both paths report the
    // inner id taken from element 0.
    const M* m = SessionMsgCast<M>(wrapper.Get<3>());
    if (!m) {
        ADD_FAILURE() << "relayed body " << wrapper.Get<0>() << " is not of the expected kind";
        static const M empty{};
        return empty;
    }
    return *m;
}

// One row of the parameterised table. The name doubles as the gtest case name through the
// instantiation's name generator, so it must be unique and use only identifier characters.
struct ReaderCase {
    const char* name;
    std::string xml;
    // When true, the test expects exactly one "PrintXml:" trace line for the message; when false,
    // it expects none.
    bool traced;                                    // PrintXml before reading
    // Runs only after the message was kept. A null check turns the row into an expectation that
    // Process returns false.
    std::function<void(const SessionData&)> check;  // none: the message is dropped
};

// A typical entering user: every optional field given.
constexpr const char* kFullUser =
    R"(<User><UserID val="42" /><UserLevel val="258" /><DisplayName val="Alice" /><DataState val="2" />)"
    R"(<VNCState val="0" /><Name val="alice" /><VNCAudioID val="253" /><Role val="chairman" />)"
    R"(<ManagerState val="2" /><DataSharerState val="1" /><GroupState val="1" /><CallRight val="1" />)"
    R"(<UserNodeID val="n1" /><DeptID val="d1" /><UserIP val="10.0.0.2" /><Tel val="1" /><Mobile val="2" />)"
    R"(<EMail val="a@x" /><Sex val="1" /><SeatList val="7" /><SuperManager val="1" /><BuyServer val="3" />)"
    R"(<UserType val="2" /><LanCode val="936" /><Language val="zh" />)"
    R"(<Audio><ID val="0" /><State val="2" /><Name val="Mic" /></Audio><DefVideoDevID val="1" />)"
    R"(<Video><ID val="0" /><Name val="Cam A" /><State val="2" /></Video>)"
    R"(<Video><ID val="1" /><Name val="Cam B" /><State val="0" /></Video>)"
    R"(<Video><ID val="2" /><State val="0" /></Video><Video><ID val="3" /><Name val="Late" /><State val="1" /></Video>)"
    R"(<PrivateTalk><DstUserID val="9" /><State val="2" /></PrivateTalk><MediaShareState val="2" />)"
    R"(<AudioShareID val="240" /><VideoShareID val="240" /><AudioOutMute val="1" /><TerminalType val="16" />)"
    R"(<UserPermission><Chat val="1" /><KickUser val="0" /><Audio val="2" /></UserPermission></User>)";

// Expected form of the first user in kFullUser. UserLevel 258 is 0x102, so keeping the low byte
// gives 2. Tel "1", Mobile "2", EMail and SeatList 7 land in Info beside Sex and DisplayName. The
// UserPermission block does not appear here: it goes to the separate permission map keyed by user
// id.
RoomUserInfo FullUser() {
    RoomUserInfo u;
    u.UserID = 42;
    u.UserLevel = 2;  // low 8 bits of 258
    u.Info = {1, u"Alice", u"1", u"2", u"a@x", 7};
    u.DataState = 2;
    u.Name = u"alice";
    // VNCState 0 and VNCAudioID 253 from the text; the UserState cases read the same pair as
    // AppShare's two members.
    u.AppShare = {0, 253};
    u.Role = u"chairman";
    u.ManagerState = 2;
    u.DataSharerState = 1;
    u.GroupState = 1;
    u.CallRight = 1;
    u.UserNodeID = u"n1";
    u.DeptID = u"d1";
    u.UserIP = u"10.0.0.2";
    u.SuperManager = 1;
    u.BuyServer = 3;
    u.UserType = 2;
    u.LanCode = 936;
    u.Language = u"zh";
    u.Audio = {0, 2, 1, 0, u"Mic"};
    u.DefVideoDevID = 1;
    // Only channels 0 and 1 are expected. The third Video has no Name, and neither it nor the
    // following "Late" channel reaches the user, so reading video channels ends at the first
    // incomplete one.
    u.Video[0] = VideoChannel{0, 2, 0, 0, u"Cam A", {}, {}};
    u.Video[1] = VideoChannel{1, 0, 0, 0, u"Cam B", {}, {}};
    // State 2 and DstUserID 9 from the PrivateTalk block. No OptUserID was given, so the middle
    // value stays 0; the UserStateEveryField case shows it filled as 1.
    u.PrivateTalk = {2, 0, 9};
    // MediaShareState 2 plus AudioShareID and VideoShareID, both 240. The second value is not
    // given in the text and stays 0.
    u.MediaShare = {2, 0, 240, 240};
    u.AudioOutMute = 1;
    u.TerminalType = 16;
    return u;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds the table fresh on each call. Each row pairs one command text with the trace expectation
// and the check, or with null when the message must be dropped.
std::vector<ReaderCase> Cases() {
    return {
        // --- 6601 meeting-room login answer
        {"RoomLogin",
         R"(<cmd id="6601" ver="3.1.0"><Result val="0" /><DeptInfo><Dept><NodeID val="1" /><NodeName val="HQ" /><ParentNodeID val="0" /></Dept><Dept><NodeID val="2" /><NodeName val="Sales" /><ParentNodeID val="1" /></Dept></DeptInfo>)"
         R"(<RoomInfo><Name val="Weekly" /><CompanyID val="9" /><Lock val="1" /><Mode val="2" /><EnableSendFile val="0" /><StartTime val="1000" /><CurTime val="1600" /><EnableMultiLanguage val="1" />)"
         R"(<RoomConfig><EnableWB val="0" /><VideoBrdCount val="4" /><VideoWidth val="1280" /><VideoHeight val="720" /><VideoBitrate val="1500" /><Layout val="W1,WV4" /></RoomConfig></RoomInfo>)"
         R"(<AVSetting><UseSetting val="1" /><VideoCodec val="2" /><VideoEncoderMode val="1" /><VideoQuality val="80" /><VideoBitrate val="900" /><VideoSize val="6" /></AVSetting>)"
         R"(<UserInfo><UserID val="999" /><Role val="attendee" /><UserLevel val="3" /><DisplayName val="Bob" /><Sex val="1" /><CallRight val="1" /></UserInfo>)"
         R"(<UserPermission><Chat val="1" /><KickUser val="0" /><Audio val="2" /></UserPermission><SupportKSP val="1" />)"
         R"(<AVServer><AppID val="12" /><CheckCode val="5" /><Guid val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /></AVServer><VNCServer><Addr val="10.0.0.3:1089" /></VNCServer></cmd>)",
         true,
         [](const SessionData& d) {
             // The login tuple's order: result, departments, services, room, room config, AV
             // settings, user, permissions. The other login cases address the same slots as Get<0>
             // through Get<7>.
             const auto& [result, depts, services, room, config, av, user, permissions] =
                 As<RoomLoginMsg>(d).data;
             EXPECT_EQ(result, 0);
             ASSERT_EQ(depts.size(), 2u);
             // The second Dept element. Its NodeID 2 and ParentNodeID 1 are kept as text, not
             // numbers.
             EXPECT_EQ(depts[1], (DeptNodeInfo{1, u"2", u"Sales", u"1"}));
             EXPECT_EQ(room.Name, u"Weekly");
             EXPECT_EQ(room.CompanyID, 9);
             EXPECT_EQ(room.Lock, 1);
             EXPECT_EQ(room.Mode, 2);
             EXPECT_EQ(room.EnableSendFile, 0);
             // EnableAssistUser and EnableMultiDataSharer are absent from the text, yet both read
             // as 1: the reader supplies these values when the server leaves them out.
             EXPECT_EQ(room.EnableAssistUser, 1);
             EXPECT_EQ(room.EnableMultiDataSharer, 1);
             EXPECT_EQ(room.EnableMultiLanguage, 1);
             // StartTime is not the raw 1000. CurTime 1600 minus StartTime 1000 is 600 seconds of
             // elapsed meeting, so the stored start is the local clock minus 600. The two-second
             // tolerance absorbs a clock tick between processing and this check.
             const int64_t tenMinutesAgo = static_cast<int64_t>(std::time(nullptr)) - 600;
             EXPECT_NEAR(static_cast<double>(room.StartTime), static_cast<double>(tenMinutesAgo),
                         2.0);
             EXPECT_EQ(config.EnableWB, 0);
             // EnableWeb and AudioBrdCount (16) are absent from RoomConfig and take the same
             // values as in the no-RoomConfig case below.
             EXPECT_EQ(config.EnableWeb, 1);
             EXPECT_EQ(config.VideoBrdCount, 4);
             EXPECT_EQ(config.AudioBrdCount, 16);
             EXPECT_EQ(config.VideoWidth, 1280);
             // SecondVideoBitrate is not in the text; it takes the 1500 given as VideoBitrate.
             EXPECT_EQ(config.SecondVideoBitrate, 1500);
             // The comma-separated Layout value "W1,WV4" is split into a set, so order and
             // duplicates do not matter.
             EXPECT_EQ(config.LayoutCodes, (std::set<std::string>{"W1", "WV4"}));
             // The first five values come straight from AVSetting. VideoSize 6 becomes 720 by 576
             // through the reader's size table; an index outside that table falls back to 352 by
             // 288, as a later case shows.
             EXPECT_EQ(av, (RoomDefaultAVConfig{1, 2, 1, 80, 900, 720, 576}));
             EXPECT_EQ(user.UserID, 0u);  // the id comes from the stored room
             EXPECT_EQ(user.Role, u"attendee");
             EXPECT_EQ(user.UserLevel, 3);
             EXPECT_EQ(user.Info.DisplayName, u"Bob");
             // The user block gives no SeatList or BuyServer, so these are the values the reader
             // fills in: 1000 and -1.
             EXPECT_EQ(user.Info.SeatList, 1000);
             EXPECT_EQ(user.BuyServer, -1);
             // Chat 1 maps to granted and KickUser 0 to denied. Audio with value 2 is not in the
             // list.
             EXPECT_EQ(permissions, (PermissionList{{u"Chat", PermissionGranted},
                                                    {u"KickUser", PermissionDenied}}));
             // The version comes from the cmd element's ver attribute, not from a child element.
             EXPECT_EQ(services.Version, "3.1.0");
             EXPECT_EQ(services.SupportKSP, 1);
             // Servers is keyed by kind. AVServer gives AppID, CheckCode and Guid but no Addr, so
             // its address list is empty. The VNCServer Addr becomes a single entry whose first
             // value is 0.
             ASSERT_EQ(services.Servers.size(), 2u);
             EXPECT_EQ(services.Servers.at(kServerAV).AppID, 12);
             EXPECT_EQ(services.Servers.at(kServerAV).CheckCode, 5);
             EXPECT_EQ(services.Servers.at(kServerAV).Guid, kGuid);
             EXPECT_TRUE(services.Servers.at(kServerAV).Servers.empty());
             EXPECT_EQ(services.Servers.at(kServerVNC).Kind, kServerVNC);
             EXPECT_EQ(services.Servers.at(kServerVNC).Servers,
                       (std::vector<ServerEntry>{ServerEntry{0, u"10.0.0.3:1089"}}));
         }},
        {"RoomLoginWithoutAVSetting",
         R"(<cmd id="6601"><Result val="0" /><RoomInfo><Name val="R" /></RoomInfo></cmd>)", true,
         [](const SessionData& d) {
             // A login answer with only a result and a room name.
             const auto& m = As<RoomLoginMsg>(d);
             // Without AVSetting the whole AV config stays value-initialised, so UseSetting is 0.
             EXPECT_EQ(m.Get<5>(), RoomDefaultAVConfig{});
             EXPECT_EQ(m.Get<5>().UseSetting, 0);
             // Without a RoomConfig element every value is the one used when the server omits it.
             RoomConfig absent;
             // These assignments list every RoomConfig value that differs from
             // value-initialisation when the element is absent. Adding a new absent value in the
             // reader means adding it here too.
             absent.EnableWB = absent.EnableWeb = absent.EnableApp = absent.EnableMedia = 1;
             absent.EnableChat = absent.EnableFile = absent.EnableVote = absent.EnableAudio = 1;
             absent.EnableVideo = 1;
             absent.AudioBrdCount = absent.VideoBrdCount = 16;
             absent.VideoRcvCountChair = absent.VideoRcvCountAttender = 16;
             // Comma expressions, so all three assignments run.
             absent.VideoWidth = 720, absent.VideoHeight = 576, absent.VideoFrameRate = 30;
             absent.VideoBitrate = absent.SecondVideoBitrate = 1000;
             EXPECT_EQ(m.Get<4>(), absent);
             // No StartTime or CurTime is given, so the elapsed time is 0 and the start lands on
             // the local clock.
             EXPECT_NEAR(static_cast<double>(m.Get<3>().StartTime),
                         static_cast<double>(std::time(nullptr)), 2.0);
         }},
        {"RoomLoginSingleLayoutCodeAddsW1",
         R"(<cmd id="6601"><Result val="0" /><RoomInfo><RoomConfig><Layout val="WV4" /></RoomConfig></RoomInfo></cmd>)",
         true,
         [](const SessionData& d) {
             // A lone WV4 code is stored with W1 added beside it.
             EXPECT_EQ(As<RoomLoginMsg>(d).Get<4>().LayoutCodes,
                       (std::set<std::string>{"WV4", "W1"}));
         }},
        {"RoomLoginVideoSizeOutsideTheTable",
         R"(<cmd id="6601"><Result val="0" /><AVSetting><UseSetting val="1" /><VideoSize val="9" /></AVSetting></cmd>)",
         true,
         [](const SessionData& d) {
             // VideoSize 9 falls outside the size table, so width and height take 352 by 288.
             EXPECT_EQ(As<RoomLoginMsg>(d).Get<5>().VideoWidth, 352);
             EXPECT_EQ(As<RoomLoginMsg>(d).Get<5>().VideoHeight, 288);
         }},
        {"RoomLoginRefused",
         R"(<cmd id="6601"><Result val="5" /><RoomInfo><Name val="R" /></RoomInfo></cmd>)", true,
         [](const SessionData& d) {
             // A non-zero Result is still a kept message carrying that code.
             EXPECT_EQ(As<RoomLoginMsg>(d).Get<0>(), 5);
             // The RoomInfo name present in the text is not read when Result is 5, so it stays
             // empty.
             EXPECT_EQ(As<RoomLoginMsg>(d).Get<3>().Name, u"");
         }},
        {"RoomLoginWithoutResult", R"(<cmd id="6601" />)", true,
         [](const SessionData& d) { EXPECT_EQ(As<RoomLoginMsg>(d).Get<0>(), -1); }},

        // --- 6602 users entering
        {"UsersEnterSplitsTerminalsAndStopsAtAnIncompleteUser",
         (std::string(R"(<cmd id="6602">)") + kFullUser +
          R"(<User><UserID val="43" /><UserLevel val="1" /><DisplayName val="Carl" /><VNCState val="0" /></User>)"
          R"(<User><UserID val="44" /><UserLevel val="1" /><DisplayName val="Dora" /><DataState val="0" /><VNCState val="0" /></User></cmd>)"),
         true,
         [](const SessionData& d) {
             // The entering users come in two lists plus a permission map. A user whose
             // TerminalType is given, like the 16 in kFullUser, lands in the first list.
             const auto& [terminals, others, permissions] = As<UsersEnterMsg>(d).data;
             // Carl has no DataState and counts as incomplete. Reading stops there, so Dora,
             // complete and after him, is lost as well.
             ASSERT_EQ(terminals.size(), 1u);
             EXPECT_EQ(terminals[0], FullUser());
             EXPECT_TRUE(others.empty());
             // Only the first user carried a UserPermission block, so the map has one entry keyed
             // by user id 42.
             ASSERT_EQ(permissions.size(), 1u);
             EXPECT_EQ(permissions.at(42), (PermissionList{{u"Chat", PermissionGranted},
                                                           {u"KickUser", PermissionDenied}}));
         }},
        {"UsersEnterWithoutTerminalTypeIsAnOrdinaryUser",
         R"(<cmd id="6602"><User><UserID val="43" /><UserLevel val="1" /><DisplayName val="Carl" /><DataState val="0" /><VNCState val="0" /></User></cmd>)",
         true,
         [](const SessionData& d) {
             // The same user fields as Carl in the first case, now including DataState, so the
             // user is complete.
             const auto& [terminals, others, permissions] = As<UsersEnterMsg>(d).data;
             EXPECT_TRUE(terminals.empty());
             ASSERT_EQ(others.size(), 1u);
             // With no TerminalType the user goes to the second list, and TerminalType reads as 1.
             EXPECT_EQ(others[0].TerminalType, 1);
             // With no DefVideoDevID it reads -1, SeatList reads 1000, and the audio channel is
             // marked not present.
             EXPECT_EQ(others[0].DefVideoDevID, -1);
             EXPECT_EQ(others[0].Info.SeatList, 1000);
             EXPECT_EQ(others[0].Audio.present, 0);
             EXPECT_TRUE(permissions.empty());
         }},
        {"UsersEnterIncompleteAudioClearsIt",
         R"(<cmd id="6602"><User><UserID val="43" /><UserLevel val="1" /><DisplayName val="Carl" /><DataState val="0" /><VNCState val="0" /><Audio><ID val="1" /><State val="2" /></Audio><Audio><ID val="2" /></Audio></User></cmd>)",
         true,
         [](const SessionData& d) {
             // The second Audio has no State, and the whole channel is reset to its empty value,
             // discarding the complete first Audio as well.
             EXPECT_EQ(As<UsersEnterMsg>(d).Get<1>()[0].Audio, AudioChannel{});
         }},
        {"UsersEnterIncompletePrivateTalkDropsThatUserAndTheRest",
         R"(<cmd id="6602"><User><UserID val="43" /><UserLevel val="1" /><DisplayName val="Carl" /><DataState val="0" /><VNCState val="0" /></User><User><UserID val="44" /><UserLevel val="1" /><DisplayName val="Dora" /><DataState val="0" /><VNCState val="0" /><PrivateTalk><State val="2" /></PrivateTalk></User><User><UserID val="45" /><UserLevel val="1" /><DisplayName val="Eve" /><DataState val="0" /><VNCState val="0" /></User></cmd>)",
         true,
         [](const SessionData& d) {
             // Dora's PrivateTalk has no DstUserID, which ends reading. Dora and Eve are both
             // dropped while Carl, read first, stays.
             ASSERT_EQ(As<UsersEnterMsg>(d).Get<1>().size(), 1u);
             EXPECT_EQ(As<UsersEnterMsg>(d).Get<1>()[0].UserID, 43u);
         }},
        {"UsersEnterFirstUserIncomplete",
         R"(<cmd id="6602"><User><UserID val="43" /><UserLevel val="1" /><DisplayName val="" /><DataState val="0" /><VNCState val="0" /></User></cmd>)",
         true, nullptr},

        // --- 6603 off-line users
        {"OfflineUsers",
         R"(<cmd id="6603"><User><UserID val="50" /><UserLevel val="1" /><Name val="frank" /><DisplayName val="Frank" /><DataState val="0" /><VNCState val="0" /><BuyServer val="2" /><Audio><ID val="0" /><State val="2" /></Audio></User><User><UserID val="51" /><UserLevel val="1" /><DisplayName val="NoName" /><DataState val="0" /><VNCState val="0" /></User></cmd>)",
         false,
         [](const SessionData& d) {
             // Offline users form one plain list, and this command emits no PrintXml trace.
             const auto& users = As<UserListMsg>(d).data;
             // User 51 has no Name and is left out; the enter list does not require a Name, but
             // this list does.
             ASSERT_EQ(users.size(), 1u);
             EXPECT_EQ(users[0].Name, u"frank");
             // UserType is not in the text and reads as 1. BuyServer 2 is taken as given.
             EXPECT_EQ(users[0].UserType, 1);
             EXPECT_EQ(users[0].BuyServer, 2);
             // Frank's Audio block, which has no Name, does not reach the result: the channel
             // stays empty.
             EXPECT_EQ(users[0].Audio, AudioChannel{});
         }},

        {"KnockUser",
         R"(<cmd id="6604"><UserID val="7" /><Online val="1" /><DisplayName val="Guest" /><NickName val="g" /></cmd>)",
         false,
         [](const SessionData& d) {
             // The tuple order is user id, DisplayName, NickName, Online, which differs from the
             // element order in the text.
             EXPECT_EQ(As<KnockUserMsg>(d).data,
                       std::make_tuple(7u, WString(u"Guest"), WString(u"g"), 1));
         }},
        {"KnockUserWithoutId", R"(<cmd id="6604"><Online val="1" /></cmd>)", false, nullptr},
        {"UserLeave", R"(<cmd id="6605"><UserID val="7" /></cmd>)", false,
         [](const SessionData& d) { EXPECT_EQ(As<UserLeaveMsg>(d).data, 7u); }},
        {"UserLeaveWithoutId", R"(<cmd id="6605" />)", false, nullptr},
        {"UserKicked", R"(<cmd id="6606"><KickID val="1" /><UserID val="7" /></cmd>)", false,
         [](const SessionData& d) {
             // The kicker id comes first, then the kicked user. A missing KickID drops the whole
             // message.
             EXPECT_EQ(As<UserKickedMsg>(d).data, std::make_tuple(1u, 7u));
         }},
        {"UserKickedWithoutKicker", R"(<cmd id="6606"><UserID val="7" /></cmd>)", false, nullptr},
        {"RoomClosed", R"(<cmd id="6607"><Reason val="3" /><Description val="ignored" /></cmd>)",
         false,
         [](const SessionData& d) {
             // Only Reason is kept. The Description text is not read, so the string is empty.
             EXPECT_EQ(As<RoomClosedMsg>(d).data, std::make_tuple(3, WString()));
         }},
        {"RoomClosedWithoutReason", R"(<cmd id="6607" />)", false, nullptr},

        // --- 6608 user AV information
        {"UserAVInfo",
         R"(<cmd id="6608"><UserID val="7" /><Audio><Operation val="2" /><ID val="1" /><Name val="Headset" /></Audio><DefVideoDevID val="0" /><Video><Operation val="1" /><ID val="0" /><Name val="Cam" /></Video><Video><Operation val="3" /><ID val="4" /><Name val="Old" /></Video></cmd>)",
         true,
         [](const SessionData& d) {
             // The AV-info tuple: user, audio-given flag, audio channel, video-given flag, videos
             // keyed by device ID, default video device.
             const auto& [user, hasAudio, audio, hasVideo, videos, defVideo] =
                 As<UserAVInfoMsg>(d).data;
             EXPECT_EQ(user, 7u);
             EXPECT_TRUE(hasAudio);
             // ID 1, Operation 2 and Name "Headset" from the Audio block; no State was sent, so
             // that value is 0.
             EXPECT_EQ(audio, (AudioChannel{1, 0, 1, 2, u"Headset"}));
             EXPECT_TRUE(hasVideo);
             // Videos are keyed by ID, so the devices are found at 0 and 4 rather than by
             // position.
             ASSERT_EQ(videos.size(), 2u);
             EXPECT_EQ(videos.at(4).Operation, 3);
             EXPECT_EQ(videos.at(0).Name, u"Cam");
             EXPECT_EQ(defVideo, 0);
         }},
        {"UserAVInfoWithoutDevices", R"(<cmd id="6608"><UserID val="7" /></cmd>)", true,
         [](const SessionData& d) {
             // With only a UserID, both flags are false and the default device reads -1. Without a
             // UserID the message is dropped.
             const auto& m = As<UserAVInfoMsg>(d);
             EXPECT_FALSE(m.Get<1>());
             EXPECT_FALSE(m.Get<3>());
             EXPECT_EQ(m.Get<5>(), -1);
         }},
        {"UserAVInfoWithoutUser", R"(<cmd id="6608"><Audio><ID val="1" /></Audio></cmd>)", true,
         nullptr},

        // --- 6609 user state
        {"UserStateOnlyOutMute",
         R"(<cmd id="6609"><UserID val="7" /><AudioOutMute val="1" /></cmd>)", true,
         [](const SessionData& d) {
             // A UserState message carries a bit mask of the fields that arrived, together with a
             // RoomUserInfo holding only those fields.
             const auto& [flags, user] = As<UserStateMsg>(d).data;
             // AudioOutMute alone sets bit 0x10.
             EXPECT_EQ(flags, 0x10u);
             EXPECT_EQ(user.UserID, 7u);
             EXPECT_EQ(user.AudioOutMute, 1);
             // An absent SrcUserID reads as 0xFFFFFFFF, not 0.
             EXPECT_EQ(user.SrcUserID, 0xFFFFFFFFu);
         }},
        {"UserStateEveryField",
         R"(<cmd id="6609"><UserID val="7" /><SrcUserID val="1" /><DataState val="2" /><DataSharerState val="2" /><VNCState val="2" /><MediaShareState val="1" /><AudioShareID val="240" /><VideoShareID val="0" /><AudioOutMute val="0" /><PrivateTalk><OptUserID val="1" /><DstUserID val="9" /><State val="2" /></PrivateTalk><Audio><ID val="0" /><State val="2" /></Audio><Video><ID val="0" /><State val="2" /></Video><Video><ID val="1" /></Video><ManagerState val="2" /><GroupState val="1" /><Info><Sex val="2" /><DisplayName val="Al" /></Info><LanCode val="5" /></cmd>)", true,
         [](const SessionData& d) {
             const auto& [flags, user] = As<UserStateMsg>(d).data;
             EXPECT_EQ(flags, 0x27FBu);  // every bit but 0x4 (VNCState came) and LanCode (not read)
             EXPECT_EQ(user.SrcUserID, 1u);
             // VNCState 2 and no VNCAudioID, which stays 0.
             EXPECT_EQ(user.AppShare, (AppShareState{2, 0}));
             // MediaShareState 1, AudioShareID 240, VideoShareID 0; the second value is not in the
             // text.
             EXPECT_EQ(user.MediaShare, (MediaShareInfo{1, 0, 240, 0}));
             // State 2, OptUserID 1, DstUserID 9: the same order as in FullUser.
             EXPECT_EQ(user.PrivateTalk, (PrivateTalkState{2, 1, 9}));
             EXPECT_EQ(user.Video.at(1).State, 255);  // no State: 255, never open
             // The Info block gives Sex 2 and DisplayName "Al"; the contact strings stay empty and
             // SeatList reads 1000.
             EXPECT_EQ(user.Info, (PersonalInfo{2, u"Al", u"", u"", u"", 1000}));
             EXPECT_EQ(user.PublishedLanCode, 0);
         }},
        {"UserStateScreenShareAudioAlone",
         R"(<cmd id="6609"><UserID val="7" /><VNCAudioID val="253" /></cmd>)", true,
         [](const SessionData& d) {
             // VNCAudioID without VNCState sets the same 0x4 bit that VNCState sets.
             EXPECT_EQ(As<UserStateMsg>(d).Get<0>(), 0x4u);
             EXPECT_EQ(As<UserStateMsg>(d).Get<1>().AppShare.VNCAudioID, 253);
         }},
        {"UserStatePartialBlocksSetNoBit",
         R"(<cmd id="6609"><UserID val="7" /><MediaShareState val="1" /><PrivateTalk><State val="2" /></PrivateTalk><Audio><ID val="0" /></Audio><Video><State val="2" /></Video></cmd>)",
         true, [](const SessionData& d) { EXPECT_EQ(As<UserStateMsg>(d).Get<0>(), 0u); }},
        {"UserStateForUserZero",
         R"(<cmd id="6609"><UserID val="0" /><AudioOutMute val="1" /></cmd>)", true, nullptr},

        // --- 6610 room state
        {"RoomState",
         R"(<cmd id="6610"><SrcUserID val="4" /><Lock val="1" /><EnableChatMsgCheck val="1" /><ServerRecordStatus val="1" /><ServerRecordType val="258" /><RecordStartTime val="99" /></cmd>)",
         true,
         [](const SessionData& d) {
             // RoomState yields the source user, a bit mask of the room fields that arrived, and
             // the room values themselves.
             const auto& [source, flags, room] = As<RoomStateMsg>(d).data;
             EXPECT_EQ(source, 4u);
             // The mask for these five elements is 0x805.
             EXPECT_EQ(flags, 0x805u);
             EXPECT_EQ(room.Lock, 1);
             EXPECT_EQ(room.EnableChatMsgCheck, 1);
             // ServerRecordType 258 is 0x102 and keeps only its low byte, 2, the same reduction
             // FullUser applies to UserLevel.
             EXPECT_EQ(room.ServerRecordType, 2);
             // RecordStartTime is stored as given. Unlike the login StartTime, it is not shifted
             // against the local clock.
             EXPECT_EQ(room.RecordStartTime, 99u);
         }},
        {"ChairRights", R"(<cmd id="6611"><ChairRight val="2" /><Result val="0" /></cmd>)", false,
         [](const SessionData& d) {
             // The result comes first and the right second, the reverse of the element order. The
             // right is kept as a byte.
             EXPECT_EQ(As<ChairRightsMsg>(d).data, std::make_tuple(0, uint8_t{2}));
         }},
        {"ChairRightsWithoutResult", R"(<cmd id="6611"><ChairRight val="2" /></cmd>)", false,
         nullptr},

        // --- 6612 chat
        {"ChatWithoutFontName",
         R"(<cmd id="6612"><SrcUserID val="4" /><DstUserID val="0" /><Text val="hi" /><Font Width="3" Height="12" /></cmd>)",
         false,
         [](const SessionData& d) {
             // A Font element without a Name attribute does not count as a font: HasFont is false
             // and the font stays empty even though Width and Height were sent.
             const ChatMsgInfo& c = As<ChatMessageMsg>(d).data;
             EXPECT_FALSE(c.HasFont);
             EXPECT_EQ(c.Font, LogFont{});
             // An absent SerialNumber reads as 0xFFFFFFFF, while NeedCheck and Color read as 0.
             EXPECT_EQ(c.SerialNumber, 0xFFFFFFFFu);
             EXPECT_EQ(c.NeedCheck, 0u);
             EXPECT_EQ(c.Color, 0);
             // With no SrcLiveUserId the sender's SrcUserID 4 is used; the destination is
             // DstUserID 0.
             EXPECT_EQ(c.SrcLiveUserId, 4u);
             EXPECT_EQ(c.DstLiveUserId, 0u);
             // RecvTime is stamped on receipt, since no element supplies it.
             EXPECT_GT(c.RecvTime, 0);
         }},
        {"ChatWithFontAndLiveAudience",
         R"(<cmd id="6612"><SrcUserID val="4" /><DstUserID val="5" /><Text val="hi" /><SerialNumber val="8" /><NeedCheck val="1" /><Color val="255" /><Font Name="A very long face name that goes on and on" Width="3" Height="-12" Weight="700" Underline="257" Italic="1" /><SrcLiveUserName val="viewer" /><SrcUserType val="2" /><DstLiveUserId val="77" /></cmd>)",
         false,
         [](const SessionData& d) {
             const ChatMsgInfo& c = As<ChatMessageMsg>(d).data;
             EXPECT_TRUE(c.HasFont);
             EXPECT_EQ(c.Font.FaceName, u"A very long face name that goes");  // 31 characters
             EXPECT_EQ(c.Font.Height, -12);
             EXPECT_EQ(c.Font.Weight, 700);
             // Underline 257 reads back as 1.
             EXPECT_EQ(c.Font.Underline, 1);
             EXPECT_EQ(c.Font.Italic, 1);
             // PitchAndFamily is not in the text; the reader sets 0x30 whenever a font is present.
             EXPECT_EQ(c.Font.PitchAndFamily, 0x30);
             EXPECT_EQ(c.SerialNumber, 8u);
             EXPECT_EQ(c.NeedCheck, 1u);
             EXPECT_EQ(c.SrcLiveUserName, u"viewer");
             // SrcLiveUserName is given but SrcLiveUserId is not. The id still falls back to
             // SrcUserID.
             EXPECT_EQ(c.SrcLiveUserId, 4u);  // absent: the user id
             EXPECT_EQ(c.SrcUserType, 2);
             // DstLiveUserId 77 overrides DstUserID 5 for the live destination.
             EXPECT_EQ(c.DstLiveUserId, 77u);
         }},
        {"ChatWithoutText", R"(<cmd id="6612"><SrcUserID val="4" /><DstUserID val="0" /></cmd>)",
         false, nullptr},

        // --- 6613 layout
        {"LayoutWithScreens",
         R"(<cmd id="6613"><User val="42" /><V3><ScreenID val="1" /><LayoutMode val="4" /><FullArea><Style val="1" /><ID val="7" /></FullArea><ValidFullMode val="1" /><DataArea><ID val="1" /><Item><Pos val="1" /><Data val="42" /></Item></DataArea><DataArea><ID val="3" /></DataArea></V3><V3><ScreenID val="2" /></V3><Mode val="4" /><FullVideoID val="42" /><Video><UserID val="42" /><MediaID val="0" /><Pos val="1" /></Video></cmd>)",
         true,
         [](const SessionData& d) {
             // A V3 element marks the newest form, and Version reads 2.
             const MeetingLayoutInfo& l = As<RoomLayoutMsg>(d).data;
             EXPECT_EQ(l.Version, 2);
             EXPECT_EQ(l.User, 42u);
             EXPECT_EQ(l.ValidFullMode, 1);
             // Screens are keyed by ScreenID, so the two V3 blocks give entries 1 and 2.
             ASSERT_EQ(l.Screens.size(), 2u);
             const ScreenLayout& s = l.Screens.at(1);
             EXPECT_EQ(s.LayoutMode, 4);
             EXPECT_TRUE(s.HasFullArea);
             // The FullArea's ID 7 becomes a one-element list.
             EXPECT_EQ(s.FullArea.IDs, std::vector<int32_t>{7});
             ASSERT_EQ(s.DataAreas.size(), 1u);  // only areas 1 and 2 are kept
             // The Item's Pos 1 and Data 42 fill the first two values; the rest stay 0.
             EXPECT_EQ(s.DataAreas[0].Items, (std::vector<LayoutItem>{LayoutItem{1, 42, 0, 0}}));
             // The top-level Mode, FullVideoID and Video elements attach to screen 1's video
             // layout.
             EXPECT_EQ(s.Video.Mode, 4);
             // The Video element's UserID, MediaID and Pos map in that order.
             EXPECT_EQ(s.Video.Videos, (std::vector<LayoutVideo>{LayoutVideo{42, 0, 1}}));
             // Screen 2 has no LayoutMode and reads -1.
             EXPECT_EQ(l.Screens.at(2).LayoutMode, -1);
         }},
        {"LayoutOlderForm",
         R"(<cmd id="6613"><User val="42" /><V2><Mode val="2" /><ValidFullMode val="1" /><Video><UserID val="5" /><Pos val="2" /></Video></V2></cmd>)",
         true,
         [](const SessionData& d) {
             const MeetingLayoutInfo& l = As<RoomLayoutMsg>(d).data;
             // A V2 block gives Version 1 and a single screen built from the V2 children.
             EXPECT_EQ(l.Version, 1);
             ASSERT_EQ(l.Screens.size(), 1u);
             EXPECT_EQ(l.Screens.begin()->second.Video.Mode, 2);
             EXPECT_EQ(l.Screens.begin()->second.Video.Videos.size(), 1u);
         }},
        {"LayoutOldestForm", R"(<cmd id="6613"><User val="42" /><Mode val="1" /></cmd>)", true,
         [](const SessionData& d) {
             // With neither V3 nor V2, Version is 0 and the top-level Mode still fills one screen.
             EXPECT_EQ(As<RoomLayoutMsg>(d).data.Version, 0);
             EXPECT_EQ(As<RoomLayoutMsg>(d).data.Screens.begin()->second.Video.Mode, 1);
         }},

        {"MeetingSilent", R"(<cmd id="6614"><SrcUserID val="4" /></cmd>)", false,
         [](const SessionData& d) { EXPECT_EQ(As<MeetingSilentMsg>(d).data, 4u); }},
        {"MeetingSilentWithoutSource", R"(<cmd id="6614" />)", false, nullptr},
        {"Subtitle",
         R"(<cmd id="6615"><Duration val="30" /><Data><Content val="Welcome" /><FontSize val="4" /></Data></cmd>)",
         false,
         [](const SessionData& d) {
             // The subtitle's Duration comes from the top level and its data from the Data block.
             const MeetingSubtitle& s = As<SubtitleMsg>(d).data;
             EXPECT_EQ(s.Duration, 30);
             // Only FontSize 4 and Content come from the text; the first three values are filled
             // in by the reader.
             EXPECT_EQ(s.Data, (SubtitleData{0, 1, 65280, 4, u"Welcome"}));
         }},
        {"FileOffer",
         R"(<cmd id="6616"><SrcUserID val="4" /><FileInfo><Name val="a.pdf" /><Size val="2048" /><Guid val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /><CheckCode val="11" /><SrvAppID val="5" /><SrvAddrLink val="tcp:h:1;" /></FileInfo><FileInfo><Name val="second" /></FileInfo></cmd>)",
         false,
         [](const SessionData& d) {
             // Only the first FileInfo is read; the second, with just a Name, does not change the
             // result.
             const auto& [source, guid, name, size, server] = As<FileOfferMsg>(d).data;
             EXPECT_EQ(source, 4u);
             EXPECT_EQ(guid, kGuid);
             EXPECT_EQ(name, u"a.pdf");
             EXPECT_EQ(size, 2048u);
             // CheckCode, SrvAppID and SrvAddrLink fill the server record; the Guid must match
             // kGuid.
             EXPECT_EQ(server.CheckCode, 11);
             EXPECT_EQ(server.AppID, 5);
             EXPECT_EQ(server.Link, u"tcp:h:1;");
         }},
        {"FileOfferWithoutFile", R"(<cmd id="6616"><SrcUserID val="4" /></cmd>)", false, nullptr},
        {"WaitingForAdmission", R"(<cmd id="6617"><Anything val="1" /></cmd>)", false,
         [](const SessionData& d) { EXPECT_EQ(d.msg, nullptr); }},
        {"SystemNotice", R"(<cmd id="6618"><Msg val="Server restarts at 22:00" /></cmd>)", true,
         [](const SessionData& d) {
             // SystemMsg takes the Msg text, with its first two values filled in. Without Msg the
             // notice is dropped, even when an ID is given.
             EXPECT_EQ(As<SystemNoticeMsg>(d).data, (SystemMsg{0, 1, u"Server restarts at 22:00"}));
         }},
        {"SystemNoticeWithoutText", R"(<cmd id="6618"><ID val="1" /></cmd>)", true, nullptr},
        {"WaterMarkData",
         R"(<cmd id="6619"><DataItem><ItemID val="0" /><RoomData><msg id="6750" WaterMarkState="1" Timer="60" /></RoomData></DataItem></cmd>)",
         false,
         [](const SessionData& d) {
             // A room data item yields the inner msg id and a typed body. Id 6750 yields a
             // WaterMarkMsg.
             const auto& m = As<RoomDataItemMsg>(d);
             EXPECT_EQ(m.Get<0>(), 6750);
             const auto* w = SessionMsgCast<WaterMarkMsg>(m.Get<1>());
             ASSERT_NE(w, nullptr);
             // WaterMarkState and Timer come from attributes of the inner msg element, not from
             // child elements.
             EXPECT_EQ(w->data, std::make_tuple(1, 60));
         }},
        {"OtherRoomData",
         R"(<cmd id="6619"><DataItem><RoomData><msg id="6800" /></RoomData></DataItem></cmd>)",
         false,
         [](const SessionData& d) {
             // An inner id the reader has no body type for is kept with its id and a null body.
             EXPECT_EQ(As<RoomDataItemMsg>(d).Get<0>(), 6800);
             EXPECT_EQ(As<RoomDataItemMsg>(d).Get<1>(), nullptr);
         }},
        {"AVMixParametersAreNotRead", R"(<cmd id="6620"><EnableDefault val="1" /></cmd>)", false,
         nullptr},
        {"VideoOSDUserNamePosition",
         R"(<cmd id="6622"><DateTime><Size val="12" /></DateTime><UserName><Pos val="3" /><Color val="255" /></UserName></cmd>)",
         false,
         [](const SessionData& d) {
             // DateTime gives Size 12 only; its position reads 1 and its colour 0.
             EXPECT_EQ(As<VideoOSDMsg>(d).data.DateTime, (VideoOSDItem{1, 12, 0}));
             // UserName gives Pos 3 and Color 255 with size 0. A missing DateTime block drops the
             // whole message.
             EXPECT_EQ(As<VideoOSDMsg>(d).data.UserName, (VideoOSDItem{3, 0, 255}));
         }},
        {"VideoOSDWithoutDateTime", R"(<cmd id="6622"><UserName><Pos val="3" /></UserName></cmd>)",
         false, nullptr},
        {"GroupRooms",
         R"(<cmd id="6623"><RoomInfo><RoomID val="2001" /><Theme val="A" /><User><ID val="5" /><Right val="1" /></User></RoomInfo><RoomInfo><Theme val="no id" /></RoomInfo></cmd>)",
         false,
         [](const SessionData& d) {
             // The RoomInfo with no RoomID is left out, and the other room is kept.
             const auto& rooms = As<GroupRoomsMsg>(d).data;
             ASSERT_EQ(rooms.size(), 1u);
             GroupRoomInfo expected;
             expected.RoomID = 2001;
             expected.Theme = u"A";
             // The User element's ID and Right become one pair.
             expected.Users = {{5, 1}};
             EXPECT_EQ(rooms[0], expected);
         }},
        {"GroupRoomInvite",
         R"(<cmd id="6624"><RoomID val="2001" /><RoomSrvNodeID val="n" /><Token val="t" /><SrvAddr val="tcp:h:1" /><SrcUserID val="4" /><Right val="1" /><Theme val="A" /><Creator val="4" /></cmd>)",
         false,
         [](const SessionData& d) {
             // The invite tuple's order: source user, right, room record.
             const auto& [source, right, room] = As<GroupRoomInviteMsg>(d).data;
             EXPECT_EQ(source, 4u);
             EXPECT_EQ(right, 1);
             EXPECT_EQ(room.RoomID, 2001u);
             // Token and SrvAddr are kept as narrow strings. A missing Token drops the message.
             EXPECT_EQ(room.Token, "t");
             EXPECT_EQ(room.SrvAddr, "tcp:h:1");
             EXPECT_EQ(room.Creator, 4u);
         }},
        {"GroupRoomInviteWithoutToken",
         R"(<cmd id="6624"><RoomID val="2001" /><RoomSrvNodeID val="n" /><SrvAddr val="tcp:h:1" /></cmd>)",
         false, nullptr},
        {"GroupRoomsClosed", R"(<cmd id="6625"><RoomID val="2001" /><RoomID val="2002" /></cmd>)",
         false,
         [](const SessionData& d) {
             // Repeated RoomID elements are gathered in their order.
             EXPECT_EQ(As<GroupRoomsClosedMsg>(d).data, (std::vector<uint32_t>{2001, 2002}));
         }},
        {"BackToMainRoom", R"(<cmd id="6626"><SrcUserID val="4" /></cmd>)", false,
         [](const SessionData& d) { EXPECT_EQ(As<BackToMainRoomMsg>(d).data, 4u); }},
        {"Departments",
         R"(<cmd id="6628"><Dept><DeptID val="1" /><DeptName val="HQ" /><ParentDeptID val="0" /></Dept><DeptEnd /></cmd>)",
         false,
         [](const SessionData& d) {
             // DeptID, DeptName and ParentDeptID map to the same record used by the login's Dept
             // elements, with the ids kept as text.
             EXPECT_EQ(As<DepartmentsMsg>(d).Get<0>(),
                       (std::vector<DeptNodeInfo>{DeptNodeInfo{1, u"1", u"HQ", u"0"}}));
             // The second value is 1 because a DeptEnd element is present.
             EXPECT_EQ(As<DepartmentsMsg>(d).Get<1>(), 1);
         }},
        {"ChatCheckWithoutChecker", R"(<cmd id="6629"><SerialNumber val="8" /></cmd>)", false,
         [](const SessionData& d) {
             // With only SerialNumber given, the checker reads 0xFFFFFFFF and the result -1. A
             // missing SerialNumber drops the message.
             EXPECT_EQ(As<ChatCheckMsg>(d).data, std::make_tuple(8u, 0xFFFFFFFFu, -1));
         }},
        {"ChatCheckWithoutSerial", R"(<cmd id="6629"><CheckResult val="1" /></cmd>)", false,
         nullptr},
        {"OperateRights",
         R"(<cmd id="6630"><Result val="0" /><Operation val="1" /><RightType val="1" /><OccupiedUserID val="42" /><RightIndex val="2" /></cmd>)",
         false,
         [](const SessionData& d) {
             // Result sits apart from the other four values, which follow the element order
             // Operation, RightType, OccupiedUserID, RightIndex.
             EXPECT_EQ(As<OperateRightsMsg>(d).Get<0>(), 0);
             EXPECT_EQ(As<OperateRightsMsg>(d).Get<1>(), (OperateRightsData{1, 1, 42, 2}));
         }},
        {"OperateRightsWithoutOperation", R"(<cmd id="6630"><Result val="0" /></cmd>)", false,
         nullptr},

        // --- 6631 role data
        {"RolePermissionDataWithoutRoleEnd",
         R"(<cmd id="6631"><Role><RoleCode val="guest" /><Permissions><Chat val="1" /></Permissions></Role></cmd>)",
         false, nullptr},
        {"RolePermissionDataWithRoleEnd",
         R"(<cmd id="6631"><Role><RoleCode val="chairman" /><Permissions><Audio val="1"><AudioCanBeBroadcasted val="1" /><VoicePrivateChat val="0" /></Audio><KickUser val="1" /></Permissions></Role><Role><RoleCode val="guest" /><Permissions><Chat val="1" /></Permissions></Role><RoleEnd /></cmd>)",
         false,
         [](const SessionData& d) {
             // Both parts are pointers, so the check asserts they are set before dereferencing.
             const auto& [roles, permissions] = As<RolePermissionDataMsg>(d).data;
             ASSERT_TRUE(roles && permissions);
             ASSERT_EQ(roles->size(), 2u);
             // A role's list keeps only permissions with value 1, nested ones included.
             // VoicePrivateChat 0 is left out.
             EXPECT_EQ((*roles)[0],
                       (RoleInfo{u"chairman", {u"Audio", u"AudioCanBeBroadcasted", u"KickUser"}}));
             EXPECT_EQ((*roles)[1], (RoleInfo{u"guest", {u"Chat"}}));
             // Every permission name seen in any role appears once: Audio, AudioCanBeBroadcasted,
             // VoicePrivateChat, KickUser and Chat.
             ASSERT_EQ(permissions->size(), 5u);
             // A nested permission records the name of the element that contains it as its parent.
             // Top-level ones, such as Chat, have an empty parent.
             EXPECT_EQ(permissions->at(u"VoicePrivateChat"),
                       (RolePermissionInfo{0, u"VoicePrivateChat", u"Audio"}));
             EXPECT_EQ(permissions->at(u"Chat").Parent, u"");
         }},
        {"RolePermissionChanged",
         R"(<cmd id="6632"><RoleCode val="attendee" /><AudioCanBeBroadcasted val="1" /></cmd>)",
         true,
         [](const SessionData& d) {
             // The first child after RoleCode names the changed permission, and its val becomes
             // the value. Without RoleCode, or without such a child, the message is dropped.
             EXPECT_EQ(As<RolePermissionChangedMsg>(d).data,
                       std::make_tuple(WString(u"attendee"), WString(u"AudioCanBeBroadcasted"), 1));
         }},
        {"RolePermissionChangedWithoutRole", R"(<cmd id="6632"><Chat val="1" /></cmd>)", true,
         nullptr},
        {"RolePermissionChangedWithoutPermission",
         R"(<cmd id="6632"><RoleCode val="attendee" /></cmd>)", true, nullptr},
        {"VideoPollingState",
         R"(<cmd id="6633"><VideoPolling val="3"><Screen val="1" /><Window val="2" /><CurrentUserID val="5" /><NextUserID val="6" /><Interval val="15000" /></VideoPolling></cmd>)",
         false,
         [](const SessionData& d) {
             // The val attribute 3 comes first. Interval 15000 is stored as 15, so the reader
             // divides by 1000.
             EXPECT_EQ(
                 As<VideoPollingStateMsg>(d).data.Items,
                 (std::vector<VideoPollingStateItem>{VideoPollingStateItem{3, 1, 2, 5, 6, 15}}));
         }},
        {"RoomDataInviteCodes", R"(<cmd id="6634"><InviteCode val="ABC-123" /></cmd>)", false,
         [](const SessionData& d) {
             // Room data is a map from item kind to typed message. A 6634 with no children gives
             // no items and is dropped.
             const auto& items = As<RoomDataMsg>(d).data;
             ASSERT_EQ(items.size(), 1u);
             const auto* codes = SessionMsgCast<InviteCodesMsg>(items.at(kRoomDataInviteCodes));
             ASSERT_NE(codes, nullptr);
             // InviteCode is stored under its element name.
             EXPECT_EQ(codes->data.at(u"InviteCode"), u"ABC-123");
         }},
        {"RoomDataPollingLists",
         R"(<cmd id="6634"><VideoPolling val="3"><Name val="Round" /><Screen val="1" /><Interval val="15000" /><Status val="1" /><UserList><UserID val="5" /><UserID val="6" /></UserList></VideoPolling><VideoPollingEnd /></cmd>)",
         false,
         [](const SessionData& d) {
             const auto& items = As<RoomDataMsg>(d).data;
             const auto* list =
                 SessionMsgCast<VideoPollingListMsg>(items.at(kRoomDataVideoPolling));
             ASSERT_NE(list, nullptr);
             // The second value is true because VideoPollingEnd is present.
             EXPECT_TRUE(list->Get<1>());
             ASSERT_EQ(list->Get<0>().size(), 1u);
             // Interval 15000 again becomes 15, and the UserList ids 5 and 6 are kept in order.
             EXPECT_EQ(list->Get<0>()[0], (VideoPollingParam{3, 0, u"Round", 1, 0, 15, 1, {5, 6}}));
         }},
        {"RoomDataEmpty", R"(<cmd id="6634" />)", false, nullptr},
        {"UserPermissionChanged", R"(<cmd id="6635"><UserID val="5" /><KickUser val="0" /></cmd>)",
         true,
         [](const SessionData& d) {
             // The element after UserID names the permission, and its value 0 maps to denied. A
             // UserID of 0 drops the message.
             EXPECT_EQ(As<UserPermissionChangedMsg>(d).data,
                       std::make_tuple(5u, WString(u"KickUser"), PermissionDenied));
         }},
        {"UserPermissionChangedForUserZero",
         R"(<cmd id="6635"><UserID val="0" /><KickUser val="0" /></cmd>)", true, nullptr},
        {"ServerRecordError",
         R"(<cmd id="6637"><ServerRecord><Error val="-2" /></ServerRecord></cmd>)", true,
         [](const SessionData& d) { EXPECT_EQ(As<ServerRecordErrorMsg>(d).data, 0xFFFFFFFEu); }},
        {"ServerRecordWithoutError",
         R"(<cmd id="6637"><ServerRecord><Code val="1" /></ServerRecord></cmd>)", true, nullptr},
        {"MultiSharer",
         R"(<cmd id="6638"><EnableMultiDataSharer val="1" /><Force val="2" /><SrcUserID val="4" /></cmd>)",
         true,
         [](const SessionData& d) {
             // EnableMultiDataSharer 1 and Force 2 both read as true, and the source 4 comes last.
             // The leading -1 is not taken from the text.
             EXPECT_EQ(As<MultiSharerMsg>(d).data, std::make_tuple(-1, true, true, 4u));
         }},

        // --- 6639 product functions
        {"ProductFunctionTree",
         R"(<cmd id="6639"><Audio val="1"><Chat val="0" /><Attr><Level val="5" /><Level val="6" /></Attr></Audio><Video /><END /></cmd>)",
         true,
         [](const SessionData& d) {
             // The function tree is flattened into a map keyed by element name. The second value
             // records whether an END element closed it.
             const auto& [functions, complete] = As<ProductFunctionsMsg>(d).data;
             EXPECT_TRUE(complete);
             ASSERT_EQ(functions.size(), 3u);
             // Audio's val 1 enables it. The Attr block's children become name-value pairs, and
             // only the first Level, with 5, is kept.
             EXPECT_EQ(functions.at(u"Audio"), (ProductFunctions{true, u"", {{u"Level", u"5"}}}));
             // Chat sits inside Audio, so its parent is "Audio"; val 0 leaves it disabled.
             EXPECT_EQ(functions.at(u"Chat"), (ProductFunctions{false, u"Audio", {}}));
             // Video has no val and reads as disabled with no parent. Attr is not treated as a
             // function, so the map holds three entries.
             EXPECT_EQ(functions.at(u"Video"), (ProductFunctions{false, u"", {}}));
         }},
        {"ProductFunctionsInParts", R"(<cmd id="6639"><Audio val="1" /></cmd>)", true,
         [](const SessionData& d) { EXPECT_FALSE(As<ProductFunctionsMsg>(d).Get<1>()); }},
        {"UserLanguage",
         R"(<cmd id="6640"><SrcUserID val="4" /><UserID val="5" /><Language val="en" /></cmd>)",
         true,
         [](const SessionData& d) {
             // The tuple order is source, user, language code.
             EXPECT_EQ(As<UserLanguageMsg>(d).data, std::make_tuple(4u, 5u, WString(u"en")));
         }},
        {"TranslateData",
         R"(<cmd id="6641"><language><UserID val="5" /><SrcCode val="zh" /><SrcDesc val="Chinese" /><DstCode val="EN" /><DstDesc val="English" /></language><Language><SrcCode val="de" /></Language><Other /><End /></cmd>)",
         true,
         [](const SessionData& d) {
             // Both "language" and "Language" elements are read. Other is skipped, and End sets
             // the completion flag.
             const auto& [channels, complete] = As<TranslateDataMsg>(d).data;
             EXPECT_TRUE(complete);
             ASSERT_EQ(channels.size(), 2u);
             // Channels are keyed by UserID; the second block has none and lands at key 0.
             EXPECT_EQ(channels.at(5), (TranslateInfo{u"zh", u"Chinese", u"EN", u"English"}));
             EXPECT_EQ(channels.at(0).SrcCode, u"de");
         }},
        {"SubtitleStopped", R"(<cmd id="6650" />)", false,
         [](const SessionData& d) { EXPECT_EQ(d.msg, nullptr); }},
        {"CallList",
         R"(<cmd id="6742"><OprResult val="0" /><ReqCallInfo><CalleeUserID val="77" /><CalleeNum val="1002" /></ReqCallInfo></cmd>)",
         false,
         [](const SessionData& d) {
             // CallType is absent and reads 1, while OprResult gives the result.
             const auto& [type, result, calls] = As<CallListMsg>(d).data;
             EXPECT_EQ(type, 1);
             EXPECT_EQ(result, 0);
             ASSERT_EQ(calls.size(), 1u);
             // CalleeUserID becomes CallID. Both flags read 1 and CallState 800, none of which the
             // text supplies.
             EXPECT_EQ(calls[0].CallID, 77u);
             EXPECT_EQ(calls[0].CalleeNum, u"1002");
             EXPECT_EQ(calls[0].Flag1, 1);
             EXPECT_EQ(calls[0].Flag2, 1);
             EXPECT_EQ(calls[0].CallState, 800);
         }},
        {"CallListWithoutResult", R"(<cmd id="6742"><CallType val="2" /></cmd>)", false, nullptr},
        {"CallAnswer", R"(<cmd id="6744"><CalleeNum val="1002" /><CallType val="2" /></cmd>)",
         false,
         [](const SessionData& d) {
             // Here CallType 2 is given. The result reads 0 because nothing supplies it.
             EXPECT_EQ(As<CallAnswerMsg>(d).Get<0>(), 2);
             EXPECT_EQ(As<CallAnswerMsg>(d).Get<1>(), 0);
             EXPECT_EQ(As<CallAnswerMsg>(d).Get<2>().CalleeNum, u"1002");
         }},
        {"CallState", R"(<cmd id="6745"><CallState val="802" /><CalleeNum val="1002" /></cmd>)",
         false,
         [](const SessionData& d) {
             // The tuple order is call type (1 when absent), state, a value that reads -1 when
             // absent, and number. A missing CalleeNum drops the message.
             EXPECT_EQ(As<CallStateMsg>(d).data, std::make_tuple(1, 802, -1, WString(u"1002")));
         }},
        {"CallStateWithoutNumber", R"(<cmd id="6745"><CallState val="802" /></cmd>)", false,
         nullptr},
        {"UnknownCommand", R"(<cmd id="6999"><X val="1" /></cmd>)", false, nullptr},
        {"CommandWithoutId", R"(<cmd><UserID val="1" /></cmd>)", false, nullptr},

        // --- 6700 relayed messages
        {"RelayedWithoutDestination",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6701"><state val="2" /></msg></cmd>)",
         false,
         [](const SessionData& d) {
             // The relay wrapper's element 0 is the inner msg id, element 1 the source and element
             // 2 the destination.
             const auto& w = As<TransDataMsg>(d);
             EXPECT_EQ(w.Get<0>(), 6701);
             EXPECT_EQ(w.Get<1>(), 4u);
             // A missing DstUserID yields kNoDestination rather than dropping the message, while a
             // missing SrcUserID drops it.
             EXPECT_EQ(w.Get<2>(), kNoDestination);
             EXPECT_EQ(Nested<R::ScreenShareControlMsg>(d).data, 2);
         }},
        {"RelayedWithoutSource",
         R"(<cmd id="6700"><DstUserID val="5" /><msg id="6701"><state val="2" /></msg></cmd>)",
         false, nullptr},
        {"RelayedWithoutMsg", R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="5" /></cmd>)",
         false, nullptr},
        {"RelayedMsgWithoutId",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg><state val="2" /></msg></cmd>)", false,
         nullptr},
        {"RelayedUnusedId",
         R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="5" /><msg id="6738" /></cmd>)",
         false, nullptr},
        {"RelayedUnknownId",
         R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="5" /><msg id="6999"><X val="1" /></msg></cmd>)",
         false,
         [](const SessionData& d) {
             // An unknown inner id keeps the wrapper with the id and destination, but a null body,
             // unlike the unused id 6738, which drops the message.
             EXPECT_EQ(As<TransDataMsg>(d).Get<0>(), 6999);
             EXPECT_EQ(As<TransDataMsg>(d).Get<2>(), 5u);
             EXPECT_EQ(As<TransDataMsg>(d).Get<3>(), nullptr);
         }},
        {"RelayedQueryWithoutBody",
         R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="0" /><msg id="6748" /></cmd>)",
         false,
         [](const SessionData& d) {
             // Id 6748 needs no body, so the wrapper is kept with a null body.
             EXPECT_EQ(As<TransDataMsg>(d).Get<0>(), 6748);
             EXPECT_EQ(As<TransDataMsg>(d).Get<3>(), nullptr);
         }},
        {"RelayedScreenShareWithoutState",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6701" /></cmd>)", false, nullptr},
        {"RelayedCameraControl",
         R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="5" /><msg id="6702"><cmd val="3" /></msg></cmd>)",
         false,
         [](const SessionData& d) {
             // The cmd value 3 fills the first byte; the second byte stays 0.
             EXPECT_EQ(Nested<R::CameraControlMsg>(d).data,
                       std::make_tuple(uint8_t{3}, uint8_t{0}));
         }},
        {"RelayedSetVideoParamDefaults",
         R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="5" /><msg id="6705"><Width val="1280" /><AutoAdjust val="0" /></msg></cmd>)",
         false,
         [](const SessionData& d) {
             const RemoteConfigVideoParam& p = Nested<R::SetVideoParamMsg>(d).data;
             // EnableQos is not in the text and reads 1.
             EXPECT_EQ(p.EnableQos, 1);
             EXPECT_EQ(p.Config.Width, 1280);
             // HSlip and BeautyLevel read -1 and VideoModal 3 when absent; only Width comes from
             // the text.
             EXPECT_EQ(p.Config.HSlip, -1);
             EXPECT_EQ(p.Config.VideoModal, 3);
             EXPECT_EQ(p.Config.BeautyLevel, -1);
             EXPECT_EQ(p.Config.AutoAdjust, 1);
             // No Bitrate element, so 0.
             EXPECT_EQ(p.Config.Bitrate, 0);
         }},
        {"RelayedFileRecvState",
         R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="5" /><msg id="6706"><Guid val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /><RecvState val="2" /></msg></cmd>)",
         false,
         [](const SessionData& d) {
             // The Guid and the RecvState byte, in that order.
             EXPECT_EQ(Nested<R::FileRecvStateMsg>(d).data, std::make_tuple(kGuid, uint8_t{2}));
         }},
        {"RelayedVirtualVideoDeviceWithoutValue",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6707" /></cmd>)", false, nullptr},
        {"RelayedCameraParams",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6709"><ParamItem><Name val="PTZ" /><Port val="2" /></ParamItem><ParamItem /></msg></cmd>)",
         false,
         [](const SessionData& d) {
             const auto& cameras = Nested<R::CameraParamsMsg>(d).data;
             // The empty ParamItem still adds an entry, so the list has two.
             ASSERT_EQ(cameras.size(), 2u);
             // Name "PTZ" first and Port 2 fifth; the other values stay 0.
             EXPECT_EQ(cameras[0], (RemotePTZCameraParam{u"PTZ", 0, 0, 0, 2, 0, 0}));
         }},
        {"RelayedAudioDevices",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6719"><PlayDevice val="Speaker" /><PlayDevice val="" /><CapDevice val="Mic" /><CapVolume val="80" /></msg></cmd>)",
         false,
         [](const SessionData& d) {
             const RemoteAudioParam& p = Nested<R::AudioDevicesMsg>(d).data;
             // The empty PlayDevice is skipped rather than stored as an empty name.
             EXPECT_EQ(p.PlayDevices, std::vector<WString>{u"Speaker"});
             EXPECT_EQ(p.CapDevices, std::vector<WString>{u"Mic"});
             EXPECT_EQ(p.Param.CapVolume, 80);
             // AudioEngine is not given and reads 1; CapVolume 80 comes from the text.
             EXPECT_EQ(p.Param.AudioEngine, 1);
         }},
        {"RelayedVideoParams",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6720"><MaxVideoWidth val="1920" /><paramitem><CapDevice val="" /></paramitem><paramitem><CapDevice val="Cam" /><VideoInputList><Input val="A" /><Input val="" /></VideoInputList><VideoInputList><Input val="B" /></VideoInputList><Width val="640" /></paramitem></msg></cmd>)",
         false,
         [](const SessionData& d) {
             const RemoteVideoParam& p = Nested<R::VideoParamsMsg>(d).data;
             EXPECT_EQ(p.MaxVideoWidth, 1920);
             // The paramitem with an empty CapDevice is skipped, so only the "Cam" device remains.
             ASSERT_EQ(p.Devices.size(), 1u);
             EXPECT_EQ(p.Devices[0].CapDevice, u"Cam");
             // Only "A" is kept: the empty Input is skipped, and the second VideoInputList does
             // not add "B".
             EXPECT_EQ(p.Devices[0].Inputs, std::vector<WString>{u"A"});
             EXPECT_EQ(p.Devices[0].Config.Width, 640);
         }},
        {"RelayedRollCallWithoutGuid",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6721"><Duration val="30" /></msg></cmd>)",
         false, nullptr},
        {"RelayedRollCallWithoutDuration",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6721"><GUID val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /></msg></cmd>)",
         false,
         [](const SessionData& d) {
             // A missing Duration reads 0 rather than dropping the message, while a missing GUID
             // drops it.
             EXPECT_EQ(Nested<R::StartRollCallMsg>(d).data, std::make_tuple(kGuid, 0u));
         }},
        {"RelayedRollCallAnswer",
         R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="1" /><msg id="6723"><GUID val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /></msg></cmd>)",
         false, [](const SessionData& d) { EXPECT_EQ(Nested<R::RollCallMsg>(d).data, kGuid); }},
        {"RelayedManualRollCall",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6724"><GUID val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /><Type val="2" /></msg></cmd>)",
         false,
         [](const SessionData& d) {
             // The GUID and the Type value 2, in that order.
             EXPECT_EQ(Nested<R::ManualRollCallMsg>(d).data, std::make_tuple(kGuid, 2));
         }},
        {"RelayedSetAudioParamDefaults",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6735" /></cmd>)", false,
         [](const SessionData& d) {
             // An empty body gives an AudioParam whose only non-initial value is AudioEngine 1.
             AudioParam expected;
             expected.AudioEngine = 1;
             EXPECT_EQ(Nested<R::SetAudioParamMsg>(d).data, expected);
         }},
        {"RelayedVote",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6739"><ID val="9" /><Creator val="4" /><Name val="Lunch" /><Dura val="60" /><Item><Type val="1" /><Cont val="Where?" /><Opt><Text val="Here" /></Opt><Opt><Text val="There" /></Opt></Item></msg></cmd>)",
         false,
         [](const SessionData& d) {
             // Vote fields come from ID, Creator, Name and Dura. Each Item carries its Opt list in
             // order.
             const VoteInfo& v = Nested<R::VoteMsg>(d).data;
             EXPECT_EQ(v.ID, 9u);
             EXPECT_EQ(v.Name, u"Lunch");
             ASSERT_EQ(v.Items.size(), 1u);
             EXPECT_EQ(v.Items[0].Opts.size(), 2u);
             EXPECT_EQ(v.Items[0].Opts[1].Text, u"There");
         }},
        {"RelayedStopVoteWithoutId",
         R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6740" /></cmd>)", false, nullptr},
        {"RelayedCloseVote",
         R"(<cmd id="6700"><SrcUserID val="4" /><DstUserID val="0" /><msg id="6741"><ID val="9" /></msg></cmd>)",
         false, [](const SessionData& d) { EXPECT_EQ(Nested<R::VoteIdMsg>(d).data, 9u); }},
        {"RelayedVoteAnswer",
         R"(<cmd id="6700"><SrcUserID val="5" /><msg id="6743"><ID val="9" /><Giveup val="0" /><Ret><Item val="0" /><Sel val="1" /><Sel val="2" /></Ret></msg></cmd>)",
         false,
         [](const SessionData& d) {
             // The answer tuple: vote id, Giveup, and one result per Ret with its Item index and
             // Sel values in order.
             const auto& [id, giveUp, answers] = Nested<R::VoteAnswerMsg>(d).data;
             EXPECT_EQ(id, 9u);
             EXPECT_EQ(giveUp, 0);
             EXPECT_EQ(answers, (std::vector<VoteItemResult>{VoteItemResult{0, {1, 2}}}));
         }},
    };
}

// Empty fixture; it exists only to bind the ReaderCase parameter.
class MeetingServerReaders : public ::testing::TestWithParam<ReaderCase> {};

// The trace capture starts before processing, so it holds exactly the lines this one message
// produced.
TEST_P(MeetingServerReaders, ReadEachMessageIntoItsTypedForm) {
    testsupport::TraceCapture trace;
    const ReaderCase& c = GetParam();
    const Outcome out = Process(c.xml);
    // A null check means the row expects the message to be dropped.
    if (!c.check) {
        EXPECT_FALSE(out.kept) << "expected the message to be dropped";
    } else {
        // ASSERT stops the row here, so the check never runs against data from a dropped message.
        ASSERT_TRUE(out.kept) << "expected a message";
        c.check(out.data);
    }
    // Checked for every row, dropped or kept, so a row's traced flag matters even when its check
    // is null.
    EXPECT_EQ(trace.Matching("PrintXml:").size(), c.traced ? 1u : 0u);
}

// The name generator returns each row's name, which gtest requires to be unique and made of
// identifier characters.
INSTANTIATE_TEST_SUITE_P(AllMessages, MeetingServerReaders, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// Checks that the processor records the cmd id and writes one entry trace line in a fixed format.
TEST(MeetingServerEventProcess, StoresTheCommandAndTracesTheMessage) {
    testsupport::TraceCapture trace;
    const Outcome out = Process(R"(<cmd id="6605"><UserID val="7" /></cmd>)");
    // The id attribute 6605 is stored as the session's command.
    EXPECT_EQ(out.data.command, 6605u);
    EXPECT_EQ(
        trace.Matching("MeetingServerEventProcess::Process"),
        std::vector<std::string>{"MeetingServerEventProcess::Process session:[3],cmd:[6605].\n"});
}

// The room login answer hands out the user's credentials for the media relay, the
// screen-sharing relay, the file server and the whiteboard server: the trace masks them and the
// message is still read.
TEST(MeetingServerEventProcess, TheRelayFileAndWhiteboardCredentialsAreTracedMasked) {
    // Each server block carries a Guid with its own leading hex group, so the searches below can
    // tell whether any of the four leaked into the trace.
    const std::string av = R"(<AVServer><AppID val="30" /><Addr val="tcp:h:1;" />)"
                           R"(<Guid val="{9F835667-259A-2120-B31F-CDB4E3F79331}" /></AVServer>)";
    const std::string vnc = R"(<VNCServer><AppID val="31" /><Addr val="tcp:h:1;" />)"
                            R"(<Guid val="{0D1C2B3A-4958-6776-8594-A3B2C1D0E0F1}" /></VNCServer>)";
    const std::string files =
        R"(<FilesServer><AppID val="32" /><Addr val="tcp:h:1;" />)"
        R"(<Guid val="{4A5B6C7D-8E9F-0A1B-2C3D-4E5F60718293}" /></FilesServer>)";
    const std::string wb = R"(<WBDoc><AppID val="33" /><Addr val="tcp:h:1;" />)"
                           R"(<Guid val="{7A6B5C4D-3E2F-1A0B-9C8D-7E6F5A4B3C2D}" /></WBDoc>)";
    // The text that each Guid value is expected to become in the PrintXml line.
    const std::string masked = R"(<Guid val="**************************************" />)";
    // One combination of server blocks and the number of masked Guids expected for it.
    struct Case {
        const char* what;
        std::string servers;
        int maskedGuids;
    };
    // The combinations cover each server alone, two, three and all four, so masking must apply to
    // every block in any mix.
    const std::vector<Case> cases = {
        {"both relays", av + vnc, 2},
        {"both relays and the whiteboard server", av + vnc + wb, 3},
        {"the whiteboard server alone", wb, 1},
        {"the file server alone", files, 1},
        {"all four", av + vnc + files + wb, 4},
        {"the screen-sharing relay alone", vnc, 1},
        {"the media relay alone", av, 1},
    };
    for (const Case& c : cases) {
        // Labels any failure with the combination's description.
        SCOPED_TRACE(c.what);
        // A new capture per combination, so the single-line expectation does not count lines from
        // earlier runs.
        testsupport::TraceCapture trace;
        const Outcome out = Process(R"(<cmd id="6601"><Result val="0" />)" + c.servers + "</cmd>");
        // Masking only changes the trace: the message must still be read and kept.
        ASSERT_NE(out.data.msg, nullptr);
        const std::vector<std::string> lines = trace.Matching("PrintXml:");
        ASSERT_EQ(lines.size(), 1u);
        // All four prefixes are searched in every run, including those whose block is absent.
        EXPECT_EQ(lines[0].find("9F835667"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("0D1C2B3A"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("4A5B6C7D"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].find("7A6B5C4D"), std::string::npos) << lines[0];
        int found = 0;
        // The search resumes one character past each hit. The pattern starts with "<Guid", so two
        // hits cannot overlap and none is counted twice.
        for (std::size_t at = lines[0].find(masked); at != std::string::npos;
             at = lines[0].find(masked, at + 1)) {
            ++found;
        }
        EXPECT_EQ(found, c.maskedGuids) << lines[0];
        // Only the Guid is masked; the Addr value must appear unchanged.
        EXPECT_NE(lines[0].find("<Addr val=\"tcp:h:1;\" />"), std::string::npos) << lines[0];
    }
}

// Checks the trace line written for each relay wrapper.
TEST(MeetingServerEventProcess, TracesEachRelayedWrapper) {
    testsupport::TraceCapture trace;
    Process(R"(<cmd id="6700"><SrcUserID val="4" /><msg id="6748" /></cmd>)");
    EXPECT_EQ(
        trace.Matching("OnTransDataMsg"),
        std::vector<std::string>{
            "MeetingServerProtocol::OnTransDataMsg MsgID:6748,dwSrcUserID:4,dwDstUserID:-1.\n"});
}

// Checks that a role message left unfinished without RoleEnd leaves nothing behind for the next
// one.
TEST(MeetingServerEventProcess, RoleDataIsNotCarriedFromOneMessageToTheNext) {
    const Outcome first = Process(
        R"(<cmd id="6631"><Role><RoleCode val="first" /><Permissions><Chat val="1" /></Permissions></Role></cmd>)");
    // Without RoleEnd the first message is dropped.
    EXPECT_FALSE(first.kept);
    const Outcome second = Process(
        R"(<cmd id="6631"><Role><RoleCode val="second" /><Permissions><KickUser val="1" /></Permissions></Role><RoleEnd /></cmd>)");
    ASSERT_TRUE(second.kept);
    // The second message's role list holds only its own role.
    const auto& roles = *As<RolePermissionDataMsg>(second.data).Get<0>();
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0].RoleCode, u"second");
    // Chat from the first message does not appear among the second's permission names.
    EXPECT_EQ(As<RolePermissionDataMsg>(second.data).Get<1>()->count(u"Chat"), 0u);
}

// A frame of 64 KiB can nest thousands of elements; the trees are read only to a depth that a
// real server never reaches, so such a message cannot exhaust the stack.
TEST(MeetingServerEventProcess, ReadsNestedTreesToALimitedDepth) {
    // 4000 levels with five-character names take 7 bytes to open and 8 to close each, about 60000
    // bytes. That stays under the 65535 checked below.
    constexpr int kLevels = 4000;
    std::string open;
    std::string close;
    for (int i = 0; i < kLevels; ++i) {
        char name[16];
        // The zero-padded format keeps every name at exactly five characters, f0000 to f3999,
        // which keeps the size estimate exact.
        std::snprintf(name, sizeof name, "f%04d", i);
        open += std::string("<") + name + ">";
        // Each closing tag is prepended, so the tags close in reverse order of opening.
        close = std::string("</") + name + ">" + close;
    }
    const std::string functions = "<cmd id=\"6639\">" + open + close + "<End /></cmd>";
    const std::string roles = "<cmd id=\"6631\"><Role><RoleCode val=\"r\" /><Permissions>" + open +
                              close + "</Permissions></Role><RoleEnd /></cmd>";
    ASSERT_LE(functions.size(), 65535u);

    const Outcome product = Process(functions);
    ASSERT_TRUE(product.kept);
    const auto& map = As<ProductFunctionsMsg>(product.data).Get<0>();
    // Only the top 64 levels become functions, f0000 through f0063.
    EXPECT_EQ(map.size(), 64u);
    EXPECT_EQ(map.count(u"f0063"), 1u);
    EXPECT_EQ(map.count(u"f0064"), 0u);
    // The End element after the deep tree is still seen, so the cap does not stop reading the
    // remaining top-level children.
    EXPECT_TRUE(As<ProductFunctionsMsg>(product.data).Get<1>());
    const Outcome role = Process(roles);
    ASSERT_TRUE(role.kept);
    // The role permission tree is capped at the same 64 levels.
    EXPECT_EQ(As<RolePermissionDataMsg>(role.data).Get<1>()->size(), 64u);
}

}  // namespace
}  // namespace meetingcore
