/*
 * Golden tests for the meeting server request writers. Each case builds one request through a
 * W::Write function into a command element, and Cases() pairs it with the exact XML that the
 * helper Write serializes, or with "(not written)" when the writer declines the request. A
 * parameterized suite runs every case and uses TraceCapture to check that a written request
 * produces one "PrintXml:" trace line and a declined one produces none. Separate tests check that
 * the traced copy of a login or chair-rights request masks secrets while the sent XML keeps them,
 * and that RoomLoginRequest::From picks its fields from the login and room records.
 */
#include <gtest/gtest.h>

#include "GoldenXml.h"
#include "protocol/MeetingServerWriter.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

namespace W = MeetingServerWriter;
using goldentest::GoldenCase;
using goldentest::Write;

// Parsed once when the test binary starts. Its braced upper-case text reappears verbatim as the
// Guid value in the SendFile case, so the case checks Guid formatting as a round trip.
const WBASELIB::Guid kFileGuid = *WBASELIB::Guid::Parse("{01234567-89AB-CDEF-0123-456789ABCDEF}");

W::RoomLoginRequest LoginRequest() {
    W::RoomLoginRequest r;
    r.ClientType = 1;
    r.ClientVersion = u"5.2.1";
    r.TerminalType = 1;
    r.ClientMode = 2;
    r.DownloadBitrate = 4000;
    r.DeviceID = u"DEV-1";
    r.AccountType = 1;
    r.UserName = u"alice";
    r.RoomPassword = u"pw";
    r.RoomSrvNodeID = "node-7";
    r.RoomID = 1001;
    r.UserID = 42;
    r.Token = "tok";
    r.VerifyMode = 3;
    r.JoinType = 2;
    r.ServerAddr = "10.0.0.5";
    r.ServerPort = 1089;
    r.LanCode = 936;
    return r;
}

// User for the 6509 cases; the flag mask passed to WriteUserState alone decides which fields
// appear. Mask 0x2 gives VNCState and VNCAudioID, 0x4 gives only VNCAudioID, and 0 writes and
// traces nothing. 0x67FF sets bits 0 to 10 plus 13 and 14, thirteen bits in all, and its output
// holds every group filled in here.
RoomUserInfo StateUser() {
    RoomUserInfo u;
    u.UserID = 42;
    u.DataState = 2;
    u.DataSharerState = 1;
    // Written as VNCState 2 and VNCAudioID 253.
    u.AppShare = {2, 253};
    // Written as MediaShareState 2, AudioShareID 240 and VideoShareID 0.
    u.MediaShare = {2, 0, 240, 0};
    u.AudioOutMute = 1;
    // Only State 2 and DstUserID 9 reach the PrivateTalk element; the middle value 5 is not
    // written.
    u.PrivateTalk = {2, 5, 9};
    u.Audio.ID = 0;
    u.Audio.State = 2;
    // Only slots 0 and 3 are filled, and only those two Video elements appear, each as ID plus
    // State. The default slots between them produce nothing.
    u.Video[0] = VideoChannel{0, 2, 0, 0, u"Cam", {}, {}};
    u.Video[3] = VideoChannel{3, 1, 0, 0, u"Cam2", {}, {}};
    u.ManagerState = 2;
    u.GroupState = 1;
    // Becomes a nested Info element with Sex, DisplayName, Tel, Mobile, EMail and SeatList
    // children in that order.
    u.Info = {1, u"Alice", u"123", u"456", u"a@b.c", 12};
    // Sent under the element name LanCode.
    u.PublishedLanCode = 1033;
    return u;
}

// Chat message shared by the 6512 cases and ChatCheckResult. SerialNumber 77 is absent from each
// 6512 output here and appears only in the 6529 command, ahead of CheckResult. The Text value
// shows that < and > are escaped to &lt; and &gt;.
ChatMsgInfo Chat() {
    ChatMsgInfo c;
    c.SerialNumber = 77;
    c.SrcUserID = 42;
    c.DstUserID = 0;
    c.Color = 255;
    c.Text = u"hello <all>";
    return c;
}

