/*
 * Exercises MeetingVideoShare against a fake meeting-server session and a FakeRoom. Each test
 * drives one entry point, then checks what came out: the lines a VideoObserver recorded, the calls
 * the FakeRoom logged, the requests read back with SentCommands, OneSentCommand and AsReceived, or
 * the channels stored in the user manager. The observer is registered when the fixture is built,
 * so every notification is captured. Both observer.events and room.calls keep growing within a
 * test, so the table-driven tests clear them at the start of each case.
 */
#include "room/MeetingVideoShare.h"

#include <gtest/gtest.h>

#include "MeetingOnFakeSessions.h"
#include "support/FakeRoom.h"

namespace meetingcore {
namespace {

// The fixture's local user id. Queries and sets are addressed to it on receipt, and it is the
// sender of the outgoing requests.
constexpr uint32_t kLocal = testsupport::MeetingOnFakeSessions::kLocalId;

// Turns each notification into one string in events, so a test can compare the whole sequence with
// a single EXPECT_EQ. Per-channel callbacks read "what user/channel". Rights carry the result and
// the user. Polling reports carry a size and the complete flag.
class VideoObserver final : public IMeetingVideoShareNotify {
public:
    void OnUserVideoBroadcast(uint32_t u, uint8_t c) override { Keep("broadcast", u, c); }
    void OnUserVideoStopped(uint32_t u, uint8_t c) override { Keep("stopped", u, c); }
    void OnUserVideoRecvStopped(uint32_t u, uint8_t c) override { Keep("recv-stopped", u, c); }
    void OnUserApplyVideo(uint32_t u, uint8_t c) override { Keep("apply", u, c); }
    // Parameter callbacks have no channel, so they print 0; a set from user 7 reads "set 7/0".
    void OnRemoteVideoParam(uint32_t src, const RemoteVideoParam&) override {
        Keep("remote", src, 0);
    }
    void OnSetVideoParam(uint32_t src, const RemoteConfigVideoParam&) override {
        Keep("set", src, 0);
    }
    void OnOperateRights(int32_t result, const OperateRightsData& d) override {
        events.push_back("rights " + std::to_string(result) + " " + std::to_string(d.UserID));
    }
    void OnVideoPollingList(const std::vector<VideoPollingParam>&, int32_t count,
                            int32_t complete) override {
        events.push_back("polling-list " + std::to_string(count) + " " + std::to_string(complete));
    }
    void OnVideoPollingState(const VideoPollingState& s, int32_t complete) override {
        events.push_back("polling-state " + std::to_string(s.Items.size()) + " " +
                         std::to_string(complete));
    }
    void OnLocalCamerasChanged() override { events.push_back("cameras"); }

    std::vector<std::string> events;

private:
    // std::to_string promotes the uint8_t channel to int, so channel 3 prints as "3" rather than
    // as a character.
    void Keep(const char* what, uint32_t user, uint8_t channel) {
        events.push_back(std::string(what) + " " + std::to_string(user) + "/" +
                         std::to_string(channel));
    }
};

class MeetingVideoShareTest : public testsupport::MeetingOnFakeSessions {
protected:
    // AddNotify runs in the constructor body, which starts only after every member is built,
    // including observer, which is declared after video.
    MeetingVideoShareTest() : MeetingOnFakeSessions({.language = u"en"}) {
        video.AddNotify(&observer);
    }

    // The tests rely on these states: 2 is reported as broadcast, 1 as apply, and 0 as stopped. A
    // non-zero recvMark turns a closed channel into recv-stopped.
    static VideoChannel Channel(uint8_t id, uint8_t state, uint8_t recvMark = 0) {
        VideoChannel c;
        c.ID = id;
        c.State = state;
        c.recvMark = recvMark;
        return c;
    }

    testsupport::FakeRoom room;
    // Built from the base's container_ and from room, so room must stay declared above video.
    MeetingRoom::MeetingVideoShare video{*container_, room};
    VideoObserver observer;
};

// Events come out in the order the channels were given, one for each of states 2, 0 and 1. State
// 255 yields nothing.
TEST_F(MeetingVideoShareTest, ChangedChannelsAreReportedByTheirState) {
    video.OnUserVideoChanged(7, {Channel(1, 2), Channel(2, 0), Channel(3, 1), Channel(4, 255)});
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"broadcast 7/1", "stopped 7/2", "apply 7/3"}))
        << "a channel whose state the message omitted (255) is not reported";
}

