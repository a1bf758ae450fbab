/*
 * Reads the front server's three answers into typed messages and maps a command number to its
 * reader. Each reader starts with Result, which reads -1 when absent, and fills the rest only when
 * it is 0. A failed answer therefore still yields a message carrying just its code. Find returns
 * null for every other command, and the event process then drops it.
 */
#include "protocol/FrontServerReader.h"

#include "base/XmlUtil.h"
#include "session/ProtocolXml.h"

namespace meetingcore::FrontServerReader {
namespace {

using namespace protoxml;

int32_t Result(const TiXmlElement* cmd) {
    return IntOr(cmd, "Result", -1);
}

}  // namespace

std::shared_ptr<SessionMsg> ReadUserLogin(const TiXmlElement* cmd) {
    auto msg = std::make_shared<FrontUserLoginMsg>();
    const int32_t result = Result(cmd);
    msg->Get<0>() = result;
    if (result == 0) {
        LocalDoMainInfo& info = msg->Get<1>();
        // The front version comes from the command's version string, not from a field of its own.
        WBASELIB::XmlGetVersionString(cmd, info.FrontVersion);
        info.LocalNodeID = Narrow(cmd, "LocalNodeID");
        info.LocalUserID = UIntOr(cmd, "LocalUserID", 0);
    }
    return msg;
}

std::shared_ptr<SessionMsg> ReadRoomList(const TiXmlElement* cmd) {
    auto msg = std::make_shared<FrontRoomListMsg>();
    const int32_t result = Result(cmd);
    msg->Get<0>() = result;
    if (result != 0) {
        return msg;
    }
    std::string nodeId;
    // A successful room list without RoomNodeID yields no message at all, rather than a message
    // with an empty list.
    if (!ReadNarrow(cmd, "RoomNodeID", nodeId)) {
        return nullptr;
    }
    // The top-node flag and node id are read once from the answer and copied into every room, so
    // each RoomInfo stands alone.
    const int32_t topNode = IntOr(cmd, "IsTopNode", 0);
    msg->Get<2>() = topNode;
    std::vector<RoomInfo>& rooms = msg->Get<1>();
    for (const TiXmlElement* e = cmd->FirstChildElement("RoomInfo"); e;
         e = e->NextSiblingElement("RoomInfo")) {
        RoomInfo& room = rooms.emplace_back();
        room.Name = WText(e, "Name");
        room.AppID = IntOr(e, "RoomAppID", 0);
        room.MaxUserCount = IntOr(e, "MaxUserCount", 0);
        room.CurUserCount = IntOr(e, "CurUserCount", 0);
        room.RoomID = UIntOr(e, "RoomID", 0);
        room.IsTopNode = topNode;
        room.RoomNodeID = nodeId;
    }
    return msg;
}

std::shared_ptr<SessionMsg> ReadRoomLogin(const TiXmlElement* cmd) {
    auto msg = std::make_shared<FrontRoomLoginMsg>();
    const int32_t result = Result(cmd);
    msg->Get<0>() = result;
    if (result != 0) {
        return msg;
    }
    RoomInfo& room = msg->Get<1>();
    // The id that was asked for and the id the server answers with go to separate fields:
    // RequestRoomID keeps RoomID, and RoomID takes RealRoomID.
    room.RequestRoomID = UIntOr(cmd, "RoomID", 0);
    room.RoomID = UIntOr(cmd, "RealRoomID", 0);
    room.UserRight = U8Or(cmd, "UserRight", 0);
    room.VerifyMode = IntOr(cmd, "RoomVerifyMode", 0);
    room.RoomUserID = UIntOr(cmd, "RoomUserID", 0);
    room.RoomNodeID = Narrow(cmd, "RoomNodeID");
    room.RoomSrvNodeID = Narrow(cmd, "RoomSrvNodeID");
    room.Token = Narrow(cmd, "Token");
    for (const TiXmlElement* e = cmd->FirstChildElement("Server"); e;
         e = e->NextSiblingElement("Server")) {
        // A Server element lacking either its address or its name is skipped rather than stored
        // half-filled.
        if (!Val(e, "SrvAddr") || !Val(e, "SrvName")) {
            continue;
        }
        room.Servers.push_back({Narrow(e, "SrvAddr"), WText(e, "SrvName")});
    }
    return msg;
}

Reader Find(uint16_t command) {
    switch (command) {
        case 30001:
            return &ReadUserLogin;
        case 30003:
            return &ReadRoomList;
        case 30005:
            return &ReadRoomLogin;
        default:
            return nullptr;
    }
}

}  // namespace meetingcore::FrontServerReader