// Two-screen layout for the 6513 case. Each screen becomes a V3 element. After both V3 elements
// comes a single block of video fields whose values match the first screen's Video member. Version
// is not written, while ValidFullMode 1 is repeated inside each V3 and once more in the video
// block.
MeetingLayoutInfo Layout() {
    MeetingLayoutInfo l;
    l.ValidFullMode = 1;
    l.Version = 2;
    l.User = 42;
    ScreenLayout s;
    s.ScreenID = 0;
    s.LayoutMode = 4;
    // Gates the FullArea element. The second screen leaves it unset, so its V3 has no FullArea but
    // still carries FullDataType, FullDataID and FullUserData as 0.
    s.HasFullArea = true;
    // Written as Style 1 and UserData 2, followed by one ID element per entry, 7 then 8.
    s.FullArea = {1, 2, {7, 8}};
    s.FullDataType = 3;
    s.FullDataID = 4;
    s.FullUserData = 5;
    // One data area with ID 1, ScreenID 0, Style 2 and UserData 9. It holds one Item with Pos 1,
    // Data 42, Type 2 and UserData 0.
    s.DataAreas.push_back(LayoutDataArea{1, 0, 2, 9, {LayoutItem{1, 42, 2, 0}}});
    s.Video.Mode = 4;
    s.Video.Full = 1;
    s.Video.DataActive = 0;
    s.Video.VideoRelayID = 6;
    s.Video.FullVideoID = 42;
    s.Video.FullVideoMediaID = 1;
    // Each entry becomes a Video element with UserID, MediaID and Pos, so {43, 2, 2} yields UserID
    // 43, MediaID 2, Pos 2.
    s.Video.Videos = {LayoutVideo{42, 0, 1}, LayoutVideo{43, 2, 2}};
    l.Screens[0] = s;
    ScreenLayout second;
    second.ScreenID = 1;
    second.LayoutMode = 1;
    l.Screens[1] = second;
    return l;
}

