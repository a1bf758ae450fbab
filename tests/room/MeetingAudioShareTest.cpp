/*
 * Tests the meeting's audio-share action over a fake room and the fake-session fixture, with an
 * observer that records each notification as text. Each test drives one entry point: broadcast
 * requests, incoming user audio states, the translation receive map, relayed parameter messages or
 * a local device change. It then compares the room's calls, the observer's events and the commands
 * parsed back from the session. SentCommands forgets what it returns, so a test drains earlier
 * sends before the step whose sends it checks. Per-case records are cleared at the top of every
 * loop.
 */
#include "room/MeetingAudioShare.h"

#include <gtest/gtest.h>

#include "MeetingOnFakeSessions.h"
#include "base/TextConv.h"
#include "support/FakeRoom.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

// The fixture's default local id, 100, which is why expected strings read "broadcast 100" and
// SrcUserID "100".
constexpr uint32_t kLocal = testsupport::MeetingOnFakeSessions::kLocalId;

// Turns each callback into "<name> <user>" in events, with 0 for callbacks that carry no user; the
// two parameter callbacks also keep their last parameter so a test can check it after a loop.
class AudioObserver final : public IMeetingAudioShareNotify {
public:
    void OnUserAudioBroadcast(uint32_t user) override { Keep("broadcast", user); }
    void OnUserAudioStopped(uint32_t user) override { Keep("stopped", user); }
    void OnUserApplySpeak(uint32_t user) override { Keep("apply", user); }
    void OnRemoteAudioParam(uint32_t src, const RemoteAudioParam& p) override {
        Keep("remote", src);
        remote = p;
    }
    void OnSetAudioParam(uint32_t src, const AudioParam& p) override {
        Keep("set", src);
        set = p;
    }
    void OnLocalAudioDevicesChanged() override { Keep("devices", 0); }
    void OnAudioTestPlayResult(int32_t) override { Keep("test", 0); }
    void OnHowlingStateChanged(int32_t) override { Keep("howling", 0); }

    std::vector<std::string> events;
    RemoteAudioParam remote;
    AudioParam set;

private:
    void Keep(const char* what, uint32_t user) {
        events.push_back(std::string(what) + " " + std::to_string(user));
    }
};

class MeetingAudioShareTest : public testsupport::MeetingOnFakeSessions {
protected:
    // The local user speaks "en"; the translation test compares other languages against it. The
    // observer is registered in the body, after room, audio and observer are built in declaration
    // order.
    MeetingAudioShareTest() : MeetingOnFakeSessions({.language = u"en"}) {
        audio.AddNotify(&observer);
    }

    IUserManager& Users() { return *container_->GetUserManager(); }
    RoomUserInfo& Local() { return *Users().GetLocalUser(); }
    // Role is left unset, so callers needing one must update the user afterwards. Audio.ID is id %
    // 7: user 7 gets audio id 0 and user 9 gets 2, the "audio:0" and "audio:2" seen in the
    // PauseTranslateAudio traces.
    RoomUserInfo AddUser(uint32_t id, const char16_t* language) {
        RoomUserInfo user;
        user.UserID = id;
        user.Language = language;
        user.Audio.ID = static_cast<uint8_t>(id % 7);
        Users().AddUser(user);
        return user;
    }
    // at() throws when the user has no receive entry, so call it only for users known to be in the
    // map.
    TranslateReceive Entry(uint32_t id) {
        return container_->GetTranslate()->GetReceiveMap().at(id);
    }

    testsupport::FakeRoom room;
    // Declared after room, so the room it takes by reference already exists when it is built.
    MeetingRoom::MeetingAudioShare audio{*container_, room};
    AudioObserver observer;
};

