#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RoomOnFakeSessions.h"
#include "protocol/MeetingServerMessages.h"
#include "protocol/RelayedMessages.h"
#include "room/MeetingAppShare.h"
#include "room/MeetingAudioShare.h"
#include "room/MeetingMediaShare.h"
#include "room/MeetingUserControl.h"
#include "room/MeetingVideoShare.h"

// The room's messages and user changes as the actions that own them see them.
namespace meetingcore {
namespace {

using ::testing::_;
using ::testing::Field;
using ::testing::InSequence;
using ::testing::NiceMock;
using ::testing::StrictMock;

class RoomNotify : public IMeetingStateNotify {
public:
    MOCK_METHOD(void, OnRoomStartMeeting, (int32_t), (override));
    MOCK_METHOD(void, OnRoomInfoChanged, (uint32_t, uint32_t, const RoomInfo&), (override));
    MOCK_METHOD(void, OnRoomLayoutChanged, (const MeetingLayoutInfo&), (override));
    MOCK_METHOD(void, OnRoomUsersEnter, (const std::vector<RoomUserInfo>&), (override));
    MOCK_METHOD(void, OnRoomUserLeave, (uint32_t), (override));
    MOCK_METHOD(void, OnRoomUserStateChanged, (uint32_t, const RoomUserInfo&), (override));
    MOCK_METHOD(void, OnRoomUserAVChanged, (uint32_t, const RoomUserInfo&, int32_t), (override));
    MOCK_METHOD(void, OnRoomOperateRights, (int32_t, const OperateRightsData&), (override));
    MOCK_METHOD(void, OnRoomMultiSharer, (int32_t, bool, bool, uint32_t), (override));
    MOCK_METHOD(void, OnRoomServerRecordError, (uint32_t), (override));
    MOCK_METHOD(void, OnRoomClosed, (), (override));
    MOCK_METHOD(void, OnRoomSessionClosed, (), (override));
};

class AudioNotify : public IMeetingAudioShareNotify {
public:
    MOCK_METHOD(void, OnUserAudioBroadcast, (uint32_t), (override));
    MOCK_METHOD(void, OnUserAudioStopped, (uint32_t), (override));
    MOCK_METHOD(void, OnUserApplySpeak, (uint32_t), (override));
    MOCK_METHOD(void, OnRemoteAudioParam, (uint32_t, const RemoteAudioParam&), (override));
    MOCK_METHOD(void, OnSetAudioParam, (uint32_t, const AudioParam&), (override));
    MOCK_METHOD(void, OnLocalAudioDevicesChanged, (), (override));
    MOCK_METHOD(void, OnAudioTestPlayResult, (int32_t), (override));
    MOCK_METHOD(void, OnHowlingStateChanged, (int32_t), (override));
};

class VideoNotify : public IMeetingVideoShareNotify {
public:
    MOCK_METHOD(void, OnUserVideoBroadcast, (uint32_t, uint8_t), (override));
    MOCK_METHOD(void, OnUserVideoStopped, (uint32_t, uint8_t), (override));
    MOCK_METHOD(void, OnUserVideoRecvStopped, (uint32_t, uint8_t), (override));
    MOCK_METHOD(void, OnUserApplyVideo, (uint32_t, uint8_t), (override));
    MOCK_METHOD(void, OnRemoteVideoParam, (uint32_t, const RemoteVideoParam&), (override));
    MOCK_METHOD(void, OnSetVideoParam, (uint32_t, const RemoteConfigVideoParam&), (override));
    MOCK_METHOD(void, OnOperateRights, (int32_t, const OperateRightsData&), (override));
    MOCK_METHOD(void, OnVideoPollingList, (const std::vector<VideoPollingParam>&, int32_t, int32_t),
                (override));
    MOCK_METHOD(void, OnVideoPollingState, (const VideoPollingState&, int32_t), (override));
    MOCK_METHOD(void, OnLocalCamerasChanged, (), (override));
};

class AppShareNotify : public IMeetingAppShareNotify {
public:
    MOCK_METHOD(void, OnUserAppShareStarted, (uint32_t, const AppShareState&), (override));
    MOCK_METHOD(void, OnUserAppShareEnded, (uint32_t), (override));
    MOCK_METHOD(void, OnVncControl, (uint32_t, uint32_t, uint8_t), (override));
};

class MediaShareNotify : public IMeetingMediaShareNotify {
public:
    MOCK_METHOD(void, OnUserMediaShareStarted, (uint32_t, const MediaShareInfo&), (override));
    MOCK_METHOD(void, OnUserMediaShareChanged, (uint32_t, const MediaShareInfo&), (override));
    MOCK_METHOD(void, OnUserMediaShareEnded, (uint32_t), (override));
    MOCK_METHOD(void, OnPlayVolumeChanged, (int32_t), (override));
};

class UserControlNotify : public IMeetingUserControlNotify {
public:
    MOCK_METHOD(void, OnDeptInfo, (const std::vector<DeptNodeInfo>&, int32_t), (override));
    MOCK_METHOD(void, OnUserKicked, (uint32_t), (override));
    MOCK_METHOD(void, OnChairRights, (int32_t, uint8_t), (override));
};

auto UserIs(uint32_t id) {
    return Field(&RoomUserInfo::UserID, id);
}

class MeetingRoomRoutingTest : public testsupport::RoomOnFakeSessions {
protected:
    void SetUp() override {
        RoomOnFakeSessions::SetUp();
        SetRoles({u"AudioCanBeBroadcasted", u"VideoCanBeBroadcasted"});
        room_->RemoveNotify(&log_);
        room_->AddNotify(&room);
        Action<IMeetingAudioShareAction>(MeetingRoom::kAudioShareObject)->AddNotify(&audio);
        Action<IMeetingVideoShareAction>(MeetingRoom::kVideoShareObject)->AddNotify(&video);
        Action<IMeetingAppShareAction>(MeetingRoom::kAppShareObject)->AddNotify(&appShare);
        Action<IMeetingMediaShareAction>(MeetingRoom::kMediaShareObject)->AddNotify(&mediaShare);
        Action<IMeetingUserControlAction>(MeetingRoom::kUserControlObject)->AddNotify(&userControl);
    }
    template <class Interface>
    Interface* Action(int type) {
        auto* action = static_cast<Interface*>(room_->GetObject(type));
        EXPECT_NE(action, nullptr) << type;
        return action;
    }
    void Enter(const RoomUserInfo& user) {
        Deliver(6602, std::make_shared<UsersEnterMsg>(std::vector<RoomUserInfo>{},
                                                      std::vector<RoomUserInfo>{user},
                                                      UserPermissionMap{}));
    }
    static RoomUserInfo Busy(uint32_t id) {
        RoomUserInfo user;
        user.UserID = id;
        user.Role = u"attendee";
        user.Audio.ID = 1;
        user.Audio.present = 1;
        user.Audio.State = 2;
        user.Video[1].ID = 1;
        user.Video[1].Name = u"camera";
        user.Video[1].State = 2;
        user.AppShare.VNCState = 2;
        user.MediaShare.MediaShareState = 3;
        return user;
    }

