/*
 * Drives a MeetingRoom over fake sessions by delivering server messages with Deliver, then checks
 * through gmock observers which action hears each message and in what order relative to the room's
 * own observers. The fixture swaps the base fixture's log observer for a RoomNotify mock and hangs
 * mocks on the audio, video, app-share, media-share and user-control actions. NiceMock lets calls
 * without any expectation pass, while the strict user-control mock fails on any call it was not
 * told to expect. Relayed messages arrive as 6700 envelopes whose inner id selects the owning
 * action.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MeetingOnFakeSessions.h"
#include "protocol/MeetingServerMessages.h"
#include "protocol/RelayedMessages.h"
#include "room/MeetingAppShare.h"
#include "room/MeetingAudioShare.h"
#include "room/MeetingMediaShare.h"
#include "room/MeetingPTZCameraControl.h"
#include "room/MeetingUserControl.h"
#include "room/MeetingVideoShare.h"
#include "room/MeetingVoteShare.h"
#include "room/VirtualVideoDevice.h"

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
    MOCK_METHOD(void, OnUserKicked, (uint32_t, uint32_t), (override));
    MOCK_METHOD(void, OnChairRights, (int32_t, uint8_t), (override));
};

class CameraNotify : public IMeetingPTZCameraControlNotify {
public:
    MOCK_METHOD(void, OnControlCamera, (uint32_t, uint8_t, uint8_t), (override));
    MOCK_METHOD(void, OnQueryCameraParam, (uint32_t), (override));
    MOCK_METHOD(void, OnCameraParam, (uint32_t, const std::vector<RemotePTZCameraParam>&),
                (override));
    MOCK_METHOD(void, OnSetCameraParam, (uint32_t, const RemotePTZCameraParam&), (override));
};

class VirtualCameraNotify : public IVirtualVideoDeviceNotify {
public:
    MOCK_METHOD(void, OnSetVirtualVideoDev, (uint32_t, uint32_t), (override));
};

class VoteNotify : public IMeetingVoteShareNotify {
public:
    MOCK_METHOD(void, OnVoteStarted, (uint32_t, const VoteInfo&), (override));
    MOCK_METHOD(void, OnVoteStopped, (uint32_t, uint32_t), (override));
    MOCK_METHOD(void, OnVoteClosed, (uint32_t, uint32_t), (override));
    MOCK_METHOD(void, OnVoteResult, (uint32_t, const VoteInfo&), (override));
    MOCK_METHOD(void, OnVoteAnswer,
                (uint32_t, uint32_t, int32_t, const std::vector<VoteItemResult>&), (override));
};

// Matches a RoomUserInfo argument by its user id only.
auto UserIs(uint32_t id) {
    return Field(&RoomUserInfo::UserID, id);
}

class MeetingRoomRoutingTest : public testsupport::MeetingOnFakeSessions {
protected:
    MeetingRoomRoutingTest() : MeetingOnFakeSessions({.appConfig = false, .room = true}) {}
    void SetUp() override {
        MeetingOnFakeSessions::SetUp();
        SetRoles({u"AudioCanBeBroadcasted", u"VideoCanBeBroadcasted"});
        // The base fixture's own log is removed so that the mock is the room's only observer here.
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
        // A missing object is reported as a non-fatal failure, and null is still returned.
        EXPECT_NE(action, nullptr) << type;
        return action;
    }
    void Enter(const RoomUserInfo& user) {
        // Delivers the user in the second vector of a 6602 entry message, with an empty first
        // vector and no permissions.
        Deliver(6602, std::make_shared<UsersEnterMsg>(std::vector<RoomUserInfo>{},
                                                      std::vector<RoomUserInfo>{user},
                                                      UserPermissionMap{}));
    }
    // A user whose audio, camera on channel 1, app share and media share are all active when it
    // enters.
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
    // On entry, each share is first reported to the room's observers as a state change and then to
    // the action that owns it.
    InSequence order;
    EXPECT_CALL(room, OnRoomUsersEnter(_));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::Audio, UserIs(201)));
    EXPECT_CALL(audio, OnUserAudioBroadcast(201));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::Video, UserIs(201)));
    EXPECT_CALL(video, OnUserVideoBroadcast(201, 1));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::VNCState, UserIs(201)));
    EXPECT_CALL(appShare, OnUserAppShareStarted(201, _));
    // A media share entering in state 3 is first seen playing (2), then as it is.
    EXPECT_CALL(mediaShare,
                OnUserMediaShareStarted(201, Field(&MediaShareInfo::MediaShareState, uint8_t{2})));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::MediaShare, UserIs(201)));
    // Media share state 3 ends the share as soon as it has started, after the room hears the
    // change.
    EXPECT_CALL(mediaShare, OnUserMediaShareEnded(201));
    Enter(Busy(201));
}

TEST_F(MeetingRoomRoutingTest, ALeavingUserIsTakenApartInOrder) {
    Enter(Busy(201));
    ::testing::Mock::VerifyAndClearExpectations(&room);
    InSequence order;
    // Leaving runs the other way for audio and video: the action hears the stop before the room
    // hears the state change. App and media share end without a state change of their own.
    EXPECT_CALL(audio, OnUserAudioStopped(201));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::Audio, UserIs(201)));
    EXPECT_CALL(video, OnUserVideoStopped(201, 1));
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::Video, UserIs(201)));
    EXPECT_CALL(appShare, OnUserAppShareEnded(201));
    EXPECT_CALL(mediaShare, OnUserMediaShareEnded(201));
    // The final cleared state with flag 0 comes before the leave itself.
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
    // One message carries three flags; the room's observers get a single state change and a single
    // AV change with channel 1.
    const uint32_t flags = UserStateFlag::Video | UserStateFlag::VNCState | UserStateFlag::Audio;
    EXPECT_CALL(room, OnRoomUserStateChanged(flags, UserIs(201)));
    EXPECT_CALL(room, OnRoomUserAVChanged(flags, UserIs(201), 1));
    // The actions are then told in the order app share, video, audio.
    EXPECT_CALL(appShare, OnUserAppShareStarted(201, _));
    EXPECT_CALL(video, OnUserVideoBroadcast(201, 1));
    EXPECT_CALL(audio, OnUserAudioBroadcast(201));
    Deliver(6609, std::make_shared<UserStateMsg>(flags, change));
}

TEST_F(MeetingRoomRoutingTest, ChairRightsGoToTheUserControlAndAGrantToTheRoomsObservers) {
    EXPECT_CALL(userControl, OnChairRights(8468, 1));
    // A grant of chair rights for another user id goes to the user-control action only; the room's
    // observers hear nothing.
    EXPECT_CALL(room, OnRoomUserStateChanged(_, _)).Times(0);
    Deliver(6611, std::make_shared<ChairRightsMsg>(8468, uint8_t{1}));
    ::testing::Mock::VerifyAndClearExpectations(&room);

    InSequence order;
    EXPECT_CALL(userControl, OnChairRights(0, 2));
    // With 0 as the first field, the room also stores the second field in the local user's
    // ManagerState and tells its observers.
    EXPECT_CALL(room, OnRoomUserStateChanged(UserStateFlag::ManagerState, UserIs(kLocalId)));
    Deliver(6611, std::make_shared<ChairRightsMsg>(0, uint8_t{2}));
    RoomUserInfo local;
    ASSERT_TRUE(Users()->CopyUser(kLocalId, local));
    EXPECT_EQ(local.ManagerState, 2);
}

TEST_F(MeetingRoomRoutingTest, OperateRightsOfTypeTwoAlsoReachTheVideoShare) {
    // The room's observers hear both rights messages.
    EXPECT_CALL(room, OnRoomOperateRights(0, _)).Times(2);
    // Because this expectation matches only RightType 2, a type-1 call reaching the video mock
    // would fail as unexpected, even on a NiceMock.
    EXPECT_CALL(video, OnOperateRights(0, Field(&OperateRightsData::RightType, 2)));
    Deliver(6630, std::make_shared<OperateRightsMsg>(0, OperateRightsData{1, 1, 201, 0}));
    Deliver(6630, std::make_shared<OperateRightsMsg>(0, OperateRightsData{1, 2, 201, 0}));
}

TEST_F(MeetingRoomRoutingTest, RelayedMessagesReachTheActionThatOwnsTheirId) {
    namespace Relay = RelayedMessages;
    auto relay = [&](int32_t id, std::shared_ptr<SessionMsg> body) {
        // Each relayed body travels inside a 6700 envelope from user 201 to the local user.
        Deliver(6700, std::make_shared<TransDataMsg>(id, 201u, kLocalId, std::move(body)));
    };
    EXPECT_CALL(appShare, OnVncControl(201, kLocalId, 2));
    relay(Relay::ScreenShareControl, std::make_shared<Relay::ScreenShareControlMsg>(uint8_t{2}));
    // An id no action owns, and a known id with a foreign body, reach nobody.
    relay(Relay::Unused, std::make_shared<Relay::ScreenShareControlMsg>(uint8_t{2}));
    relay(Relay::ScreenShareControl, std::make_shared<Relay::VoteIdMsg>(7u));
}

TEST_F(MeetingRoomRoutingTest, RelayedCameraVoteAndDeviceSettingsReachTheirActions) {
    namespace Relay = RelayedMessages;
    StrictMock<CameraNotify> camera;
    StrictMock<VirtualCameraNotify> virtualCamera;
    StrictMock<VoteNotify> votes;
    // Strict mocks make any call beyond the listed ones fail.
    Action<IMeetingPTZCameraControlAction>(MeetingRoom::kPTZCameraObject)->AddNotify(&camera);
    Action<IVirtualVideoDeviceAction>(MeetingRoom::kVirtualVideoObject)->AddNotify(&virtualCamera);
    Action<IMeetingVoteShareAction>(MeetingRoom::kVoteShareObject)->AddNotify(&votes);
    auto relay = [&](int32_t id, std::shared_ptr<SessionMsg> body) {
        Deliver(6700, std::make_shared<TransDataMsg>(id, 201u, kLocalId, std::move(body)));
    };

    EXPECT_CALL(camera, OnControlCamera(201, 3, 1));
    EXPECT_CALL(camera, OnQueryCameraParam(201));
    EXPECT_CALL(camera, OnCameraParam(201, _));
    EXPECT_CALL(camera, OnSetCameraParam(201, _));
    EXPECT_CALL(virtualCamera, OnSetVirtualVideoDev(201, 5));
    EXPECT_CALL(votes, OnVoteStopped(201, 7));
    EXPECT_CALL(votes, OnVoteClosed(201, 8));
    EXPECT_CALL(votes, OnVoteResult(201, Field(&VoteInfo::ID, 9u)));
    EXPECT_CALL(votes, OnVoteAnswer(201, 10, 0, _));
    EXPECT_CALL(audio, OnRemoteAudioParam(201, _));
    EXPECT_CALL(video, OnRemoteVideoParam(201, _));
    relay(Relay::CameraControl, std::make_shared<Relay::CameraControlMsg>(uint8_t{3}, uint8_t{1}));
    // Query messages carry no body, and the route still reaches the camera action.
    relay(Relay::QueryCameraParam, nullptr);
    relay(Relay::CameraParams, std::make_shared<Relay::CameraParamsMsg>());
    relay(Relay::SetCameraParam, std::make_shared<Relay::SetCameraParamMsg>());
    relay(Relay::VirtualVideoDevice, std::make_shared<Relay::VirtualVideoDeviceMsg>(5u));
    relay(Relay::StopVote, std::make_shared<Relay::VoteIdMsg>(7u));
    relay(Relay::CloseVote, std::make_shared<Relay::VoteIdMsg>(8u));
    VoteInfo result;
    result.ID = 9;
    relay(Relay::VoteResult, std::make_shared<Relay::VoteMsg>(result));
    relay(Relay::VoteAnswer,
          std::make_shared<Relay::VoteAnswerMsg>(10u, 0, std::vector<VoteItemResult>{}));
    relay(Relay::AudioDevices, std::make_shared<Relay::AudioDevicesMsg>());
    relay(Relay::VideoParams, std::make_shared<Relay::VideoParamsMsg>());

    // A query for the local device settings is answered to the asker through the server.
    Sent();
    relay(Relay::QueryAudioParam, nullptr);
    relay(Relay::QueryVideoParam, nullptr);
    std::vector<int> ids = SentIds();
    // Each query is answered with one 6700 relay back through the server.
    EXPECT_EQ(ids, (std::vector<int>{6700, 6700}));
}

TEST_F(MeetingRoomRoutingTest, LogoutDropsTheObserversOfEveryActionButKeepsTheActions) {
    // After log-out the actions still exist, but none of them tells observers anything.
    room_->LogoutMeeting();
    auto* userControlAction = dynamic_cast<MeetingRoom::MeetingUserControl*>(
        Action<IMeetingUserControlAction>(MeetingRoom::kUserControlObject));
    auto* appShareAction = dynamic_cast<MeetingRoom::MeetingAppShare*>(
        Action<IMeetingAppShareAction>(MeetingRoom::kAppShareObject));
    ASSERT_NE(userControlAction, nullptr);
    ASSERT_NE(appShareAction, nullptr);
    EXPECT_CALL(appShare, OnUserAppShareEnded(_)).Times(0);
    // These are the concrete actions' own handlers, called directly, the way a routed message
    // would reach them.
    userControlAction->OnUserKicked(201, 0);  // the strict observer would fail on a call
    appShareAction->OnUserAppShareState(201, AppShareState{});
}

TEST_F(MeetingRoomRoutingTest, EveryActionIsHandedOutAndDeletedOnExit) {
    // Every type from 0 below the count is handed out before exit.
    for (int type = 0; type < MeetingRoom::kObjectTypeCount; ++type) {
        EXPECT_NE(room_->GetObject(type), nullptr) << type;
    }
    room_->ExitMeeting();
    // After ExitMeeting the objects from type 1 upward are gone; type 0 is not checked here.
    for (int type = 1; type < MeetingRoom::kObjectTypeCount; ++type) {
        EXPECT_EQ(room_->GetObject(type), nullptr) << type;
    }
}

}  // namespace
}  // namespace meetingcore