// Broadcasting sends state 2, letting the user speak sends 1 and stopping sends 0; each call must
// yield exactly one room call.
TEST_F(MeetingAudioShareTest, BroadcastingAndStoppingAUsersAudioGoesThroughTheRoomsUserState) {
    struct Case {
        const char* name;
        std::function<void(MeetingRoom::MeetingAudioShare&)> call;
        std::string sent;
    };
    const Case cases[] = {
        {"broadcast", [](auto& a) { a.BroadUserAudio(7, true); }, "audio user=7 id=0 state=2"},
        {"let speak", [](auto& a) { a.BroadUserAudio(7, false); }, "audio user=7 id=0 state=1"},
        {"stop", [](auto& a) { a.StopBroadUserAudio(7); }, "audio user=7 id=0 state=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so each case sees only the call it made.
        room.calls.clear();
        c.call(audio);
        EXPECT_EQ(room.calls, std::vector<std::string>{c.sent});
    }
    // The request goes through the room alone; nothing reaches the meeting-server session.
    EXPECT_TRUE(SentCommands().empty()) << "the room sends the request, not the action";
}

// States 2, 0 and 1 map to the broadcast, stopped and apply notifications. A remote user's audio
// is received, while the local user's state turns its own sending on, off or leaves it unchanged.
// Everything is blocked only while the local user's private talk state is 2; state 1 behaves like
// 0.
TEST_F(MeetingAudioShareTest, AUsersAudioStateIsAppliedUnlessTheLocalUserTalksPrivately) {
    struct Case {
        const char* name;
        uint8_t localTalk;
        uint32_t user;
        uint8_t state;
        AudioStep step;
        std::string told;
    };
    const Case cases[] = {
        {"other user broadcast", 0, 7, 2, {AudioStep::Receive, 2, 1}, "broadcast 7"},
        {"other user stopped", 0, 7, 0, {AudioStep::Receive, 0, 1}, "stopped 7"},
        {"other user applies", 0, 7, 1, {AudioStep::Receive, 1, 1}, "apply 7"},
        {"local user broadcast", 0, kLocal, 2, {AudioStep::LocalSendOn, 2, 1}, "broadcast 100"},
        {"local user stopped", 0, kLocal, 0, {AudioStep::LocalSendOff, 0, 1}, "stopped 100"},
        {"local user applies", 0, kLocal, 1, {AudioStep::LocalUnchanged, 1, 1}, "apply 100"},
        {"private talk: other broadcast", 2, 7, 2, {AudioStep::Blocked, 2, 1}, "broadcast 7"},
        {"private talk: other stopped", 2, 7, 0, {AudioStep::Blocked, 0, 1}, "stopped 7"},
        {"private talk: local", 2, kLocal, 2, {AudioStep::Blocked, 2, 1}, "broadcast 100"},
        {"private talk asked, not on", 1, 7, 2, {AudioStep::Receive, 2, 1}, "broadcast 7"},
    };
    // Added once; every case reuses user 7 and only the local user's private talk state changes
    // between cases.
    AddUser(7, u"en");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Local().PrivateTalk.State = c.localTalk;
        observer.events.clear();
        RoomUserInfo user;
        user.UserID = c.user;
        // The user passed carries only its id; the state to apply comes from the second argument.
        EXPECT_EQ(audio.OnUserAudioState(user, c.state), c.step);
        EXPECT_EQ(observer.events, std::vector<std::string>{c.told})
            << "the observers hear of the change even when nothing is received";
    }
}