// Each entry holds a test name, a writer lambda that fills the command element, and the expected
// text. The names become gtest parameter names below, so each must be unique and made only of
// letters, digits and underscores.
std::vector<GoldenCase> Cases() {
    // Conventions visible across the expected strings: WriteEmpty yields a bare self-closing cmd
    // element carrying only its id, booleans are written as 1 or 0, text values are XML-escaped,
    // and only the login command carries a ver attribute. Several writers decline and are expected
    // to give "(not written)": no flags, a layout without screens, permissions lacking a role, a
    // user or any name, and an empty language.
    std::
        vector<GoldenCase>
            cases =
                {
                    {"RoomLogin",
                     [](TiXmlElement* c) { return W::WriteRoomLogin(c, LoginRequest()); },
                     R"(<cmd id="6501" ver="3.0"><ClientType val="1" /><ClientVersion val="5.2.1" /><TerminalType val="1" /><Capability><Mode val="2" /><DownBitrate val="4000" /></Capability><DeviceID val="DEV-1" /><UserName val="alice" /><UserType val="1" /><RoomPassword val="pw" /><RoomSrvNodeID val="node-7" /><RoomID val="1001" /><UserID val="42" /><Token val="tok" /><VerifyMode val="3" /><JoinType val="2" /><LoginServerAddr val="10.0.0.5:1089" /><LanCode val="936" /></cmd>)"},
                    {"RoomLoginAnonymousWithoutSessionInfo",
                     [](TiXmlElement* c) {
                         // Anonymous variant: LAT_NONE comes out as UserType 0.
                         W::RoomLoginRequest r = LoginRequest();
                         r.AccountType = LAT_NONE;
                         // Without ServerAddr the whole LoginServerAddr element is dropped, even
                         // though ServerPort is still set.
                         r.ServerAddr.reset();
                         // An empty password is still sent, as RoomPassword with an empty value.
                         r.RoomPassword.clear();
                         return W::WriteRoomLogin(c, r);
                     },
                     R"(<cmd id="6501" ver="3.0"><ClientType val="1" /><ClientVersion val="5.2.1" /><TerminalType val="1" /><Capability><Mode val="2" /><DownBitrate val="4000" /></Capability><DeviceID val="DEV-1" /><UserName val="alice" /><UserType val="0" /><RoomPassword val="" /><RoomSrvNodeID val="node-7" /><RoomID val="1001" /><UserID val="42" /><Token val="tok" /><VerifyMode val="3" /><JoinType val="2" /><LanCode val="936" /></cmd>)"},
                    {"QueryOfflineUsers",
                     [](TiXmlElement* c) { return W::WriteEmpty(c, W::QueryOfflineUsers); },
                     R"(<cmd id="6503" />)"},
                    {"AdmitUser", [](TiXmlElement* c) { return W::WriteAdmitUser(c, 7, true); },
                     R"(<cmd id="6504"><UserID val="7" /><Allow val="1" /></cmd>)"},
                    {"RefuseUser", [](TiXmlElement* c) { return W::WriteAdmitUser(c, 7, false); },
                     R"(<cmd id="6504"><UserID val="7" /><Allow val="0" /></cmd>)"},
                    {"LeaveRoom",
                     [](TiXmlElement* c) { return W::WriteLeaveRoom(c, 42, 1001, "node-7"); },
                     R"(<cmd id="6505"><UserID val="42" /><RoomID val="1001" /><RoomSrvNodeID val="node-7" /></cmd>)"},
                    {"KickUser", [](TiXmlElement* c) { return W::WriteKickUser(c, 9); },
                     R"(<cmd id="6506"><UserID val="9" /></cmd>)"},
                    {"CloseMeeting",
                     [](TiXmlElement* c) { return W::WriteCloseMeeting(c, 2, u"bye & thanks"); },
                     R"(<cmd id="6507"><Reason val="2" /><Description val="bye &amp; thanks" /></cmd>)"},
                    {"UserAVInfo",
                     [](TiXmlElement* c) {
                         // Comes out as an Audio element with Operation 1, ID 0 and Name Mic. It
                         // is written before DefVideoDevID, which in turn precedes the Video
                         // elements.
                         AudioChannel audio{0, 0, 1, 1, u"Mic"};
                         // Each entry yields one Video element, in vector order. The first value
                         // becomes ID and the fourth, 1 and 3 here, becomes Operation.
                         std::vector<VideoChannel> videos = {
                             VideoChannel{0, 0, 0, 1, u"Cam A", {}, {}},
                             VideoChannel{1, 0, 0, 3, u"Cam B", {}, {}}};
                         return W::WriteUserAVInfo(c, 42, &audio, &videos, 0);
                     },
                     R"(<cmd id="6508"><UserID val="42" /><Audio><Operation val="1" /><ID val="0" /><Name val="Mic" /></Audio><DefVideoDevID val="0" /><Video><Operation val="1" /><ID val="0" /><Name val="Cam A" /></Video><Video><Operation val="3" /><ID val="1" /><Name val="Cam B" /></Video></cmd>)"},
                    {"UserAVInfoWithoutAudioAndDefaultDevice",
                     [](TiXmlElement* c) {
                         // Null audio and video pointers with -1 as the default device leave only
                         // the UserID element.
                         return W::WriteUserAVInfo(c, 42, nullptr, nullptr, -1);
                     },
                     R"(<cmd id="6508"><UserID val="42" /></cmd>)"},
                    {"UserStateScreenShare",
                     [](TiXmlElement* c) { return W::WriteUserState(c, 0x2, StateUser()); },
                     R"(<cmd id="6509"><UserID val="42" /><VNCState val="2" /><VNCAudioID val="253" /></cmd>)"},
                    {"UserStateScreenShareAudioOnly",
                     [](TiXmlElement* c) { return W::WriteUserState(c, 0x4, StateUser()); },
                     R"(<cmd id="6509"><UserID val="42" /><VNCAudioID val="253" /></cmd>)"},
                    {"UserStateNoFlags",
                     [](TiXmlElement* c) { return W::WriteUserState(c, 0, StateUser()); },
                     "(not written)"},
                    {"UserStateEveryFlag",
                     [](TiXmlElement* c) { return W::WriteUserState(c, 0x67FF, StateUser()); },
                     R"(<cmd id="6509"><UserID val="42" /><DataState val="2" /><DataSharerState val="1" /><VNCState val="2" /><VNCAudioID val="253" /><MediaShareState val="2" /><AudioShareID val="240" /><VideoShareID val="0" /><AudioOutMute val="1" /><PrivateTalk><DstUserID val="9" /><State val="2" /></PrivateTalk><Audio><ID val="0" /><State val="2" /></Audio><Video><ID val="0" /><State val="2" /></Video><Video><ID val="3" /><State val="1" /></Video><ManagerState val="2" /><GroupState val="1" /><Info><Sex val="1" /><DisplayName val="Alice" /><Tel val="123" /><Mobile val="456" /><EMail val="a@b.c" /><SeatList val="12" /></Info><LanCode val="1033" /></cmd>)"},
                    {"RoomStateLockOnly",
                     [](TiXmlElement* c) {
                         RoomInfo r;
                         r.Lock = 1;
                         r.Mode = 3;
                         // Only bit 0x1 is set, so Mode 3 is ignored and the command holds just
                         // Lock.
                         return W::WriteRoomState(c, 0x1, r);
                     },
                     R"(<cmd id="6510"><Lock val="1" /></cmd>)"},
                    {"RoomStateEveryField",
                     [](TiXmlElement* c) {
                         RoomInfo r;
                         r.Lock = 1, r.Mode = 2, r.EnableChatMsgCheck = 1, r.EnableSendFile = 0,
                         r.EnableKeepVideo = 1;
                         r.EnableVoiceMotivation = 1, r.H323VideoMode = 2, r.EnableAssistUser = 0,
                         r.ServerRecordStatus = 1;
                         // 0xC7F is binary 1100 0111 1111: bits 0 to 6 plus 10 and 11. That makes
                         // nine bits for the nine fields in the expected output, Lock through
                         // ServerRecordStatus. Mask 0 in the next case writes nothing.
                         return W::WriteRoomState(c, 0xC7F, r);
                     },
                     R"(<cmd id="6510"><Lock val="1" /><Mode val="2" /><EnableChatMsgCheck val="1" /><EnableSendFile val="0" /><EnableKeepVideo val="1" /><EnableVoiceMotivation val="1" /><H323VideoMode val="2" /><EnableAssistUser val="0" /><ServerRecordStatus val="1" /></cmd>)"},
                    {"RoomStateNoFlags",
                     [](TiXmlElement* c) { return W::WriteRoomState(c, 0, RoomInfo{}); },
                     "(not written)"},
                    {"ChairRights",
                     [](TiXmlElement* c) { return W::WriteChairRights(c, 1, u"1234"); },
                     R"(<cmd id="6511"><ChairRight val="1" /><ChairPwd val="1234" /></cmd>)"},
                    {"ChatWithoutFont",
                     [](TiXmlElement* c) { return W::WriteChatMessage(c, Chat()); },
                     R"(<cmd id="6512"><SrcUserID val="42" /><DstUserID val="0" /><Color val="255" /><Text val="hello &lt;all&gt;" /></cmd>)"},
                    {"ChatWithFont",
                     [](TiXmlElement* c) {
                         ChatMsgInfo m = Chat();
                         // With HasFont set, the font goes into one Font element whose values are
                         // attributes rather than val children. Without it no Font element
                         // appears.
                         m.HasFont = true;
                         m.Font.FaceName = u"Arial";
                         // The negative Height is written unchanged as -12.
                         m.Font.Width = 0, m.Font.Height = -12, m.Font.Weight = 700;
                         m.Font.Underline = 1, m.Font.StrikeOut = 0, m.Font.CharSet = 134,
                         m.Font.Italic = 1;
                         return W::WriteChatMessage(c, m);
                     },
                     R"(<cmd id="6512"><SrcUserID val="42" /><DstUserID val="0" /><Color val="255" /><Text val="hello &lt;all&gt;" /><Font Name="Arial" Width="0" Height="-12" Weight="700" Underline="1" StrikeOut="0" CharSet="134" Italic="1" /></cmd>)"},
                    {"ChatFromLiveAudience",
                     [](TiXmlElement* c) {
                         ChatMsgInfo m = Chat();
                         // A nonzero SrcUserType adds the live-user fields after Text:
                         // SrcUserType, SrcLiveUserId, SrcLiveUserName, DstUserType and
                         // DstLiveUserId.
                         m.SrcUserType = 2, m.SrcLiveUserId = 9001, m.SrcLiveUserName = u"viewer";
                         // The destination fields are still written with DstUserType 0, because
                         // SrcUserType is nonzero.
                         m.DstUserType = 0, m.DstLiveUserId = 0;
                         return W::WriteChatMessage(c, m);
                     },
                     R"(<cmd id="6512"><SrcUserID val="42" /><DstUserID val="0" /><Color val="255" /><Text val="hello &lt;all&gt;" /><SrcUserType val="2" /><SrcLiveUserId val="9001" /><SrcLiveUserName val="viewer" /><DstUserType val="0" /><DstLiveUserId val="0" /></cmd>)"},
                    {"ChatLiveKindZeroSendsNoLiveFields",
                     [](TiXmlElement* c) {
                         ChatMsgInfo m = Chat();
                         // SrcUserType 0 suppresses every live field, even with an id and name
                         // filled in.
                         m.SrcUserType = 0, m.SrcLiveUserId = 9001, m.SrcLiveUserName = u"viewer";
                         return W::WriteChatMessage(c, m);
                     },
                     R"(<cmd id="6512"><SrcUserID val="42" /><DstUserID val="0" /><Color val="255" /><Text val="hello &lt;all&gt;" /></cmd>)"},
                    {"ChatLiveNameOver511BytesSentEmpty",
                     [](TiXmlElement* c) {
                         ChatMsgInfo m = Chat();
                         m.SrcUserType = 1, m.SrcLiveUserId = 5,
                         m.SrcLiveUserName = WBASELIB::WString(512, u'x');
                         m.DstUserType = 1, m.DstLiveUserId = 6;
                         return W::WriteChatMessage(c, m);
                     },
                     R"(<cmd id="6512"><SrcUserID val="42" /><DstUserID val="0" /><Color val="255" /><Text val="hello &lt;all&gt;" /><SrcUserType val="1" /><SrcLiveUserId val="5" /><SrcLiveUserName val="" /><DstUserType val="1" /><DstLiveUserId val="6" /></cmd>)"},
                    {"RoomLayout", [](TiXmlElement* c) { return W::WriteRoomLayout(c, Layout()); }, R"(<cmd id="6513"><User val="42" /><V3><ScreenID val="0" /><LayoutMode val="4" /><FullArea><Style val="1" /><UserData val="2" /><ID val="7" /><ID val="8" /></FullArea><FullDataType val="3" /><FullDataID val="4" /><FullUserData val="5" /><ValidFullMode val="1" /><DataArea><ID val="1" /><ScreenID val="0" /><Style val="2" /><UserData val="9" /><Item><Pos val="1" /><Data val="42" /><Type val="2" /><UserData val="0" /></Item></DataArea></V3><V3><ScreenID val="1" /><LayoutMode val="1" /><FullDataType val="0" /><FullDataID val="0" /><FullUserData val="0" /><ValidFullMode val="1" /></V3><Mode val="4" /><Full val="1" /><DataActive val="0" /><VideoRelayID val="6" /><FullVideoID val="42" /><FullVideoMediaID val="1" /><ValidFullMode val="1" /><Video><UserID val="42" /><MediaID val="0" /><Pos val="1" /></Video><Video><UserID val="43" /><MediaID val="2" /><Pos val="2" /></Video></cmd>)"},
                    {"RoomLayoutWithoutScreens",
                     [](TiXmlElement* c) { return W::WriteRoomLayout(c, MeetingLayoutInfo{}); },
                     "(not written)"},
                    {"MeetingSilent", [](TiXmlElement* c) { return W::WriteMeetingSilent(c, 42); },
                     R"(<cmd id="6514"><SrcUserID val="42" /></cmd>)"},
                    {"Subtitle",
                     [](TiXmlElement* c) {
                         MeetingSubtitle s;
                         s.Duration = 30;
                         // Maps in order to Type, Align, FontColor, FontSize and Content.
                         s.Data = {1, 2, 255, 3, u"Welcome"};
                         // All destination ids share one DstUser element. With an empty list, as
                         // in the next case, a single UserID 0 is written. A default
                         // MeetingSubtitle sends Duration 0, Align 1, FontColor 65280 and FontSize
                         // 2.
                         return W::WriteSubtitle(c, {5, 6}, s);
                     },
                     R"(<cmd id="6515"><Duration val="30" /><DstUser><UserID val="5" /><UserID val="6" /></DstUser><Data><Type val="1" /><Align val="2" /><FontColor val="255" /><FontSize val="3" /><Content val="Welcome" /></Data></cmd>)"},
                    {"SubtitleToEveryone",
                     [](TiXmlElement* c) { return W::WriteSubtitle(c, {}, MeetingSubtitle{}); },
                     R"(<cmd id="6515"><Duration val="0" /><DstUser><UserID val="0" /></DstUser><Data><Type val="0" /><Align val="1" /><FontColor val="65280" /><FontSize val="2" /><Content val="" /></Data></cmd>)"},
                    {"SendFile",
                     [](TiXmlElement* c) {
                         ServerParam server;
                         // Written inside FileInfo as CheckCode, SrvAppID and SrvAddrLink.
                         server.CheckCode = 11, server.AppID = 5,
                         server.Link = u"tcp:10.0.0.9:1089;";
                         // Unlike the subtitle command, each destination gets its own DstUser
                         // element. The file size 2048 is written as Size after Guid and Name.
                         return W::WriteSendFile(c, {5, 6}, kFileGuid, u"report.pdf", 2048, server);
                     },
                     R"(<cmd id="6516"><DstUser><UserID val="5" /></DstUser><DstUser><UserID val="6" /></DstUser><FileInfo><Guid val="{01234567-89AB-CDEF-0123-456789ABCDEF}" /><Name val="report.pdf" /><Size val="2048" /><CheckCode val="11" /><SrvAppID val="5" /><SrvAddrLink val="tcp:10.0.0.9:1089;" /></FileInfo></cmd>)"},
                    {"StartMeeting",
                     [](TiXmlElement* c) { return W::WriteEmpty(c, W::StartMeeting); },
                     R"(<cmd id="6517" />)"},
                    {"WaterMark", [](TiXmlElement* c) { return W::WriteWaterMark(c, 1, 60); },
                     R"(<cmd id="6519"><DataItem><ItemID val="0" /><RoomData><msg id="6750"><WaterMarkState val="1" /><Timer val="60" /></msg></RoomData></DataItem></cmd>)"},
                    {"QueryAVMix", [](TiXmlElement* c) { return W::WriteEmpty(c, W::QueryAVMix); },
                     R"(<cmd id="6520" />)"},
                    {"SetAVMix",
                     [](TiXmlElement* c) {
                         // Written after EnableDefault. The audio values go under Audio as FecType
                         // and EncoderID. The video values go under Video as Width, Height,
                         // FrameRate, Bitrate, EncoderMode, VBRQuality and KeyFrameInterval.
                         return W::WriteSetAVMix(c, 1, AudioMixParam{2, 6},
                                                 VideoMixParam{1280, 720, 25, 2000, 1, 80, 100});
                     },
                     R"(<cmd id="6521"><EnableDefault val="1" /><Audio><FecType val="2" /><EncoderID val="6" /></Audio><Video><Width val="1280" /><Height val="720" /><FrameRate val="25" /><Bitrate val="2000" /><EncoderMode val="1" /><VBRQuality val="80" /><KeyFrameInterval val="100" /></Video></cmd>)"},
                    {"CreateGroupRooms",
                     [](TiXmlElement* c) {
                         GroupRoomInfo a;
                         // Fully specified room: limit 10, joining allowed, leaving denied. Its
                         // two users are written as User elements with ID and Right.
                         a.Theme = u"Team A", a.MaxUserCount = 10, a.EnableJoin = 1,
                         a.EnableLeave = 0;
                         a.Users = {{5, 1}, {6, 0}};
                         // A room with only a theme shows the defaults that are sent: MaxUserCount
                         // -1, EnableJoin 1, EnableLeave 1, and no User elements.
                         GroupRoomInfo b;
                         b.Theme = u"Team B";
                         return W::WriteCreateGroupRooms(c, {a, b});
                     },
                     R"(<cmd id="6523"><RoomInfo><Theme val="Team A" /><MaxUserCount val="10" /><EnableJoin val="1" /><EnableLeave val="0" /><User><ID val="5" /><Right val="1" /></User><User><ID val="6" /><Right val="0" /></User></RoomInfo><RoomInfo><Theme val="Team B" /><MaxUserCount val="-1" /><EnableJoin val="1" /><EnableLeave val="1" /></RoomInfo></cmd>)"},
                    {"EnterGroupRoom",
                     [](TiXmlElement* c) {
                         // RoomID comes first, then one User element per entry with ID and Right.
                         return W::WriteEnterGroupRoom(c, 2001, {{5, 1}});
                     },
                     R"(<cmd id="6524"><RoomID val="2001" /><User><ID val="5" /><Right val="1" /></User></cmd>)"},
                    {"CloseGroupRoom",
                     [](TiXmlElement* c) {
                         // One RoomID element per room to close, in list order.
                         return W::WriteCloseGroupRoom(c, {2001, 2002});
                     },
                     R"(<cmd id="6525"><RoomID val="2001" /><RoomID val="2002" /></cmd>)"},
                    {"BringUserBack", [](TiXmlElement* c) { return W::WriteBringUserBack(c, {5}); },
                     R"(<cmd id="6526"><UserID val="5" /></cmd>)"},
                    {"QueryDepartments",
                     [](TiXmlElement* c) { return W::WriteEmpty(c, W::QueryDepartments); },
                     R"(<cmd id="6528" />)"},
                    {"ChatCheckResult",
                     [](TiXmlElement* c) { return W::WriteChatCheckResult(c, Chat(), 1); }, R"(<cmd id="6529"><SerialNumber val="77" /><CheckResult val="1" /><SrcUserID val="42" /><DstUserID val="0" /><Color val="255" /><Text val="hello &lt;all&gt;" /></cmd>)"},
                    {"OperateRights",
                     [](TiXmlElement* c) {
                         // Maps in order to Operation, RightType, UserID and RightIndex.
                         return W::WriteOperateRights(c, OperateRightsData{1, 2, 42, 0});
                     },
                     R"(<cmd id="6530"><Operation val="1" /><RightType val="2" /><UserID val="42" /><RightIndex val="0" /></cmd>)"},
                    {"RolePermissions",
                     [](TiXmlElement* c) {
                         // Roles become repeated RoleCode elements. Each allowed name then becomes
                         // its own element with val 1, followed by each denied name with val 0.
                         return W::WriteRolePermissions(c, {u"attendee", u"guest"},
                                                        {u"Chat", u"UploadFile"}, {u"KickUser"});
                     },
                     R"(<cmd id="6532"><RoleCode val="attendee" /><RoleCode val="guest" /><Chat val="1" /><UploadFile val="1" /><KickUser val="0" /></cmd>)"},
                    {"RolePermissionsWithoutRole",
                     [](TiXmlElement* c) { return W::WriteRolePermissions(c, {}, {u"Chat"}, {}); },
                     "(not written)"},
                    {"RolePermissionsWithoutPermissions",
                     [](TiXmlElement* c) { return W::WriteRolePermissions(c, {u"guest"}, {}, {}); },
                     "(not written)"},
                    {"RolePermissionsSkipsNamesThatAreNotElementNames",
                     [](TiXmlElement* c) {
                         // None of the three allowed names is usable as an element name: one holds
                         // quote and bracket characters, one starts with a digit, one is empty.
                         // All are skipped, and the command is still sent because the denied Chat
                         // remains.
                         return W::WriteRolePermissions(c, {u"guest"}, {u"a\"><x", u"9lives", u""},
                                                        {u"Chat"});
                     },
                     R"(<cmd id="6532"><RoleCode val="guest" /><Chat val="0" /></cmd>)"},
                    {"RolePermissionNameCutAt63Bytes",
                     [](TiXmlElement* c) {
                         // A 70-character name is cut to its first 63 bytes, which become the
                         // element name with val 1.
                         return W::WriteRolePermissions(c, {u"guest"},
                                                        {WBASELIB::WString(70, u'P')}, {});
                     },
                     R"(<cmd id="6532"><RoleCode val="guest" /><PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP val="1" /></cmd>)"},
                    {"VideoPolling",
                     [](TiXmlElement* c) {
                         VideoPollingParam p;
                         p.PollingID = 3, p.Operation = 1, p.Name = u"Round", p.Screen = 0,
                         p.Window = 2;
                         // Interval 15 is sent as 15000, a factor of 1000. PollingID becomes the
                         // val attribute of the VideoPolling element that wraps the other fields,
                         // and the users go inside UserList.
                         p.Interval = 15, p.Status = 1, p.Users = {5, 6};
                         return W::WriteVideoPolling(c, p);
                     },
                     R"(<cmd id="6533"><VideoPolling val="3"><Operation val="1" /><Name val="Round" /><Screen val="0" /><Window val="2" /><Interval val="15000" /><Status val="1" /><UserList><UserID val="5" /><UserID val="6" /></UserList></VideoPolling></cmd>)"},
                    {"QueryInviteCodes",
                     [](TiXmlElement* c) {
                         // The query kind picks the element name, here InviteCode; its val is 1 in
                         // both query cases.
                         return W::WriteQueryRoomData(c, W::RoomDataQuery::InviteCode);
                     },
                     R"(<cmd id="6534"><InviteCode val="1" /></cmd>)"},
                    {"QueryPollingLists",
                     [](TiXmlElement* c) {
                         return W::WriteQueryRoomData(c, W::RoomDataQuery::VideoPolling);
                     },
                     R"(<cmd id="6534"><VideoPolling val="1" /></cmd>)"},
                    {"UserPermissions",
                     [](TiXmlElement* c) {
                         // UserID comes first, then allowed names with val 1 and denied names with
                         // val 0. User id 0, or no names at all, means nothing is written.
                         return W::WriteUserPermissions(c, 5, {u"Chat"},
                                                        {u"KickUser", u"LockMeeting"});
                     },
                     R"(<cmd id="6535"><UserID val="5" /><Chat val="1" /><KickUser val="0" /><LockMeeting val="0" /></cmd>)"},
                    {"UserPermissionsWithoutUser",
                     [](TiXmlElement* c) { return W::WriteUserPermissions(c, 0, {u"Chat"}, {}); },
                     "(not written)"},
                    {"UserPermissionsWithoutPermissions",
                     [](TiXmlElement* c) { return W::WriteUserPermissions(c, 5, {}, {}); },
                     "(not written)"},
                    {"MultiDataSharer",
                     [](TiXmlElement* c) { return W::WriteMultiDataSharer(c, 1, 0, 42); },
                     R"(<cmd id="6538"><EnableMultiDataSharer val="1" /><Force val="0" /><UserID val="42" /></cmd>)"},
                    {"UserLanguage",
                     [](TiXmlElement* c) { return W::WriteUserLanguage(c, 42, u"en"); },
                     R"(<cmd id="6540"><UserID val="42" /><Language val="en" /></cmd>)"},
                    {"UserLanguageEmpty",
                     [](TiXmlElement* c) { return W::WriteUserLanguage(c, 42, u""); },
                     "(not written)"},
                    {"StopSubtitle",
                     [](TiXmlElement* c) { return W::WriteEmpty(c, W::StopSubtitle); },
                     R"(<cmd id="6550" />)"},
                    {"CallTerminals",
                     [](TiXmlElement* c) {
                         CallInfo a;
                         // CallID is written as CalleeUserID. Each call becomes a ReqCallInfo
                         // element holding id, number and nickname, in list order.
                         a.CallID = 0, a.CalleeNum = u"+4930123", a.CalleeNickName = u"Office";
                         CallInfo b;
                         b.CallID = 77, b.CalleeNum = u"1002", b.CalleeNickName = u"Room 2";
                         return W::WriteCallTerminals(c, 2, {a, b});
                     },
                     R"(<cmd id="6741"><CallType val="2" /><ReqCallInfo><CalleeUserID val="0" /><CalleeNum val="+4930123" /><CalleeNickName val="Office" /></ReqCallInfo><ReqCallInfo><CalleeUserID val="77" /><CalleeNum val="1002" /><CalleeNickName val="Room 2" /></ReqCallInfo></cmd>)"},
                    {"HangUpCalls",
                     [](TiXmlElement* c) {
                         CallInfo a;
                         a.CalleeNum = u"+4930123";
                         CallInfo b;
                         b.CalleeNum = u"1002";
                         // Hang-up sends only the numbers, all inside one ReqCallList; no other
                         // CallInfo field is written.
                         return W::WriteHangUpCalls(c, 1, {a, b});
                     },
                     R"(<cmd id="6743"><CallType val="1" /><ReqCallList><CalleeNum val="+4930123" /><CalleeNum val="1002" /></ReqCallList></cmd>)"},
                    {"AnswerCall",
                     [](TiXmlElement* c) { return W::WriteAnswerCall(c, 1, 77, 1001); },
                     R"(<cmd id="6746"><CallType val="1" /><CallerUserID val="77" /><RoomID val="1001" /></cmd>)"},
                };
    return cases;
}

