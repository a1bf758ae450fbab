#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/WString.h"

namespace meetingcore {

// One meeting server of a room: its address and its display name.
struct RoomServer {
    std::string SrvAddr;
    WBASELIB::WString SrvName;

    friend bool operator==(const RoomServer&, const RoomServer&) = default;
};

// The room, as the front server and the meeting server describe it.
struct RoomInfo {
    uint32_t RoomID = 0;         // the real room id
    uint32_t RequestRoomID = 0;  // the id the user asked for
    int32_t AppID = 0;
    int32_t CompanyID = 0;
    int32_t MaxUserCount = 0;
    int32_t CurUserCount = 0;
    int32_t VerifyMode = 0;
    WBASELIB::WString Name;
    std::vector<RoomServer> Servers;
    int32_t IsTopNode = 0;
    std::string RoomNodeID;
    std::string RoomSrvNodeID;
    std::string Token;
    int64_t StartTime = 0;  // seconds on the local clock
    uint8_t Mode = 0;
    uint8_t Lock = 0;
    uint8_t EnableChatMsgCheck = 0;
    uint8_t EnableSendFile = 1;
    uint8_t EnableVoiceMotivation = 0;
    uint8_t EnableKeepVideo = 0;
    uint8_t EnableAssistUser = 1;
    uint8_t EnableMultiLanguage = 0;
    uint8_t ServerRecordStatus = 0;
    uint8_t ServerRecordType = 0;
    uint32_t RecordStartTime = 0;
    uint8_t H323VideoMode = 0;
    uint8_t EnableMultiDataSharer = 1;
    uint8_t UserRight = 0;
    uint32_t RoomUserID = 0;
    // Carried with the record; the invite codes of the room live here.
    std::map<WBASELIB::WString, WBASELIB::WString> RoomMap;

    friend bool operator==(const RoomInfo&, const RoomInfo&) = default;
};

}  // namespace meetingcore