// With multi-language on, a speaker whose language differs from the local user's is paused. An
// interpreter is judged by its target language instead. Comparisons ignore case, as "ZH" against
// "zh" and "EN" against "en" show.
TEST_F(MeetingAudioShareTest, TranslationPausesWhoSpeaksAnotherLanguageAndResumesOnAMatch) {
    SetTranslation(true);
    // User 9 is registered as an interpreter whose target, the third field, is "EN".
    container_->InitTranslateInfo({{9, TranslateInfo{u"zh", u"", u"EN", u""}}}, true);
    const RoomUserInfo speaker = AddUser(7, u"ZH");
    const RoomUserInfo interpreter = AddUser(9, u"zh");
    // Only trace lines written from here on are captured.
    testsupport::TraceCapture trace;

    RoomUserInfo on = speaker;
    on.Audio.State = 2;
    // The step is still Receive when the speaker ends up paused; pausing only marks the receive
    // entry.
    EXPECT_EQ(audio.OnUserAudioState(on, 2), (AudioStep{AudioStep::Receive, 2, 1}));
    EXPECT_EQ(Users().FindUser(7)->Audio.State, 2) << "state 2 is stored first";
    EXPECT_TRUE(Entry(7).paused) << "the local user speaks en, the speaker ZH";
    on = interpreter;
    on.Audio.State = 2;
    audio.OnUserAudioState(on, 2);
    EXPECT_FALSE(Entry(9).paused) << "the interpreter's target EN matches en";
    // Only user 7's pause is traced. User 9 entered the map unpaused, and the test expects no
    // trace line for that.
    EXPECT_EQ(trace.Matching("PauseTranslateAudio"),
              std::vector<std::string>{"meetingcore::MeetingRoom::MeetingAudioShare::"
                                       "PauseTranslateAudio user:7, audio:0, pause:1.\n"});

    struct Step {
        const char16_t* localLanguage;
        bool localTranslates;
        bool speakerPaused, interpreterPaused;
        std::vector<std::string> traces;
    };
    const std::string prefix = "meetingcore::MeetingRoom::MeetingAudioShare::PauseTranslateAudio";
    // "Zh" resumes the speaker and pauses the interpreter, whose target no longer matches.
    // Repeating "zh" changes nothing, so it traces nothing. "EN" flips both back.
    const Step steps[] = {
        {u"Zh",
         false,
         false,
         true,
         {prefix + " user:7, audio:0, pause:0.\n", prefix + " user:9, audio:2, pause:1.\n"}},
        {u"zh", false, false, true, {}},
        {u"EN",
         false,
         true,
         false,
         {prefix + " user:7, audio:0, pause:1.\n", prefix + " user:9, audio:2, pause:0.\n"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(WBASELIB::ToUtf8(s.localLanguage));
        trace.Clear();
        Local().Language = s.localLanguage;
        // Recomputes the pause of every receive entry after the local language changes.
        audio.OnUpdateReceiveAudio();
        EXPECT_EQ(Entry(7).paused, s.speakerPaused);
        EXPECT_EQ(Entry(9).paused, s.interpreterPaused);
        EXPECT_EQ(trace.Matching("PauseTranslateAudio"), s.traces);
    }

    RoomUserInfo off = speaker;
    off.Audio.State = 0;
    audio.OnUserAudioState(off, 0);
    EXPECT_EQ(container_->GetTranslate()->GetReceiveMap().count(7), 0u)
        << "a user who stops leaves the receive map";
}

// User 7 broadcasts while translation is still off, and then the local user broadcasts with it on.
// Neither enters the receive map or reaches the translation handler.
TEST_F(MeetingAudioShareTest, WithoutTranslationOrForTheLocalUserTheTranslationPathIsNotTaken) {
    container_->InitTranslateInfo({{9, TranslateInfo{u"zh", u"", u"fr", u""}}}, true);
    AddUser(7, u"de");
    testsupport::TraceCapture trace;
    RoomUserInfo user;
    user.UserID = 7;
    audio.OnUserAudioState(user, 2);
    SetTranslation(true);
    RoomUserInfo local;
    local.UserID = kLocal;
    audio.OnUserAudioState(local, 2);
    EXPECT_TRUE(trace.Matching("OnHandleTranslateAudio").empty());
    EXPECT_TRUE(container_->GetTranslate()->GetReceiveMap().empty());
}

// A query (6718) is always answered with a 6719 carrying the stored settings, sent to the asker.
// The asker is kept only when the query was addressed to the local user. A set (6735) with a body
// is reported only when the sender holds ConfigOthersAudio, and then 7 leaves the askers. A 6719
// from another user is reported as remote settings. Other ids, a set without its body and a set
// from the attendee change nothing.
TEST_F(MeetingAudioShareTest, ParameterQueriesAreAnsweredAndTheAskersKeptUntilTheySetOrLeave) {
    AudioParam stored;
    stored.CapVolume = 61;
    container_->GetMeetingConfig()->WriteAudioParam(stored);
    AudioParam wanted;
    wanted.PlayVolume = 33;
    // 7 and 8 chair the meeting and may set others' devices; 9 attends.
    container_->InitRolePermission(std::make_shared<RoleList>(RoleList{
                                       {u"chairman", {u"ConfigOthersAudio"}}, {u"attendee", {}}}),
                                   std::make_shared<RolePermissionMap>());
    // AddUser leaves Role empty, so each user's role is written afterwards with UpdateUser.
    for (uint32_t id : {7u, 8u, 9u}) {
        RoomUserInfo user = AddUser(id, u"en");
        user.Role = id == 9 ? u"attendee" : u"chairman";
        Users().UpdateUser(id, user);
    }

    struct Step {
        const char* name;
        int32_t id;
        uint32_t src, dst;
        std::shared_ptr<SessionMsg> body;
        std::vector<uint32_t> requesters;
        std::string answerTo;  // DstUserID of the 6719 answer, "" for none
        std::vector<std::string> told;
    };
    const Step steps[] = {
        {"7 asks the local user", 6718, 7, kLocal, nullptr, {7}, "7", {}},
        {"8 asks, addressed to someone else", 6718, 8, 5, nullptr, {7}, "8", {}},
        {"8 asks the local user", 6718, 8, kLocal, nullptr, {7, 8}, "8", {}},
        {"7 asks again", 6718, 7, kLocal, nullptr, {7, 8}, "7", {}},
        {"7 sets the local settings",
         6735,
         7,
         kLocal,
         std::make_shared<RelayedMessages::SetAudioParamMsg>(wanted),
         {8},
         "",
         {"set 7"}},
        {"8 sets someone else's settings",
         6735,
         8,
         5,
         std::make_shared<RelayedMessages::SetAudioParamMsg>(wanted),
         {8},
         "",
         {"set 8"}},
        {"a set without its body", 6735, 8, kLocal, nullptr, {8}, "", {}},
        {"8 sends its own settings",
         6719,
         8,
         kLocal,
         std::make_shared<RelayedMessages::AudioDevicesMsg>(RemoteAudioParam{{u"spk"}, {}, {}}),
         {8},
         "",
         {"remote 8"}},
        {"an id of another action", 6720, 8, kLocal, nullptr, {8}, "", {}},
        {"9 asks the local user", 6718, 9, kLocal, nullptr, {8, 9}, "9", {}},
        {"9 may not set the local settings",
         6735,
         9,
         kLocal,
         std::make_shared<RelayedMessages::SetAudioParamMsg>(AudioParam{}),
         {8, 9},
         "",
         {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        observer.events.clear();
        audio.OnTransparentData(s.id, s.src, s.dst, s.body);
        EXPECT_EQ(audio.Requesters(), s.requesters);
        EXPECT_EQ(observer.events, s.told);
        // Drained every step, so each step checks only its own sends.
        const std::vector<TiXmlElement> sent = SentCommands();
        if (s.answerTo.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(testsupport::CmdIdOf(sent[0]), "6700");
        EXPECT_EQ(testsupport::RelayedIdOf(sent[0]), "6719");
        EXPECT_EQ(testsupport::Field(sent[0], "SrcUserID"), "100");
        EXPECT_EQ(testsupport::Field(sent[0], "DstUserID"), s.answerTo);
        // The answer is parsed the way the receiving client would read it, and its third element
        // holds the typed body.
        auto back = AsReceived(sent[0]);
        ASSERT_TRUE(back);
        const auto* body = SessionMsgCast<RelayedMessages::AudioDevicesMsg>(back->Get<3>());
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->data.Param.CapVolume, 61) << "the stored settings are sent";
    }
    // These are the last values the observer kept: 33 comes from the accepted sets, and 9's
    // refused set with default settings never reached it.
    EXPECT_EQ(observer.set.PlayVolume, 33);
    EXPECT_EQ(observer.remote.PlayDevices, std::vector<WBASELIB::WString>{u"spk"});

    // Removing the remaining askers one by one leaves the list empty.
    audio.RemoveRequester(8);
    audio.RemoveRequester(9);
    EXPECT_TRUE(audio.Requesters().empty());
}

// Each remote operation sends exactly one 6700 request to user 7, wrapping 6718 for a query, 6719
// for sending settings and 6735 for setting them.
TEST_F(MeetingAudioShareTest, RemoteParameterOperationsGoOutAsRelayedMessages) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* relayed;
    };
    const Case cases[] = {
        {"query", [&] { audio.QueryUserAudioParam(kLocal, 7); }, "6718"},
        {"send", [&] { audio.SendAudioParam(kLocal, 7, RemoteAudioParam{}); }, "6719"},
        {"set", [&] { audio.SetAudioParam(kLocal, 7, AudioParam{}); }, "6735"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        // Expects exactly one request and forgets it, so the next case starts clean.
        const TiXmlElement sent = OneSentCommand();
        EXPECT_EQ(testsupport::CmdIdOf(sent), "6700");
        EXPECT_EQ(testsupport::RelayedIdOf(sent), c.relayed);
        EXPECT_EQ(testsupport::Field(sent, "DstUserID"), "7");
    }
}

// A device change is reported and pushed to the askers only when the local role grants
// AudioCanBeBroadcasted and the terminal type is not 16. The pushes go out in the order the askers
// queried: 7, then 8.
TEST_F(MeetingAudioShareTest, ADeviceChangePushesTheSettingsToEveryAskerOfABroadcastingUser) {
    struct Case {
        const char* name;
        bool granted;
        int32_t terminalType;
        bool pushed;
    };
    const Case cases[] = {
        {"may broadcast audio", true, 1, true},
        {"may not broadcast audio", false, 1, false},
        {"a recorder terminal", true, 16, false},
    };
    // Both users become askers addressed to the local user. The SentCommands call then drops their
    // two answers.
    audio.OnTransparentData(6718, 7, kLocal, nullptr);
    audio.OnTransparentData(6718, 8, kLocal, nullptr);
    SentCommands();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoleInfo attendee{u"attendee", {}};
        if (c.granted) {
            attendee.Permissions.insert(u"AudioCanBeBroadcasted");
        }
        // The role list is replaced in every case, so a grant from an earlier case does not carry
        // over.
        container_->InitRolePermission(std::make_shared<RoleList>(RoleList{attendee}),
                                       std::make_shared<RolePermissionMap>());
        Local().Role = u"attendee";
        Local().TerminalType = c.terminalType;
        observer.events.clear();

        audio.OnLocalAudioDevicesChanged();

        const std::vector<TiXmlElement> sent = SentCommands();
        if (!c.pushed) {
            EXPECT_TRUE(observer.events.empty());
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_EQ(observer.events, std::vector<std::string>{"devices 0"});
        ASSERT_EQ(sent.size(), 2u);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(testsupport::RelayedIdOf(sent[i]), "6719");
            EXPECT_EQ(testsupport::Field(sent[i], "DstUserID"), i == 0 ? "7" : "8");
        }
    }
}

}  // namespace
}  // namespace meetingcore
