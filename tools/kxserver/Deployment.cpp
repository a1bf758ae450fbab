/*
 * Turns a JSON deployment description into a Deployment of entrance settings, accounts and rooms,
 * and also provides a built-in demo with a single room. Reading goes through Reader, whose helpers
 * keep a field's default when it is absent. Reader records only the first error, into a string
 * shared by reference. Parsing carries on after an error, but the result is then discarded.
 * ParseDeployment reads into a local Deployment, applies defaults and cross-room checks, and moves
 * the result into out only on success. Error paths name the spot, such as rooms[0].maxUsers.
 */
#include "Deployment.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace kxserver {
namespace {

using Value = rapidjson::Value;

// Field readers: a member of the wrong type is an error, an absent one keeps the default.
class Reader {
public:
    // error_ refers to the caller's string, so the caller must start it empty: Ok treats any text
    // as a recorded error.
    explicit Reader(std::string& error) : error_(error) {}

    bool Ok() const { return error_.empty(); }

    void Fail(const std::string& where, const char* what) {
        // Only the first failure is kept, so the message names the earliest bad field in reading
        // order.
        if (error_.empty()) {
            error_ = where + ": " + what;
        }
    }

    void Text(const Value& object, const char* name, std::string& out, const std::string& where) {
        auto it = object.FindMember(name);
        if (it == object.MemberEnd()) {
            return;
        }
        if (!it->value.IsString()) {
            Fail(where + "." + name, "must be a string");
            return;
        }
        // Uses the stored length, so a string with embedded nulls is kept whole.
        out.assign(it->value.GetString(), it->value.GetStringLength());
    }

    void Int(const Value& object, const char* name, int& out, const std::string& where) {
        auto it = object.FindMember(name);
        if (it == object.MemberEnd()) {
            return;
        }
        // true and false are accepted as 1 and 0; IsInt fails for fractions and for numbers beyond
        // int, which become errors.
        if (it->value.IsBool()) {
            out = it->value.GetBool() ? 1 : 0;
        } else if (it->value.IsInt()) {
            out = it->value.GetInt();
        } else {
            Fail(where + "." + name, "must be an integer");
        }
    }

    void Bool(const Value& object, const char* name, bool& out, const std::string& where) {
        // Seeding value from out keeps the default when the field is absent; any non-zero integer,
        // such as 2, reads as true.
        int value = out ? 1 : 0;
        Int(object, name, value, where);
        out = value != 0;
    }

    const Value* Array(const Value& object, const char* name, const std::string& where) {
        return Member(object, name, where, &Value::IsArray, "must be an array");
    }

    const Value* Object(const Value& object, const char* name, const std::string& where) {
        return Member(object, name, where, &Value::IsObject, "must be an object");
    }

    // {"name": int, ...} in document order.
    void IntMap(const Value& object, const char* name,
                std::vector<std::pair<std::string, int>>& out, const std::string& where) {
        const Value* map = Object(object, name, where);
        if (!map) {
            return;
        }
        // Appends to out without clearing it; a bad entry is reported and skipped while later
        // entries are still read.
        for (auto it = map->MemberBegin(); it != map->MemberEnd(); ++it) {
            std::string key(it->name.GetString(), it->name.GetStringLength());
            if (it->value.IsBool()) {
                out.emplace_back(key, it->value.GetBool() ? 1 : 0);
            } else if (it->value.IsInt()) {
                out.emplace_back(key, it->value.GetInt());
            } else {
                Fail(where + "." + name + "." + key, "must be an integer");
            }
        }
    }

    void StringList(const Value& object, const char* name, std::vector<std::string>& out,
                    const std::string& where) {
        const Value* list = Array(object, name, where);
        if (!list) {
            return;
        }
        // Stops at the first non-string item; items before it stay in out.
        for (const Value& item : list->GetArray()) {
            if (!item.IsString()) {
                Fail(where + "." + name, "must hold strings");
                return;
            }
            out.emplace_back(item.GetString(), item.GetStringLength());
        }
    }

private:
    // The member when present and of the kind `is` tests; an error when of another kind.
    const Value* Member(const Value& object, const char* name, const std::string& where,
                        bool (Value::*is)() const, const char* what) {
        auto it = object.FindMember(name);
        if (it == object.MemberEnd()) {
            return nullptr;
        }
        // Calls the type test through the member pointer, for example &Value::IsArray.
        if (!(it->value.*is)()) {
            Fail(where + "." + name, what);
            return nullptr;
        }
        return &it->value;
    }

