/*
 * Builds the front server's requests on an empty cmd element. Begin sets the command id and
 * version 2.0, the fields follow, and the element is traced. Requests carrying secrets first add a
 * masked placeholder, then hand the real values to FinishWithSecrets or FinishWithPassword, so the
 * trace shows only the mask. The others end with Finish, and the exit request sets no version.
 */
#include "protocol/FrontServerWriter.h"

#include "base/TextConv.h"
#include "base/XmlUtil.h"
#include "session/ProtocolXml.h"
#include "session/PrintXml.h"

namespace meetingcore::FrontServerWriter {
namespace {

using protoxml::AddNarrow;
using protoxml::AddUInt;
using WBASELIB::XmlAddInt;
using WBASELIB::XmlAddWText;

// The login password is cut to at most this many bytes of UTF-8 before it is sent.
constexpr std::size_t kPasswordBytes = 259;
constexpr const char* kVersion = "2.0";

void Begin(TiXmlElement* cmd, Request id) {
    WBASELIB::XmlSetCmdId(cmd, id);
    WBASELIB::XmlSetVersion(cmd, kVersion);
}

bool Finish(TiXmlElement* cmd) {
    PrintXml(cmd);
    return true;
}

}  // namespace

// Takes the client, terminal and room-application ids and the product name from the product
// configuration; LoginServerAddr stays empty for the caller to set.
UserLoginRequest UserLoginRequest::From(const ProductConfig& product, const LoginParam& login) {
    UserLoginRequest request;
    request.ClientType = product.ClientType;
    request.TerminalType = product.TerminalType;
    request.AppType = product.RoomAppID;
    request.ProductName = product.ProductID;
    request.Login = login;
    return request;
}

bool WriteFrontUserLoginReq(TiXmlElement* cmd, const UserLoginRequest& r) {
    Begin(cmd, UserLogin);
    XmlAddInt(cmd, "ClientType", r.ClientType);
    XmlAddInt(cmd, "TerminalType", r.TerminalType);
    XmlAddInt(cmd, "AppType", r.AppType);
    XmlAddWText(cmd, "ProductName", r.ProductName);
    // UserType is 1 for any account type other than LAT_NONE and 0 otherwise, while UserLoginType
    // carries the type itself.
    XmlAddInt(cmd, "UserType", r.Login.AccountType != LAT_NONE ? 1 : 0);
    XmlAddInt(cmd, "UserLoginType", r.Login.AccountType);
    XmlAddWText(cmd, "UserName", r.Login.UserName);
    // The mask length is the byte count of the cut UTF-8 password, so it matches what is sent
    // rather than the wide character count.
    const std::string password = protoxml::Utf8Cut(r.Login.Password, kPasswordBytes);
    protoxml::AddMaskedPassword(cmd, "UserPassword", password.size());
    // The token is a secret as well: traced masked like the password.
    const std::string token = WBASELIB::ToUtf8(r.Login.Token);
    // The login token is converted to UTF-8 once; the same bytes size the mask and are handed on
    // as the secret.
    protoxml::AddMaskedPassword(cmd, "Token", token.size());
    if (r.LoginServerAddr) {
        AddNarrow(cmd, "LoginServerAddr", *r.LoginServerAddr);
    }
    return protoxml::FinishWithSecrets(cmd, {{"UserPassword", password}, {"Token", token}});
}

bool WriteFrontRoomListReq(TiXmlElement* cmd) {
    Begin(cmd, RoomList);
    XmlAddInt(cmd, "IsGetAllList", 1);
    XmlAddInt(cmd, "IsGetRoomDesc", 0);
    return Finish(cmd);
}

bool WriteFrontLoginRoomReq(TiXmlElement* cmd, const LoginParam& login) {
    Begin(cmd, LoginRoom);
    AddUInt(cmd, "RoomID", login.RoomID);
    // The room password is masked with one asterisk per wide character.
    protoxml::AddMaskedPassword(cmd, "RoomPassword", login.RoomPassword.size());
    AddNarrow(cmd, "RoomNodeID", login.RoomNodeID);
    XmlAddInt(cmd, "RoomAppID", login.RoomAppID);
    // PreferServer is always sent, and always empty.
    AddNarrow(cmd, "PreferServer", std::string());
    return protoxml::FinishWithPassword(cmd, "RoomPassword", WBASELIB::ToUtf8(login.RoomPassword));
}

bool WriteFrontFreeRoomReq(TiXmlElement* cmd, uint32_t roomId, const std::string& roomNodeId,
                           const std::string& token) {
    Begin(cmd, FreeRoom);
    AddUInt(cmd, "RoomID", roomId);
    AddNarrow(cmd, "RoomNodeID", roomNodeId);
    // The free-room token is already narrow text, so its mask is sized by its bytes directly.
    protoxml::AddMaskedPassword(cmd, "Token", token.size());
    return protoxml::FinishWithPassword(cmd, "Token", token);
}

bool WriteFrontLogoutRoomReq(TiXmlElement* cmd, uint32_t roomId, const std::string& roomNodeId) {
    Begin(cmd, LogoutRoom);
    AddUInt(cmd, "RoomID", roomId);
    AddNarrow(cmd, "RoomNodeID", roomNodeId);
    return Finish(cmd);
}

bool WriteFrontExitReq(TiXmlElement* cmd) {
    WBASELIB::XmlSetCmdId(cmd, ExitFront);
    return Finish(cmd);
}

}  // namespace meetingcore::FrontServerWriter