    NiceMock<RoomNotify> room;
    NiceMock<AudioNotify> audio;
    NiceMock<VideoNotify> video;
    NiceMock<AppShareNotify> appShare;
    NiceMock<MediaShareNotify> mediaShare;
    StrictMock<UserControlNotify> userControl;
};

TEST_F(MeetingRoomRoutingTest, AnEnteringUserIsAnnouncedThenItsSharesReachTheirActions) {
    InSequence order;
    EXPECT_CALL(room, OnRoomUsersEnter(_));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::kAudio, UserIs(201)));
    EXPECT_CALL(audio, OnUserAudioBroadcast(201));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::kVideo, UserIs(201)));
    EXPECT_CALL(video, OnUserVideoBroadcast(201, 1));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::kAppShare, UserIs(201)));
    EXPECT_CALL(appShare, OnUserAppShareStarted(201, _));
    // A media share entering in state 3 is first seen playing (2), then as it is.
    EXPECT_CALL(mediaShare,
                OnUserMediaShareStarted(201, Field(&MediaShareInfo::MediaShareState, uint8_t{2})));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::kMediaShare, UserIs(201)));
    EXPECT_CALL(mediaShare, OnUserMediaShareEnded(201));
    Enter(Busy(201));
}

TEST_F(MeetingRoomRoutingTest, ALeavingUserIsTakenApartInOrder) {
    Enter(Busy(201));
    ::testing::Mock::VerifyAndClearExpectations(&room);
    InSequence order;
    EXPECT_CALL(audio, OnUserAudioStopped(201));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::kAudio, UserIs(201)));
    EXPECT_CALL(video, OnUserVideoStopped(201, 1));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::kVideo, UserIs(201)));
    EXPECT_CALL(appShare, OnUserAppShareEnded(201));
    EXPECT_CALL(mediaShare, OnUserMediaShareEnded(201));
    EXPECT_CALL(room, OnRoomUserStateChanged(0u, UserIs(201)));
    EXPECT_CALL(room, OnRoomUserLeave(201));
    Deliver(6605, std::make_shared<UserLeaveMsg>(201u));
}