// Channel 1, broadcasting, reports stopped. Channel 2, with a receive mark, reports recv-stopped.
// Channel 3, in state 1 without a mark, reports nothing. The user is added first so that the
// stored channels exist to be reset.
TEST_F(MeetingVideoShareTest, ClosedChannelsReportStoppedOrNoLongerReceivedAndAreMarkedClosed) {
    RoomUserInfo user;
    user.UserID = 7;
    user.Video = {{1, Channel(1, 2)}, {2, Channel(2, 1, 1)}, {3, Channel(3, 1)}};
    container_->GetUserManager()->AddUser(user);

    video.OnUserVideoClosed(7, {Channel(1, 2), Channel(2, 1, 1), Channel(3, 1)});

    EXPECT_EQ(observer.events, (std::vector<std::string>{"stopped 7/1", "recv-stopped 7/2"}));
    const RoomUserInfo* stored = container_->GetUserManager()->FindUser(7);
    ASSERT_NE(stored, nullptr);
    // Checks every stored channel, including channel 3, which raised no event but must still end
    // in state 0.
    for (const auto& [id, channel] : stored->Video) {
        SCOPED_TRACE(id);
        EXPECT_EQ(channel.State, 0);
        EXPECT_EQ(channel.recvMark, 0);
    }
}

// Passing true maps to state 2, false to state 1, and stopping to state 0. Each goes to the room
// as exactly one call, with no local bookkeeping in between.
TEST_F(MeetingVideoShareTest, BroadcastingAChannelGoesThroughTheRoomsUserState) {
    video.BroadUserVideo(7, 1, true);
    video.BroadUserVideo(7, 2, false);
    video.StopBroadUserVideo(7, 1);
    EXPECT_EQ(room.calls, (std::vector<std::string>{"video user=7 channel=1 state=2",
                                                    "video user=7 channel=2 state=1",
                                                    "video user=7 channel=1 state=0"}));
}

// Both polling reports reach the observer with complete 1, including the list that was passed
// false.
TEST_F(MeetingVideoShareTest, RoomReportsReachTheObservers) {
    OperateRightsData rights;
    rights.RightType = 2;
    rights.UserID = 7;
    video.OnOperateRights(0, rights);
    VideoPollingState state;
    state.Items.resize(2);
    video.OnVideoPollingState(state);
    video.OnVideoPollingList({VideoPollingParam{}, VideoPollingParam{}, VideoPollingParam{}},
                             false);
    EXPECT_EQ(observer.events,
              (std::vector<std::string>{"rights 0 7", "polling-state 2 1", "polling-list 3 1"}));
}

// Each query from 7 and 8 records the asker and answers it directly, and the answer lists the
// local camera by name. A set from a user without ConfigOthersVideo is dropped silently. Once 7 is
// a chairman holding that permission, its set is notified and 7 leaves the list. The parameters
// received from 8 are notified, but 8 stays until RemoveRequester.
TEST_F(MeetingVideoShareTest, ParameterQueriesKeepTheAskersUntilTheySetTheLocalSettings) {
    RoomUserInfo& local = *container_->GetUserManager()->GetLocalUser();
    VideoChannel camera = Channel(1, 0);
    camera.Name = u"Front camera";
    // Writes through the reference, so the stored local user gains camera 1 before any query
    // arrives.
    local.Video[1] = camera;

    video.OnTransparentData(6737, 7, kLocal, nullptr);
    video.OnTransparentData(6737, 8, kLocal, nullptr);
    EXPECT_EQ(video.Requesters(), (std::vector<uint32_t>{7, 8}));
    // Both answers are sent; the second is addressed to 8, the second asker.
    const std::vector<TiXmlElement> answers = SentCommands();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(testsupport::RelayedIdOf(answers[0]), "6720");
    EXPECT_EQ(testsupport::Field(answers[1], "DstUserID"), "8");
    auto back = AsReceived(answers[0]);
    ASSERT_TRUE(back);
    // Element 3 of the read-back tuple is the relayed body, the same field the vote test passes to
    // OnTransparentData.
    const auto* body = SessionMsgCast<RelayedMessages::VideoParamsMsg>(back->Get<3>());
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(body->data.Devices.size(), 1u);
    EXPECT_EQ(body->data.Devices[0].CapDevice, u"Front camera");

    video.OnTransparentData(6705, 8, kLocal, std::make_shared<RelayedMessages::SetVideoParamMsg>());
    EXPECT_EQ(video.Requesters(), (std::vector<uint32_t>{7, 8}))
        << "a set from a user who may not configure others is refused";
    EXPECT_TRUE(observer.events.empty());
    // Installs a role list in which only chairman holds ConfigOthersVideo, then gives user 7 that
    // role.
    container_->InitRolePermission(
        std::make_shared<RoleList>(RoleList{{u"chairman", {u"ConfigOthersVideo"}}}),
        std::make_shared<RolePermissionMap>());
    RoomUserInfo chair;
    chair.UserID = 7;
    chair.Role = u"chairman";
    container_->GetUserManager()->AddUser(chair);
    video.OnTransparentData(6705, 7, kLocal, std::make_shared<RelayedMessages::SetVideoParamMsg>());
    video.OnTransparentData(6720, 8, kLocal, std::make_shared<RelayedMessages::VideoParamsMsg>());
    EXPECT_EQ(video.Requesters(), (std::vector<uint32_t>{8}));
    EXPECT_EQ(observer.events, (std::vector<std::string>{"set 7/0", "remote 8/0"}));
    video.RemoveRequester(8);
    EXPECT_TRUE(video.Requesters().empty());
}