    std::string& error_;
};

void ReadFunction(Reader& r, const Value& v, ProductFunctionDef& f, const std::string& where) {
    if (!v.IsObject()) {
        r.Fail(where, "must be an object");
        return;
    }
    r.Text(v, "name", f.name, where);
    // An absent name leaves the field empty, so a missing name and "" are both rejected.
    if (f.name.empty()) {
        r.Fail(where + ".name", "is required");
    }
    r.Bool(v, "enabled", f.enabled, where);
    if (const Value* attrs = r.Object(v, "attrs", where)) {
        for (auto it = attrs->MemberBegin(); it != attrs->MemberEnd(); ++it) {
            // Stops at the first non-string value, leaving earlier pairs in attrs.
            if (!it->value.IsString()) {
                r.Fail(where + ".attrs", "values must be strings");
                return;
            }
            f.attrs.emplace_back(it->name.GetString(), it->value.GetString());
        }
    }
    if (const Value* children = r.Array(v, "children", where)) {
        for (const Value& child : children->GetArray()) {
            ProductFunctionDef& c = f.children.emplace_back();
            // Children report under their parent's name, as in
            // rooms[0].productFunctions.Chat.name.
            ReadFunction(r, child, c, where + "." + f.name);
        }
    }
}

void ReadRoom(Reader& r, const Value& v, RoomDef& room, const std::string& where) {
    if (!v.IsObject()) {
        r.Fail(where, "must be an object");
        return;
    }
    int id = 0;
    r.Int(v, "id", id, where);
    // An absent id leaves 0, so every room needs an id of 1 or more.
    if (id <= 0) {
        r.Fail(where + ".id", "must be a positive integer");
    }
    room.id = static_cast<uint32_t>(id);
    r.Text(v, "name", room.name, where);
    r.Text(v, "password", room.password, where);
    r.Text(v, "chairPassword", room.chairPassword, where);
    r.Bool(v, "anonymous", room.anonymous, where);
    r.Bool(v, "locked", room.locked, where);
    r.Bool(v, "assistUsers", room.assistUsers, where);
    r.Int(v, "loginResult", room.loginResult, where);
    r.Int(v, "maxUsers", room.maxUsers, where);
    r.Text(v, "anonymousRole", room.anonymousRole, where);
    r.Text(v, "inviteCode", room.inviteCode, where);
    r.StringList(v, "members", room.members, where);
    if (const Value* roles = r.Array(v, "roles", where)) {
        for (const Value& item : roles->GetArray()) {
            // The role is appended before the type check; on a bad item the room stops reading,
            // and the recorded error makes the whole parse fail.
            RoleDef& role = room.roles.emplace_back();
            if (!item.IsObject()) {
                r.Fail(where + ".roles", "must hold objects");
                return;
            }
            r.Text(item, "code", role.code, where + ".roles");
            // The code read just above becomes part of the error path for its permissions.
            r.IntMap(item, "permissions", role.permissions, where + ".roles." + role.code);
        }
    }
    if (const Value* functions = r.Array(v, "productFunctions", where)) {
        for (const Value& item : functions->GetArray()) {
            ReadFunction(r, item, room.functions.emplace_back(), where + ".productFunctions");
        }
    }
    if (const Value* translations = r.Array(v, "translation", where)) {
        for (const Value& item : translations->GetArray()) {
            TranslationDef& t = room.translations.emplace_back();
            const std::string at = where + ".translation";
            if (!item.IsObject()) {
                r.Fail(at, "must hold objects");
                return;
            }
            r.Int(item, "userId", t.userId, at);
            r.Text(item, "srcCode", t.srcCode, at);
            r.Text(item, "srcDesc", t.srcDesc, at);
            r.Text(item, "dstCode", t.dstCode, at);
            r.Text(item, "dstDesc", t.dstDesc, at);
        }
    }
    // config follows IntMap: booleans become 0 or 1, and entries keep document order.
    r.IntMap(v, "config", room.config, where);
    r.Text(v, "layout", room.layout, where);
    // supportKSP accepts a boolean or an integer and is stored as an int.
    r.Int(v, "supportKSP", room.supportKsp, where);
    if (const Value* servers = r.Object(v, "servers", where)) {
        for (auto it = servers->MemberBegin(); it != servers->MemberEnd(); ++it) {
            ServiceServerDef& s = room.servers.emplace_back();
            // The member name is the server kind, and servers keep the object's member order.
            s.kind = it->name.GetString();
            const std::string at = where + ".servers." + s.kind;
            if (!it->value.IsObject()) {
                r.Fail(at, "must be an object");
                return;
            }
            r.Int(it->value, "appId", s.appId, at);
            r.Int(it->value, "checkCode", s.checkCode, at);
            r.Text(it->value, "addr", s.addr, at);
            r.Text(it->value, "guid", s.guid, at);
        }
    }
}

// Default roles for rooms that define none. Both roles list the same 22 permissions in the same
// order. The chairman has every permission set to 1. The attendee has the 13 shared ones at 1 and
// the 9 chair-only ones at 0.
std::vector<RoleDef> DemoRoles() {
    const std::vector<std::string> everyone = {"Audio",
                                               "AudioCanBeBroadcasted",
                                               "ApplyBroadcastOwnAudio",
                                               "BroadcastOwnAudio",
                                               "StopBroadcastOwnAudio",
                                               "Video",
                                               "VideoCanBeBroadcasted",
                                               "ViewOthersVideo",
                                               "ApplyBroadcastOwnVideo",
                                               "BroadcastOwnVideo",
                                               "StopBroadcastOwnVideo",
                                               "Whiteboard",
                                               "MarkWhiteboard"};
    const std::vector<std::string> chairOnly = {
        "BroadcastOthersAudio", "ConfigOthersAudio", "ConfigOthersAudioMute",
        "BroadcastOthersVideo", "ConfigOthersVideo", "CreateWhiteboard",
        "SaveWhiteboard",       "CreateMediashare",  "OperateMeetingRecord"};
    RoleDef chair{"chairman", {}};
    RoleDef attendee{"attendee", {}};
    for (const std::string& p : everyone) {
        chair.permissions.emplace_back(p, 1);
        attendee.permissions.emplace_back(p, 1);
    }
    for (const std::string& p : chairOnly) {
        chair.permissions.emplace_back(p, 1);
        attendee.permissions.emplace_back(p, 0);
    }
    return {chair, attendee};
}

}  // namespace

