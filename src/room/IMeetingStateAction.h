#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "core/IAction.h"
#include "records/MeetingFlags.h"
#include "records/MeetingLayoutInfo.h"
#include "records/OperateRightsData.h"
#include "records/RoomUserInfo.h"
#include "records/RoomInfo.h"

namespace meetingcore {

// What the user interface hears of the room. Every call except OnRoomStartMeeting comes on the
// thread on which the meeting server's messages are delivered; so does OnRoomSessionClosed,
// except when StartMeeting finds the session already gone and tells it on the caller's thread.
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
