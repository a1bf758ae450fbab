/*
 * Declares the request numbers, the login request record and the writer functions used to build
 * meeting-server requests. A caller picks a writer, hands it an empty "cmd" element and the data
 * for that request, and sends the element only when the writer answers true. The Request values
 * are what Begin stamps on the element. RoomLoginRequest is filled in two steps: From supplies the
 * login and stored room fields, and the caller supplies the client, device, server address and
 * language fields before calling WriteRoomLogin.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "base/Guid.h"
#include "base/WString.h"
#include "records/AVMixParam.h"
#include "records/CallInfo.h"
#include "records/ChatMsgInfo.h"
#include "records/GroupRoomInfo.h"
#include "records/MeetingLayoutInfo.h"
#include "records/MeetingSubtitle.h"
#include "records/OperateRightsData.h"
#include "records/RoomUserInfo.h"
#include "records/VideoPollingParam.h"
#include "records/LoginParam.h"
#include "records/RoomInfo.h"
#include "records/ServerParam.h"

// Writers of the requests to the meeting server. Each fills an empty "cmd" element, traces it
// ("PrintXml:...", passwords masked) and answers true; false means nothing is to be sent.
namespace meetingcore::MeetingServerWriter {

// Command numbers of the requests.
enum Request : uint16_t {
    // The server's messages handled by MeetingServerReader are numbered from 6601, 100 above many
    // of these, e.g. RoomLogin 6501 and ReadRoomLogin 6601.
    RoomLogin = 6501,
    QueryOfflineUsers = 6503,
    AdmitUser = 6504,
    LeaveRoom = 6505,
    KickUser = 6506,
    CloseMeeting = 6507,
    UserAVInfo = 6508,
    UserState = 6509,
    RoomState = 6510,
    ChairRights = 6511,
    ChatMessage = 6512,
    RoomLayout = 6513,
    MeetingSilent = 6514,
    Subtitle = 6515,
    SendFile = 6516,
    StartMeeting = 6517,
    WaterMark = 6519,
    QueryAVMix = 6520,
    SetAVMix = 6521,
    CreateGroupRooms = 6523,
    EnterGroupRoom = 6524,
    CloseGroupRoom = 6525,
    BringUserBack = 6526,
    QueryDepartments = 6528,
    ChatCheckResult = 6529,
    OperateRights = 6530,
    RolePermissions = 6532,
    VideoPolling = 6533,
    QueryRoomData = 6534,
    UserPermissions = 6535,
    MultiDataSharer = 6538,
    UserLanguage = 6540,
    StopSubtitle = 6550,
    CallTerminals = 6741,
    HangUpCalls = 6743,
    AnswerCall = 6746,
};

// What the meeting-room login carries.
struct RoomLoginRequest {
    // ClientType, ClientVersion, TerminalType, ClientMode, DownloadBitrate and DeviceID are not
    // set by From; the caller fills them.
    int32_t ClientType = 0;
    WBASELIB::WString ClientVersion;
    int32_t TerminalType = 0;
    int32_t ClientMode = 0;
    int32_t DownloadBitrate = 0;
    WBASELIB::WString DeviceID;
    // Left at LAT_NONE, the login goes out with UserType 0; any other value gives 1.
    int32_t AccountType = LAT_NONE;
    WBASELIB::WString UserName;
    // Converted to UTF-8 and cut to 259 bytes when written, then sent as a secret with only a mask
    // traced.
    WBASELIB::WString RoomPassword;
    std::string RoomSrvNodeID;
    // From takes the room's RequestRoomID when it is nonzero and RoomID otherwise.
    uint32_t RoomID = 0;
    uint32_t UserID = 0;
    // Sent as a secret alongside the password; the trace shows only a mask of its length.
    std::string Token;
    int32_t VerifyMode = 0;
    int32_t JoinType = 0;
    // The meeting session's server ("%s:%d"), when the session could tell it.
    std::optional<std::string> ServerAddr;
    // Used only when ServerAddr is set, as the part after the colon.
    int32_t ServerPort = 0;
    // Not set by From; the caller fills it.
    int32_t LanCode = 0;

    // The login's and the stored room's part of the request.
    static RoomLoginRequest From(const LoginParam& login, const RoomInfo& room);
};

// The request without fields (6503, 6517, 6520, 6528, 6550).
bool WriteEmpty(TiXmlElement* cmd, Request id);

bool WriteRoomLogin(TiXmlElement* cmd, const RoomLoginRequest& request);  // 6501
bool WriteAdmitUser(TiXmlElement* cmd, uint32_t userId, bool allow);      // 6504
bool WriteLeaveRoom(TiXmlElement* cmd, uint32_t userId, uint32_t roomId,
                    const std::string& roomSrvNodeId);   // 6505
bool WriteKickUser(TiXmlElement* cmd, uint32_t userId);  // 6506
bool WriteCloseMeeting(TiXmlElement* cmd, int32_t reason,
                       const WBASELIB::WString& description);  // 6507
// Either pointer may be null to leave that part out, and a negative defVideoDevId omits the
// default device.
bool WriteUserAVInfo(TiXmlElement* cmd, uint32_t userId, const AudioChannel* audio,
                     const std::vector<VideoChannel>* videos, int32_t defVideoDevId);        // 6508
// flags are UserStateFlag bits naming the fields to send; zero returns false.
bool WriteUserState(TiXmlElement* cmd, uint32_t flags, const RoomUserInfo& user);            // 6509
// flags are RoomInfoFlag bits; only the named fields are written, and zero returns false.
bool WriteRoomState(TiXmlElement* cmd, uint32_t flags, const RoomInfo& room);                // 6510
bool WriteChairRights(TiXmlElement* cmd, int32_t right, const WBASELIB::WString& password);  // 6511
bool WriteChatMessage(TiXmlElement* cmd, const ChatMsgInfo& msg);                            // 6512
// The 6512 request for `msg` as compact XML, the way the session prints it, without tracing it:
// what a chat message's size is measured on.
std::string ChatMessageText(const ChatMsgInfo& msg);
// Returns false when the layout has no screens.
bool WriteRoomLayout(TiXmlElement* cmd, const MeetingLayoutInfo& layout);                    // 6513
bool WriteMeetingSilent(TiXmlElement* cmd, uint32_t srcUserId);                              // 6514
bool WriteSubtitle(TiXmlElement* cmd, const std::vector<uint32_t>& receivers,
                   const MeetingSubtitle& subtitle);  // 6515
bool WriteSendFile(TiXmlElement* cmd, const std::vector<uint32_t>& receivers,
                   const WBASELIB::Guid& guid, const WBASELIB::WString& name, int32_t size,
                   const ServerParam& server);                         // 6516
bool WriteWaterMark(TiXmlElement* cmd, int32_t state, int32_t timer);  // 6519
bool WriteSetAVMix(TiXmlElement* cmd, int32_t enableDefault, const AudioMixParam& audio,
                   const VideoMixParam& video);                                          // 6521
bool WriteCreateGroupRooms(TiXmlElement* cmd, const std::vector<GroupRoomInfo>& rooms);  // 6523
bool WriteEnterGroupRoom(TiXmlElement* cmd, uint32_t roomId,
                         const std::map<uint32_t, uint8_t>& users);                    // 6524
bool WriteCloseGroupRoom(TiXmlElement* cmd, const std::vector<uint32_t>& roomIds);     // 6525
bool WriteBringUserBack(TiXmlElement* cmd, const std::vector<uint32_t>& userIds);      // 6526
bool WriteChatCheckResult(TiXmlElement* cmd, const ChatMsgInfo& msg, int32_t result);  // 6529
bool WriteOperateRights(TiXmlElement* cmd, const OperateRightsData& data);             // 6530
// Returns false when roleCodes is empty or both granted and revoked are empty.
bool WriteRolePermissions(TiXmlElement* cmd, const std::vector<WBASELIB::WString>& roleCodes,
                          const std::vector<WBASELIB::WString>& granted,
                          const std::vector<WBASELIB::WString>& revoked);   // 6532
bool WriteVideoPolling(TiXmlElement* cmd, const VideoPollingParam& param);  // 6533

// Selects which single element, set to 1, the 6534 query carries.
enum class RoomDataQuery { InviteCode, VideoPolling };
bool WriteQueryRoomData(TiXmlElement* cmd, RoomDataQuery what);  // 6534
// Returns false when userId is 0 or both lists are empty.
bool WriteUserPermissions(TiXmlElement* cmd, uint32_t userId,
                          const std::vector<WBASELIB::WString>& granted,
                          const std::vector<WBASELIB::WString>& revoked);  // 6535
bool WriteMultiDataSharer(TiXmlElement* cmd, int32_t enable, int32_t force,
                          uint32_t userId);  // 6538
// Returns false for an empty language.
bool WriteUserLanguage(TiXmlElement* cmd, uint32_t userId,
                       const WBASELIB::WString& language);  // 6540
bool WriteCallTerminals(TiXmlElement* cmd, CallInfo::CallType type,
                        const std::vector<CallInfo>& calls);  // 6741
bool WriteHangUpCalls(TiXmlElement* cmd, CallInfo::CallType type,
                      const std::vector<CallInfo>& calls);  // 6743
bool WriteAnswerCall(TiXmlElement* cmd, CallInfo::CallType type, uint32_t callerUserId,
                     uint32_t roomId);  // 6746

}  // namespace meetingcore::MeetingServerWriter
