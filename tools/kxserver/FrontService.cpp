/*
 * Answers the front server's XML commands for each connection: a login with an account or as an
 * anonymous guest, the list of rooms the account may enter, and a seat in one room whose answer
 * carries a token from the seat book and the meeting server's address. Login state lives in
 * logins_ under the connection id, so the room list and the seat request depend on a login that
 * succeeded earlier on the same connection. Closing the connection forgets that login and has the
 * seat book release what it holds under the connection's id.
 */
#include "FrontService.h"

#include "CmdXml.h"
#include "ResultCode.h"
#include "base/Trace.h"
#include "base/XmlUtil.h"

namespace kxserver {

void FrontService::OnMessage(const ConnectionPtr& connection, const TiXmlElement& cmd) {
    // operator[] creates an empty, logged-out Login for a connection seen the first time, so every
    // command finds one.
    Login& login = logins_[connection->Id()];
    switch (CmdId(cmd)) {
        case 30000:
            UserLogin(*connection, login, cmd);
            break;
        case 30002:
            RoomList(*connection, login);
            break;
        case 30004:
            LoginRoom(*connection, login, cmd);
            break;
        case 30006:
            // The client gives its seat back: the token is good for nothing any more.
            seats_.Revoke(FieldText(cmd, "Token"));
            break;
        // Both are accepted with no answer and no trace.
        case 30008:
        case 30010:
            break;
        default:
            KX_TRACE("kxserver front: command %u ignored.\n", static_cast<unsigned>(CmdId(cmd)));
            break;
    }
}

void FrontService::OnClosed(const ConnectionPtr& connection) {
    logins_.erase(connection->Id());
    seats_.Release(connection->Id());
}

void FrontService::UserLogin(IConnection& connection, Login& login, const TiXmlElement& cmd) {
    // Each login attempt starts from scratch, so a failed retry leaves the connection logged out
    // even after an earlier success.
    login = Login{};
    int result = result::kOk;
    // A non-zero UserType is an account login, checked by name and password; zero is anonymous and
    // is refused unless the deployment has an anonymous room.
    if (FieldInt(cmd, "UserType") != 0) {
        const AccountDef* account = deployment_.FindAccount(FieldText(cmd, "UserName"));
        if (!account || account->password != FieldText(cmd, "UserPassword")) {
            result = result::kBadAccount;
        } else {
            login.account = account;
        }
    } else if (!deployment_.AnyAnonymousRoom()) {
        result = result::kAnonymousRefused;
    } else {
        login.anonymousName = FieldText(cmd, "UserName");
    }
    login.loggedIn = result == result::kOk;
    KX_TRACE("kxserver front: login of [%s] result %d.\n", FieldText(cmd, "UserName").c_str(),
             result);

    TiXmlElement answer = NewCmd(30001);
    WBASELIB::XmlSetVersion(&answer, deployment_.frontVersion.c_str());
    AddInt(answer, "Result", result);
    if (login.loggedIn) {
        AddText(answer, "LocalNodeID", deployment_.nodeId);
        // An anonymous login reports user id 0 here; its room user id comes only with the seat.
        AddInt(answer, "LocalUserID",
               login.account ? static_cast<int>(seats_.AccountUserId(login.account->user)) : 0);
    }
    SendCmd(connection, answer);
}

void FrontService::RoomList(IConnection& connection, const Login& login) {
    TiXmlElement answer = NewCmd(30003);
    // Anonymous logins get kNotLoggedIn as well, since the list is filtered by the account's room
    // membership.
    if (!login.loggedIn || !login.account) {
        AddInt(answer, "Result", result::kNotLoggedIn);
        SendCmd(connection, answer);
        return;
    }
    AddInt(answer, "Result", result::kOk);
    AddText(answer, "RoomNodeID", deployment_.nodeId);
    AddInt(answer, "IsTopNode", 1);
    for (const RoomDef& room : deployment_.rooms) {
        if (!room.MayEnter(login.account->user)) {
            continue;
        }
        TiXmlElement* info = AddChild(answer, "RoomInfo");
        AddText(*info, "Name", room.name);
        AddInt(*info, "RoomAppID", 0);
        AddInt(*info, "MaxUserCount", room.maxUsers);
        AddInt(*info, "CurUserCount", 0);
        AddInt(*info, "RoomID", static_cast<int>(room.id));
    }
    SendCmd(connection, answer);
}

int FrontService::CheckSeat(const Login& login, const RoomDef* room,
                            const std::string& password) const {
    if (!login.loggedIn) {
        return result::kNotLoggedIn;
    }
    if (!room) {
        return result::kRoomNotFound;
    }
    if (!login.account && !room->anonymous) {
        return result::kAnonymousRefused;
    }
    if (login.account && !room->MayEnter(login.account->user)) {
        return result::kNotAMember;
    }
    if (!room->password.empty() && room->password != password) {
        return result::kWrongRoomPassword;
    }
    return result::kOk;
}

void FrontService::LoginRoom(IConnection& connection, const Login& login, const TiXmlElement& cmd) {
    // The id as requested is echoed back as RoomID, and the found room's own id as RealRoomID.
    const int requested = FieldInt(cmd, "RoomID");
    const RoomDef* room = deployment_.FindRoom(static_cast<uint32_t>(requested));
    const int result = CheckSeat(login, room, FieldText(cmd, "RoomPassword"));
    KX_TRACE("kxserver front: seat in room %d result %d.\n", requested, result);

    TiXmlElement answer = NewCmd(30005);
    AddInt(answer, "Result", result);
    if (result != result::kOk) {
        SendCmd(connection, answer);
        return;
    }
    Seat seat;
    seat.roomId = room->id;
    // An account seat takes its user id from AccountUserId and its role from the account; an
    // anonymous seat asks NextAnonymousUserId on every request and takes the room's anonymous
    // role.
    if (login.account) {
        seat.account = login.account->user;
        seat.userId = seats_.AccountUserId(login.account->user);
        seat.displayName = login.account->displayName;
        seat.role = login.account->role;
    } else {
        seat.userId = seats_.NextAnonymousUserId();
        seat.displayName = login.anonymousName;
        seat.role = room->anonymousRole;
    }
    AddInt(answer, "RoomID", requested);
    AddInt(answer, "RealRoomID", static_cast<int>(room->id));
    // Only the role string "chairman" yields UserRight 1.
    AddInt(answer, "UserRight", seat.role == "chairman" ? 1 : 0);
    AddInt(answer, "RoomVerifyMode", room->password.empty() ? 0 : 1);
    AddInt(answer, "RoomUserID", static_cast<int>(seat.userId));
    AddText(answer, "RoomNodeID", deployment_.nodeId);
    AddText(answer, "RoomSrvNodeID", deployment_.serverNodeId);
    // The token is issued under the connection id, the same key OnClosed passes to Release.
    AddText(answer, "Token", seats_.Issue(connection.Id(), seat));
    TiXmlElement* server = AddChild(answer, "Server");
    AddText(*server, "SrvAddr", meetingServer_.Link());
    AddText(*server, "SrvName", "kxserver");
    SendCmd(connection, answer);
}

}  // namespace kxserver
