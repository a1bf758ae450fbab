/*
 * Tests for the meeting room's sharing components: recorder, live push, remote PTZ camera control,
 * virtual camera, screen (app) share, AV mixing settings, media share and whiteboard. Each test
 * builds the component on the fixture's fake sessions, and the components that take a room are
 * given a FakeRoom that writes every call it gets as a line of text. Relayed actions are checked
 * both ways: the command a component sends is taken with OneSentCommand, turned back into incoming
 * arguments with AsReceived and fed to the component's OnTransparentData, so the observers show
 * what a receiver would be told. Where no AV share component is present, the tests check which
 * calls still publish state and which fall back to defaults and send nothing.
 */
#include <gtest/gtest.h>

#include "MeetingOnFakeSessions.h"
#include "base/TextConv.h"
#include "room/MeetingAVMixConfig.h"
#include "room/MeetingAppShare.h"
#include "room/MeetingLive.h"
#include "room/MeetingMediaShare.h"
#include "room/MeetingPTZCameraControl.h"
#include "room/MeetingRecorder.h"
#include "room/MeetingWhiteBoardShare.h"
#include "room/VirtualVideoDevice.h"
#include "support/FakeRoom.h"

namespace meetingcore {
namespace {

using testsupport::Field;
// Sender id handed to the relaying calls; the expected texts below show the sending user as 100.
constexpr uint32_t kLocal = testsupport::MeetingOnFakeSessions::kLocalId;

class SharingActionsTest : public testsupport::MeetingOnFakeSessions {
protected:
    // The fixture's session container is set up with English as its language.
    SharingActionsTest() : MeetingOnFakeSessions({.language = u"en"}) {}