TEST_F(MeetingRoomRoutingTest, UserStateChangesReachTheirActionsAfterTheRoomsObservers) {
    RoomUserInfo user;
    user.UserID = 201;
    user.Role = u"attendee";
    user.Video[1].ID = 1;
    user.Video[1].Name = u"camera";
    Enter(user);
    ::testing::Mock::VerifyAndClearExpectations(&room);

    RoomUserInfo change = user;
    change.Video[1].State = 2;
    change.AppShare.VNCState = 2;
    change.Audio.State = 2;
    InSequence order;
    const uint32_t flags = UserStateFlag::kVideo | UserStateFlag::kAppShare | UserStateFlag::kAudio;
    EXPECT_CALL(room, OnRoomUserStateChanged(flags, UserIs(201)));
    EXPECT_CALL(room, OnRoomUserAVChanged(flags, UserIs(201), 1));
    EXPECT_CALL(appShare, OnUserAppShareStarted(201, _));
    EXPECT_CALL(video, OnUserVideoBroadcast(201, 1));
    EXPECT_CALL(audio, OnUserAudioBroadcast(201));
    Deliver(6609, std::make_shared<UserStateMsg>(flags, change));
}

TEST_F(MeetingRoomRoutingTest, ChairRightsGoToTheUserControlAndAGrantToTheRoomsObservers) {
    EXPECT_CALL(userControl, OnChairRights(8468, 1));
    EXPECT_CALL(room, OnRoomUserStateChanged(_, _)).Times(0);
    Deliver(6611, std::make_shared<ChairRightsMsg>(8468, uint8_t{1}));
    ::testing::Mock::VerifyAndClearExpectations(&room);

    InSequence order;
    EXPECT_CALL(userControl, OnChairRights(0, 2));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::kManagerState, UserIs(kLocalId)));
    Deliver(6611, std::make_shared<ChairRightsMsg>(0, uint8_t{2}));
    RoomUserInfo local;
    ASSERT_TRUE(Users()->CopyUser(kLocalId, local));
    EXPECT_EQ(local.ManagerState, 2);
}

TEST_F(MeetingRoomRoutingTest, OperateRightsOfTypeTwoAlsoReachTheVideoShare) {
    EXPECT_CALL(room, OnRoomOperateRights(0, _)).Times(2);
    EXPECT_CALL(video, OnOperateRights(0, Field(&OperateRightsData::RightType, 2)));
    Deliver(6630, std::make_shared<OperateRightsMsg>(0, OperateRightsData{1, 1, 201, 0}));
    Deliver(6630, std::make_shared<OperateRightsMsg>(0, OperateRightsData{1, 2, 201, 0}));
}

TEST_F(MeetingRoomRoutingTest, RelayedMessagesReachTheActionThatOwnsTheirId) {
    namespace Relay = RelayedMessages;
    auto relay = [&](int32_t id, std::shared_ptr<SessionMsg> body) {
        Deliver(6700, std::make_shared<TransDataMsg>(id, 201u, kLocalId, std::move(body)));
    };
    EXPECT_CALL(appShare, OnVncControl(201, kLocalId, 2));
    relay(Relay::ScreenShareControl, std::make_shared<Relay::ScreenShareControlMsg>(uint8_t{2}));
    // An id no action owns, and a known id with a foreign body, reach nobody.
    relay(Relay::Unused, std::make_shared<Relay::ScreenShareControlMsg>(uint8_t{2}));
    relay(Relay::ScreenShareControl, std::make_shared<Relay::VoteIdMsg>(7u));
}

TEST_F(MeetingRoomRoutingTest, EveryActionIsHandedOutAndDeletedOnExit) {
    for (int type = 0; type < MeetingRoom::kObjectTypeCount; ++type) {
        EXPECT_NE(room_->GetObject(type), nullptr) << type;
    }
    room_->ExitMeeting();
    for (int type = 1; type < MeetingRoom::kObjectTypeCount; ++type) {
        EXPECT_EQ(room_->GetObject(type), nullptr) << type;
    }
}

}  // namespace
}  // namespace meetingcore