// Each call must send exactly one request. Relayed ones go under command 6700 with their inner id.
// The two polling requests have no msg element, so RelayedIdOf yields "".
TEST_F(MeetingVideoShareTest, RequestsGoOutWithTheirCommandNumbers) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* command;
        const char* relayed;  // "" for a request that is not relayed
    };
    VideoPollingParam polling;
    polling.Name = u"Round";
    polling.Users = {7, 8};
    const Case cases[] = {
        {"query", [&] { video.QueryVideoParam(kLocal, 7); }, "6700", "6737"},
        {"send", [&] { video.SendVideoParam(kLocal, 7, RemoteVideoParam{}); }, "6700", "6720"},
        {"set", [&] { video.SetVideoParam(kLocal, 7, RemoteConfigVideoParam{}); }, "6700", "6705"},
        {"polling list", [&] { video.QueryVideoPollingList(); }, "6534", ""},
        {"operate polling", [&] { video.OperateVideoPolling(polling); }, "6533", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        const TiXmlElement sent = OneSentCommand();
        EXPECT_EQ(testsupport::CmdIdOf(sent), c.command);
        EXPECT_EQ(testsupport::RelayedIdOf(sent), c.relayed);
    }
}

// Only a local user that holds VideoCanBeBroadcasted and has terminal type 1 reacts. The new
// camera 3 is announced to the room, and ids 1 and 2 are closed in a second call. Only the
// broadcasting channel 1 reports stopped, followed by one cameras event. Id 9, which the user
// never had, appears in no call. Otherwise nothing is called and channels 1 and 2 remain.
TEST_F(MeetingVideoShareTest, LocalCamerasThatComeAndGoAreAnnouncedAndClosed) {
    struct Case {
        const char* name;
        bool granted;
        int32_t terminalType;
        std::vector<std::string> calls;
        std::vector<std::string> told;
        std::vector<uint8_t> channels;  // the local user's channels afterwards
    };
    const Case cases[] = {
        {"may broadcast video",
         true,
         1,
         {"av user=100 video=3/op1 default=-1", "av user=100 video=1/op3 video=2/op3 default=-1"},
         {"stopped 100/1", "cameras"},
         {3}},
        {"may not broadcast video", false, 1, {}, {}, {1, 2}},
        {"a terminal", true, 6, {}, {}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoleInfo attendee{u"attendee", {}};
        if (c.granted) {
            attendee.Permissions.insert(u"VideoCanBeBroadcasted");
        }
        container_->InitRolePermission(std::make_shared<RoleList>(RoleList{attendee}),
                                       std::make_shared<RolePermissionMap>());
        // Copies, edits and stores the local user again, so every case starts from channels 1 and
        // 2 with the case's role and terminal type.
        RoomUserInfo local = *container_->GetUserManager()->GetLocalUser();
        local.Role = u"attendee";
        local.TerminalType = c.terminalType;
        local.Video = {{1, Channel(1, 2)}, {2, Channel(2, 1)}};
        container_->GetUserManager()->SetLocalUser(local);
        room.calls.clear();
        observer.events.clear();

        // The camera arrives in state 2 with a receive mark, yet it must be stored in state 0.
        VideoChannel camera = Channel(3, 2, 1);
        camera.Name = u"USB camera";
        video.OnLocalCamerasChanged({camera}, {1, 2, 9});

        EXPECT_EQ(room.calls, c.calls);
        EXPECT_EQ(observer.events, c.told);
        std::vector<uint8_t> channels;
        // Video is iterated in ascending id order, which is the order c.channels lists.
        for (const auto& [id, channel] : container_->GetUserManager()->GetLocalUser()->Video) {
            channels.push_back(id);
            if (id == 3) {
                EXPECT_EQ(channel.State, 0) << "a new camera starts closed";
                EXPECT_EQ(channel.Name, u"USB camera");
            }
        }
        EXPECT_EQ(channels, c.channels);
    }
}

// With the fixture as built, every view call fails, closing leaves RenderID at 0, the
// polling-broadcast query returns false, and nothing is sent.
TEST_F(MeetingVideoShareTest, WithoutTheAVShareComponentNoViewIsMade) {
    VideoView view;
    view.UserID = 7;
    view.MediaID = 1;
    EXPECT_FALSE(video.OpenVideoView(view, 42));
    EXPECT_FALSE(video.ShowVideoView(view, true));
    EXPECT_FALSE(video.UpdateVideoView(view, ViewRect{0, 0, 320, 240}));
    EXPECT_FALSE(video.SetVideoDisplayMode(view, 1));
    video.CloseVideoView(view);
    EXPECT_EQ(view.RenderID, 0u);
    EXPECT_FALSE(video.QueryOperateBroadcastVideoPolling());
    EXPECT_TRUE(SentCommands().empty());
}

}  // namespace
}  // namespace meetingcore
