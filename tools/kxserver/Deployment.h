#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What one kxserver serves: the entrance answer, the accounts and the rooms. Loaded once at
// start from a JSON file (or the built-in demo) and read-only afterwards.
namespace kxserver {

struct AccountDef {
    std::string user;
    std::string password;  // lives only in the deployment file; never logged
    std::string displayName;
    std::string role;  // role code in the rooms, e.g. "chairman" or "attendee"
};

struct RoleDef {
    std::string code;
    std::vector<std::pair<std::string, int>> permissions;  // name -> state (1 granted)
};

struct ProductFunctionDef {
    std::string name;
    bool enabled = true;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<ProductFunctionDef> children;
};

struct TranslationDef {
    int userId = 0;
    std::string srcCode, srcDesc, dstCode, dstDesc;
};

// One sharing server of a room's service description: kind is the element name
// ("AVServer", "VNCServer", "FilesServer", "WBDoc" or "WebDoc").
struct ServiceServerDef {
    std::string kind;
    int appId = 0;
    int checkCode = 0;
    std::string addr;
    std::string guid;
};

struct RoomDef {
    uint32_t id = 0;
    std::string name;
    std::string password;       // empty: no room password
    std::string chairPassword;  // empty: only the "chairman" role may take the chair
    bool anonymous = false;     // anonymous joins allowed
    bool locked = false;        // newcomers wait for a chair's admission
    bool assistUsers = true;    // the room's EnableAssistUser
    int loginResult = 0;        // not 0: every meeting-room login is answered with this code
    int maxUsers = 100;
    std::string anonymousRole = "attendee";
    std::string inviteCode;
    std::vector<std::string> members;  // accounts that may enter; empty: every account
    std::vector<RoleDef> roles;
    std::vector<ProductFunctionDef> functions;
    std::vector<TranslationDef> translations;
    std::vector<std::pair<std::string, int>> config;  // RoomConfig fields
    std::string layout;                               // RoomConfig's layout codes
    int supportKsp = 0;
    std::vector<ServiceServerDef> servers;

    bool MayEnter(const std::string& account) const;
};

struct EntranceDef {
    std::string platformType = "kxserver";
    std::string version = "1.0";
    std::string configCenterAddr = "http://127.0.0.1:8080/config";
    std::vector<std::string> resolve;  // "key:addr,addr"
};

struct Deployment {
    std::string nodeId = "kx-node-1";
    std::string serverNodeId = "kx-meeting-1";
    std::string frontVersion = "2.0";
    std::string meetingVersion = "3.0";
    EntranceDef entrance;
    std::vector<AccountDef> accounts;
    std::vector<RoomDef> rooms;

    const AccountDef* FindAccount(const std::string& user) const;
    const RoomDef* FindRoom(uint32_t id) const;
    bool AnyAnonymousRoom() const;
};

// Parses a deployment from JSON text; on failure answers false with a one-line reason.
bool ParseDeployment(const std::string& json, Deployment& out, std::string& error);
bool LoadDeploymentFile(const std::string& path, Deployment& out, std::string& error);

// No accounts; one room, 1001 "Demo room", open to anonymous joins.
Deployment DemoDeployment();

}  // namespace kxserver
