/*
 * Tests one meeting's AVShareComponent over the fake AV factory using two pumps: one owns the
 * shared AppAVDevice and the other stands for the meeting. SetUp turns on audio, video and
 * multi-camera in the product, gives the fake machine two microphones, a speaker and cameras 0 and
 * 1, and initialises the device. It then puts local user 1 and remote user 7 in a record container
 * and initialises the component on the meeting pump. Most tests log in through the fake connection
 * first, which creates the media processor and remote render manager; the fake processor records
 * each call as text, so tests compare exact call sequences. PumpMark lets a test wait until the
 * messages already posted to the meeting pump have been handled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "av/AVShareComponent.h"
#include "stream/IMediaDataInput.h"
#include "core/AppConfig.h"
#include "core/IMeetingDataContainer.h"
#include "model/MeetingUserManager.h"
#include "startup/MeetingConfig.h"
#include "support/FakeAVComponents.h"
#include "support/Inbox.h"
#include "support/OwnerPump.h"
#include "support/RecordContainer.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::AVShareComponent;
using meetingcore::RoomUserInfo;
using meetingcore::VideoView;
using meetingcore::ViewRect;

// User ids held by the container; user 7 gets one camera under media id 1.
constexpr uint32_t kLocalUser = 1;
constexpr uint32_t kRemoteUser = 7;
// Window value given to remote views; SetAllVideoBackground switches views by this window.
constexpr intptr_t kWindow = 500;

using TestContainer = testsupport::RecordContainer;

// Collects login results and later notices in inboxes, so a test can wait for calls made on the
// meeting pump.
class LoginLog final : public meetingcore::IAVMPLoginNotify {
public:
    void OnAVMPLogin(int status) override { logins.Push(status); }
    void OnAVMPNotify(int value) override { notices.Push(value); }
    testsupport::Inbox<int> logins;
    testsupport::Inbox<int> notices;
};

// Keeps only the number of cameras added and removed in each change.
class CameraLog final : public meetingcore::IVideoDeviceChangeNotify {
public:
    void OnVideoDeviceChange(
        const std::vector<meetingcore::LocalVideoInfo::Container>& added,
        const std::vector<meetingcore::LocalVideoInfo::Container>& removed) override {
        changes.Push({static_cast<int>(added.size()), static_cast<int>(removed.size())});
    }
    testsupport::Inbox<std::pair<int, int>> changes;
};

// Keeps the four name lists in the order capture added, capture removed, play added, play removed.
class MicLog final : public meetingcore::IAudioDeviceChangeNotify {
public:
    void OnAudioDeviceChange(const std::vector<std::u16string>& captureAdded,
                             const std::vector<std::u16string>& captureRemoved,
                             const std::vector<std::u16string>& playAdded,
                             const std::vector<std::u16string>& playRemoved) override {
        changes.Push({captureAdded, captureRemoved, playAdded, playRemoved});
    }
    testsupport::Inbox<std::vector<std::vector<std::u16string>>> changes;
};

// Marks the point where everything posted before it to the meeting's pump has been handled.
class PumpMark final : public commonutil::IMsgHandler {
public:
    // The message id the mark registers for itself on the meeting pump.
    static constexpr uint32_t kMsg = 424242;
    explicit PumpMark(meetingcore::PumpHandler& pump) : pump_(pump) {
        pump_.RegisterHandler(this);
        pump_.RegisterMsg(kMsg, this);
    }
    // Unregisters in the reverse order of registration; TearDown resets the mark before stopping
    // the meeting pump.
    ~PumpMark() {
        pump_.UnregisterMsg(kMsg);
        pump_.UnregisterHandler(this);
    }
    // Frees the message it was handed, then wakes the waiting Drain.
    bool HandleProcess(commonutil::Message* msg) override {
        pump_.FreeMsg(msg);
        reached.Push(1);
        return true;
    }
    // False if posting fails; otherwise waits in Pop until HandleProcess has pushed its mark.
    bool Drain() { return pump_.PostMsg(kMsg) && reached.Pop().has_value(); }

private:
    meetingcore::PumpHandler& pump_;
    testsupport::Inbox<int> reached;
};

// One meeting's component over the fake framework: two cameras, a microphone and a speaker,
// the local user 1 and a remote user 7.
class AVShareComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(devicePump.Start());
        ASSERT_TRUE(meetingPump.Start());
        // Created once the meeting pump is running, before the component registers its own
        // handlers there.
        mark = std::make_unique<PumpMark>(meetingPump.owner);
        meetingcore::ProductConfig product = appConfig.CopyProductConfig();
        product.Room.EnableAudio = 1;
        product.Room.EnableVideo = 1;
        product.Room.EnableMultiVideo = 1;
        // The product switches are written before the device's PreInit and Init read them.
        appConfig.SetProductConfig(product);
        factory.audio.captureNames = {u"Mic A", u"Mic B"};
        factory.audio.playNames = {u"Speaker A"};
        // Cameras 0 and 1 exist from the start; one test adds camera 2 later.
        factory.machine.Add(0);
        factory.machine.Add(1);
        ASSERT_EQ(device.PreInit(), kx::KX_OK);
        ASSERT_EQ(device.Init(&devicePump.owner), kx::KX_OK);

        RoomUserInfo local;
        local.UserID = kLocalUser;
        container.users.SetLocalUser(local);
        RoomUserInfo remote;
        remote.UserID = kRemoteUser;
        // User 7's camera record sits under key 1, the media id that RemoteView uses.
        remote.Video[1].ID = 1;
        container.users.AddUser(remote);
        // Room audio and video default to on; tests that need them off call SetRoom again.
        SetRoom(true, true);
        // Initialised last, once the device is up and the container holds both users.
        ASSERT_EQ(share.Init(&meetingPump.owner, &container), kx::KX_OK);
    }
    // The component is released before the mark and the meeting pump go, and the device last;
    // after that the processor, remote render and play source references must all be 0.
    void TearDown() override {
        share.Release();
        mark.reset();
        meetingPump.Stop();
        device.Release();
        EXPECT_EQ(factory.mediaProcessor.refs, 0);
        EXPECT_EQ(factory.remoteRender.refs, 0);
        EXPECT_EQ(factory.audio.playSources.refs, 0);
    }

    // Writes back a copy of the room config, so other fields are kept, and multi-camera stays on
    // whatever the arguments are.
    void SetRoom(bool audio, bool video) {
        meetingcore::RoomConfig room = container.config.CopyRoomConfig();
        room.EnableAudio = audio;
        room.EnableVideo = video;
        room.EnableMultiVideo = 1;
        container.config.WriteRoomConfig(room);
    }
    // Needs both a true return and kLoginDone through LoginLog; later steps depend on the
    // processor and render manager this creates.
    void Login() {
        ASSERT_TRUE(share.LoginMultiAVMP(&ksp, &login));
        ASSERT_EQ(login.logins.Pop(), AVShareComponent::kLoginDone);
    }
    // Returns a copy of the container's record, so a test must call it again to see later changes.
    RoomUserInfo User(uint32_t id) {
        RoomUserInfo user;
        container.users.CopyUser(id, user);
        return user;
    }
    // A view of user 7's camera 1 in kWindow, 320 by 240.
    VideoView RemoteView() {
        VideoView view;
        view.UserID = kRemoteUser;
        view.MediaID = 1;
        view.Window = kWindow;
        view.Rect = {0, 0, 320, 240};
        return view;
    }

    testsupport::TraceCapture traces;
    testsupport::OwnerPump devicePump;
    testsupport::OwnerPump meetingPump;
    testsupport::FakeAVFactory factory;
    testsupport::FakeKspConnection ksp;
    // Alias so tests read the factory's processor calls directly.
    testsupport::FakeMediaProcessor& processor = factory.mediaProcessor;
    meetingcore::AppConfig appConfig;
    meetingcore::AppAVDevice device{&factory, &appConfig};
    TestContainer container{&appConfig};
    LoginLog login;
    // Declared after the device and container, so it is destroyed before both.
    AVShareComponent share{&factory, &device, &appConfig};
    std::unique_ptr<PumpMark> mark;
};

TEST_F(AVShareComponentTest, LoginWithAudioAndVideoOffInTheRoomCreatesNothing) {
    SetRoom(false, false);
    // With both off, login is refused before any processor or render manager is created, and the
    // status stays none.
    EXPECT_FALSE(share.LoginMultiAVMP(&ksp, &login));
    EXPECT_EQ(traces
                  .Matching("AVShareComponent::LoginMultiAVMP !roomCfg->enable_audio && "
                            "!roomCfg->enable_video .\n")
                  .size(),
              1u);
    EXPECT_EQ(factory.mediaProcessorCreations, 0);
    EXPECT_EQ(factory.remoteRenderCreations, 0);
    EXPECT_EQ(share.GetLoginStatus(), AVShareComponent::kLoginNone);
}

TEST_F(AVShareComponentTest, LoginStartsAudioAndBuildsTheLocalCameras) {
    Login();
    EXPECT_EQ(processor.initialisedWith.remote, &factory.remoteRender);
    EXPECT_EQ(processor.initialisedWith.connection, &ksp);
    EXPECT_EQ(processor.CallsOf("audio source").size(), 1u);
    EXPECT_FALSE(factory.audio.captureStarts.empty()) << "the meeting's capture device starts";
    // One add call per machine camera, in id order.
    EXPECT_EQ(processor.CallsOf("add video"),
              (std::vector<std::string>{"add video 0", "add video 1"}));
    const auto adjusted = processor.CallsOf("auto adjust");
    // Only the prefix up to the trailing space is matched, so anything after the camera id may
    // vary.
    for (const std::string camera : {"auto adjust 0 ", "auto adjust 1 "}) {
        EXPECT_TRUE(std::any_of(adjusted.begin(), adjusted.end(), [&](const std::string& call) {
            return call.rfind(camera, 0) == 0;
        })) << camera;
    }
    const RoomUserInfo local = User(kLocalUser);
    // The local user gains a Video entry for each camera, named from its id.
    ASSERT_EQ(local.Video.size(), 2u);
    EXPECT_EQ(local.Video.at(1).Name, u"Camera 1");
    EXPECT_EQ(traces.Matching("Finished initialize video device.\n").size(), 1u);
}

TEST_F(AVShareComponentTest, AFailedFirstNoticeStaysFailed) {
    // With the connection still connecting, login returns true but reports failure through
    // LoginLog.
    ksp.status = kx::kKspStatusConnecting;
    ASSERT_TRUE(share.LoginMultiAVMP(&ksp, &login));
    EXPECT_EQ(login.logins.Pop(), AVShareComponent::kLoginFailed);
    EXPECT_EQ(share.GetLoginStatus(), AVShareComponent::kLoginFailed);

    // A later notice of 1 does not turn the failed login into a done one and starts neither audio
    // nor video.
    meetingPump.owner.PostMsg(AVShareComponent::kMsgAVMPNotify, 1);
    ASSERT_TRUE(mark->Drain());
    EXPECT_EQ(share.GetLoginStatus(), AVShareComponent::kLoginFailed);
    EXPECT_FALSE(login.logins.Pop(std::chrono::milliseconds(20)).has_value());
    EXPECT_TRUE(processor.CallsOf("audio source").empty()) << "audio is not started";
    EXPECT_TRUE(processor.CallsOf("add video").empty()) << "video is not started";
    EXPECT_TRUE(factory.audio.captureStarts.empty());
}

TEST_F(AVShareComponentTest, OnlyALostConnectionIsPassedOnAfterTheLogin) {
    Login();
    // After a successful login, notice 1 is swallowed and only 2 reaches OnAVMPNotify; no second
    // login result follows.
    meetingPump.owner.PostMsg(AVShareComponent::kMsgAVMPNotify, 1);
    meetingPump.owner.PostMsg(AVShareComponent::kMsgAVMPNotify, 2);
    ASSERT_TRUE(mark->Drain());
    EXPECT_EQ(login.notices.Pop(), 2);
    EXPECT_FALSE(login.notices.Pop(std::chrono::milliseconds(20)).has_value());
    EXPECT_FALSE(login.logins.Pop(std::chrono::milliseconds(20)).has_value());
}

TEST_F(AVShareComponentTest, LogoutStopsTheDevicesOnce) {
    Login();
    share.LogoutMultiAVMP();
    // The second logout finds the status already none, so it traces nothing and stops nothing.
    share.LogoutMultiAVMP();
    EXPECT_EQ(share.GetLoginStatus(), AVShareComponent::kLoginNone);
    EXPECT_EQ(traces.Matching("AVShareComponent::LogoutMultiAVMP Logout.\n").size(), 1u);
    EXPECT_EQ(traces.Matching("AVShareComponent::LogoutMultiAVMP Stop Audio Catputre.\n").size(),
              1u);
}

TEST_F(AVShareComponentTest, ReceivingAudioKeepsOnePlaySourcePerStream) {
    Login();
    // Clears the calls made during login so that only RecvAudio's calls are left.
    processor.calls.clear();
    auto& sources = factory.audio.playSources;

    RoomUserInfo remote = User(kRemoteUser);
    EXPECT_TRUE(share.RecvAudio(kRemoteUser, &remote, 2, 0, 1));
    // Reloaded so the second call sees the play source stored by the first.
    remote = User(kRemoteUser);
    EXPECT_TRUE(share.RecvAudio(kRemoteUser, &remote, 2, 0, 1));
    ASSERT_EQ(sources.created.size(), 1u) << "the second call finds the source in the channel";
    // Both calls must produce this same start text, carrying the one source's id.
    const std::string start = "start 7 1 0 " + std::to_string(sources.created[0]) + " 1";
    EXPECT_EQ(processor.calls, (std::vector<std::string>{start, start}));
    EXPECT_EQ(User(kRemoteUser).Audio.PlaySources.at(0), sources.created[0]);

    // Stopping at the processor fails: the source still goes back.
    processor.stopResult = -1;
    remote = User(kRemoteUser);
    EXPECT_TRUE(share.RecvAudio(kRemoteUser, &remote, 0, 0, 1));
    EXPECT_EQ(sources.removed, sources.created);
    EXPECT_TRUE(User(kRemoteUser).Audio.PlaySources.empty());
    EXPECT_EQ(processor.calls.back(), "stop 7 1 0");
}

TEST_F(AVShareComponentTest, AudioOfTheLocalUserOrWithoutRecord) {
    Login();
    processor.calls.clear();
    RoomUserInfo local = User(kLocalUser);
    // Audio for the local user is refused before any play source or processor call.
    EXPECT_FALSE(share.RecvAudio(kLocalUser, &local, 2, 0, 1));
    EXPECT_TRUE(factory.audio.playSources.created.empty());
    EXPECT_TRUE(processor.calls.empty());
    EXPECT_EQ(traces.Matching("AVShareComponent::RecvAudio is LocalUser.\n").size(), 1u);

    // A user the meeting does not know could not keep a play source.
    RoomUserInfo stranger;
    stranger.UserID = 99;
    EXPECT_FALSE(share.RecvAudio(99, &stranger, 2, 0, 1));
    EXPECT_TRUE(factory.audio.playSources.created.empty());

    // Without a record only stopping reaches the processor.
    EXPECT_FALSE(share.RecvAudio(kRemoteUser, nullptr, 2, 0, 1));
    EXPECT_TRUE(share.RecvAudio(kRemoteUser, nullptr, 0, 253, 1));
    EXPECT_EQ(processor.calls, (std::vector<std::string>{"stop 7 1 253"}));
}

TEST_F(AVShareComponentTest, AudioNeedsTheMediaProcessor) {
    RoomUserInfo remote = User(kRemoteUser);
    // No Login, so there is no processor and both calls fail with their traces.
    EXPECT_FALSE(share.RecvAudio(kRemoteUser, &remote, 2, 0, 1));
    EXPECT_EQ(traces.Matching("AVShareComponent::RecvAudio Fail.\n").size(), 1u);
    EXPECT_EQ(share.PauseAudio(kRemoteUser, 0, true), kx::KX_E_FAIL);
    EXPECT_EQ(traces.Matching("AVShareComponent::PauseAudio Fail :7.\n").size(), 1u);
}

TEST_F(AVShareComponentTest, ReceivingVideoMarksTheViewAndTheChannel) {
    Login();
    processor.calls.clear();
    VideoView view = RemoteView();
    // Creating the view fills in the remote render manager and a render id.
    ASSERT_TRUE(share.CreateRemoteVideoView(&view, 0));
    EXPECT_EQ(view.RenderManager, &factory.remoteRender);
    EXPECT_TRUE(share.RecvVideo(&view, 2));
    // While receiving, user 7's camera 1 record holds the view's render id; stopping resets it to
    // 0.
    EXPECT_EQ(User(kRemoteUser).Video.at(1).RenderID, view.RenderID);
    AVShareComponent::RenderState state;
    ASSERT_TRUE(share.FindRenderState(view.RenderID, state));
    EXPECT_EQ(state.flags, AVShareComponent::kRenderReceiving);

    EXPECT_TRUE(share.RecvVideo(&view, 0));
    EXPECT_EQ(User(kRemoteUser).Video.at(1).RenderID, 0u);
    const std::string render = std::to_string(view.RenderID);
    EXPECT_EQ(processor.calls,
              (std::vector<std::string>{"start 7 2 1 " + render + " 1", "stop 7 2 1"}));
}

TEST_F(AVShareComponentTest, BackgroundPausesReceivingAndHidesShownViewsOncePerChange) {
    Login();
    VideoView view = RemoteView();
    ASSERT_TRUE(share.CreateRemoteVideoView(&view, 0));
    ASSERT_TRUE(share.RecvVideo(&view, 2));
    ASSERT_TRUE(share.ShowVideoView(&view, true));
    processor.calls.clear();
    factory.remoteRender.shows.clear();
    const std::string id = std::to_string(view.RenderID);

    // A window that has no views changes nothing.
    share.SetAllVideoBackground(kWindow + 1, false);  // unknown window, not in the background
    share.SetAllVideoBackground(kWindow, true);
    // Repeating the same state adds no second pause or hide.
    share.SetAllVideoBackground(kWindow, true);
    EXPECT_EQ(processor.calls, (std::vector<std::string>{"pause 7 2 1 1"}));
    EXPECT_EQ(factory.remoteRender.shows,
              (std::vector<std::pair<uint32_t, bool>>{{view.RenderID, false}}));

    // While in the background a pause of the view leaves receiving alone.
    EXPECT_TRUE(share.PauseVideo(&view, false));
    EXPECT_EQ(processor.calls.size(), 1u);

    // Leaving the background sends pause with 0 and shows again the view that was shown before.
    share.SetAllVideoBackground(kWindow, false);
    EXPECT_EQ(processor.calls, (std::vector<std::string>{"pause 7 2 1 1", "pause 7 2 1 0"}));
    EXPECT_EQ(factory.remoteRender.shows.back(), (std::pair<uint32_t, bool>{view.RenderID, true}));
    EXPECT_EQ(traces.Matching("Pause Recv Media [7,1] render id:" + id + ".\n").size(), 1u);
    EXPECT_EQ(traces.Matching("Show Media [7,1] render id:" + id + ".\n").size(), 1u);
}

TEST_F(AVShareComponentTest, ReceivingIntoABackgroundWindowPausesAtOnce) {
    Login();
    share.SetAllVideoBackground(kWindow, true);
    VideoView view = RemoteView();
    ASSERT_TRUE(share.CreateRemoteVideoView(&view, 0));
    processor.calls.clear();
    // The window was already in the background, so the start is followed at once by a pause.
    EXPECT_TRUE(share.RecvVideo(&view, 2));
    const std::string id = std::to_string(view.RenderID);
    EXPECT_EQ(processor.calls,
              (std::vector<std::string>{"start 7 2 1 " + id + " 1", "pause 7 2 1 1"}));
}

TEST_F(AVShareComponentTest, ViewOperationsRefuseWhatTheyCannotDo) {
    VideoView view = RemoteView();
    // Before login there is no remote render manager, so the view cannot be created.
    EXPECT_FALSE(share.CreateRemoteVideoView(&view, 0)) << "no remote render manager yet";
    EXPECT_EQ(traces.Matching("AVShareComponent::CreateRemoteVideoView Fail.\n").size(), 1u);
    Login();
    ASSERT_TRUE(share.CreateRemoteVideoView(&view, 0));
    const size_t rects = factory.remoteRender.rects.size();
    // An all-zero rect is refused: the renderer gets no call and the view keeps its old rect.
    EXPECT_FALSE(share.SetVideoViewPos(&view, ViewRect{}));
    EXPECT_EQ(traces.Matching("AVShareComponent::SetVideoViewPos Zero Pos.\n").size(), 1u);
    EXPECT_EQ(factory.remoteRender.rects.size(), rects);
    EXPECT_EQ(view.Rect, (ViewRect{0, 0, 320, 240}));

    VideoView none;
    // A view that was never created cannot take a registration.
    EXPECT_FALSE(share.SetRenderNotify(none, {}));
    EXPECT_EQ(traces.Matching("AVShareComponent::SetRenderNotify Fail.\n").size(), 1u);

    const uint32_t renderId = view.RenderID;
    // Destroying the view also drops its render state.
    EXPECT_TRUE(share.DestroyVideoView(&view, 1));
    EXPECT_EQ(factory.remoteRender.destroyed, std::vector<uint32_t>{renderId});
    AVShareComponent::RenderState state;
    EXPECT_FALSE(share.FindRenderState(renderId, state));
}

TEST_F(AVShareComponentTest, RenderNotificationsReachTheViewsRegistration) {
    Login();
    VideoView view = RemoteView();
    ASSERT_TRUE(share.CreateRemoteVideoView(&view, 0));
    testsupport::Inbox<int> events;
    meetingcore::RenderNotifyRegistration registration;
    registration.kind = meetingcore::RenderNotifyRegistration::kCallFunction;
    // Only the event argument is checked.
    registration.function = [&](int event, uint32_t, uint32_t, int, int, intptr_t) {
        events.Push(event);
    };
    ASSERT_TRUE(share.SetRenderNotify(view, registration));
    // The message carries event 3 and the render id, and the component finds the registration by
    // that id.
    meetingPump.owner.PostMsg(AVShareComponent::kMsgRemoteRenderNotify, 3, view.RenderID);
    EXPECT_EQ(events.Pop(), 3);
}

TEST_F(AVShareComponentTest, DefaultCameraMinusOneIsIgnored) {
    // -1 never reaches the device, so the device writes no trace.
    share.SetDefaultVideoDevice(-1);
    EXPECT_TRUE(traces.Matching("meetingcore::AppAVDevice::SetDefaultVideoDevice()").empty());
    share.SetDefaultVideoDevice(1);
    EXPECT_EQ(device.GetDefaultVideoDevice(), 1);
    EXPECT_EQ(share.GetDefaultVideoDevice(), 1) << "the device's choice is mirrored";
}

TEST_F(AVShareComponentTest, DeviceSettingsAreMirroredIntoTheMeeting) {
    // Settings changed on the device show up in the meeting's config: capture index 1 is "Mic B".
    device.SelectCapDevice(1, 1);
    device.SetPlayVolume(33);
    const meetingcore::AudioParam param = container.config.CopyAudioParam();
    EXPECT_EQ(param.CapDevId, 1);
    EXPECT_EQ(param.CapName, u"Mic B");
    EXPECT_EQ(param.PlayVolume, 33);
    const meetingcore::AVDeviceDefaults defaults = container.config.CopyDeviceDefaults();
    EXPECT_EQ(defaults.CaptureName, u"Mic B");
    // After an explicit selection CaptureFollowSystem reads 0.
    EXPECT_EQ(defaults.CaptureFollowSystem, 0);
}

TEST_F(AVShareComponentTest, CameraPluggedInBecomesASourceAndReachesTheMeetingListener) {
    Login();
    CameraLog cameras;
    share.SetVideoDeviceChangeNotify(&cameras);
    processor.calls.clear();
    // Camera 2 appears on the fake machine, and the check with true picks it up.
    factory.machine.Add(2);
    device.CheckDeviceChange(true);
    // One camera added and none removed.
    EXPECT_EQ(cameras.changes.Pop(), (std::pair<int, int>{1, 0}));
    // The logged-in processor gets the new camera as a source as well.
    EXPECT_EQ(processor.CallsOf("add video"), std::vector<std::string>{"add video 2"});
    EXPECT_EQ(traces.Matching("AVShareComponent::OnVideoDeviceChange:add:1,remove:0.\n").size(),
              1u);
    // The listener is cleared before it goes out of scope.
    share.SetVideoDeviceChangeNotify(nullptr);
}

TEST_F(AVShareComponentTest, AMicrophonePluggedInReachesTheMeetingListenerWithTheNewNames) {
    MicLog mics;
    share.SetAudioDeviceChangeNotify(&mics);
    factory.audio.captureNames.push_back(u"Mic C");
    ASSERT_TRUE(device.CheckDeviceChange(false));
    using Lists = std::vector<std::vector<std::u16string>>;
    EXPECT_EQ(mics.changes.Pop(), (Lists{{u"Mic C"}, {}, {}, {}}));
    // "Mic C" follows A and B as capture index 2; it is not a play device, so looking it up with
    // false gives -1.
    EXPECT_EQ(share.GetAudioDeviceIndexByName(u"Mic C", true), 2);
    EXPECT_EQ(share.GetAudioDeviceIndexByName(u"Mic C", false), -1);
    EXPECT_EQ(traces.Matching("AVShareComponent::OnMicChange:add:1,remove:0.\n").size(), 1u);
    share.SetAudioDeviceChangeNotify(nullptr);
}

TEST_F(AVShareComponentTest, CaptureIsRestartedOnlyWhileLoggedIn) {
    // Before login the restart is still handled on the meeting pump but starts nothing.
    share.OnRestartAudioCapture();
    ASSERT_TRUE(mark->Drain());
    EXPECT_TRUE(traces.Matching("AVShareComponent::RestartAudioCapture Index").empty());
    Login();
    const size_t starts = factory.audio.captureStarts.size();
    share.OnRestartAudioCapture();
    ASSERT_TRUE(mark->Drain());
    // Once logged in, the restart starts capture one more time.
    EXPECT_EQ(factory.audio.captureStarts.size(), starts + 1);
    EXPECT_EQ(traces.Matching("AVShareComponent::RestartAudioCapture Index = ").size(), 1u);
}

// A media file is played only with the media processor; what the file holds decides the sources
// it gets, and a room without video sends no picture.
TEST_F(AVShareComponentTest, AMediaFileBecomesTheSourcesOfChannel240) {
    kx::MediaGrabberInfo info;
    // Before login there is no processor, so the call fails before touching the grabber.
    EXPECT_FALSE(share.StartMediaShare(u"/tmp/clip.webm", &info));
    EXPECT_EQ(traces.Matching("AVShareComponent::StartMediaShare Fail!\n").size(), 1u);
    EXPECT_TRUE(factory.grabber.calls.empty()) << "no grabber before the media login";
    Login();

    struct Case {
        const char* name;
        bool audio, video, roomVideo;
        std::vector<std::string> sources;
    };
    // Each case gives whether the file has audio and video, whether the room allows video, and the
    // add calls expected in order.
    const std::vector<Case> cases = {
        {"both", true, true, true, {"add video source 240", "add audio source 240"}},
        {"sound only", true, false, true, {"add audio source 240"}},
        {"pictures only", false, true, true, {"add video source 240"}},
        {"room without video", true, true, false, {"add audio source 240"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetRoom(true, c.roomVideo);
        processor.calls.clear();
        factory.grabber.file = {};
        factory.grabber.file.hasAudio = c.audio;
        factory.grabber.file.hasVideo = c.video;
        ASSERT_TRUE(share.StartMediaShare(u"/tmp/clip.webm", &info));
        // Video counts only when both the file and the room have it.
        EXPECT_EQ(info.hasVideo != 0, c.video && c.roomVideo);
        EXPECT_EQ(info.hasAudio != 0, c.audio);
        EXPECT_EQ(processor.CallsOf("add"), c.sources);
        EXPECT_EQ(processor.CallsOf("option").size(), c.sources.size())
            << "a shared file is sent as soon as it plays";
        processor.calls.clear();
        share.StopMediaShare();
        // Stop issues the same two removes for channel 240 whichever sources were added.
        EXPECT_EQ(processor.CallsOf("remove"), (std::vector<std::string>{"remove 2 240", "remove 1 240"}));
    }
}

TEST_F(AVShareComponentTest, AFileWithoutMediaIsRefusedAndSendsNothing) {
    Login();
    // An unopenable file and an opened file with no streams are both refused.
    for (bool openable : {false, true}) {
        SCOPED_TRACE(openable);
        factory.grabber.openable = openable;
        factory.grabber.file = {};  // neither audio nor video
        processor.calls.clear();
        kx::MediaGrabberInfo info;
        info.hasAudio = 1;
        EXPECT_FALSE(share.StartMediaShare(u"/etc/hostname", &info));
        EXPECT_EQ(info.hasAudio, 0) << "the answer is cleared";
        EXPECT_TRUE(processor.CallsOf("add").empty());
    }
    // One MediaOpen trace per case, two in all.
    EXPECT_EQ(traces.Matching("AVShareComponent::StartMediaShare MediaOpen Fail!\n").size(), 2u);
    // The next-share call refuses such a file as well.
    EXPECT_FALSE(share.StartNextMediaShare(u"/etc/hostname", nullptr));
}

// Records each call's type, id, packed size and byte count, and each whiteboard stream switch.
class PictureInput final : public meetingcore::IMediaDataInput {
public:
    int InputMediaData(int type, uint8_t id, uint32_t size, uint32_t bytes,
                       const uint8_t*) override {
        told.push_back({static_cast<uint32_t>(type), id, size, bytes});
        return 0;
    }
    int InputWhiteBoardData(uint32_t size, uint32_t bytes, const uint8_t*) override {
        told.push_back({kWhiteboardPage, 0, size, bytes});
        return 0;
    }
    bool SetWhiteBoardStream(bool on, int width, int height) override {
        stream.push_back({on ? 1 : 0, width, height});
        return true;
    }
    // What a whiteboard page is recorded as in `told`.
    static constexpr uint32_t kWhiteboardPage = 6;
    std::vector<std::array<uint32_t, 4>> told;
    std::vector<std::array<int, 3>> stream;
};

// Records each switch of the data sink in order.
class DataSinkSwitch final : public meetingcore::IVNCDataSinkNotify {
public:
    void OnVNCDataSink(bool on) override { states.push_back(on); }
    std::vector<bool> states;
};

TEST_F(AVShareComponentTest, PicturesReachTheStreamInputWithTheirSizePacked) {
    // A 1920 by 1080 picture at 1.5 bytes per pixel: 3110400 bytes.
    const std::vector<uint8_t> picture(1920 * 1080 * 3 / 2);
    // Without a stream input the call returns kNoStreamManager.
    EXPECT_EQ(share.InputMediaData(3, 0, 1920, 1080, picture.size(), picture.data()),
              AVShareComponent::kNoStreamManager);
    DataSinkSwitch sink;
    share.SetVNCDataSinkNotify(&sink);
    PictureInput input;
    share.SetMediaDataInput(&input);
    EXPECT_EQ(share.InputMediaData(3, 0, 1920, 1080, picture.size(), picture.data()), 0);
    share.SetMediaDataInput(nullptr);
    // After the input is removed, calls fail again and nothing more reaches it.
    EXPECT_EQ(share.InputMediaData(3, 0, 2, 2, 6, picture.data()),
              AVShareComponent::kNoStreamManager);
    ASSERT_EQ(input.told.size(), 1u);
    // Width goes in the low 16 bits and height in the high: 1920 | (1080 << 16).
    EXPECT_EQ(input.told[0], (std::array<uint32_t, 4>{3, 0, 1920u | (1080u << 16), 3110400u}));
    EXPECT_EQ(sink.states, (std::vector<bool>{true, false}))
        << "screen pictures are switched on while something takes them";
    share.SetVNCDataSinkNotify(nullptr);
}

TEST_F(AVShareComponentTest, WhiteboardPagesAndTheirStreamNeedTheStreamInput) {
    // 1280 by 720 at 4 bytes per pixel: 3686400 bytes.
    const std::vector<uint8_t> page(1280 * 720 * 4);
    EXPECT_EQ(share.InputWhiteBoardData(1280, 720, page.size(), page.data()),
              AVShareComponent::kNoStreamManager);
    // Switching the whiteboard stream also fails without an input.
    EXPECT_FALSE(share.SetWhiteBoardStream(true, 1280, 720));
    PictureInput input;
    share.SetMediaDataInput(&input);
    EXPECT_TRUE(share.SetWhiteBoardStream(true, 1280, 720));
    EXPECT_EQ(share.InputWhiteBoardData(1280, 720, page.size(), page.data()), 0);
    share.SetMediaDataInput(nullptr);
    ASSERT_EQ(input.told.size(), 1u);
    // Whiteboard pages are recorded with type kWhiteboardPage and id 0, size packed as 1280 | (720
    // << 16).
    EXPECT_EQ(input.told[0], (std::array<uint32_t, 4>{PictureInput::kWhiteboardPage, 0,
                                                      1280u | (720u << 16), 3686400u}));
    // Only the one successful stream switch reached the input.
    EXPECT_EQ(input.stream, (std::vector<std::array<int, 3>>{{1, 1280, 720}}));
}

}  // namespace
