/*
 * Reads the meeting server's commands into the typed messages of MeetingServerMessages. Each
 * reader takes the parsed cmd element and returns a message, or null when a field it needs is
 * missing; the event process drops a null message. kEntries pairs each command number with its
 * trace flag and its reader, and Find looks a number up there. Entries without a reader are
 * delivered with the command alone. The recursive readers of permission and function trees stop at
 * kMaxTreeDepth.
 */
#include "protocol/MeetingServerReader.h"

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "base/TextConv.h"
#include "base/XmlUtil.h"
#include "session/ProtocolXml.h"
#include "protocol/RelayedMessages.h"
#include "protocol/UserElementReader.h"
#include "records/MeetingFlags.h"

namespace meetingcore::MeetingServerReader {
namespace {

using namespace protoxml;
using WBASELIB::FromUtf8;

// These limits are in wide characters: a chat font's face name and a role permission's name are
// cut to these lengths after decoding from UTF-8.
constexpr std::size_t kFaceNameChars = 31;
constexpr std::size_t kRolePermissionNameChars = 32;
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;  // -1 in an unsigned field
// Trees of permissions and product functions are a few levels deep; deeper elements of a
// hostile message are not read, so that its nesting cannot exhaust the pump's stack.
constexpr int kMaxTreeDepth = 64;

using Ptr = std::shared_ptr<SessionMsg>;

// Tag comparisons: exact for named lookups, case-insensitive where "Attr" and "End" are matched in
// any case.
bool NameIs(const TiXmlElement* e, const char* name) {
    return std::strcmp(e->Value(), name) == 0;
}
bool NameIsNoCase(const TiXmlElement* e, const char* name) {
    return strcasecmp(e->Value(), name) == 0;
}

// The first child element other than `skip`.
const TiXmlElement* FirstOtherChild(const TiXmlElement* cmd, const char* skip) {
    // Serves messages that name their subject in one child and carry the changed item as the first
    // other child; null when cmd has no other child.
    for (const TiXmlElement* e = cmd->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (!NameIs(e, skip)) {
            return e;
        }
    }
    return nullptr;
}

// --- 6601 -------------------------------------------------------------------------------

void ReadRoomInfoElement(const TiXmlElement* e, RoomInfo& room) {
    // A missing RoomInfo leaves the room as it was, StartTime included, since nothing below runs.
    if (!e) {
        return;
    }
    room.Name = WText(e, "Name");
    ReadInt(e, "CompanyID", room.CompanyID);
    ReadInt(e, "MaxUserCount", room.MaxUserCount);
    ReadU8(e, "Mode", room.Mode);
    ReadU8(e, "Lock", room.Lock);
    ReadU8(e, "EnableChatMsgCheck", room.EnableChatMsgCheck);
    ReadU8(e, "EnableSendFile", room.EnableSendFile);
    ReadU8(e, "EnableVoiceMotivation", room.EnableVoiceMotivation);
    ReadU8(e, "EnableKeepVideo", room.EnableKeepVideo);
    // EnableAssistUser and EnableMultiDataSharer take 1 when the field is absent, unlike the
    // surrounding fields, which are read only when present.
    room.EnableAssistUser = U8Or(e, "EnableAssistUser", 1);
    ReadU8(e, "EnableMultiLanguage", room.EnableMultiLanguage);
    ReadU8(e, "ServerRecordStatus", room.ServerRecordStatus);
    ReadU8(e, "ServerRecordType", room.ServerRecordType);
    ReadUInt(e, "RecordStartTime", room.RecordStartTime);
    ReadU8(e, "H323VideoMode", room.H323VideoMode);
    room.EnableMultiDataSharer = U8Or(e, "EnableMultiDataSharer", 1);
    // StartTime is moved onto the local clock by subtracting the server's elapsed time (CurTime
    // minus StartTime) from the local now. With StartTime 1000, CurTime 1600 and a local now of
    // 5000, the room started at 4400. Without both fields the start is taken as now.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    int32_t start = 0;
    int32_t current = 0;
    if (ReadInt(e, "StartTime", start) && ReadInt(e, "CurTime", current)) {
        // The difference is taken in 64 bits so that two far-apart int32 values cannot overflow.
        room.StartTime = now + (static_cast<int64_t>(start) - static_cast<int64_t>(current));
    } else {
        room.StartTime = now;
    }
}

// The layout codes the room offers: the server's comma-separated list, with "W1" added to a
// single code. Without a list they stay empty; the room derives them from VideoBrdCount.
void ReadLayoutCodes(const std::string& text, std::set<std::string>& codes) {
    std::size_t begin = 0;
    // begin runs to one past the last character so the final piece is taken, and empty pieces such
    // as "a,,b" or a trailing comma add nothing. "4,9" gives {4, 9} and "4" gives {4, W1}. If the
    // single code is W1 itself, or every piece repeats one code, the set holds W1 and that code.
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find(',', begin), text.size());
        if (end > begin) {
            codes.insert(text.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    if (codes.size() == 1) {
        codes.insert("W1");
    }
}

// The room configuration; a field (or the whole element) that is missing takes the value the
// room works with by default.
void ReadRoomConfigElement(const TiXmlElement* e, RoomConfig& c) {
    // These reads come before the null check below, so they are what give a missing element its
    // full set of defaults.
    c.EnableWB = U8Or(e, "EnableWB", 1);
    c.EnableWeb = U8Or(e, "EnableWeb", 1);
    c.EnableApp = U8Or(e, "EnableApp", 1);
    c.EnableMedia = U8Or(e, "EnableMedia", 1);
    c.EnableChat = U8Or(e, "EnableChat", 1);
    c.EnableFile = U8Or(e, "EnableFile", 1);
    c.EnableVote = U8Or(e, "EnableVote", 1);
    c.EnableAudio = U8Or(e, "EnableAudio", 1);
    c.EnableVideo = U8Or(e, "EnableVideo", 1);
    c.EnableMultiVideo = U8Or(e, "EnableMultiVideo", 0);
    c.EnableDualDisp = U8Or(e, "EnableDualDisp", 0);
    c.EnableAVMix = U8Or(e, "EnableAVMix", 0);
    c.WndMode = U8Or(e, "WndMode", 0);
    c.AudioBrdCount = IntOr(e, "AudioBrdCount", 16);
    c.VideoBrdCount = IntOr(e, "VideoBrdCount", 16);
    c.VideoRcvCountChair = IntOr(e, "VideoRcvCountChair", 16);
    c.VideoRcvCountAttender = IntOr(e, "VideoRcvCountAttender", 16);
    c.VideoWidth = IntOr(e, "VideoWidth", 720);
    c.VideoHeight = IntOr(e, "VideoHeight", 576);
    c.VideoBitrate = IntOr(e, "VideoBitrate", 1000);
    c.VideoFrameRate = IntOr(e, "VideoFrameRate", 30);
    // The second stream's bitrate is not read from the message; it always copies the main bitrate,
    // whether read or defaulted.
    c.SecondVideoBitrate = c.VideoBitrate;
    if (!e) {
        return;
    }
    // The layout list comes as a field; an attribute of the element is accepted too.
    const char* layout = Val(e, "Layout");
    // The Layout field wins over a Layout attribute when both exist; with neither, LayoutCodes is
    // left as it was.
    if (!layout) {
        layout = e->Attribute("Layout");
    }
    if (layout) {
        ReadLayoutCodes(layout, c.LayoutCodes);
    }
}

void ReadAVSetting(const TiXmlElement* e, RoomDefaultAVConfig& av) {
    // Nothing further is read unless UseSetting is present and nonzero, so a zero UseSetting
    // leaves codec, quality and size untouched.
    if (!e || !ReadU8(e, "UseSetting", av.UseSetting) || av.UseSetting == 0) {
        return;
    }
    ReadInt(e, "VideoCodec", av.VideoCodec);
    ReadInt(e, "VideoEncoderMode", av.VideoEncoderMode);
    ReadInt(e, "VideoQuality", av.VideoQuality);
    ReadInt(e, "VideoBitrate", av.VideoBitrate);
    // VideoSize codes map to fixed resolutions. 5 and 6 share 720x576, and any other code, or
    // none, gives 352x288.
    switch (IntOr(e, "VideoSize", 0)) {
        case 4:
            av.VideoWidth = 640, av.VideoHeight = 480;
            break;
        case 5:
        case 6:
            av.VideoWidth = 720, av.VideoHeight = 576;
            break;
        case 7:
            av.VideoWidth = 1280, av.VideoHeight = 720;
            break;
        case 8:
            av.VideoWidth = 1920, av.VideoHeight = 1080;
            break;
        case 12:
            av.VideoWidth = 3840, av.VideoHeight = 2160;
            break;
        default:
            av.VideoWidth = 352, av.VideoHeight = 288;
            break;
    }
}

// Reads the first element of the given name into the services map under kind. An absent element
// leaves that kind unset, a second element of the same name is not read, and a present one
// replaces any entry already held for that kind.
void ReadServer(const TiXmlElement* cmd, const char* name, int32_t kind, RoomSrvInfo& info) {
    const TiXmlElement* e = cmd->FirstChildElement(name);
    if (!e) {
        return;
    }
    ServerParam server;
    server.Kind = kind;
    ReadInt(e, "AppID", server.AppID);
    ReadInt(e, "CheckCode", server.CheckCode);
    if (Val(e, "Addr")) {
        // At most one server entry is stored, and only when Addr is present; AppID, CheckCode and
        // Guid are read either way.
        server.Servers.push_back(ServerEntry{0, WText(e, "Addr")});
    }
    ReadGuid(e, "Guid", server.Guid);
    info.Servers[kind] = std::move(server);
}

}  // namespace

Ptr ReadRoomLogin(const TiXmlElement* cmd) {
    auto msg = std::make_shared<RoomLoginMsg>();
    // The binding names the eight tuple members in order. A nonzero or missing Result returns the
    // message with only the result set.
    auto& [result, depts, services, room, config, av, user, permissions] = msg->data;
    result = IntOr(cmd, "Result", -1);
    if (result != 0) {
        return msg;
    }
    if (const TiXmlElement* deptInfo = cmd->FirstChildElement("DeptInfo")) {
        for (const TiXmlElement* d = deptInfo->FirstChildElement("Dept"); d;
             d = d->NextSiblingElement("Dept")) {
            // Each department takes 1 as its first value; node id, name and parent id come from
            // fields and may be empty.
            depts.push_back(DeptNodeInfo{1, WText(d, "NodeID"), WText(d, "NodeName"),
                                         WText(d, "ParentNodeID")});
        }
    }
    const TiXmlElement* roomElement = cmd->FirstChildElement("RoomInfo");
    ReadRoomInfoElement(roomElement, room);
    // RoomConfig is looked for inside RoomInfo. Without RoomInfo it is read from null and so takes
    // all its defaults.
    ReadRoomConfigElement(roomElement ? roomElement->FirstChildElement("RoomConfig") : nullptr,
                          config);
    // AV settings, the local user and the permission exceptions are read from cmd, whether or not
    // RoomInfo was present.
    ReadAVSetting(cmd->FirstChildElement("AVSetting"), av);
    UserElementReader::ReadLoginUser(cmd->FirstChildElement("UserInfo"), user);
    permissions = UserElementReader::ReadPermissionList(cmd->FirstChildElement("UserPermission"));
    WBASELIB::XmlGetVersionString(cmd, services.Version);
    ReadU8(cmd, "SupportKSP", services.SupportKSP);
    // Each service element is stored under its own kind constant, so the receiver finds a service
    // by kind rather than by element name.
    ReadServer(cmd, "AVServer", kServerAV, services);
    ReadServer(cmd, "VNCServer", kServerVNC, services);
    ReadServer(cmd, "WBDoc", kServerWBDoc, services);
    ReadServer(cmd, "WebDoc", kServerWebDoc, services);
    ReadServer(cmd, "FilesServer", kServerFiles, services);
    return msg;
}

Ptr ReadUsersEnter(const TiXmlElement* cmd) {
    auto msg = std::make_shared<UsersEnterMsg>();
    auto& [terminals, others, permissions] = msg->data;
    for (const TiXmlElement* u = cmd->FirstChildElement("User"); u;
         u = u->NextSiblingElement("User")) {
        RoomUserInfo user;
        PermissionList list;
        // The first User that ReadEnteringUser rejects ends the list; users read before it are
        // kept.
        if (!UserElementReader::ReadEnteringUser(u, user, list)) {
            break;
        }
        // Only users with permission exceptions get a map entry, keyed by user id; a repeated id
        // keeps the later list.
        if (!list.empty()) {
            permissions[user.UserID] = std::move(list);
        }
        (user.IsTerminal() ? terminals : others).push_back(std::move(user));
    }
    // A message in which no user could be read is dropped.
    if (terminals.empty() && others.empty()) {
        return nullptr;
    }
    return msg;
}

Ptr ReadUserList(const TiXmlElement* cmd) {
    std::vector<RoomUserInfo> users;
    for (const TiXmlElement* u = cmd->FirstChildElement("User"); u;
         u = u->NextSiblingElement("User")) {
        RoomUserInfo user;
        // As with 6602, the first rejected User stops the read, and a message with no user read is
        // dropped.
        if (!UserElementReader::ReadOfflineUser(u, user)) {
            break;
        }
        users.push_back(std::move(user));
    }
    if (users.empty()) {
        return nullptr;
    }
    return std::make_shared<UserListMsg>(std::move(users));
}

Ptr ReadKnockUser(const TiXmlElement* cmd) {
    uint32_t userId = 0;
    // Only UserID is required. The names default to empty text and Online to 0.
    if (!ReadUInt(cmd, "UserID", userId)) {
        return nullptr;
    }
    return std::make_shared<KnockUserMsg>(userId, WText(cmd, "DisplayName"), WText(cmd, "NickName"),
                                          IntOr(cmd, "Online", 0));
}

Ptr ReadUserLeave(const TiXmlElement* cmd) {
    uint32_t userId = 0;
    // A leave without UserID is dropped.
    if (!ReadUInt(cmd, "UserID", userId)) {
        return nullptr;
    }
    return std::make_shared<UserLeaveMsg>(userId);
}

Ptr ReadUserKicked(const TiXmlElement* cmd) {
    uint32_t kickId = 0;
    uint32_t userId = 0;
    // Both the kicked and the kicking user ids are required.
    if (!ReadUInt(cmd, "KickID", kickId) || !ReadUInt(cmd, "UserID", userId)) {
        return nullptr;
    }
    return std::make_shared<UserKickedMsg>(kickId, userId);
}

Ptr ReadRoomClosed(const TiXmlElement* cmd) {
    int32_t reason = 0;
    if (!ReadInt(cmd, "Reason", reason)) {
        return nullptr;
    }
    // Reason is required, but no description is read: it is always empty text.
    return std::make_shared<RoomClosedMsg>(reason, WString());
}

Ptr ReadUserAVInfo(const TiXmlElement* cmd) {
    auto msg = std::make_shared<UserAVInfoMsg>();
    auto& [userId, hasAudio, audio, hasVideo, videos, defVideo] = msg->data;
    if (!ReadUInt(cmd, "UserID", userId)) {
        return nullptr;
    }
    // hasAudio and hasVideo tell the receiver whether the elements came at all, since a present
    // channel may still hold default values.
    if (const TiXmlElement* a = cmd->FirstChildElement("Audio")) {
        hasAudio = true;
        ReadInt(a, "Operation", audio.Operation);
        ReadU8(a, "ID", audio.ID);
        audio.Name = WText(a, "Name");
        audio.present = 1;
    }
    defVideo = IntOr(cmd, "DefVideoDevID", -1);
    for (const TiXmlElement* v = cmd->FirstChildElement("Video"); v;
         v = v->NextSiblingElement("Video")) {
        hasVideo = true;
        VideoChannel channel;
        ReadInt(v, "Operation", channel.Operation);
        // The ID is read as an int and truncated to eight bits, so 257 lands on channel 1. A later
        // Video with the same ID replaces an earlier one.
        channel.ID = static_cast<uint8_t>(IntOr(v, "ID", 0));
        channel.Name = WText(v, "Name");
        videos[channel.ID] = std::move(channel);
    }
    return msg;
}

Ptr ReadUserState(const TiXmlElement* cmd) {
    namespace F = UserStateFlag;
    auto msg = std::make_shared<UserStateMsg>();
    auto& [flags, user] = msg->data;
    // A missing or zero UserID drops the message.
    if (!ReadUInt(cmd, "UserID", user.UserID) || user.UserID == 0) {
        return nullptr;
    }
    // An absent SrcUserID reads as 0xFFFFFFFF.
    user.SrcUserID = UIntOr(cmd, "SrcUserID", kMinusOne);
    // Each flag bit is set only when its fields were present, so the receiver updates just the
    // fields the message carried.
    if (ReadU8(cmd, "DataState", user.DataState))
        flags |= F::DataState;
    if (ReadU8(cmd, "DataSharerState", user.DataSharerState))
        flags |= F::DataSharerState;
    // VNCAudioID rides with VNCState. When VNCState is present, VNCAudioID is read (0 if absent)
    // under the VNCState flag; only without VNCState does it set a flag of its own.
    if (ReadU8(cmd, "VNCState", user.AppShare.VNCState)) {
        flags |= F::VNCState;
        user.AppShare.VNCAudioID = U8Or(cmd, "VNCAudioID", 0);
    } else if (ReadU8(cmd, "VNCAudioID", user.AppShare.VNCAudioID)) {
        flags |= F::VNCAudioID;
    }
    // All three media-share fields are read before testing, so none is skipped by
    // short-circuiting; the flag needs all three present.
    const bool media = ReadU8(cmd, "MediaShareState", user.MediaShare.MediaShareState);
    const bool audioShare = ReadU8(cmd, "AudioShareID", user.MediaShare.AudioShareID);
    const bool videoShare = ReadU8(cmd, "VideoShareID", user.MediaShare.VideoShareID);
    if (media && audioShare && videoShare)
        flags |= F::MediaShare;
    if (ReadU8(cmd, "AudioOutMute", user.AudioOutMute))
        flags |= F::AudioOutMute;
    if (const TiXmlElement* talk = cmd->FirstChildElement("PrivateTalk")) {
        // As above, the three private-talk fields are all read first, and the flag needs all
        // three; the Audio element's ID and State follow the same rule.
        const bool opt = ReadUInt(talk, "OptUserID", user.PrivateTalk.OptUserID);
        const bool dst = ReadUInt(talk, "DstUserID", user.PrivateTalk.DstUserID);
        const bool state = ReadU8(talk, "State", user.PrivateTalk.State);
        if (opt && dst && state)
            flags |= F::PrivateTalk;
    }
    if (const TiXmlElement* audio = cmd->FirstChildElement("Audio")) {
        const bool id = ReadU8(audio, "ID", user.Audio.ID);
        const bool state = ReadU8(audio, "State", user.Audio.State);
        if (id && state)
            flags |= F::Audio;
    }
    // Video elements without ID are skipped and State defaults to 255; any stored channel sets the
    // Video flag.
    for (const TiXmlElement* v = cmd->FirstChildElement("Video"); v;
         v = v->NextSiblingElement("Video")) {
        VideoChannel channel;
        if (!ReadU8(v, "ID", channel.ID)) {
            continue;
        }
        channel.State = U8Or(v, "State", 255);
        user.Video[channel.ID] = std::move(channel);
    }
    if (!user.Video.empty())
        flags |= F::Video;
    if (ReadU8(cmd, "ManagerState", user.ManagerState))
        flags |= F::ManagerState;
    if (ReadU8(cmd, "GroupState", user.GroupState))
        flags |= F::GroupState;
    if (const TiXmlElement* info = cmd->FirstChildElement("Info")) {
        ReadU8(info, "Sex", user.Info.Sex);
        user.Info.DisplayName = WText(info, "DisplayName");
        user.Info.Tel = WText(info, "Tel");
        user.Info.Mobile = WText(info, "Mobile");
        user.Info.EMail = WText(info, "EMail");
        // The Info flag is set whenever the element exists, even if its fields are empty; SeatList
        // defaults to 1000.
        user.Info.SeatList = IntOr(info, "SeatList", 1000);
        flags |= F::Info;
    }
    return msg;
}

Ptr ReadRoomState(const TiXmlElement* cmd) {
    namespace F = RoomInfoFlag;
    auto msg = std::make_shared<RoomStateMsg>();
    auto& [source, flags, room] = msg->data;
    // The room-state message is never dropped: it comes back even when no field, and so no flag,
    // was present.
    ReadUInt(cmd, "SrcUserID", source);
    if (ReadU8(cmd, "Lock", room.Lock))
        flags |= F::Lock;
    if (ReadU8(cmd, "Mode", room.Mode))
        flags |= F::Mode;
    if (ReadU8(cmd, "EnableSendFile", room.EnableSendFile))
        flags |= F::EnableSendFile;
    if (ReadU8(cmd, "EnableKeepVideo", room.EnableKeepVideo))
        flags |= F::EnableKeepVideo;
    if (ReadU8(cmd, "EnableVoiceMotivation", room.EnableVoiceMotivation)) {
        flags |= F::EnableVoiceMotivation;
    }
    if (ReadU8(cmd, "EnableChatMsgCheck", room.EnableChatMsgCheck))
        flags |= F::EnableChatMsgCheck;
    if (ReadU8(cmd, "H323VideoMode", room.H323VideoMode))
        flags |= F::H323VideoMode;
    if (ReadU8(cmd, "EnableAssistUser", room.EnableAssistUser))
        flags |= F::EnableAssistUser;
    if (ReadU8(cmd, "ServerRecordStatus", room.ServerRecordStatus))
        flags |= F::ServerRecordStatus;
    // Record type and start time are read when present but set no flag of their own.
    ReadU8(cmd, "ServerRecordType", room.ServerRecordType);
    ReadUInt(cmd, "RecordStartTime", room.RecordStartTime);
    return msg;
}

Ptr ReadChairRights(const TiXmlElement* cmd) {
    int32_t right = 0;
    int32_t result = 0;
    if (!ReadInt(cmd, "ChairRight", right) || !ReadInt(cmd, "Result", result)) {
        return nullptr;
    }
    // Both fields are required. Only the low byte of ChairRight is kept, so 0x1FF becomes 0xFF.
    return std::make_shared<ChairRightsMsg>(result, static_cast<uint8_t>(right & 0xFF));
}

Ptr ReadChatMessage(const TiXmlElement* cmd) {
    ChatMsgInfo chat;
    if (!ReadUInt(cmd, "SrcUserID", chat.SrcUserID) ||
        !ReadUInt(cmd, "DstUserID", chat.DstUserID)) {
        return nullptr;
    }
    // Besides both user ids, the Text field must be present.
    const char* text = Val(cmd, "Text");
    if (!text) {
        return nullptr;
    }
    chat.Text = FromUtf8(text);
    // A chat without SerialNumber gets 0xFFFFFFFF.
    chat.SerialNumber = UIntOr(cmd, "SerialNumber", kMinusOne);
    ReadUInt(cmd, "NeedCheck", chat.NeedCheck);
    ReadInt(cmd, "Color", chat.Color);
    const TiXmlElement* font = cmd->FirstChildElement("Font");
    const char* face = font ? font->Attribute("Name") : nullptr;
    // The font is taken only when its Name attribute is non-empty. The face is cut to 31 wide
    // characters, and the pitch-and-family byte is always 0x30.
    if (face && *face) {
        chat.HasFont = true;
        chat.Font.FaceName = FromUtf8(face);
        if (chat.Font.FaceName.size() > kFaceNameChars) {
            chat.Font.FaceName.resize(kFaceNameChars);
        }
        // value is shared by the four one-byte attributes, but each is assigned only when its own
        // read succeeds.
        int32_t value = 0;
        ReadIntAttr(font, "Width", chat.Font.Width);
        ReadIntAttr(font, "Height", chat.Font.Height);
        ReadIntAttr(font, "Weight", chat.Font.Weight);
        if (ReadIntAttr(font, "Underline", value))
            chat.Font.Underline = static_cast<uint8_t>(value);
        if (ReadIntAttr(font, "StrikeOut", value))
            chat.Font.StrikeOut = static_cast<uint8_t>(value);
        if (ReadIntAttr(font, "CharSet", value))
            chat.Font.CharSet = static_cast<uint8_t>(value);
        if (ReadIntAttr(font, "Italic", value))
            chat.Font.Italic = static_cast<uint8_t>(value);
        chat.Font.PitchAndFamily = 0x30;
    }
    chat.SrcLiveUserName = WText(cmd, "SrcLiveUserName");
    // Live user ids default to the plain user ids. The type fields are read only when
    // SrcLiveUserName is present and non-empty.
    if (!chat.SrcLiveUserName.empty()) {
        chat.SrcLiveUserId = UIntOr(cmd, "SrcLiveUserId", chat.SrcUserID);
        ReadInt(cmd, "SrcUserType", chat.SrcUserType);
        chat.DstLiveUserId = UIntOr(cmd, "DstLiveUserId", chat.DstUserID);
        ReadInt(cmd, "DstUserType", chat.DstUserType);
    } else {
        chat.SrcLiveUserId = chat.SrcUserID;
        chat.DstLiveUserId = chat.DstUserID;
    }
    // RecvTime is the local time of reading, not a time sent by the server.
    chat.RecvTime = static_cast<int64_t>(std::time(nullptr));
    return std::make_shared<ChatMessageMsg>(std::move(chat));
}

namespace {

// Reads a layout's video switches and adds one LayoutVideo per Video child, in document order,
// with 0 for each missing field.
void ReadVideoPart(const TiXmlElement* e, LayoutVideoPart& video) {
    ReadInt(e, "Mode", video.Mode);
    ReadInt(e, "Full", video.Full);
    ReadInt(e, "DataActive", video.DataActive);
    ReadInt(e, "VideoRelayID", video.VideoRelayID);
    ReadInt(e, "FullVideoID", video.FullVideoID);
    ReadInt(e, "FullVideoMediaID", video.FullVideoMediaID);
    ReadInt(e, "ValidFullMode", video.ValidFullMode);
    for (const TiXmlElement* v = e->FirstChildElement("Video"); v;
         v = v->NextSiblingElement("Video")) {
        video.Videos.push_back(
            LayoutVideo{IntOr(v, "UserID", 0), IntOr(v, "MediaID", 0), IntOr(v, "Pos", 0)});
    }
}

// Reads one V3 screen: its id, its optional full area with the listed ids, the full-data fields,
// and its data areas.
ScreenLayout ReadScreen(const TiXmlElement* v3) {
    ScreenLayout screen;
    ReadInt(v3, "ScreenID", screen.ScreenID);
    screen.LayoutMode = IntOr(v3, "LayoutMode", -1);
    if (const TiXmlElement* full = v3->FirstChildElement("FullArea")) {
        screen.HasFullArea = true;
        ReadInt(full, "Style", screen.FullArea.Style);
        ReadInt(full, "UserData", screen.FullArea.UserData);
        for (const TiXmlElement* id = full->FirstChildElement("ID"); id;
             id = id->NextSiblingElement("ID")) {
            int32_t value = 0;
            // An ID element without val still adds an entry.
            ReadIntAttr(id, "val", value);
            screen.FullArea.IDs.push_back(value);
        }
    }
    ReadInt(v3, "FullDataType", screen.FullDataType);
    ReadInt(v3, "FullDataID", screen.FullDataID);
    ReadInt(v3, "FullUserData", screen.FullUserData);
    for (const TiXmlElement* a = v3->FirstChildElement("DataArea"); a;
         a = a->NextSiblingElement("DataArea")) {
        LayoutDataArea area;
        ReadInt(a, "ID", area.ID);
        // Only data areas 1 and 2 are kept; any other area is skipped after its ID is read.
        if (area.ID != 1 && area.ID != 2) {
            continue;
        }
        ReadInt(a, "ScreenID", area.ScreenID);
        ReadInt(a, "Style", area.Style);
        ReadInt(a, "UserData", area.UserData);
        for (const TiXmlElement* i = a->FirstChildElement("Item"); i;
             i = i->NextSiblingElement("Item")) {
            area.Items.push_back(LayoutItem{IntOr(i, "Pos", 0), IntOr(i, "Data", 0),
                                            IntOr(i, "Type", 0), IntOr(i, "UserData", 0)});
        }
        screen.DataAreas.push_back(std::move(area));
    }
    return screen;
}

}  // namespace

Ptr ReadRoomLayout(const TiXmlElement* cmd) {
    MeetingLayoutInfo layout;
    ReadUInt(cmd, "User", layout.User);
    // The layout's version follows its shape: V3 elements give version 2, a V2 element gives 1,
    // and fields placed directly on cmd give 0.
    const TiXmlElement* first = cmd->FirstChildElement("V3");
    if (first) {
        layout.Version = 2;
        // ValidFullMode is taken once, from the first V3 only, and reduced to 0 or 1.
        layout.ValidFullMode = IntOr(first, "ValidFullMode", 0) > 0 ? 1 : 0;
        // There is one screen per V3, keyed by ScreenID; emplace keeps the first screen of a
        // repeated id.
        for (const TiXmlElement* v3 = first; v3; v3 = v3->NextSiblingElement("V3")) {
            ScreenLayout screen = ReadScreen(v3);
            layout.Screens.emplace(screen.ScreenID, std::move(screen));
        }
        // The video part read from cmd itself goes to the map's first screen. Screens holds at
        // least one entry here because first was found, so begin() is valid.
        ReadVideoPart(cmd, layout.Screens.begin()->second.Video);
    } else {
        const TiXmlElement* v2 = cmd->FirstChildElement("V2");
        layout.Version = v2 ? 1 : 0;
        ScreenLayout screen;
        ReadVideoPart(v2 ? v2 : cmd, screen.Video);
        // Without V3 a single screen is built under its default ScreenID, and its ValidFullMode
        // comes from the video part just read.
        layout.ValidFullMode = screen.Video.ValidFullMode > 0 ? 1 : 0;
        layout.Screens.emplace(screen.ScreenID, std::move(screen));
    }
    return std::make_shared<RoomLayoutMsg>(std::move(layout));
}

Ptr ReadMeetingSilent(const TiXmlElement* cmd) {
    uint32_t source = 0;
    if (!ReadUInt(cmd, "SrcUserID", source)) {
        return nullptr;
    }
    return std::make_shared<MeetingSilentMsg>(source);
}

Ptr ReadSubtitle(const TiXmlElement* cmd) {
    MeetingSubtitle subtitle;
    ReadInt(cmd, "Duration", subtitle.Duration);
    // Every Data element overwrites the one subtitle data, so only the last counts. Defaults are
    // type 0, align 1, colour 65280 and size 2.
    for (const TiXmlElement* d = cmd->FirstChildElement("Data"); d;
         d = d->NextSiblingElement("Data")) {
        SubtitleData& data = subtitle.Data;
        data.Type = IntOr(d, "Type", 0);
        data.Align = IntOr(d, "Align", 1);
        data.FontColor = IntOr(d, "FontColor", 65280);
        data.FontSize = IntOr(d, "FontSize", 2);
        data.Content = WText(d, "Content");
    }
    return std::make_shared<SubtitleMsg>(std::move(subtitle));
}

Ptr ReadFileOffer(const TiXmlElement* cmd) {
    // FileInfo is required and its fields are optional. SrcUserID is read from cmd, not from
    // FileInfo.
    const TiXmlElement* file = cmd->FirstChildElement("FileInfo");
    if (!file) {
        return nullptr;
    }
    auto msg = std::make_shared<FileOfferMsg>();
    auto& [source, guid, name, size, server] = msg->data;
    name = WText(file, "Name");
    ReadUInt(file, "Size", size);
    ReadGuid(file, "Guid", guid);
    ReadInt(file, "CheckCode", server.CheckCode);
    ReadInt(file, "SrvAppID", server.AppID);
    server.Link = WText(file, "SrvAddrLink");
    ReadUInt(cmd, "SrcUserID", source);
    return msg;
}

Ptr ReadSystemNotice(const TiXmlElement* cmd) {
    const char* text = Val(cmd, "Msg");
    if (!text) {
        return nullptr;
    }
    // Msg is required; ID defaults to 0 and Type to 1.
    return std::make_shared<SystemNoticeMsg>(
        SystemMsg{IntOr(cmd, "ID", 0), IntOr(cmd, "Type", 1), FromUtf8(text)});
}

Ptr ReadRoomDataItem(const TiXmlElement* cmd) {
    // Returns on the first DataItem whose RoomData/msg carries an id attribute, so later items are
    // not read. Kinds other than the watermark come with a null nested message, and no usable item
    // gives null.
    for (const TiXmlElement* item = cmd->FirstChildElement("DataItem"); item;
         item = item->NextSiblingElement("DataItem")) {
        const TiXmlElement* roomData = item->FirstChildElement("RoomData");
        const TiXmlElement* msg = roomData ? roomData->FirstChildElement("msg") : nullptr;
        int32_t kind = 0;
        if (!msg || !ReadIntAttr(msg, "id", kind)) {
            continue;
        }
        Ptr nested;
        if (kind == kRoomDataWaterMark) {
            // The server puts the two values on the element; fields are accepted as well.
            int32_t state = 0;
            int32_t timer = 0;
            if (!ReadIntAttr(msg, "WaterMarkState", state))
                ReadInt(msg, "WaterMarkState", state);
            if (!ReadIntAttr(msg, "Timer", timer))
                ReadInt(msg, "Timer", timer);
            nested = std::make_shared<WaterMarkMsg>(state, timer);
        }
        return std::make_shared<RoomDataItemMsg>(kind, std::move(nested));
    }
    return nullptr;
}

Ptr ReadVideoOSD(const TiXmlElement* cmd) {
    const TiXmlElement* date = cmd->FirstChildElement("DateTime");
    const TiXmlElement* name = cmd->FirstChildElement("UserName");
    // Both styles must be present; each defaults to position 1, size 0 and colour 0.
    if (!date || !name) {
        return nullptr;
    }
    auto style = [](const TiXmlElement* e) {
        return VideoOSDItem{IntOr(e, "Pos", 1), IntOr(e, "Size", 0), IntOr(e, "Color", 0)};
    };
    VideoOSDParam osd;
    osd.DateTime = style(date);
    osd.UserName = style(name);
    return std::make_shared<VideoOSDMsg>(osd);
}

Ptr ReadGroupRooms(const TiXmlElement* cmd) {
    std::vector<GroupRoomInfo> rooms;
    for (const TiXmlElement* r = cmd->FirstChildElement("RoomInfo"); r;
         r = r->NextSiblingElement("RoomInfo")) {
        GroupRoomInfo room;
        // Rooms without RoomID are skipped. MaxUserCount defaults to -1 and the join and leave
        // switches to 1. Users without ID are skipped, a repeated ID keeps the last Right, and a
        // message with no room is dropped.
        if (!ReadUInt(r, "RoomID", room.RoomID)) {
            continue;
        }
        room.Theme = WText(r, "Theme");
        ReadUInt(r, "Creator", room.Creator);
        ReadInt(r, "Duration", room.Duration);
        room.EnableJoin = U8Or(r, "EnableJoin", 1);
        room.EnableLeave = U8Or(r, "EnableLeave", 1);
        room.MaxUserCount = IntOr(r, "MaxUserCount", -1);
        for (const TiXmlElement* u = r->FirstChildElement("User"); u;
             u = u->NextSiblingElement("User")) {
            uint32_t id = 0;
            if (ReadUInt(u, "ID", id)) {
                room.Users[id] = U8Or(u, "Right", 0);
            }
        }
        rooms.push_back(std::move(room));
    }
    if (rooms.empty()) {
        return nullptr;
    }
    return std::make_shared<GroupRoomsMsg>(std::move(rooms));
}

Ptr ReadGroupRoomInvite(const TiXmlElement* cmd) {
    auto msg = std::make_shared<GroupRoomInviteMsg>();
    auto& [source, right, room] = msg->data;
    // Room id, server node, token and address are all required; source, right, theme and creator
    // are optional.
    if (!ReadUInt(cmd, "RoomID", room.RoomID) ||
        !ReadNarrow(cmd, "RoomSrvNodeID", room.RoomSrvNodeID) ||
        !ReadNarrow(cmd, "Token", room.Token) || !ReadNarrow(cmd, "SrvAddr", room.SrvAddr)) {
        return nullptr;
    }
    ReadUInt(cmd, "SrcUserID", source);
    ReadU8(cmd, "Right", right);
    room.Theme = WText(cmd, "Theme");
    ReadUInt(cmd, "Creator", room.Creator);
    return msg;
}

Ptr ReadGroupRoomsClosed(const TiXmlElement* cmd) {
    std::vector<uint32_t> ids;
    for (const TiXmlElement* r = cmd->FirstChildElement("RoomID"); r;
         r = r->NextSiblingElement("RoomID")) {
        int32_t id = 0;
        if (ReadIntAttr(r, "val", id)) {
            // Ids are read as signed attributes and cast, so val="-1" gives 0xFFFFFFFF. Elements
            // without val are skipped.
            ids.push_back(static_cast<uint32_t>(id));
        }
    }
    if (ids.empty()) {
        return nullptr;
    }
    return std::make_shared<GroupRoomsClosedMsg>(std::move(ids));
}

Ptr ReadBackToMainRoom(const TiXmlElement* cmd) {
    uint32_t source = 0;
    if (!ReadUInt(cmd, "SrcUserID", source)) {
        return nullptr;
    }
    return std::make_shared<BackToMainRoomMsg>(source);
}

Ptr ReadDepartments(const TiXmlElement* cmd) {
    auto msg = std::make_shared<DepartmentsMsg>();
    auto& [depts, complete] = msg->data;
    // DeptEnd marks the final batch. A batch with neither departments nor DeptEnd is dropped,
    // while an empty final batch is kept so the end still arrives.
    complete = Has(cmd, "DeptEnd") ? 1 : 0;
    for (const TiXmlElement* d = cmd->FirstChildElement("Dept"); d;
         d = d->NextSiblingElement("Dept")) {
        depts.push_back(
            DeptNodeInfo{1, WText(d, "DeptID"), WText(d, "DeptName"), WText(d, "ParentDeptID")});
    }
    if (depts.empty() && !complete) {
        return nullptr;
    }
    return msg;
}

Ptr ReadChatCheck(const TiXmlElement* cmd) {
    uint32_t serial = 0;
    if (!ReadUInt(cmd, "SerialNumber", serial)) {
        return nullptr;
    }
    // A missing checker or result reads as -1.
    return std::make_shared<ChatCheckMsg>(serial, UIntOr(cmd, "CheckUserID", kMinusOne),
                                          IntOr(cmd, "CheckResult", -1));
}

Ptr ReadOperateRights(const TiXmlElement* cmd) {
    auto msg = std::make_shared<OperateRightsMsg>();
    auto& [result, data] = msg->data;
    // Result and Operation are required; the right type, occupying user and index are optional.
    if (!ReadInt(cmd, "Result", result) || !ReadInt(cmd, "Operation", data.Operation)) {
        return nullptr;
    }
    ReadInt(cmd, "RightType", data.RightType);
    ReadInt(cmd, "OccupiedUserID", data.UserID);
    ReadInt(cmd, "RightIndex", data.RightIndex);
    return msg;
}

namespace {

// The permissions of a role, nested permissions included, depth first.
void ReadRolePermissions(const TiXmlElement* parent, const WString& parentName, RoleInfo& role,
                         RolePermissionMap& map, int depth = 1) {
    // Each child's tag is the permission name, cut to 32 wide characters. It counts for the role
    // only with val exactly 1, but every name goes into the shared map with its parent name, the
    // first parent winning.
    if (depth > kMaxTreeDepth) {
        return;
    }
    for (const TiXmlElement* p = parent->FirstChildElement(); p; p = p->NextSiblingElement()) {
        WString name = FromUtf8(p->Value());
        if (name.size() > kRolePermissionNameChars) {
            name.resize(kRolePermissionNameChars);
        }
        int32_t val = 0;
        if (ReadIntAttr(p, "val", val) && val == 1) {
            role.Permissions.insert(name);
        }
        map.try_emplace(name, RolePermissionInfo{0, name, parentName});
        // This depth + 1 is what kMaxTreeDepth bounds: children past 64 levels are not read.
        ReadRolePermissions(p, name, role, map, depth + 1);
    }
}

}  // namespace

Ptr ReadRolePermissionData(const TiXmlElement* cmd) {
    // Each message is read into a new list; only the one carrying RoleEnd is delivered.
    if (!Has(cmd, "RoleEnd")) {
        return nullptr;
    }
    // The map collects the permissions of all roles together, while each role keeps only its own
    // enabled names.
    auto roles = std::make_shared<RoleList>();
    auto permissions = std::make_shared<RolePermissionMap>();
    for (const TiXmlElement* r = cmd->FirstChildElement("Role"); r;
         r = r->NextSiblingElement("Role")) {
        RoleInfo role;
        role.RoleCode = WText(r, "RoleCode");
        if (const TiXmlElement* list = r->FirstChildElement("Permissions")) {
            // Top-level permissions get an empty parent name.
            ReadRolePermissions(list, WString(), role, *permissions);
        }
        roles->push_back(std::move(role));
    }
    return std::make_shared<RolePermissionDataMsg>(std::move(roles), std::move(permissions));
}

Ptr ReadRolePermissionChanged(const TiXmlElement* cmd) {
    // RoleCode must be present as a field. The changed permission is the first child with another
    // tag, and that tag is the permission name.
    const WString role = WText(cmd, "RoleCode");
    const TiXmlElement* permission = FirstOtherChild(cmd, "RoleCode");
    int32_t state = 0;
    if (!Val(cmd, "RoleCode") || !permission || !ReadIntAttr(permission, "val", state)) {
        return nullptr;
    }
    return std::make_shared<RolePermissionChangedMsg>(role, FromUtf8(permission->Value()), state);
}

Ptr ReadVideoPollingState(const TiXmlElement* cmd) {
    VideoPollingState state;
    for (const TiXmlElement* p = cmd->FirstChildElement("VideoPolling"); p;
         p = p->NextSiblingElement("VideoPolling")) {
        VideoPollingStateItem item;
        ReadIntAttr(p, "val", item.PollingID);
        ReadU8(p, "Screen", item.Screen);
        ReadU8(p, "Window", item.Window);
        ReadUInt(p, "CurrentUserID", item.CurrentUserID);
        ReadUInt(p, "NextUserID", item.NextUserID);
        // Interval is divided by 1000 with integer division: 2500 becomes 2 and 999 becomes 0.
        item.Interval = IntOr(p, "Interval", 0) / 1000;
        state.Items.push_back(item);
    }
    if (state.Items.empty()) {
        return nullptr;
    }
    return std::make_shared<VideoPollingStateMsg>(std::move(state));
}

// Collects up to two items, the invite code under kRoomDataInviteCodes and the polling list under
// kRoomDataVideoPolling; a message with neither is dropped.
Ptr ReadRoomData(const TiXmlElement* cmd) {
    std::map<int32_t, Ptr> items;
    if (const char* code = Val(cmd, "InviteCode")) {
        std::map<WString, WString> codes;
        // The invite-code map holds one entry, keyed "InviteCode", with the field's text.
        codes.emplace(u"InviteCode", FromUtf8(code));
        items[kRoomDataInviteCodes] = std::make_shared<InviteCodesMsg>(std::move(codes));
    }
    std::vector<VideoPollingParam> pollings;
    for (const TiXmlElement* p = cmd->FirstChildElement("VideoPolling"); p;
         p = p->NextSiblingElement("VideoPolling")) {
        VideoPollingParam param;
        ReadIntAttr(p, "val", param.PollingID);
        param.Name = WText(p, "Name");
        ReadInt(p, "Screen", param.Screen);
        ReadInt(p, "Window", param.Window);
        param.Interval = IntOr(p, "Interval", 0) / 1000;
        ReadInt(p, "Status", param.Status);
        if (const TiXmlElement* list = p->FirstChildElement("UserList")) {
            for (const TiXmlElement* u = list->FirstChildElement("UserID"); u;
                 u = u->NextSiblingElement("UserID")) {
                int32_t id = 0;
                // User ids are read as signed attributes and cast; entries without val are
                // skipped.
                if (ReadIntAttr(u, "val", id)) {
                    param.Users.push_back(static_cast<uint32_t>(id));
                }
            }
        }
        pollings.push_back(std::move(param));
    }
    const bool complete = Has(cmd, "VideoPollingEnd");
    // The polling list is sent even when empty if VideoPollingEnd marks it complete.
    if (!pollings.empty() || complete) {
        items[kRoomDataVideoPolling] =
            std::make_shared<VideoPollingListMsg>(std::move(pollings), complete);
    }
    if (items.empty()) {
        return nullptr;
    }
    return std::make_shared<RoomDataMsg>(std::move(items));
}

Ptr ReadUserPermissionChanged(const TiXmlElement* cmd) {
    uint32_t userId = 0;
    const TiXmlElement* permission = FirstOtherChild(cmd, "UserID");
    int32_t state = 0;
    // UserID must be present and nonzero, and a permission child must carry val. The state value
    // is cast to PermissionState as it stands.
    if (!ReadUInt(cmd, "UserID", userId) || userId == 0 || !permission ||
        !ReadIntAttr(permission, "val", state)) {
        return nullptr;
    }
    return std::make_shared<UserPermissionChangedMsg>(userId, FromUtf8(permission->Value()),
                                                      static_cast<PermissionState>(state));
}

Ptr ReadServerRecordError(const TiXmlElement* cmd) {
    const TiXmlElement* record = cmd->FirstChildElement("ServerRecord");
    int32_t error = 0;
    // The error code lives in a ServerRecord child; it is read signed and cast to unsigned.
    if (!record || !ReadInt(record, "Error", error)) {
        return nullptr;
    }
    return std::make_shared<ServerRecordErrorMsg>(static_cast<uint32_t>(error));
}

Ptr ReadMultiSharer(const TiXmlElement* cmd) {
    // Never dropped: a missing Result reads -1, the two switches false and the user 0.
    return std::make_shared<MultiSharerMsg>(
        IntOr(cmd, "Result", -1), IntOr(cmd, "EnableMultiDataSharer", 0) != 0,
        IntOr(cmd, "Force", 0) != 0, UIntOr(cmd, "SrcUserID", 0));
}

namespace {

void ReadFunction(const TiXmlElement* e, const WString& parent, ProductFunctionsMap& map,
                  int depth = 1) {
    if (depth > kMaxTreeDepth) {
        return;
    }
    const WString name = FromUtf8(e->Value());
    ProductFunctions function;
    int32_t val = 0;
    // A function is enabled only for a val above 0. Its dependOn is the enclosing element's name,
    // empty at the top level.
    function.enabled = ReadIntAttr(e, "val", val) && val > 0;
    function.dependOn = parent;
    for (const TiXmlElement* attr = e->FirstChildElement("Attr"); attr;
         attr = attr->NextSiblingElement("Attr")) {
        // Every child of each Attr becomes a parameter named by its tag, with its val text; a
        // repeated name keeps the first.
        for (const TiXmlElement* p = attr->FirstChildElement(); p; p = p->NextSiblingElement()) {
            WString value;
            WBASELIB::XmlGetAttrWString(p, "val", value);
            function.params.try_emplace(FromUtf8(p->Value()), std::move(value));
        }
    }
    // try_emplace keeps the first function of a repeated name. A later element of that name
    // anywhere in the tree does not replace it, yet its children are still read.
    map.try_emplace(name, std::move(function));
    for (const TiXmlElement* child = e->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        // Attr children hold parameters, not functions, so they are not recursed into. This test
        // ignores case, while the Attr lookup above does not.
        if (!NameIsNoCase(child, "Attr")) {
            ReadFunction(child, name, map, depth + 1);
        }
    }
}

}  // namespace

Ptr ReadProductFunctions(const TiXmlElement* cmd) {
    auto msg = std::make_shared<ProductFunctionsMsg>();
    auto& [functions, complete] = msg->data;
    for (const TiXmlElement* e = cmd->FirstChildElement(); e; e = e->NextSiblingElement()) {
        // An End element in any case marks the list complete; every other top-level element is
        // read as a function tree.
        if (NameIsNoCase(e, "End")) {
            complete = true;
        } else {
            ReadFunction(e, WString(), functions);
        }
    }
    return msg;
}

Ptr ReadUserLanguage(const TiXmlElement* cmd) {
    // Never dropped: missing user ids read as 0 and a missing language as empty text.
    return std::make_shared<UserLanguageMsg>(UIntOr(cmd, "SrcUserID", 0), UIntOr(cmd, "UserID", 0),
                                             WText(cmd, "Language"));
}

Ptr ReadTranslateData(const TiXmlElement* cmd) {
    auto msg = std::make_shared<TranslateDataMsg>();
    auto& [channels, complete] = msg->data;
    for (const TiXmlElement* e = cmd->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (NameIsNoCase(e, "End")) {
            complete = true;
        } else if (NameIsNoCase(e, "Language")) {
            // Channels are keyed by UserID, 0 when absent. A repeated user keeps the first
            // channel, and elements other than Language and End are passed over.
            channels.try_emplace(UIntOr(e, "UserID", 0),
                                 TranslateInfo{WText(e, "SrcCode"), WText(e, "SrcDesc"),
                                               WText(e, "DstCode"), WText(e, "DstDesc")});
        }
    }
    return msg;
}

namespace {
// Each call these readers build starts with both flags at 1 and call state 800.
CallInfo NewCall() {
    CallInfo call;
    call.Flag1 = 1;
    call.Flag2 = 1;
    call.CallState = 800;
    return call;
}
}  // namespace

Ptr ReadCallList(const TiXmlElement* cmd) {
    auto msg = std::make_shared<CallListMsg>();
    auto& [type, result, calls] = msg->data;
    // OprResult is required. Each ReqCallInfo adds one call with the callee's user id in CallID,
    // and CallType defaults to 1.
    if (!ReadInt(cmd, "OprResult", result)) {
        return nullptr;
    }
    for (const TiXmlElement* c = cmd->FirstChildElement("ReqCallInfo"); c;
         c = c->NextSiblingElement("ReqCallInfo")) {
        CallInfo call = NewCall();
        ReadUInt(c, "CalleeUserID", call.CallID);
        call.CalleeNum = WText(c, "CalleeNum");
        calls.push_back(std::move(call));
    }
    type = IntOr(cmd, "CallType", 1);
    return msg;
}

Ptr ReadCallAnswer(const TiXmlElement* cmd) {
    CallInfo call = NewCall();
    call.CalleeNum = WText(cmd, "CalleeNum");
    // Never dropped: only the callee number is read into the call, and the result defaults to 0
    // instead of being required.
    return std::make_shared<CallAnswerMsg>(IntOr(cmd, "CallType", 1), IntOr(cmd, "OprResult", 0),
                                           std::move(call));
}

Ptr ReadCallState(const TiXmlElement* cmd) {
    int32_t state = 0;
    // Both CallState and CalleeNum must be present; the release cause defaults to -1.
    if (!ReadInt(cmd, "CallState", state) || !Val(cmd, "CalleeNum")) {
        return nullptr;
    }
    return std::make_shared<CallStateMsg>(IntOr(cmd, "CallType", 1), state,
                                          IntOr(cmd, "ReleaseCause", -1), WText(cmd, "CalleeNum"));
}

namespace {

Ptr ReadRelayed(const TiXmlElement* cmd) {
    // A 6700 element is handed whole to RelayedMessages::Read, whose result becomes the message.
    return RelayedMessages::Read(cmd);
}

// T and N are the trace flag handed to PrintXml. For 6601 with T, the event process prints a
// masked trace instead.
constexpr bool T = true;
constexpr bool N = false;

// Commands read from the meeting server; 6617 and 6650 carry no body.
constexpr Entry kEntries[] = {
    {6601, T, ReadRoomLogin},
    {6602, T, ReadUsersEnter},
    {6603, N, ReadUserList},
    {6604, N, ReadKnockUser},
    {6605, N, ReadUserLeave},
    {6606, N, ReadUserKicked},
    {6607, N, ReadRoomClosed},
    {6608, T, ReadUserAVInfo},
    {6609, T, ReadUserState},
    {6610, T, ReadRoomState},
    {6611, N, ReadChairRights},
    {6612, N, ReadChatMessage},
    {6613, T, ReadRoomLayout},
    {6614, N, ReadMeetingSilent},
    {6615, N, ReadSubtitle},
    {6616, N, ReadFileOffer},
    {6617, N, nullptr},
    {6618, T, ReadSystemNotice},
    {6619, N, ReadRoomDataItem},
    {6622, N, ReadVideoOSD},
    {6623, N, ReadGroupRooms},
    {6624, N, ReadGroupRoomInvite},
    {6625, N, ReadGroupRoomsClosed},
    {6626, N, ReadBackToMainRoom},
    {6628, N, ReadDepartments},
    {6629, N, ReadChatCheck},
    {6630, N, ReadOperateRights},
    {6631, N, ReadRolePermissionData},
    {6632, T, ReadRolePermissionChanged},
    {6633, N, ReadVideoPollingState},
    {6634, N, ReadRoomData},
    {6635, T, ReadUserPermissionChanged},
    {6637, T, ReadServerRecordError},
    {6638, T, ReadMultiSharer},
    {6639, T, ReadProductFunctions},
    {6640, T, ReadUserLanguage},
    {6641, T, ReadTranslateData},
    {6650, N, nullptr},
    {6700, N, ReadRelayed},
    {6742, N, ReadCallList},
    {6744, N, ReadCallAnswer},
    {6745, N, ReadCallState},
};

}  // namespace

// A linear scan of the table: the first entry with the number wins, and an unknown number gives
// null.
const Entry* Find(uint16_t command) {
    for (const Entry& entry : kEntries) {
        if (entry.command == command) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace meetingcore::MeetingServerReader