// Empty fixture, so that each TEST_P instance receives one GoldenCase through GetParam.
class MeetingServerRequestGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(MeetingServerRequestGolden, WritesExactlyTheDocumentedXml) {
    // Created before the write so that it collects the trace lines the write emits.
    testsupport::TraceCapture trace;
    const GoldenCase& c = GetParam();
    // Compared as plain strings, so a declined request must yield exactly the text "(not
    // written)".
    EXPECT_EQ(Write(c.write), c.xml);
    // Every request that goes out is traced once, and nothing is traced for one that does not.
    const auto traced = trace.Matching("PrintXml:");
    EXPECT_EQ(traced.size(), std::string(c.xml) == "(not written)" ? 0u : 1u);
}

// Each case's name becomes the test suffix, for example
// AllRequests/MeetingServerRequestGolden.WritesExactlyTheDocumentedXml/RoomLogin.
INSTANTIATE_TEST_SUITE_P(AllRequests, MeetingServerRequestGolden, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The sent XML keeps the password and token in full, while the single traced copy replaces each
// with asterisks.
TEST(MeetingServerRequestTrace, RoomLoginMasksOneAsteriskPerUtf8ByteOfThePassword) {
    testsupport::TraceCapture trace;
    W::RoomLoginRequest r = LoginRequest();
    r.RoomPassword = u"\u5BC6\u7801";  // two Chinese characters: six UTF-8 bytes
    r.Token = "seat-7";
    const std::string sent = Write([&](TiXmlElement* c) { return W::WriteRoomLogin(c, r); });
    // The wire copy carries the password as raw UTF-8 bytes.
    EXPECT_NE(sent.find("<RoomPassword val=\"\xE5\xAF\x86\xE7\xA0\x81\" />"), std::string::npos);
    EXPECT_NE(sent.find("<Token val=\"seat-7\" />"), std::string::npos);
    const auto lines = trace.Matching("PrintXml:");
    ASSERT_EQ(lines.size(), 1u);
    // Six asterisks means one per UTF-8 byte; one per character would have given two.
    EXPECT_NE(lines[0].find("<RoomPassword val=\"******\" />"), std::string::npos);
    EXPECT_EQ(lines[0].find("\xE5\xAF\x86"), std::string::npos);
    // The token is masked as well; its six-byte value gives six asterisks here.
    EXPECT_NE(lines[0].find("<Token val=\"******\" />"), std::string::npos);
    EXPECT_EQ(lines[0].find("seat-7"), std::string::npos);
    // rfind with start position 0 can only match at offset 0, so this asserts that the line begins
    // with the prefix and the login's opening tag.
    EXPECT_EQ(lines[0].rfind("PrintXml:<cmd id=\"6501\" ver=\"3.0\">", 0), 0u);
    // The last eight characters are the closing tag, a period and a newline, so the trace wraps
    // the XML in a fixed prefix and suffix.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 8), "</cmd>.\n");
}

// The chair password gets the same treatment: the six characters of "s3cret" become six asterisks
// in the trace, and the whole trace line is compared exactly.
TEST(MeetingServerRequestTrace, ChairPasswordIsMaskedInTheTraceOnly) {
    testsupport::TraceCapture trace;
    const std::string sent =
        Write([](TiXmlElement* c) { return W::WriteChairRights(c, 1, u"s3cret"); });
    EXPECT_NE(sent.find("<ChairPwd val=\"s3cret\" />"), std::string::npos);
    const auto lines = trace.Matching("PrintXml:");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        "PrintXml:<cmd id=\"6511\"><ChairRight val=\"1\" /><ChairPwd val=\"******\" /></cmd>.\n");
}

