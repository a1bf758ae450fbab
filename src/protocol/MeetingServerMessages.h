#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/Guid.h"
#include "base/WString.h"
#include "records/CallInfo.h"
#include "records/ChatMsgInfo.h"
#include "records/GroupRoomInfo.h"
#include "records/MeetingLayoutInfo.h"
#include "records/MeetingSubtitle.h"
#include "records/OperateRightsData.h"
#include "records/PermissionState.h"
#include "records/ProductFunctions.h"
#include "records/RoleInfo.h"
#include "records/RolePermissionInfo.h"
#include "records/RoomUserInfo.h"
#include "records/SystemMsg.h"
#include "records/TranslateInfo.h"
#include "records/VideoOSDParam.h"
#include "records/VideoPollingParam.h"
#include "records/VideoPollingState.h"
#include "session/SessionMsg.h"
#include "records/DeptNodeInfo.h"
#include "records/RoomConfig.h"
#include "records/RoomDefaultAVConfig.h"
#include "records/RoomInfo.h"
#include "records/RoomSrvInfo.h"
#include "records/ServerParam.h"

// The typed messages the meeting server's commands become, by command number.
namespace meetingcore {

using WBASELIB::WString;

// 6601: (result, departments, services, room, room configuration, default AV settings, the
// local user, the local user's permission exceptions).
using RoomLoginMsg =
    SessionMsgMultiData<int32_t, std::vector<DeptNodeInfo>, RoomSrvInfo, RoomInfo, RoomConfig,
                        RoomDefaultAVConfig, RoomUserInfo, PermissionList>;
// 6602: (terminal users, other users, permission exceptions of the users that have some).
using UsersEnterMsg =
    SessionMsgMultiData<std::vector<RoomUserInfo>, std::vector<RoomUserInfo>, UserPermissionMap>;
// 6603: the off-line users.
using UserListMsg = SessionMsgSingleData<std::vector<RoomUserInfo>>;
// 6604: a user knocks at a locked room (user id, display name, nick name, online).
using KnockUserMsg = SessionMsgMultiData<uint32_t, WString, WString, int32_t>;
// 6605: a user left.
using UserLeaveMsg = SessionMsgSingleData<uint32_t>;
// 6606: (kicked user `KickID`, kicking user `UserID`).
using UserKickedMsg = SessionMsgMultiData<uint32_t, uint32_t>;
// 6607: the meeting was closed (reason, description).
using RoomClosedMsg = SessionMsgMultiData<int32_t, WString>;
// 6608: (user id, audio given, audio, video given, video channels, default video device or -1).
using UserAVInfoMsg =
    SessionMsgMultiData<uint32_t, bool, AudioChannel, bool, VideoChannelMap, int32_t>;
// 6609: (user-state flags, the fields they name).
using UserStateMsg = SessionMsgMultiData<uint32_t, RoomUserInfo>;
// 6610: (source user, room-info flags, the fields they name).
using RoomStateMsg = SessionMsgMultiData<uint32_t, uint32_t, RoomInfo>;
// 6611: (result, the chair right granted).
using ChairRightsMsg = SessionMsgMultiData<int32_t, uint8_t>;
// 6612
using ChatMessageMsg = SessionMsgSingleData<ChatMsgInfo>;
// 6613
using RoomLayoutMsg = SessionMsgSingleData<MeetingLayoutInfo>;
// 6614: the user who silenced the meeting.
using MeetingSilentMsg = SessionMsgSingleData<uint32_t>;
// 6615
using SubtitleMsg = SessionMsgSingleData<MeetingSubtitle>;
// 6616: a file offered (source user, file id, name, size, where it lies).
using FileOfferMsg = SessionMsgMultiData<uint32_t, WBASELIB::Guid, WString, uint32_t, ServerParam>;
// 6618
using SystemNoticeMsg = SessionMsgSingleData<SystemMsg>;
// 6619: (data kind, its data); kind 6750 carries a WaterMarkMsg.
using RoomDataItemMsg = SessionMsgMultiData<int32_t, std::shared_ptr<SessionMsg>>;
inline constexpr int32_t kRoomDataWaterMark = 6750;
// The watermark (state, timer).
using WaterMarkMsg = SessionMsgMultiData<int32_t, int32_t>;
// 6622: the date-time and user-name styles.
using VideoOSDMsg = SessionMsgSingleData<VideoOSDParam>;
// 6623
using GroupRoomsMsg = SessionMsgSingleData<std::vector<GroupRoomInfo>>;
// 6624: an invitation into a group room (inviting user, right, the room).
using GroupRoomInviteMsg = SessionMsgMultiData<uint32_t, uint8_t, GroupRoomInfo>;
// 6625: the group rooms closed.
using GroupRoomsClosedMsg = SessionMsgSingleData<std::vector<uint32_t>>;
// 6626: the user who called everyone back into the main room.
using BackToMainRoomMsg = SessionMsgSingleData<uint32_t>;
// 6628: (departments, complete).
using DepartmentsMsg = SessionMsgMultiData<std::vector<DeptNodeInfo>, int32_t>;
// 6629: (serial number, checking user or -1, result or -1).
using ChatCheckMsg = SessionMsgMultiData<uint32_t, uint32_t, int32_t>;
// 6630: (result, the operation).
using OperateRightsMsg = SessionMsgMultiData<int32_t, OperateRightsData>;
// 6631: the complete role data.
using RolePermissionDataMsg =
    SessionMsgMultiData<std::shared_ptr<RoleList>, std::shared_ptr<RolePermissionMap>>;
// 6632: (role code, permission name, state).
using RolePermissionChangedMsg = SessionMsgMultiData<WString, WString, int32_t>;
// 6633
using VideoPollingStateMsg = SessionMsgSingleData<VideoPollingState>;
// 6634: the room data asked for, by item (kRoomDataInviteCodes, kRoomDataVideoPolling).
using RoomDataMsg = SessionMsgSingleData<std::map<int32_t, std::shared_ptr<SessionMsg>>>;
inline constexpr int32_t kRoomDataInviteCodes = 1;
inline constexpr int32_t kRoomDataVideoPolling = 2;
using InviteCodesMsg = SessionMsgSingleData<std::map<WString, WString>>;
// (polling lists, complete)
using VideoPollingListMsg = SessionMsgMultiData<std::vector<VideoPollingParam>, bool>;
// 6635: (user, permission name, state).
using UserPermissionChangedMsg = SessionMsgMultiData<uint32_t, WString, PermissionState>;
// 6637
using ServerRecordErrorMsg = SessionMsgSingleData<uint32_t>;
// 6638: (result, enable, force, user).
using MultiSharerMsg = SessionMsgMultiData<int32_t, bool, bool, uint32_t>;
// 6639: (functions, complete).
using ProductFunctionsMsg = SessionMsgMultiData<ProductFunctionsMap, bool>;
// 6640: (source user, user, language).
using UserLanguageMsg = SessionMsgMultiData<uint32_t, uint32_t, WString>;
// 6641: (interpretation channels, complete).
using TranslateDataMsg = SessionMsgMultiData<TranslateMap, bool>;
// 6700: (message id, source user, destination user or kNoDestination, the relayed message).
using TransDataMsg = SessionMsgMultiData<int32_t, uint32_t, uint32_t, std::shared_ptr<SessionMsg>>;
inline constexpr uint32_t kNoDestination = 0xFFFFFFFFu;  // -1: the wrapper named none
// 6742: (call type, result, calls).
using CallListMsg = SessionMsgMultiData<CallInfo::CallType, int32_t, std::vector<CallInfo>>;
// 6744: (call type, result, call).
using CallAnswerMsg = SessionMsgMultiData<CallInfo::CallType, int32_t, CallInfo>;
// 6745: (call type, state, release cause, number).
using CallStateMsg = SessionMsgMultiData<CallInfo::CallType, int32_t, int32_t, WString>;

}  // namespace meetingcore
