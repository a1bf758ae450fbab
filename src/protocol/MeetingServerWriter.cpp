/*
 * Builds the requests a client sends to the meeting server as TinyXML "cmd" elements. Each public
 * writer first calls Begin to stamp the command number. It then adds its fields as child elements
 * through the protoxml and WBASELIB helpers, and ends with Finish, or with a FinishWith variant
 * when secrets are involved, answering true. Writers that reject their input return false before
 * Begin, leaving the element untouched. The private helpers are shared so that related requests
 * write identical field blocks: AddChatFields serves three chat paths, AddPermissions two
 * permission requests, and AddScreen with AddVideoPart the layout request.
 */
#include "protocol/MeetingServerWriter.h"

#include <string>

#include "base/TextConv.h"
#include "base/XmlUtil.h"
#include "session/ProtocolXml.h"
#include "records/MeetingFlags.h"
#include "session/PrintXml.h"

namespace meetingcore::MeetingServerWriter {
namespace {

using protoxml::AddElement;
using protoxml::AddNarrow;
using protoxml::AddUInt;
using protoxml::AddMaskedPassword;
using protoxml::FinishWithPassword;
using protoxml::Utf8Cut;
using WBASELIB::WString;
using WBASELIB::XmlAddInt;
using WBASELIB::XmlAddWText;

// Byte limit handed to Utf8Cut for the room password before it is masked and passed on as a
// secret.
constexpr std::size_t kPasswordBytes = 259;
// A live user name whose UTF-8 form is longer than this is emptied, not shortened.
constexpr std::size_t kLiveNameBytes = 511;
// Byte limit handed to Utf8Cut for a permission name before IsElementName checks it.
constexpr std::size_t kPermissionNameBytes = 63;

// Every writer calls this first, so the command number is set before any field is added.
void Begin(TiXmlElement* cmd, Request id) {
    WBASELIB::XmlSetCmdId(cmd, id);
}

// Traces the finished element and answers true; sending the element is left to the caller.
bool Finish(TiXmlElement* cmd) {
    PrintXml(cmd);
    return true;
}

// Permission names become element names, so only names that make a well-formed element are
// written: letters, digits, '_', '-', '.', and non-ASCII characters, not starting with a digit,
// '-' or '.'.
bool IsElementName(const std::string& name) {
    // A name that is empty, including one cut down to nothing, is skipped by AddPermissions.
    if (name.empty()) {
        return false;
    }
    const unsigned char first = static_cast<unsigned char>(name[0]);
    // Only the first byte gets this extra test: "_x" and a leading non-ASCII byte pass, while
    // "2d", "-x" and ".x" fail.
    if ((first >= '0' && first <= '9') || first == '-' || first == '.') {
        return false;
    }
    // Each byte of a multibyte UTF-8 character passes through the c >= 0x80 test. A space, ':' or
    // '/' anywhere fails the whole name, so "a b" is rejected.
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c >= 0x80;
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Writes each permission as its own element, <name val="1"> for granted and val="0" for revoked.
// Names that fail the check are dropped without notice, so the request can carry fewer entries
// than given, and a duplicated name yields duplicate elements.
void AddPermissions(TiXmlElement* cmd, const std::vector<WString>& names, int value) {
    for (const WString& name : names) {
        // The name is cut before the check, so a name longer than 63 bytes is written in its cut
        // form rather than rejected.
        const std::string element = Utf8Cut(name, kPermissionNameBytes);
        if (IsElementName(element)) {
            AddElement(cmd, element.c_str())->SetAttribute("val", value);
        }
    }
}

// Shared by WriteChatMessage, ChatMessageText and WriteChatCheckResult, so the text used to
// measure a chat message has the same fields as the one sent.
void AddChatFields(TiXmlElement* cmd, const ChatMsgInfo& msg) {
    AddUInt(cmd, "SrcUserID", msg.SrcUserID);
    AddUInt(cmd, "DstUserID", msg.DstUserID);
    XmlAddInt(cmd, "Color", msg.Color);
    XmlAddWText(cmd, "Text", msg.Text);
    // The font goes out as attributes of a single Font element, and only when HasFont is set.
    if (msg.HasFont) {
        TiXmlElement* font = AddElement(cmd, "Font");
        font->SetAttribute("Name", WBASELIB::ToUtf8(msg.Font.FaceName).c_str());
        font->SetAttribute("Width", msg.Font.Width);
        font->SetAttribute("Height", msg.Font.Height);
        font->SetAttribute("Weight", msg.Font.Weight);
        font->SetAttribute("Underline", msg.Font.Underline);
        font->SetAttribute("StrikeOut", msg.Font.StrikeOut);
        font->SetAttribute("CharSet", msg.Font.CharSet);
        font->SetAttribute("Italic", msg.Font.Italic);
    }
    // The live-user block needs both SrcUserType and SrcLiveUserId to be nonzero. If either is
    // zero, the Dst live fields are left out too, even when they are set.
    if (msg.SrcUserType != 0 && msg.SrcLiveUserId != 0) {
        XmlAddInt(cmd, "SrcUserType", msg.SrcUserType);
        AddUInt(cmd, "SrcLiveUserId", msg.SrcLiveUserId);
        std::string name = WBASELIB::ToUtf8(msg.SrcLiveUserName);
        // A 600-byte name gives an empty SrcLiveUserName element; the element itself is still
        // written.
        if (name.size() > kLiveNameBytes) {
            name.clear();
        }
        AddNarrow(cmd, "SrcLiveUserName", name);
        XmlAddInt(cmd, "DstUserType", msg.DstUserType);
        AddUInt(cmd, "DstLiveUserId", msg.DstLiveUserId);
    }
}

void AddScreen(TiXmlElement* cmd, const ScreenLayout& screen, uint8_t validFullMode) {
    // One V3 element per screen; the same validFullMode is written into every screen.
    TiXmlElement* v3 = AddElement(cmd, "V3");
    XmlAddInt(v3, "ScreenID", screen.ScreenID);
    XmlAddInt(v3, "LayoutMode", screen.LayoutMode);
    // FullArea and its repeated ID children appear only when HasFullArea is set.
    if (screen.HasFullArea) {
        TiXmlElement* full = AddElement(v3, "FullArea");
        XmlAddInt(full, "Style", screen.FullArea.Style);
        XmlAddInt(full, "UserData", screen.FullArea.UserData);
        for (int32_t id : screen.FullArea.IDs) {
            XmlAddInt(full, "ID", id);
        }
    }
    XmlAddInt(v3, "FullDataType", screen.FullDataType);
    XmlAddInt(v3, "FullDataID", screen.FullDataID);
    XmlAddInt(v3, "FullUserData", screen.FullUserData);
    XmlAddInt(v3, "ValidFullMode", validFullMode);
    for (const LayoutDataArea& area : screen.DataAreas) {
        TiXmlElement* a = AddElement(v3, "DataArea");
        XmlAddInt(a, "ID", area.ID);
        XmlAddInt(a, "ScreenID", area.ScreenID);
        XmlAddInt(a, "Style", area.Style);
        XmlAddInt(a, "UserData", area.UserData);
        for (const LayoutItem& item : area.Items) {
            TiXmlElement* i = AddElement(a, "Item");
            XmlAddInt(i, "Pos", item.Pos);
            XmlAddInt(i, "Data", item.Data);
            XmlAddInt(i, "Type", item.Type);
            XmlAddInt(i, "UserData", item.UserData);
        }
    }
}

// Written straight under cmd rather than inside a V3 element, so one video part serves the whole
// layout.
void AddVideoPart(TiXmlElement* cmd, const LayoutVideoPart& video) {
    XmlAddInt(cmd, "Mode", video.Mode);
    XmlAddInt(cmd, "Full", video.Full);
    XmlAddInt(cmd, "DataActive", video.DataActive);
    XmlAddInt(cmd, "VideoRelayID", video.VideoRelayID);
    XmlAddInt(cmd, "FullVideoID", video.FullVideoID);
    XmlAddInt(cmd, "FullVideoMediaID", video.FullVideoMediaID);
    // Fixed at 1 here, independent of the layout's ValidFullMode that AddScreen writes per screen.
    XmlAddInt(cmd, "ValidFullMode", 1);
    for (const LayoutVideo& v : video.Videos) {
        TiXmlElement* e = AddElement(cmd, "Video");
        XmlAddInt(e, "UserID", v.UserID);
        XmlAddInt(e, "MediaID", v.MediaID);
        XmlAddInt(e, "Pos", v.Pos);
    }
}

}  // namespace

RoomLoginRequest RoomLoginRequest::From(const LoginParam& login, const RoomInfo& room) {
    RoomLoginRequest r;
    r.AccountType = login.AccountType;
    r.UserName = login.UserName;
    r.RoomPassword = login.RoomPassword;
    r.RoomSrvNodeID = room.RoomSrvNodeID;
    // A nonzero RequestRoomID wins. RequestRoomID 0 with RoomID 123 gives 123, while RequestRoomID
    // 456 gives 456 whatever RoomID holds.
    r.RoomID = room.RequestRoomID != 0 ? room.RequestRoomID : room.RoomID;
    r.UserID = room.RoomUserID;
    r.Token = room.Token;
    r.VerifyMode = room.VerifyMode;
    r.JoinType = login.JoinType;
    // Client, device, server address and LanCode fields keep their defaults here for the caller to
    // fill before writing.
    return r;
}

// Carries only the command number, traced like every other request.
bool WriteEmpty(TiXmlElement* cmd, Request id) {
    Begin(cmd, id);
    return Finish(cmd);
}

bool WriteRoomLogin(TiXmlElement* cmd, const RoomLoginRequest& r) {
    Begin(cmd, RoomLogin);
    // Only the login request sets a version on the element.
    WBASELIB::XmlSetVersion(cmd, "3.0");
    XmlAddInt(cmd, "ClientType", r.ClientType);
    XmlAddWText(cmd, "ClientVersion", r.ClientVersion);
    XmlAddInt(cmd, "TerminalType", r.TerminalType);
    TiXmlElement* capability = AddElement(cmd, "Capability");
    XmlAddInt(capability, "Mode", r.ClientMode);
    XmlAddInt(capability, "DownBitrate", r.DownloadBitrate);
    XmlAddWText(cmd, "DeviceID", r.DeviceID);
    XmlAddWText(cmd, "UserName", r.UserName);
    // Any account type other than LAT_NONE is sent as UserType 1.
    XmlAddInt(cmd, "UserType", r.AccountType != LAT_NONE ? 1 : 0);
    // The element first holds a mask sized by the secret's byte length. The real, cut password and
    // the token go to FinishWithSecrets keyed by element name.
    const std::string password = Utf8Cut(r.RoomPassword, kPasswordBytes);
    AddMaskedPassword(cmd, "RoomPassword", password.size());
    AddNarrow(cmd, "RoomSrvNodeID", r.RoomSrvNodeID);
    AddUInt(cmd, "RoomID", r.RoomID);
    AddUInt(cmd, "UserID", r.UserID);
    AddMaskedPassword(cmd, "Token", r.Token.size());  // the seat token is a secret too
    XmlAddInt(cmd, "VerifyMode", r.VerifyMode);
    XmlAddInt(cmd, "JoinType", r.JoinType);
    // Written as "host:port" only when a server address is known, e.g. "host" and 8080 give
    // "host:8080"; ServerPort alone is never written.
    if (r.ServerAddr) {
        AddNarrow(cmd, "LoginServerAddr", *r.ServerAddr + ":" + std::to_string(r.ServerPort));
    }
    XmlAddInt(cmd, "LanCode", r.LanCode);
    return protoxml::FinishWithSecrets(cmd, {{"RoomPassword", password}, {"Token", r.Token}});
}

bool WriteAdmitUser(TiXmlElement* cmd, uint32_t userId, bool allow) {
    Begin(cmd, AdmitUser);
    AddUInt(cmd, "UserID", userId);
    XmlAddInt(cmd, "Allow", allow ? 1 : 0);
    return Finish(cmd);
}

bool WriteLeaveRoom(TiXmlElement* cmd, uint32_t userId, uint32_t roomId,
                    const std::string& roomSrvNodeId) {
    Begin(cmd, LeaveRoom);
    AddUInt(cmd, "UserID", userId);
    AddUInt(cmd, "RoomID", roomId);
    AddNarrow(cmd, "RoomSrvNodeID", roomSrvNodeId);
    return Finish(cmd);
}

bool WriteKickUser(TiXmlElement* cmd, uint32_t userId) {
    Begin(cmd, KickUser);
    AddUInt(cmd, "UserID", userId);
    return Finish(cmd);
}

bool WriteCloseMeeting(TiXmlElement* cmd, int32_t reason, const WString& description) {
    Begin(cmd, CloseMeeting);
    XmlAddInt(cmd, "Reason", reason);
    XmlAddWText(cmd, "Description", description);
    return Finish(cmd);
}

// A null audio or videos pointer leaves that part out. A negative defVideoDevId such as -1 leaves
// DefVideoDevID out.
bool WriteUserAVInfo(TiXmlElement* cmd, uint32_t userId, const AudioChannel* audio,
                     const std::vector<VideoChannel>* videos, int32_t defVideoDevId) {
    Begin(cmd, UserAVInfo);
    AddUInt(cmd, "UserID", userId);
    if (audio) {
        TiXmlElement* a = AddElement(cmd, "Audio");
        XmlAddInt(a, "Operation", audio->Operation);
        XmlAddInt(a, "ID", audio->ID);
        XmlAddWText(a, "Name", audio->Name);
    }
    if (defVideoDevId >= 0) {
        XmlAddInt(cmd, "DefVideoDevID", defVideoDevId);
    }
    if (videos) {
        for (const VideoChannel& channel : *videos) {
            TiXmlElement* v = AddElement(cmd, "Video");
            XmlAddInt(v, "Operation", channel.Operation);
            XmlAddInt(v, "ID", channel.ID);
            XmlAddWText(v, "Name", channel.Name);
        }
    }
    return Finish(cmd);
}

bool WriteUserState(TiXmlElement* cmd, uint32_t flags, const RoomUserInfo& user) {
    namespace F = UserStateFlag;
    // Zero flags mean nothing changed, so no request is built.
    if (flags == 0) {
        return false;
    }
    Begin(cmd, UserState);
    // UserID is written whatever the flags. DataState|Audio gives UserID, DataState and an Audio
    // element with ID and State.
    AddUInt(cmd, "UserID", user.UserID);
    if (flags & F::DataState)
        XmlAddInt(cmd, "DataState", user.DataState);
    if (flags & F::DataSharerState)
        XmlAddInt(cmd, "DataSharerState", user.DataSharerState);
    // VNCState also carries VNCAudioID, so with both flags set VNCAudioID is written once, not
    // twice.
    if (flags & F::VNCState) {
        XmlAddInt(cmd, "VNCState", user.AppShare.VNCState);
        XmlAddInt(cmd, "VNCAudioID", user.AppShare.VNCAudioID);
    } else if (flags & F::VNCAudioID) {
        XmlAddInt(cmd, "VNCAudioID", user.AppShare.VNCAudioID);
    }
    if (flags & F::MediaShare) {
        XmlAddInt(cmd, "MediaShareState", user.MediaShare.MediaShareState);
        XmlAddInt(cmd, "AudioShareID", user.MediaShare.AudioShareID);
        XmlAddInt(cmd, "VideoShareID", user.MediaShare.VideoShareID);
    }
    if (flags & F::AudioOutMute)
        XmlAddInt(cmd, "AudioOutMute", user.AudioOutMute);
    if (flags & F::PrivateTalk) {
        TiXmlElement* talk = AddElement(cmd, "PrivateTalk");
        AddUInt(talk, "DstUserID", user.PrivateTalk.DstUserID);
        XmlAddInt(talk, "State", user.PrivateTalk.State);
    }
    if (flags & F::Audio) {
        TiXmlElement* audio = AddElement(cmd, "Audio");
        XmlAddInt(audio, "ID", user.Audio.ID);
        XmlAddInt(audio, "State", user.Audio.State);
    }
    if (flags & F::Video) {
        // Every channel in user.Video is written, in the order the container yields, not just the
        // changed one.
        for (const auto& [id, channel] : user.Video) {
            TiXmlElement* video = AddElement(cmd, "Video");
            XmlAddInt(video, "ID", channel.ID);
            XmlAddInt(video, "State", channel.State);
        }
    }
    if (flags & F::ManagerState)
        XmlAddInt(cmd, "ManagerState", user.ManagerState);
    if (flags & F::GroupState)
        XmlAddInt(cmd, "GroupState", user.GroupState);
    if (flags & F::Info) {
        TiXmlElement* info = AddElement(cmd, "Info");
        XmlAddInt(info, "Sex", user.Info.Sex);
        XmlAddWText(info, "DisplayName", user.Info.DisplayName);
        XmlAddWText(info, "Tel", user.Info.Tel);
        XmlAddWText(info, "Mobile", user.Info.Mobile);
        XmlAddWText(info, "EMail", user.Info.EMail);
        XmlAddInt(info, "SeatList", user.Info.SeatList);
    }
    if (flags & F::LanCode)
        XmlAddInt(cmd, "LanCode", user.PublishedLanCode);
    return Finish(cmd);
}

bool WriteRoomState(TiXmlElement* cmd, uint32_t flags, const RoomInfo& room) {
    namespace F = RoomInfoFlag;
    // Zero flags build nothing. Lock|Mode writes exactly the Lock and Mode elements.
    if (flags == 0) {
        return false;
    }
    // Only the fields the flags name go out: a lock request must not also reset the mode.
    Begin(cmd, RoomState);
    if (flags & F::Lock)
        XmlAddInt(cmd, "Lock", room.Lock);
    if (flags & F::Mode)
        XmlAddInt(cmd, "Mode", room.Mode);
    if (flags & F::EnableChatMsgCheck)
        XmlAddInt(cmd, "EnableChatMsgCheck", room.EnableChatMsgCheck);
    if (flags & F::EnableSendFile)
        XmlAddInt(cmd, "EnableSendFile", room.EnableSendFile);
    if (flags & F::EnableKeepVideo)
        XmlAddInt(cmd, "EnableKeepVideo", room.EnableKeepVideo);
    if (flags & F::EnableVoiceMotivation) {
        XmlAddInt(cmd, "EnableVoiceMotivation", room.EnableVoiceMotivation);
    }
    if (flags & F::H323VideoMode)
        XmlAddInt(cmd, "H323VideoMode", room.H323VideoMode);
    if (flags & F::EnableAssistUser)
        XmlAddInt(cmd, "EnableAssistUser", room.EnableAssistUser);
    if (flags & F::ServerRecordStatus) {
        XmlAddInt(cmd, "ServerRecordStatus", room.ServerRecordStatus);
    }
    return Finish(cmd);
}

bool WriteChairRights(TiXmlElement* cmd, int32_t right, const WString& password) {
    Begin(cmd, ChairRights);
    XmlAddInt(cmd, "ChairRight", right);
    // Unlike the room password, this one is not cut; its full UTF-8 length sizes the mask and the
    // real text goes to FinishWithPassword.
    const std::string utf8 = WBASELIB::ToUtf8(password);
    AddMaskedPassword(cmd, "ChairPwd", utf8.size());
    return FinishWithPassword(cmd, "ChairPwd", utf8);
}

bool WriteChatMessage(TiXmlElement* cmd, const ChatMsgInfo& msg) {
    Begin(cmd, ChatMessage);
    AddChatFields(cmd, msg);
    return Finish(cmd);
}

std::string ChatMessageText(const ChatMsgInfo& msg) {
    // Built on a local element that is discarded on return, so nothing is traced and the caller's
    // element is untouched.
    TiXmlElement cmd("cmd");
    Begin(&cmd, ChatMessage);
    AddChatFields(&cmd, msg);
    return WBASELIB::XmlToCompactString(cmd);
}

bool WriteRoomLayout(TiXmlElement* cmd, const MeetingLayoutInfo& layout) {
    // A layout without screens is not sent.
    if (layout.Screens.empty()) {
        return false;
    }
    Begin(cmd, RoomLayout);
    AddUInt(cmd, "User", layout.User);
    for (const auto& [id, screen] : layout.Screens) {
        AddScreen(cmd, screen, layout.ValidFullMode);
    }
    // The shared video part comes from the first screen the container yields; the Video parts of
    // the other screens are not written.
    AddVideoPart(cmd, layout.Screens.begin()->second.Video);
    return Finish(cmd);
}

bool WriteMeetingSilent(TiXmlElement* cmd, uint32_t srcUserId) {
    Begin(cmd, MeetingSilent);
    AddUInt(cmd, "SrcUserID", srcUserId);
    return Finish(cmd);
}

bool WriteSubtitle(TiXmlElement* cmd, const std::vector<uint32_t>& receivers,
                   const MeetingSubtitle& subtitle) {
    Begin(cmd, Subtitle);
    XmlAddInt(cmd, "Duration", subtitle.Duration);
    TiXmlElement* dst = AddElement(cmd, "DstUser");
    // With no receivers, the DstUser element holds a single UserID 0.
    if (receivers.empty()) {
        XmlAddInt(dst, "UserID", 0);
    }
    for (uint32_t id : receivers) {
        AddUInt(dst, "UserID", id);
    }
    TiXmlElement* data = AddElement(cmd, "Data");
    XmlAddInt(data, "Type", subtitle.Data.Type);
    XmlAddInt(data, "Align", subtitle.Data.Align);
    XmlAddInt(data, "FontColor", subtitle.Data.FontColor);
    XmlAddInt(data, "FontSize", subtitle.Data.FontSize);
    XmlAddWText(data, "Content", subtitle.Data.Content);
    return Finish(cmd);
}

bool WriteSendFile(TiXmlElement* cmd, const std::vector<uint32_t>& receivers,
                   const WBASELIB::Guid& guid, const WString& name, int32_t size,
                   const ServerParam& server) {
    Begin(cmd, SendFile);
    // Each receiver gets its own DstUser element, unlike WriteSubtitle's single DstUser with many
    // UserID children; with no receivers no DstUser is written.
    for (uint32_t id : receivers) {
        AddUInt(AddElement(cmd, "DstUser"), "UserID", id);
    }
    TiXmlElement* file = AddElement(cmd, "FileInfo");
    WBASELIB::XmlAddGuid(file, "Guid", guid);
    XmlAddWText(file, "Name", name);
    XmlAddInt(file, "Size", size);
    XmlAddInt(file, "CheckCode", server.CheckCode);
    XmlAddInt(file, "SrvAppID", server.AppID);
    XmlAddWText(file, "SrvAddrLink", server.Link);
    return Finish(cmd);
}

bool WriteWaterMark(TiXmlElement* cmd, int32_t state, int32_t timer) {
    Begin(cmd, WaterMark);
    TiXmlElement* item = AddElement(cmd, "DataItem");
    XmlAddInt(item, "ItemID", 0);
    // The payload sits three levels down, DataItem then RoomData then msg, with ItemID 0 and the
    // msg id attribute set to 6750.
    TiXmlElement* msg = AddElement(AddElement(item, "RoomData"), "msg");
    msg->SetAttribute("id", 6750);
    XmlAddInt(msg, "WaterMarkState", state);
    XmlAddInt(msg, "Timer", timer);
    return Finish(cmd);
}

bool WriteSetAVMix(TiXmlElement* cmd, int32_t enableDefault, const AudioMixParam& audio,
                   const VideoMixParam& video) {
    // Every audio and video mix field is written on each call; there is no partial update.
    Begin(cmd, SetAVMix);
    XmlAddInt(cmd, "EnableDefault", enableDefault);
    TiXmlElement* a = AddElement(cmd, "Audio");
    XmlAddInt(a, "FecType", audio.FecType);
    XmlAddInt(a, "EncoderID", audio.EncoderID);
    TiXmlElement* v = AddElement(cmd, "Video");
    XmlAddInt(v, "Width", video.Width);
    XmlAddInt(v, "Height", video.Height);
    XmlAddInt(v, "FrameRate", video.FrameRate);
    XmlAddInt(v, "Bitrate", video.Bitrate);
    XmlAddInt(v, "EncoderMode", video.EncoderMode);
    XmlAddInt(v, "VBRQuality", video.VBRQuality);
    XmlAddInt(v, "KeyFrameInterval", video.KeyFrameInterval);
    return Finish(cmd);
}

namespace {
// One User element per map entry, carrying the user's id and right byte written as an integer.
void AddGroupUsers(TiXmlElement* parent, const std::map<uint32_t, uint8_t>& users) {
    for (const auto& [id, right] : users) {
        TiXmlElement* user = AddElement(parent, "User");
        AddUInt(user, "ID", id);
        XmlAddInt(user, "Right", right);
    }
}
}  // namespace

// An empty room list still builds a request with no RoomInfo children and answers true.
bool WriteCreateGroupRooms(TiXmlElement* cmd, const std::vector<GroupRoomInfo>& rooms) {
    Begin(cmd, CreateGroupRooms);
    for (const GroupRoomInfo& room : rooms) {
        TiXmlElement* info = AddElement(cmd, "RoomInfo");
        XmlAddWText(info, "Theme", room.Theme);
        XmlAddInt(info, "MaxUserCount", room.MaxUserCount);
        XmlAddInt(info, "EnableJoin", room.EnableJoin);
        XmlAddInt(info, "EnableLeave", room.EnableLeave);
        AddGroupUsers(info, room.Users);
    }
    return Finish(cmd);
}

bool WriteEnterGroupRoom(TiXmlElement* cmd, uint32_t roomId,
                         const std::map<uint32_t, uint8_t>& users) {
    Begin(cmd, EnterGroupRoom);
    AddUInt(cmd, "RoomID", roomId);
    AddGroupUsers(cmd, users);
    return Finish(cmd);
}

bool WriteCloseGroupRoom(TiXmlElement* cmd, const std::vector<uint32_t>& roomIds) {
    Begin(cmd, CloseGroupRoom);
    // Each id becomes its own repeated RoomID element.
    for (uint32_t id : roomIds)
        AddUInt(cmd, "RoomID", id);
    return Finish(cmd);
}

bool WriteBringUserBack(TiXmlElement* cmd, const std::vector<uint32_t>& userIds) {
    Begin(cmd, BringUserBack);
    // Each id becomes its own repeated UserID element.
    for (uint32_t id : userIds)
        AddUInt(cmd, "UserID", id);
    return Finish(cmd);
}

bool WriteChatCheckResult(TiXmlElement* cmd, const ChatMsgInfo& msg, int32_t result) {
    Begin(cmd, ChatCheckResult);
    // SerialNumber and CheckResult come before the chat fields that are written back with them.
    AddUInt(cmd, "SerialNumber", msg.SerialNumber);
    XmlAddInt(cmd, "CheckResult", result);
    AddChatFields(cmd, msg);
    return Finish(cmd);
}

bool WriteOperateRights(TiXmlElement* cmd, const OperateRightsData& data) {
    Begin(cmd, OperateRights);
    XmlAddInt(cmd, "Operation", data.Operation);
    XmlAddInt(cmd, "RightType", data.RightType);
    XmlAddInt(cmd, "UserID", data.UserID);
    XmlAddInt(cmd, "RightIndex", data.RightIndex);
    return Finish(cmd);
}

bool WriteRolePermissions(TiXmlElement* cmd, const std::vector<WString>& roleCodes,
                          const std::vector<WString>& granted,
                          const std::vector<WString>& revoked) {
    // Needs at least one role and at least one change. If every permission name then fails the
    // element-name check, the request still goes out with only its RoleCode elements.
    if (roleCodes.empty() || (granted.empty() && revoked.empty())) {
        return false;
    }
    Begin(cmd, RolePermissions);
    for (const WString& role : roleCodes)
        XmlAddWText(cmd, "RoleCode", role);
    AddPermissions(cmd, granted, 1);
    AddPermissions(cmd, revoked, 0);
    return Finish(cmd);
}

bool WriteVideoPolling(TiXmlElement* cmd, const VideoPollingParam& p) {
    Begin(cmd, VideoPolling);
    TiXmlElement* polling = AddElement(cmd, "VideoPolling");
    // The polling id travels as the val attribute of VideoPolling, not as a child element.
    polling->SetAttribute("val", p.PollingID);
    XmlAddInt(polling, "Operation", p.Operation);
    XmlAddWText(polling, "Name", p.Name);
    XmlAddInt(polling, "Screen", p.Screen);
    XmlAddInt(polling, "Window", p.Window);
    // The interval is multiplied by 1000 on the wire: 5 goes out as 5000.
    XmlAddInt(polling, "Interval", p.Interval * 1000);
    XmlAddInt(polling, "Status", p.Status);
    TiXmlElement* list = AddElement(polling, "UserList");
    for (uint32_t id : p.Users)
        AddUInt(list, "UserID", id);
    return Finish(cmd);
}

bool WriteQueryRoomData(TiXmlElement* cmd, RoomDataQuery what) {
    Begin(cmd, QueryRoomData);
    // The query is a single element whose name says what is asked, set to 1. Any value other than
    // InviteCode asks for VideoPolling.
    XmlAddInt(cmd, what == RoomDataQuery::InviteCode ? "InviteCode" : "VideoPolling", 1);
    return Finish(cmd);
}

bool WriteUserPermissions(TiXmlElement* cmd, uint32_t userId, const std::vector<WString>& granted,
                          const std::vector<WString>& revoked) {
    // A zero user id or an empty change set builds nothing.
    if (userId == 0 || (granted.empty() && revoked.empty())) {
        return false;
    }
    Begin(cmd, UserPermissions);
    AddUInt(cmd, "UserID", userId);
    AddPermissions(cmd, granted, 1);
    AddPermissions(cmd, revoked, 0);
    return Finish(cmd);
}

bool WriteMultiDataSharer(TiXmlElement* cmd, int32_t enable, int32_t force, uint32_t userId) {
    Begin(cmd, MultiDataSharer);
    XmlAddInt(cmd, "EnableMultiDataSharer", enable);
    XmlAddInt(cmd, "Force", force);
    AddUInt(cmd, "UserID", userId);
    return Finish(cmd);
}

bool WriteUserLanguage(TiXmlElement* cmd, uint32_t userId, const WString& language) {
    // An empty language builds nothing; the user id is not checked.
    if (language.empty()) {
        return false;
    }
    Begin(cmd, UserLanguage);
    AddUInt(cmd, "UserID", userId);
    XmlAddWText(cmd, "Language", language);
    return Finish(cmd);
}

bool WriteCallTerminals(TiXmlElement* cmd, CallInfo::CallType type,
                        const std::vector<CallInfo>& calls) {
    Begin(cmd, CallTerminals);
    XmlAddInt(cmd, "CallType", type);
    for (const CallInfo& call : calls) {
        TiXmlElement* info = AddElement(cmd, "ReqCallInfo");
        // The CalleeUserID element is filled from the call's CallID field.
        AddUInt(info, "CalleeUserID", call.CallID);
        XmlAddWText(info, "CalleeNum", call.CalleeNum);
        XmlAddWText(info, "CalleeNickName", call.CalleeNickName);
    }
    return Finish(cmd);
}

bool WriteHangUpCalls(TiXmlElement* cmd, CallInfo::CallType type,
                      const std::vector<CallInfo>& calls) {
    Begin(cmd, HangUpCalls);
    XmlAddInt(cmd, "CallType", type);
    TiXmlElement* list = AddElement(cmd, "ReqCallList");
    // Only the callee numbers are sent, gathered under one ReqCallList element.
    for (const CallInfo& call : calls)
        XmlAddWText(list, "CalleeNum", call.CalleeNum);
    return Finish(cmd);
}

bool WriteAnswerCall(TiXmlElement* cmd, CallInfo::CallType type, uint32_t callerUserId,
                     uint32_t roomId) {
    Begin(cmd, AnswerCall);
    XmlAddInt(cmd, "CallType", type);
    AddUInt(cmd, "CallerUserID", callerUserId);
    AddUInt(cmd, "RoomID", roomId);
    return Finish(cmd);
}

}  // namespace meetingcore::MeetingServerWriter