bool RoomDef::MayEnter(const std::string& account) const {
    // An empty member list admits every account; otherwise the account must match an entry
    // exactly.
    return members.empty() || std::find(members.begin(), members.end(), account) != members.end();
}

const AccountDef* Deployment::FindAccount(const std::string& user) const {
    // Linear search returning the first match, so with duplicate user names the earlier account
    // wins.
    for (const AccountDef& a : accounts) {
        if (a.user == user) {
            return &a;
        }
    }
    return nullptr;
}

const RoomDef* Deployment::FindRoom(uint32_t id) const {
    // ParseDeployment rejects repeated ids, so the first match is the only one.
    for (const RoomDef& r : rooms) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

bool Deployment::AnyAnonymousRoom() const {
    return std::any_of(rooms.begin(), rooms.end(), [](const RoomDef& r) { return r.anonymous; });
}

bool ParseDeployment(const std::string& json, Deployment& out, std::string& error) {
    // Cleared first because Reader::Ok treats any text in error as a failure.
    error.clear();
    rapidjson::Document doc;
    // Parsing with the explicit size reads the whole string, and the reported offset counts bytes
    // from its start.
    doc.Parse(json.c_str(), json.size());
    if (doc.HasParseError()) {
        error = "JSON error at offset " + std::to_string(doc.GetErrorOffset()) + ": " +
                rapidjson::GetParseError_En(doc.GetParseError());
        return false;
    }
    if (!doc.IsObject()) {
        error = "the deployment must be a JSON object";
        return false;
    }
    Deployment d;
    // Only rooms read from the JSON count for the no-rooms check below.
    d.rooms.clear();
    Reader r(error);
    r.Text(doc, "nodeId", d.nodeId, "deployment");
    r.Text(doc, "serverNodeId", d.serverNodeId, "deployment");
    // entrance is optional; when present, its errors name paths such as entrance.version.
    if (const Value* e = r.Object(doc, "entrance", "deployment")) {
        r.Text(*e, "platformType", d.entrance.platformType, "entrance");
        r.Text(*e, "version", d.entrance.version, "entrance");
        r.Text(*e, "configCenterAddr", d.entrance.configCenterAddr, "entrance");
        r.StringList(*e, "resolve", d.entrance.resolve, "entrance");
    }
    if (const Value* accounts = r.Array(doc, "accounts", "deployment")) {
        for (const Value& item : accounts->GetArray()) {
            AccountDef& a = d.accounts.emplace_back();
            if (!item.IsObject()) {
                r.Fail("accounts", "must hold objects");
                // A non-object entry ends the list; the empty account already added does not
                // matter, because the parse now fails.
                break;
            }
            r.Text(item, "user", a.user, "accounts");
            r.Text(item, "password", a.password, "accounts");
            r.Text(item, "displayName", a.displayName, "accounts");
            r.Text(item, "role", a.role, "accounts");
            if (a.user.empty()) {
                r.Fail("accounts", "every account needs a user name");
            }
            // An entry of just {"user": "u1"} gets display name u1 and role attendee from these
            // defaults.
            if (a.displayName.empty()) {
                a.displayName = a.user;
            }
            if (a.role.empty()) {
                a.role = "attendee";
            }
        }
    }
    if (const Value* rooms = r.Array(doc, "rooms", "deployment")) {
        int index = 0;
        for (const Value& item : rooms->GetArray()) {
            // Each room's error path carries its position, so the third room reports as rooms[2].
            ReadRoom(r, item, d.rooms.emplace_back(), "rooms[" + std::to_string(index++) + "]");
        }
    }
    if (r.Ok() && d.rooms.empty()) {
        r.Fail("deployment", "has no rooms");
    }
    // A pairwise check that stops once an error is recorded. With ids 5, 7, 5, the pair at 0 and 2
    // reports "room id 5 twice". The same pass gives rooms without roles the demo roles.
    for (std::size_t i = 0; r.Ok() && i < d.rooms.size(); ++i) {
        for (std::size_t j = i + 1; j < d.rooms.size(); ++j) {
            if (d.rooms[i].id == d.rooms[j].id) {
                r.Fail("rooms", ("room id " + std::to_string(d.rooms[i].id) + " twice").c_str());
            }
        }
        if (d.rooms[i].roles.empty()) {
            d.rooms[i].roles = DemoRoles();
        }
    }
    if (!r.Ok()) {
        return false;
    }
    // out changes only here, so a failed parse leaves the caller's Deployment as it was.
    out = std::move(d);
    return true;
}

bool LoadDeploymentFile(const std::string& path, Deployment& out, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream text;
    // Reads the whole file as raw bytes, and ParseDeployment fills error for any problem in the
    // text.
    text << file.rdbuf();
    return ParseDeployment(text.str(), out, error);
}

// Needs no file. It builds one anonymous room, 1001, with the demo roles, four enabled functions
// and three config flags. No accounts are added, and the other fields keep their defaults.
Deployment DemoDeployment() {
    Deployment d;
    RoomDef room;
    room.id = 1001;
    room.name = "Demo room";
    room.anonymous = true;
    room.roles = DemoRoles();
    room.functions = {{"Audio", true, {}, {}},
                      {"Video", true, {}, {}},
                      {"Chat", true, {}, {}},
                      {"Whiteboard", true, {}, {}}};
    room.config = {{"EnableAudio", 1}, {"EnableVideo", 1}, {"EnableChat", 1}};
    d.rooms.push_back(room);
    return d;
}

}  // namespace kxserver
