#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "core/IAction.h"
#include "room/MeetingLayoutInfo.h"
#include "room/OperateRightsData.h"
#include "room/RoomUserInfo.h"
#include "startup/RoomInfo.h"

namespace meetingcore {

// Bits of the user-state flag word: which parts of a RoomUserInfo a 6509 request carries or a
// 6609 message / OnRoomUserStateChanged reports.
namespace UserStateFlag {
inline constexpr uint32_t kDataState = 0x0001;
inline constexpr uint32_t kAppShare = 0x0002;  // VNCState and VNCAudioID
inline constexpr uint32_t kVNCAudioID = 0x0004;
inline constexpr uint32_t kMediaShare = 0x0008;
inline constexpr uint32_t kAudioOutMute = 0x0010;
inline constexpr uint32_t kPrivateTalk = 0x0020;
inline constexpr uint32_t kAudio = 0x0040;
inline constexpr uint32_t kVideo = 0x0080;
inline constexpr uint32_t kManagerState = 0x0100;
inline constexpr uint32_t kGroupState = 0x0200;
inline constexpr uint32_t kPersonalInfo = 0x0400;
inline constexpr uint32_t kAudioDeviceChanged = 0x0800;  // notification only
inline constexpr uint32_t kVideoDevicesChanged = 0x1000;  // notification only
inline constexpr uint32_t kDataSharerState = 0x2000;
inline constexpr uint32_t kLanCode = 0x4000;
}  // namespace UserStateFlag

// Bits of the room-info flag word of 6510 / 6610 / OnRoomInfoChanged.
namespace RoomInfoFlag {
inline constexpr uint32_t kLock = 0x001;
inline constexpr uint32_t kMode = 0x002;
inline constexpr uint32_t kEnableChatMsgCheck = 0x004;
inline constexpr uint32_t kEnableSendFile = 0x008;
inline constexpr uint32_t kEnableKeepVideo = 0x010;
inline constexpr uint32_t kEnableVoiceMotivation = 0x020;
inline constexpr uint32_t kH323VideoMode = 0x040;
inline constexpr uint32_t kInviteCodes = 0x080;           // notification only
inline constexpr uint32_t kEnableMultiDataSharer = 0x200;  // notification only
inline constexpr uint32_t kEnableAssistUser = 0x400;
inline constexpr uint32_t kServerRecordStatus = 0x800;
}  // namespace RoomInfoFlag

// What the user interface hears of the room. Every call except OnRoomStartMeeting comes on the
// thread on which the meeting server's messages are delivered.
class IMeetingStateNotify {
public:
    virtual ~IMeetingStateNotify() = default;
    virtual void OnRoomStartMeeting(int32_t result) = 0;  // always 1
    virtual void OnRoomInfoChanged(uint32_t srcUserId, uint32_t flags, const RoomInfo& room) = 0;
    virtual void OnRoomLayoutChanged(const MeetingLayoutInfo& layout) = 0;
    virtual void OnRoomUsersEnter(const std::vector<RoomUserInfo>& users) = 0;
    virtual void OnRoomUserLeave(uint32_t userId) = 0;
    virtual void OnRoomUserStateChanged(uint32_t flags, const RoomUserInfo& user) = 0;
    // lastVideoId is the last video channel the change touched, -1 for none.
    virtual void OnRoomUserAVChanged(uint32_t flags, const RoomUserInfo& user,
                                     int32_t lastVideoId) = 0;
    virtual void OnRoomOperateRights(int32_t result, const OperateRightsData& data) = 0;
    virtual void OnRoomMultiSharer(int32_t result, bool enable, bool force, uint32_t userId) = 0;
    virtual void OnRoomServerRecordError(uint32_t error) = 0;
    virtual void OnRoomClosed() = 0;
    virtual void OnRoomSessionClosed() = 0;
};

// The in-meeting controller as the user interface and the room's actions see it. Every setter
// of a user's state sends one 6509 request and changes nothing locally: the stored records
// change when the server's 6609 comes back.
class IMeetingStateAction : public IAction<IMeetingStateNotify> {
public:
    virtual bool InitMeetingRoom() = 0;
    virtual void StartMeeting() = 0;
    virtual void StartMeetingCompleted() = 0;
    virtual bool RestoreMeeting() = 0;
    virtual void CloseMeeting(int32_t reason, const WBASELIB::WString& description) = 0;
    virtual void LogoutMeeting() = 0;
    virtual void ExitMeeting() = 0;
    virtual void SetRoomLayout(uint8_t validFullMode) = 0;
    virtual void SetRoomInfoState(uint32_t flags, const RoomInfo& room) = 0;
    virtual void SetRoomUserDataState(uint32_t userId, uint8_t dataState) = 0;
    virtual void SetRoomUserAppShareState(uint32_t userId, const AppShareState& state) = 0;
    virtual void SetRoomUserMediaShareState(uint32_t userId, const MediaShareInfo& state) = 0;
    virtual void SetRoomUserOutMuteState(uint32_t userId, uint8_t audioOutMute) = 0;
    virtual void SetRoomUserPrivateTalkState(uint32_t userId, const PrivateTalkState& talk) = 0;
    virtual void SetRoomUserAudioShareState(uint32_t userId, uint8_t audioId,
                                            uint8_t audioState) = 0;
    virtual void SetRoomUserVideoShareState(uint32_t userId, const VideoChannel& channel) = 0;
    virtual void SetRoomUserManagerRightsState(uint32_t userId, uint8_t managerState) = 0;
    virtual void SetRoomUserGroupMeetingState(uint32_t userId, uint8_t groupState) = 0;
    virtual void SetRoomUserInfo(uint32_t userId, const PersonalInfo& info) = 0;
    virtual void SetRoomUserLanCode(uint32_t userId, int32_t lanCode) = 0;
    virtual void SetRoomUserState(uint32_t flags, const RoomUserInfo& user) = 0;
    // audio and videos may be null; defVideoDevId < 0 is not sent.
    virtual void SetUserAVInfo(uint32_t userId, const AudioChannel* audio,
                               const std::vector<VideoChannel>* videos, int32_t defVideoDevId) = 0;
    virtual void SetRoomMultiSharer(uint8_t enable, uint8_t force) = 0;
    virtual void SetRoomUserLanguage(const WBASELIB::WString& language) = 0;
    virtual void QueryOperateRights(const OperateRightsData& data) = 0;
    virtual void QueryRoomInviteCode() = 0;
};

}  // namespace meetingcore