// From takes the user-facing fields from the login parameters and the room identity, user id,
// token and verify mode from the room record.
TEST(MeetingServerRequestTrace, RoomLoginTakesTheRoomAndLoginParts) {
    LoginParam login;
    login.AccountType = 2;
    login.UserName = u"bob";
    login.RoomPassword = u"x";
    login.JoinType = 1;
    RoomInfo room;
    room.RoomID = 1001;
    // With RequestRoomID 0, From falls back to RoomID.
    room.RequestRoomID = 0;
    room.RoomUserID = 55;
    room.Token = "t";
    room.RoomSrvNodeID = "n";
    room.VerifyMode = 4;
    W::RoomLoginRequest r = W::RoomLoginRequest::From(login, room);
    EXPECT_EQ(r.RoomID, 1001u);  // the room id when no requested id is stored
    // A nonzero requested id takes precedence over RoomID.
    room.RequestRoomID = 88;
    r = W::RoomLoginRequest::From(login, room);
    EXPECT_EQ(r.RoomID, 88u);
    // UserID comes from RoomUserID.
    EXPECT_EQ(r.UserID, 55u);
    EXPECT_EQ(r.UserName, u"bob");
    EXPECT_EQ(r.Token, "t");
    EXPECT_EQ(r.VerifyMode, 4);
    EXPECT_EQ(r.JoinType, 1);
    EXPECT_EQ(r.AccountType, 2);
}

}  // namespace
}  // namespace meetingcore
