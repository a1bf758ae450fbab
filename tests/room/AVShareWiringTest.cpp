/*
 * Drives the meeting's audio, video and media share components against fake sessions and checks
 * the calls they cause, kept as text lines by the fake media processor, plus the play sources the
 * fake audio factory creates and removes. AVActionsTest builds the three components itself on the
 * base fixture's container and a FakeRoom. AVRoomTest instead delivers server messages by command
 * number and watches their effects through the room. Expected calls are compared through
 * TakeCalls, which empties the log, so each step is checked only against the calls it caused
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MeetingOnFakeSessions.h"
#include "protocol/MeetingServerMessages.h"
#include "room/MeetingAudioShare.h"
#include "room/MeetingMediaShare.h"
#include "room/MeetingVideoShare.h"
#include "support/FakeRoom.h"
#include "support/TraceCapture.h"

// What the room's audio and video actions and the room itself ask of the meeting's AV share
// component, seen at the fake media processor and audio component behind it.
namespace meetingcore {
namespace {

using Calls = std::vector<std::string>;
using testsupport::Field;
// The fixture's local user id; the audio cases compare against it to choose between the local user
// and the added one.
constexpr uint32_t kLocal = testsupport::MeetingOnFakeSessions::kLocalId;

class AVActionsTest : public testsupport::MeetingOnFakeSessions {
protected:
    // The local user speaks en, which the translation test relies on when a ZH speaker is paused.
    AVActionsTest() : MeetingOnFakeSessions({.language = u"en", .av = true}) {}

    void SetUp() override {
        MeetingOnFakeSessions::SetUp();
        // Clearing after the base SetUp drops the calls made while the meeting was being set up,
        // so every expected list holds only what the test itself causes.
        av_->processor.calls.clear();
    }
    // Stores the user in the user manager with video channel 1 given ID 1, and returns a copy so
    // that tests can pass it on with another audio state.
    RoomUserInfo AddUser(uint32_t id, const char16_t* language, uint8_t audioId) {
        RoomUserInfo user;
        user.UserID = id;
        user.Language = language;
        user.Audio.ID = audioId;
        user.Video[1].ID = 1;
        Users()->AddUser(user);
        return user;
    }
    // Changes only the copy; the user stored in the user manager keeps its earlier state.
    RoomUserInfo WithAudio(RoomUserInfo user, uint8_t state) {
        user.Audio.State = state;
        return user;
    }
    std::vector<uint32_t>& Created() { return av_->factory.audio.playSources.created; }
    std::vector<uint32_t>& Removed() { return av_->factory.audio.playSources.removed; }
    // std::exchange hands back the log and leaves it empty for the next step.
    Calls TakeCalls() { return std::exchange(av_->processor.calls, {}); }
    // The id of the index-th created play source as text, the form in which it appears inside
    // expected call strings; at() throws when fewer sources were created.
    std::string Source(size_t index) { return std::to_string(Created().at(index)); }

    // The members below are initialised after the base constructor and dereference its container_,
    // so it must exist by then.
    testsupport::FakeRoom room;
    MeetingRoom::MeetingAudioShare audio{*container_, room};
    MeetingRoom::MeetingVideoShare video{*container_, room};
    MeetingRoom::MeetingMediaShare media{*container_};
};

TEST_F(AVActionsTest, AudioStatesReceiveOthersAndSwitchTheLocalMicrophone) {
    const RoomUserInfo other = AddUser(7, u"en", 3);
    struct Case {
        const char* name;
        uint32_t user;
        uint8_t state;
        Calls calls;
    };
    // The cases run in order on one component, so each depends on the state the previous one left:
    // "other stopped again" expects no call because user 7 was already stopped.
    const Case cases[] = {
        {"local broadcast", kLocal, 2, {"option 1 0 1 1"}},
        {"local applies", kLocal, 1, {}},
        {"local stopped", kLocal, 0, {"option 1 0 1 0"}},
        {"other broadcast", 7, 2, {"start 7 1 3 1 1"}},
        {"other stopped", 7, 0, {"stop 7 1 3"}},
        {"other stopped again", 7, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Local cases take the stored local user; other cases use the copy from AddUser.
        RoomUserInfo user = c.user == kLocal ? *Users()->GetLocalUser() : other;
        audio.OnUserAudioState(WithAudio(user, c.state), c.state);
        EXPECT_EQ(TakeCalls(), c.calls);
    }
    // Only user 7's broadcast created a play source (id 1), and its stop gave it back; the local
    // cases touched the microphone option only.
    EXPECT_EQ(Created(), std::vector<uint32_t>{1});
    EXPECT_EQ(Removed(), std::vector<uint32_t>{1}) << "the stopped user's play source goes back";
}

// Channels above 239 are media files: their pictures and sound are received as a media view.
TEST_F(AVActionsTest, AMediaViewReceivesOnlyMediaChannels) {
    AddUser(7, u"en", 3);
    struct Case {
        uint8_t channel;
        uint8_t audio;
        Calls calls;
    };
    // Views get the remote render manager's render ids (100 and up), sound a play source.
    for (const Case& c :
         {Case{239, 239, {}}, Case{240, 240, {"start 7 2 240 100 1", "start 7 1 240 1 1"}},
          Case{240, 0, {"start 7 2 240 101 1"}}}) {
        SCOPED_TRACE(static_cast<int>(c.channel));
        VideoView view;
        view.MediaID = c.channel;
        // Opening succeeds exactly when calls are expected: channel 239 opens nothing, while
        // channel 240 with sound 0 starts only the picture.
        const bool opened = media.OpenMediaView(7, view, c.audio, 500);
        EXPECT_EQ(opened, !c.calls.empty());
        EXPECT_EQ(TakeCalls(), c.calls);
        // Each view is closed and its calls drained, so the next case sees only its own calls;
        // render ids still go on rising, hence 100 for the first opened view and 101 for the next.
        media.CloseMediaView(view, c.audio);
        TakeCalls();
    }
}

// A played file publishes the channels of what it holds; a file the grabber refuses publishes
// nothing.
TEST_F(AVActionsTest, AMediaShareAnnouncesTheChannelsOfWhatTheFileHolds) {
    struct Case {
        const char* name;
        bool audio, video;
        const char *audioId, *videoId;
    };
    for (const Case& c : {Case{"both", true, true, "240", "240"}, Case{"sound only", true, false, "240", "0"},
                          Case{"pictures only", false, true, "0", "240"}}) {
        SCOPED_TRACE(c.name);
        // Resetting the fake file first keeps a flag set by the previous case from leaking into
        // this one.
        av_->factory.grabber.file = {};
        av_->factory.grabber.file.hasAudio = c.audio;
        av_->factory.grabber.file.hasVideo = c.video;
        MediaShareParam param;
        ASSERT_TRUE(media.StartMediaShare(u"/tmp/film.mp4", param));
        EXPECT_EQ(param.hasAudio, c.audio);
        EXPECT_EQ(param.hasVideo, c.video);
        // Starting the share sends one command 6509 with state 2, naming 240 for each stream the
        // file holds and 0 for a missing one; stopping sends state 0.
        const TiXmlElement sent = OneSentCommand();
        EXPECT_EQ(testsupport::CmdIdOf(sent), "6509");
        EXPECT_EQ(Field(sent, "MediaShareState"), "2");
        EXPECT_EQ(Field(sent, "AudioShareID"), c.audioId);
        EXPECT_EQ(Field(sent, "VideoShareID"), c.videoId);
        media.StopMediaShare();
        EXPECT_EQ(Field(OneSentCommand(), "MediaShareState"), "0");
    }
    // With the grabber refusing the file, StartMediaShare fails before anything is sent.
    av_->factory.grabber.openable = false;
    MediaShareParam param;
    EXPECT_FALSE(media.StartMediaShare(u"/tmp/notes.txt", param));
    EXPECT_TRUE(SentCommands().empty()) << "a refused file publishes nothing";
    // The volume call returns false and never reaches the grabber, as the search of its call log
    // shows.
    EXPECT_FALSE(media.SetMediaVolume(0)) << "volume 0 is ignored";
    EXPECT_TRUE(std::find(av_->factory.grabber.calls.begin(), av_->factory.grabber.calls.end(),
                          "volume 0") == av_->factory.grabber.calls.end());
}

TEST_F(AVActionsTest, APrivateTalkKeepsWhatIsReceived) {
    const RoomUserInfo other = AddUser(7, u"en", 3);
    // The local user's private talk state is 2; neither the other user's broadcast nor an explicit
    // BroadUserAudio then issues a call or creates a play source.
    Users()->GetLocalUser()->PrivateTalk.State = 2;
    audio.OnUserAudioState(WithAudio(other, 2), 2);
    audio.BroadUserAudio(7, true);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(Created().empty());
}

TEST_F(AVActionsTest, TranslationStopsAnotherLanguageAndReceivesItAgainOnAMatch) {
    SetTranslation(true);
    // The translation entry's third field, EN, is upper case, while the local user speaks en.
    container_->InitTranslateInfo({{9, TranslateInfo{u"zh", u"", u"EN", u""}}}, true);
    const RoomUserInfo speaker = AddUser(7, u"ZH", 0);
    audio.OnUserAudioState(WithAudio(speaker, 2), 2);
    // Received first, then paused: the local user speaks en.
    EXPECT_EQ(TakeCalls(), (Calls{"start 7 1 0 " + Source(0) + " 1", "stop 7 1 0"}));
    EXPECT_EQ(Removed(), Created());

    // Changing the local user's language to zH and asking for an update receives the speaker again
    // on a second play source.
    Users()->GetLocalUser()->Language = u"zH";
    audio.OnUpdateReceiveAudio();
    // Asserted first because Source(1) throws without a second source.
    ASSERT_EQ(Created().size(), 2u);
    EXPECT_EQ(TakeCalls(), Calls{"start 7 1 0 " + Source(1) + " 1"})
        << "languages match whatever their case";
}

TEST_F(AVActionsTest, ViewsOfOthersAreReceivedAndOfTheLocalCameraSent) {
    AddUser(7, u"en", 0);
    VideoView remote;
    remote.UserID = 7;
    remote.MediaID = 1;
    remote.Rect = {0, 0, 320, 240};
    // Opening a remote view stores the window handle in the view and writes the view's render id
    // into the user's video channel 1.
    ASSERT_TRUE(video.OpenVideoView(remote, 42));
    const std::string render = std::to_string(remote.RenderID);
    EXPECT_EQ(remote.Window, 42);
    EXPECT_EQ(Users()->FindUser(7)->Video.at(1).RenderID, remote.RenderID);
    EXPECT_TRUE(video.UpdateVideoView(remote, {0, 0, 640, 480}));
    // An update to an empty rectangle is refused.
    EXPECT_FALSE(video.UpdateVideoView(remote, {}));
    video.CloseVideoView(remote);
    EXPECT_EQ(TakeCalls(), (Calls{"start 7 2 1 " + render + " 1", "pause 7 2 1 1", "stop 7 2 1"}));
    // Closing clears the render id in both the view and the stored user.
    EXPECT_EQ(remote.RenderID, 0u);
    EXPECT_EQ(Users()->FindUser(7)->Video.at(1).RenderID, 0u);

    VideoView local;
    local.UserID = kLocal;
    local.MediaID = 1;
    // The local camera's view is opened too, marked created.
    ASSERT_TRUE(video.OpenVideoView(local, 43));
    EXPECT_EQ(local.created, 1);
    video.CloseVideoView(local);
    // The local view sends instead of receives: the calls are options for the local camera, not
    // start and stop for a remote user.
    EXPECT_EQ(TakeCalls(), (Calls{"option 2 1 1 1", "pause 100 2 1 0", "option 2 1 1 0"}));
}

class AVRoomTest : public testsupport::MeetingOnFakeSessions {
protected:
    AVRoomTest() : MeetingOnFakeSessions({.room = true, .av = true}) {}

    // Delivers command 6609 with a user state message carrying these flags.
    void State(uint32_t flags, const RoomUserInfo& user) {
        Deliver(6609, std::make_shared<UserStateMsg>(flags, user));
    }
    // Delivers command 6608 for the user with only a microphone: the video flag is false, the
    // video map empty and the default video device -1.
    void Devices(uint32_t userId, const AudioChannel& mic) {
        Deliver(6608,
                std::make_shared<UserAVInfoMsg>(userId, true, mic, false, VideoChannelMap{}, -1));
    }
};

// Only the local user's out mute reaches the fake audio factory's soft mute; user 201's leaves it
// false.
TEST_F(AVRoomTest, TheLocalOutMuteIsThePlaySoftMute) {
    RoomUserInfo local = *Users()->GetLocalUser();
    local.AudioOutMute = 1;
    State(UserStateFlag::AudioOutMute, local);
    EXPECT_TRUE(av_->factory.audio.softMute);
    local.AudioOutMute = 0;
    State(UserStateFlag::AudioOutMute, local);
    EXPECT_FALSE(av_->factory.audio.softMute);

    // Another user's out mute is that user's business.
    RoomUserInfo other;
    other.UserID = 201;
    other.AudioOutMute = 1;
    State(UserStateFlag::AudioOutMute, other);
    EXPECT_FALSE(av_->factory.audio.softMute);
}

TEST_F(AVRoomTest, AReplacedMicrophoneOfABroadcastUserIsNoLongerReceived) {
    // The role grants AudioCanBeBroadcasted, so an attendee who enters with audio state 2 is
    // received right away.
    SetRoles({u"AudioCanBeBroadcasted"});
    RoomUserInfo speaker;
    speaker.UserID = 201;
    speaker.Role = u"attendee";
    speaker.Audio.ID = 2;
    speaker.Audio.present = 1;
    speaker.Audio.State = 2;
    Deliver(6602, std::make_shared<UsersEnterMsg>(std::vector<RoomUserInfo>{},
                                                  std::vector<RoomUserInfo>{speaker},
                                                  UserPermissionMap{}));
    auto& sources = av_->factory.audio.playSources;
    ASSERT_EQ(sources.created.size(), 1u) << "a user who enters speaking is received";

    // The user list comes again from the server: the play source stays the user's.
    Deliver(6603, std::make_shared<UserListMsg>(std::vector<RoomUserInfo>{speaker}));
    // Redelivering the user list keeps the same play source under the user's audio id 2.
    EXPECT_EQ(Users()->FindUser(201)->Audio.PlaySources.at(2), sources.created[0]);

    // Capturing starts here so that only traces from the device message are matched.
    testsupport::TraceCapture traces;
    av_->processor.calls.clear();
    AudioChannel mic;
    mic.ID = 2;
    mic.Operation = 1;
    mic.Name = u"headset";
    // A device message with Operation 1 for the same microphone id stops reception, gives back the
    // play source, empties PlaySources and takes the new name.
    Devices(201, mic);
    EXPECT_EQ(av_->processor.calls, Calls{"stop 201 1 2"});
    EXPECT_EQ(sources.removed, sources.created);
    EXPECT_TRUE(Users()->FindUser(201)->Audio.PlaySources.empty());
    EXPECT_EQ(Users()->FindUser(201)->Audio.Name, u"headset");
    EXPECT_FALSE(
        traces.Matching("meetingcore::MeetingRoom::MeetingAudioShare::StopBroadUserAudio").empty());

    // A renamed microphone is still received.
    av_->processor.calls.clear();
    // Operation 2 on the same id only renames, so reception goes on and no call is made.
    mic.Operation = 2;
    Devices(201, mic);
    EXPECT_TRUE(av_->processor.calls.empty());
}

}  // namespace
}  // namespace meetingcore