    // Records each room call as text in room.calls; tests compare those lines exactly and clear
    // them between steps.
    testsupport::FakeRoom room;
};

// Without the AV share component, StartRecord answers 100000 and every getter answers zero or an
// empty name. StartPushLive fails, and no call sends a command or reaches the room.
TEST_F(SharingActionsTest, RecorderAndLiveAnswerTheirDefaultsWithoutTheAVShareComponent) {
    MeetingRoom::MeetingRecorder recorder(*container_, room);
    MeetingRoom::MeetingLive live(*container_, room);
    RecordRequest request;
    request.Folder = u"/tmp/records";
    EXPECT_EQ(recorder.StartRecord(request), 100000);
    recorder.PauseRestoreRecord(true);
    recorder.StopRecord();
    recorder.SetRecordScreenShare(0);
    EXPECT_EQ(recorder.GetRecordState(), 0);
    EXPECT_EQ(recorder.GetRecordTime(), 0);
    EXPECT_EQ(recorder.GetRecordFile(), u"");
    EXPECT_FALSE(live.StartPushLive(LivePushRequest{u"rtmp://127.0.0.1/live", 1280, 720, 25, 0}));
    live.StopPushLive();
    EXPECT_EQ(live.GetPushLiveTime(), 0);
    EXPECT_TRUE(SentCommands().empty());
    EXPECT_TRUE(room.calls.empty());
}

// Each relaying action must send exactly one command to user 7 with its own relayed id. Fed back
// in as received data, that command must give exactly one notification whose text carries the
// sender and the action's arguments.
TEST_F(SharingActionsTest, RelayedCameraVirtualCameraAndScreenControlGoOutAndComeBack) {
    MeetingRoom::MeetingPTZCameraControl ptz(*container_);
    MeetingRoom::VirtualVideoDevice virtualCamera(*container_);
    MeetingRoom::MeetingAppShare appShare(*container_, room);
    std::vector<std::string> told;

    // Each observer writes its callbacks as text into the shared told vector, so one comparison
    // covers all three components.
    struct PtzObserver final : IMeetingPTZCameraControlNotify {
        std::vector<std::string>& told;
        explicit PtzObserver(std::vector<std::string>& t) : told(t) {}
        void OnControlCamera(uint32_t s, uint8_t cmd, uint8_t cam) override {
            told.push_back("control " + std::to_string(s) + " " + std::to_string(cmd) + " " +
                           std::to_string(cam));
        }
        void OnQueryCameraParam(uint32_t s) override {
            told.push_back("query " + std::to_string(s));
        }
        void OnCameraParam(uint32_t s, const std::vector<RemotePTZCameraParam>& c) override {
            told.push_back("cameras " + std::to_string(s) + " " + std::to_string(c.size()));
        }
        void OnSetCameraParam(uint32_t s, const RemotePTZCameraParam& p) override {
            told.push_back("set " + std::to_string(s) + " " + WBASELIB::ToUtf8(p.Name));
        }
    } ptzObserver(told);
    // Writes the sender and the device number it was given.
    struct VirtualObserver final : IVirtualVideoDeviceNotify {
        std::vector<std::string>& told;
        explicit VirtualObserver(std::vector<std::string>& t) : told(t) {}
        void OnSetVirtualVideoDev(uint32_t s, uint32_t d) override {
            told.push_back("virtual " + std::to_string(s) + " " + std::to_string(d));
        }
    } virtualObserver(told);
    // Only the control callback is recorded; started and ended shares are not part of this test.
    struct AppObserver final : IMeetingAppShareNotify {
        std::vector<std::string>& told;
        explicit AppObserver(std::vector<std::string>& t) : told(t) {}
        void OnUserAppShareStarted(uint32_t, const AppShareState&) override {}
        void OnUserAppShareEnded(uint32_t) override {}
        // Written as sender->receiver plus state, so asking (state 1) and allowing (state 2) can
        // be told apart even though both use relayed id 6701.
        void OnVncControl(uint32_t s, uint32_t d, uint8_t state) override {
            told.push_back("vnc " + std::to_string(s) + "->" + std::to_string(d) + " " +
                           std::to_string(state));
        }
    } appObserver(told);
    ptz.AddNotify(&ptzObserver);
    virtualCamera.AddNotify(&virtualObserver);
    appShare.AddNotify(&appObserver);

    RemotePTZCameraParam camera;
    camera.Name = u"Dome";
    // One row per action: the call that sends, the relayed id expected on the wire, the entry
    // point that takes the command back in, and the single text the observer must write.
    struct Case {
        const char* name;
        std::function<void()> send;
        const char* relayed;
        std::function<void(int32_t, uint32_t, uint32_t, const std::shared_ptr<SessionMsg>&)> in;
        std::string told;
    };
    // Shared entry point for the four camera rows, which all arrive through the PTZ component.
    auto toPtz = [&](int32_t id, uint32_t s, uint32_t d, const std::shared_ptr<SessionMsg>& m) {
        ptz.OnTransparentData(id, s, d, m);
    };
    const Case cases[] = {
        {"camera control", [&] { ptz.ControlCamera(kLocal, 7, 3, 1); }, "6702", toPtz,
         "control 100 3 1"},
        {"camera query", [&] { ptz.QueryCameraParam(kLocal, 7); }, "6708", toPtz, "query 100"},
        {"cameras",
         [&] {
             // Two copies of the same camera are sent, so the receiver must report a list of 2.
             ptz.SendCameraParam(kLocal, 7, {camera, camera});
         },
         "6709", toPtz, "cameras 100 2"},
        {"camera set", [&] { ptz.SetCameraParam(kLocal, 7, camera); }, "6710", toPtz,
         "set 100 Dome"},
        {"virtual camera", [&] { virtualCamera.SetVirtualVideoDev(kLocal, 7, 5); }, "6707",
         [&](int32_t id, uint32_t s, uint32_t d, const std::shared_ptr<SessionMsg>& m) {
             virtualCamera.OnTransparentData(id, s, d, m);
         },
         "virtual 100 5"},
        {"ask for control", [&] { appShare.QueryVncControl(7, 1); }, "6701",
         [&](int32_t id, uint32_t s, uint32_t d, const std::shared_ptr<SessionMsg>& m) {
             appShare.OnTransparentData(id, s, d, m);
         },
         "vnc 100->7 1"},
        {"allow control", [&] { appShare.AllowVncControl(7, 2); }, "6701",
         [&](int32_t id, uint32_t s, uint32_t d, const std::shared_ptr<SessionMsg>& m) {
             appShare.OnTransparentData(id, s, d, m);
         },
         "vnc 100->7 2"},
    };
    // SCOPED_TRACE tags any failure with the row's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        const TiXmlElement sent = OneSentCommand();
        EXPECT_EQ(testsupport::RelayedIdOf(sent), c.relayed);
        EXPECT_EQ(Field(sent, "DstUserID"), "7");
        // Rebuilds the sent command as the four arguments of an incoming relay: id, source,
        // destination and message.
        auto received = AsReceived(sent);
        ASSERT_TRUE(received);
        // Cleared before feeding each command back, so a stale or repeated notification from an
        // earlier row makes the comparison fail.
        told.clear();
        c.in(received->Get<0>(), received->Get<1>(), received->Get<2>(), received->Get<3>());
        EXPECT_EQ(told, std::vector<std::string>{c.told});
    }
}

// Querying the mixing settings sends command 6520 and setting them sends 6521. An incoming
// OnAVMixParam passes the video settings, such as width 1920, to every observer.
TEST_F(SharingActionsTest, MixingSettingsAreAskedForAndSetWithTheirRequests) {
    MeetingRoom::MeetingAVMixConfig mix(*container_);
    mix.QueryAVMixParam();
    EXPECT_EQ(testsupport::CmdIdOf(OneSentCommand()), "6520");
    VideoMixParam video;
    video.Width = 1920;
    mix.SetAVMixParam(1, AudioMixParam{}, video);
    EXPECT_EQ(testsupport::CmdIdOf(OneSentCommand()), "6521");

    struct Observer final : IMeetingAVMixConfigNotify {
        int32_t width = 0;
        void OnAVMixParam(const AudioMixParam&, const VideoMixParam& v) override {
            width = v.Width;
        }
    } observer;
    // Registered after the two requests, so only the incoming settings are observed.
    mix.AddNotify(&observer);
    mix.OnAVMixParam(AudioMixParam{}, video);
    EXPECT_EQ(observer.width, 1920);
}

// Writes each media share callback as text with the user id or volume.
struct MediaObserver final : IMeetingMediaShareNotify {
    void OnUserMediaShareStarted(uint32_t u, const MediaShareInfo&) override {
        told.push_back("started " + std::to_string(u));
    }
    void OnUserMediaShareChanged(uint32_t u, const MediaShareInfo&) override {
        told.push_back("changed " + std::to_string(u));
    }
    void OnUserMediaShareEnded(uint32_t u) override {
        told.push_back("ended " + std::to_string(u));
    }
    void OnPlayVolumeChanged(int32_t v) override { told.push_back("volume " + std::to_string(v)); }
    std::vector<std::string> told;
};

// For user 7, state 2 with resumed 0 is a start, and state 1 or state 2 with resumed set is a
// change. States 3 and 0 are an end. Each state gives exactly one notification.
TEST_F(SharingActionsTest, MediaShareStatesOfAUserAreReportedByStateAndResumedFlag) {
    MeetingRoom::MeetingMediaShare media(*container_);
    MediaObserver observer;
    media.AddNotify(&observer);
    struct Case {
        uint8_t state, resumed;
        std::string told;
    };
    for (const Case& c : {Case{2, 0, "started 7"}, Case{1, 0, "changed 7"}, Case{2, 1, "changed 7"},
                          Case{3, 0, "ended 7"}, Case{0, 0, "ended 7"}}) {
        SCOPED_TRACE(std::to_string(c.state) + "/" + std::to_string(c.resumed));
        observer.told.clear();
        MediaShareInfo share;
        share.MediaShareState = c.state;
        share.resumed = c.resumed;
        media.OnUserMediaShare(7, share);
        EXPECT_EQ(observer.told, std::vector<std::string>{c.told});
    }
}

// StartMediaShare fails and publishes nothing without the AV share component. BlockFor sets
// channel 240 on the audio or video side the parameter has and 0 on the other. For the paused
// parameter (third field 2) with state 1, both sides are 0.
TEST_F(SharingActionsTest, MediaSharePublishesTheLocalBlockWithChannel240ForWhatTheMediaHas) {
    MeetingRoom::MeetingMediaShare media(*container_);
    MediaShareParam found{true, true, 0};
    EXPECT_FALSE(media.StartMediaShare(u"/tmp/clip.mp4", found))
        << "without the AV share component nothing plays, and nothing is published";
    EXPECT_TRUE(SentCommands().empty());

    struct Case {
        const char* name;
        MediaShareParam param;
        uint8_t state;
        uint8_t audio, video;
    };
    for (const Case& c : {Case{"video only", {false, true, 0}, 2, 0, 240},
                          Case{"audio only", {true, false, 0}, 2, 240, 0},
                          Case{"paused", {true, true, 2}, 1, 0, 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MeetingRoom::MeetingMediaShare::BlockFor(c.param, c.state),
                  (MediaShareInfo{c.state, 0, c.audio, c.video}));
    }

    // The local user is marked as sharing with state 2, which the pause and stop calls below start
    // from.
    container_->GetUserManager()->GetLocalUser()->MediaShare.MediaShareState = 2;
    EXPECT_FALSE(media.PauseMediaShare(MediaShareParam{true, true, 2}, false))
        << "the block is announced again, but no AV share component resumes anything";
    // The pause call published exactly one block, command 6509, for local user 100.
    TiXmlElement sent = OneSentCommand();
    EXPECT_EQ(testsupport::CmdIdOf(sent), "6509");
    EXPECT_EQ(Field(sent, "UserID"), "100");
    // Because the next command taken belongs to StopMediaShare, this resume call sent nothing.
    EXPECT_FALSE(media.PauseMediaShare(MediaShareParam{true, true, 0}, true))
        << "a playing share is not announced again";
    media.StopMediaShare();
    sent = OneSentCommand();
    EXPECT_EQ(testsupport::CmdIdOf(sent), "6509");
    EXPECT_EQ(Field(sent, "UserID"), "100");
}

// Start, update and stop each publish one state through the room. Start sends flags 2, vnc 2 and
// the given audio id 253; update sends flags 4, and stop sends flags 2 with vnc and audio 0.
// Receiving with audio id 0 falls back to 253.
TEST_F(SharingActionsTest, ScreenShareStatesArePublishedThroughTheRoomAndReported) {
    MeetingRoom::MeetingAppShare appShare(*container_, room);
    appShare.StartVncState(253);
    appShare.UpdateVncState(0);
    appShare.StopVncState(0);
    EXPECT_EQ(room.calls, (std::vector<std::string>{"state flags=2 user=100 vnc=2 audio=253",
                                                    "state flags=4 user=100 vnc=0 audio=0",
                                                    "state flags=2 user=100 vnc=0 audio=0"}));
    EXPECT_EQ(appShare.RecvVncAudio(7, 0, true), 253) << "no audio id means the screen audio";
    EXPECT_EQ(appShare.RecvVncAudio(7, 12, true), 12);
    // With default host parameters the share does not start and the local user does not become
    // host.
    EXPECT_FALSE(appShare.StartAppShare(AppShareHostParam{}, 0));
    EXPECT_FALSE(appShare.IsHost());

    // User 30 is added as a terminal of type 16 through the meeting user manager; user 31 is an
    // ordinary user.
    RoomUserInfo recorder;
    recorder.UserID = 30;
    recorder.TerminalType = 16;
    container_->GetMeetingUserManager()->AddTerminalUser(recorder);
    RoomUserInfo person;
    person.UserID = 31;
    container_->GetUserManager()->AddUser(person);
    room.calls.clear();
    // Stopping the view of ordinary user 31 publishes nothing; only terminal user 30 gets a stop
    // state (flags 2) sent in its name.
    appShare.StopViewAppShare(31);
    appShare.StopViewAppShare(30);
    EXPECT_EQ(room.calls, std::vector<std::string>{"state flags=2 user=30 vnc=0 audio=0"})
        << "only a recorder terminal's share is ended by its viewer";

    // Writes starts with their audio id, and ends.
    struct Observer final : IMeetingAppShareNotify {
        std::vector<std::string> told;
        void OnUserAppShareStarted(uint32_t u, const AppShareState& s) override {
            told.push_back("started " + std::to_string(u) + " " + std::to_string(s.VNCAudioID));
        }
        void OnUserAppShareEnded(uint32_t u) override {
            told.push_back("ended " + std::to_string(u));
        }
        void OnVncControl(uint32_t, uint32_t, uint8_t) override {}
    } observer;
    appShare.AddNotify(&observer);
    // State 2 reports a start with audio id 253; states 1 and 0 both report an end.
    appShare.OnUserAppShareState(7, AppShareState{2, 253});
    appShare.OnUserAppShareState(7, AppShareState{1, 0});
    appShare.OnUserAppShareState(7, AppShareState{0, 0});
    EXPECT_EQ(observer.told, (std::vector<std::string>{"started 7 253", "ended 7", "ended 7"}));
}

// Sending whiteboard data and starting a whiteboard stream both fail without a component, while
// incoming data still reaches observers with its byte count of 16.
TEST_F(SharingActionsTest, WhiteboardDataReachesTheObserversAndNothingGoesOutWithoutAComponent) {
    MeetingRoom::MeetingWhiteBoardShare board(*container_);
    struct Observer final : IMeetingWhiteBoardNotify {
        uint32_t size = 0;
        void OnWhiteBoardData(int32_t, int32_t, const uint8_t*, uint32_t s) override { size = s; }
    } observer;
    board.AddNotify(&observer);
    const uint8_t pixels[16] = {};
    EXPECT_FALSE(board.SendWhiteBoardData(2, 2, sizeof pixels, pixels));
    EXPECT_FALSE(board.StartWhiteBoardStream(true, 1280, 720));
    board.OnWhiteBoardData(2, 2, pixels, sizeof pixels);
    EXPECT_EQ(observer.size, 16u);
}

}  // namespace
}  // namespace meetingcore
