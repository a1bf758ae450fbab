#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tinyxml.h>

#include "base/WString.h"
#include "core/ProductConfig.h"
#include "records/LoginParam.h"

// Writers of the requests to the front server. Each fills an empty "cmd" element, traces it
// ("PrintXml:...", passwords masked) and answers true.
namespace meetingcore::FrontServerWriter {

enum Request : uint16_t {
    UserLogin = 30000,
    RoomList = 30002,
    LoginRoom = 30004,
    FreeRoom = 30006,
    LogoutRoom = 30008,
    ExitFront = 30010,
};

// What the user login carries besides the login parameters.
struct UserLoginRequest {
    int32_t ClientType = 0;
    int32_t TerminalType = 0;
    int32_t AppType = 0;  // the product's room application id
    WBASELIB::WString ProductName;
    LoginParam Login;
    // "address:port" of the front session's server, when the session could tell it.
    std::optional<std::string> LoginServerAddr;

    static UserLoginRequest From(const ProductConfig& product, const LoginParam& login);
};

bool WriteFrontUserLoginReq(TiXmlElement* cmd, const UserLoginRequest& request);  // 30000
bool WriteFrontRoomListReq(TiXmlElement* cmd);                                    // 30002
bool WriteFrontLoginRoomReq(TiXmlElement* cmd, const LoginParam& login);          // 30004
bool WriteFrontFreeRoomReq(TiXmlElement* cmd, uint32_t roomId, const std::string& roomNodeId,
                           const std::string& token);  // 30006
bool WriteFrontLogoutRoomReq(TiXmlElement* cmd, uint32_t roomId,
                             const std::string& roomNodeId);  // 30008
bool WriteFrontExitReq(TiXmlElement* cmd);                    // 30010

}  // namespace meetingcore::FrontServerWriter
