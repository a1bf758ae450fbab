/*
 * Fills a RoomUserInfo from three forms of a user element: a user entering the room, an offline
 * user and the logged-in user. The entering and offline forms share ReadRequired, which rejects
 * the element unless its identity, level, display name and two state fields are present. The login
 * form reads leniently and never fails. ReadCommonFields and ReadManagerAndGroup fill the optional
 * fields the forms share. A false result can come after some fields of out are already written, so
 * callers should discard out on failure.
 */
#include "protocol/UserElementReader.h"

#include <cstdlib>

#include "base/TextConv.h"
#include "session/ProtocolXml.h"

namespace meetingcore::UserElementReader {
namespace {

using namespace protoxml;
using WBASELIB::WString;

// Permission names longer than this many wide characters are cut. A 40-character name keeps its
// first 31.
constexpr std::size_t kPermissionNameChars = 31;

// The fields every form of the user element shares, each optional.
void ReadCommonFields(const TiXmlElement* u, RoomUserInfo& out) {
    out.Role = WText(u, "Role");
    ReadU8(u, "CallRight", out.CallRight);
    out.UserNodeID = WText(u, "UserNodeID");
    out.DeptID = WText(u, "DeptID");
    out.UserIP = WText(u, "UserIP");
    out.Info.Tel = WText(u, "Tel");
    out.Info.Mobile = WText(u, "Mobile");
    out.Info.EMail = WText(u, "EMail");
    ReadU8(u, "Sex", out.Info.Sex);
    // SeatList falls back to 1000 when absent.
    out.Info.SeatList = IntOr(u, "SeatList", 1000);
}

void ReadManagerAndGroup(const TiXmlElement* u, RoomUserInfo& out) {
    ReadU8(u, "ManagerState", out.ManagerState);
    ReadU8(u, "GroupState", out.GroupState);
}

// The fields a user must carry in the user lists.
bool ReadRequired(const TiXmlElement* u, RoomUserInfo& out) {
    // UserID, UserLevel, a non-empty DisplayName, DataState and VNCState must all be present. The
    // checks stop at the first failure.
    if (!ReadUInt(u, "UserID", out.UserID) || !ReadU8(u, "UserLevel", out.UserLevel)) {
        return false;
    }
    out.Info.DisplayName = WText(u, "DisplayName");
    return !out.Info.DisplayName.empty() && ReadU8(u, "DataState", out.DataState) &&
           ReadU8(u, "VNCState", out.AppShare.VNCState);
}

// Every Audio element overwrites the same single channel, so the last valid one wins. An element
// missing ID or State clears the channel and stops the loop. Example: a valid first Audio followed
// by an invalid second leaves no channel.
void ReadAudio(const TiXmlElement* u, RoomUserInfo& out) {
    for (const TiXmlElement* a = u->FirstChildElement("Audio"); a;
         a = a->NextSiblingElement("Audio")) {
        uint8_t id = 0;
        uint8_t state = 0;
        if (!ReadU8(a, "ID", id) || !ReadU8(a, "State", state)) {
            out.Audio = AudioChannel{};
            return;
        }
        out.Audio.ID = id;
        out.Audio.State = state;
        out.Audio.Name = WText(a, "Name");
        out.Audio.present = 1;
    }
}

// Stops at the first element missing ID, Name or State and keeps the channels read before it. Each
// channel is stored under its ID, so a repeated ID replaces the earlier one. A bad channel never
// rejects the user.
void ReadVideo(const TiXmlElement* u, RoomUserInfo& out) {
    for (const TiXmlElement* v = u->FirstChildElement("Video"); v;
         v = v->NextSiblingElement("Video")) {
        VideoChannel channel;
        if (!ReadU8(v, "ID", channel.ID)) {
            return;
        }
        channel.Name = WText(v, "Name");
        if (channel.Name.empty() || !ReadU8(v, "State", channel.State)) {
            return;
        }
        out.Video[channel.ID] = std::move(channel);
    }
}

}  // namespace

// Each child's tag name is the permission name, and its val attribute, parsed with atoi, is the
// state. A non-numeric val parses as 0. Children without val, and those equal to PermissionByRole,
// are skipped. A null list gives an empty result.
PermissionList ReadPermissionList(const TiXmlElement* list) {
    PermissionList permissions;
    if (!list) {
        return permissions;
    }
    for (const TiXmlElement* p = list->FirstChildElement(); p; p = p->NextSiblingElement()) {
        const char* val = p->Attribute("val");
        if (!val) {
            continue;
        }
        const int state = std::atoi(val);
        if (state == PermissionByRole) {
            continue;
        }
        WString name = WBASELIB::FromUtf8(p->Value());
        if (name.size() > kPermissionNameChars) {
            name.resize(kPermissionNameChars);
        }
        permissions.emplace_back(std::move(name), static_cast<PermissionState>(state));
    }
    return permissions;
}

bool ReadEnteringUser(const TiXmlElement* u, RoomUserInfo& out, PermissionList& permissions) {
    if (!ReadRequired(u, out)) {
        return false;
    }
    out.Name = WText(u, "Name");
    ReadU8(u, "VNCAudioID", out.AppShare.VNCAudioID);
    ReadU8(u, "DataSharerState", out.DataSharerState);
    ReadManagerAndGroup(u, out);
    ReadCommonFields(u, out);
    ReadU8(u, "SuperManager", out.SuperManager);
    ReadInt(u, "BuyServer", out.BuyServer);
    ReadU8(u, "UserType", out.UserType);
    ReadInt(u, "LanCode", out.LanCode);
    out.Language = WText(u, "Language");
    ReadAudio(u, out);
    out.DefVideoDevID = IntOr(u, "DefVideoDevID", -1);
    ReadVideo(u, out);
    // PrivateTalk is optional. If present, it must carry both DstUserID and State, or the whole
    // user is rejected.
    if (const TiXmlElement* talk = u->FirstChildElement("PrivateTalk")) {
        if (!ReadUInt(talk, "DstUserID", out.PrivateTalk.DstUserID) ||
            !ReadU8(talk, "State", out.PrivateTalk.State)) {
            return false;
        }
    }
    ReadU8(u, "MediaShareState", out.MediaShare.MediaShareState);
    ReadU8(u, "AudioShareID", out.MediaShare.AudioShareID);
    ReadU8(u, "VideoShareID", out.MediaShare.VideoShareID);
    ReadU8(u, "AudioOutMute", out.AudioOutMute);
    out.TerminalType = IntOr(u, "TerminalType", 1);
    // Permissions are replaced, not appended. Without UserPermission the list comes back empty.
    permissions = ReadPermissionList(u->FirstChildElement("UserPermission"));
    return true;
}

bool ReadOfflineUser(const TiXmlElement* u, RoomUserInfo& out) {
    out.Name = WText(u, "Name");
    // Name is checked first, so an offline user without Name is rejected before the required
    // fields are read.
    if (out.Name.empty() || !ReadRequired(u, out)) {
        return false;
    }
    ReadU8(u, "VNCAudioID", out.AppShare.VNCAudioID);
    ReadManagerAndGroup(u, out);
    ReadCommonFields(u, out);
    ReadInt(u, "BuyServer", out.BuyServer);
    // Offline users get UserType 1 and no audio channel, whatever the element holds.
    out.UserType = 1;
    out.Audio = AudioChannel{};
    return true;
}

void ReadLoginUser(const TiXmlElement* u, RoomUserInfo& out) {
    // A null element leaves out untouched. No field is required in this form.
    if (!u) {
        return;
    }
    ReadU8(u, "UserLevel", out.UserLevel);
    out.Info.DisplayName = WText(u, "DisplayName");
    ReadCommonFields(u, out);
    ReadU8(u, "SuperManager", out.SuperManager);
    // Unlike ReadEnteringUser and ReadOfflineUser, BuyServer becomes -1 when the element lacks it.
    out.BuyServer = IntOr(u, "BuyServer", -1);
}

}  // namespace meetingcore::UserElementReader
