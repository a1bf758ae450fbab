/*
 * Checks TranslateEngine: which speakers a local user hears given the interpreters' translate data
 * and the users' languages, the receive map kept from users' audio states, and how translate data
 * is written and released. SetUp writes complete data that makes user 10 an interpreter from zh to
 * EN, then feeds three speakers through HandleUser. DecideHearing looks users up through a
 * callback over the same user manager.
 */
#include "model/TranslateEngine.h"

#include <gtest/gtest.h>

#include "UserContainer.h"

namespace meetingcore {
namespace {

using WBASELIB::WString;

using testsupport::MakeUser;

// The defaults give audio state 2 and audio id 1, which are the values HandleUser keeps in the
// receive map.
RoomUserInfo Speaker(uint32_t id, const char16_t* language, uint8_t audioState = 2,
                     uint8_t audioId = 1) {
    RoomUserInfo user = MakeUser(id);
    user.Language = language;
    user.Audio.State = audioState;
    user.Audio.ID = audioId;
    return user;
}

class TranslateEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // User 10 interprets zh into EN.
        engine.WriteTranslateData({{10, TranslateInfo{u"zh", u"Chinese", u"EN", u"English"}}},
                                  true);
        for (const RoomUserInfo& u : {Speaker(10, u"zh"), Speaker(20, u"en"), Speaker(30, u"zh")}) {
            users.AddUser(u);
            engine.HandleUser(u);
        }
    }

    std::map<uint32_t, bool> Decide(const RoomUserInfo& local) {
        return engine.DecideHearing(local, [this](uint32_t id) { return users.FindAnyUser(id); });
    }

    MeetingUserManager users;
    TranslateEngine engine;
};

TEST_F(TranslateEngineTest, WhoTheLocalUserHears) {
    struct Case {
        const char* what;
        uint32_t localId;
        const char16_t* language;
        std::map<uint32_t, bool> hear;
    };
    // The EN interpreter 10 reaches the en listener, so language codes match regardless of case. A
    // zh listener hears zh speaker 30 but not 10, whose own language is zh, and the interpreter
    // itself hears only 30.
    const Case cases[] = {
        {"listener in en hears the EN interpreter and the en speaker",
         1,
         u"en",
         {{10, true}, {20, true}, {30, false}}},
        {"listener in zh hears only the zh speaker",
         1,
         u"zh",
         {{10, false}, {20, false}, {30, true}}},
        {"an interpreter hears no interpreter", 10, u"zh", {{10, false}, {20, false}, {30, true}}},
    };
    for (const Case& c : cases) {
        RoomUserInfo local = MakeUser(c.localId);
        local.Language = c.language;
        EXPECT_EQ(Decide(local), c.hear) << c.what;
    }
}

TEST_F(TranslateEngineTest, ReceiveMapFollowsAudioState) {
    EXPECT_TRUE(engine.AnyTranslatorReceived());
    EXPECT_EQ(engine.GetReceiveMap().size(), 3u);
    EXPECT_EQ(engine.GetReceiveMap().at(10), (TranslateReceive{true, 1, false}));
    // Audio state 0 removes the entry and returns true; with 10 gone, no interpreter is received.
    EXPECT_TRUE(engine.HandleUser(Speaker(10, u"zh", 0)));
    EXPECT_FALSE(engine.AnyTranslatorReceived());
    EXPECT_FALSE(engine.HandleUser(Speaker(20, u"en", 1)));  // other states leave the entry
    EXPECT_EQ(engine.GetReceiveMap().count(20), 1u);

    // AddToReceiveMap leaves an existing entry as it was, ignoring the audio id 9. SetPaused then
    // changes only the last field.
    engine.AddToReceiveMap(20, true, 9);  // present: unchanged
    engine.SetPaused(20, true);
    EXPECT_EQ(engine.GetReceiveMap().at(20), (TranslateReceive{false, 1, true}));
    engine.RemoveFromReceiveMap(20);
    EXPECT_EQ(engine.GetReceiveMap().count(20), 0u);
}

TEST_F(TranslateEngineTest, DataKeepsFirstEntriesAndListsEachLanguageOnce) {
    // A write marked incomplete keeps the entry for 10 from SetUp instead of replacing it, adds
    // 11, and clears IsComplete.
    engine.WriteTranslateData(
        {{10, TranslateInfo{u"fr", u"", u"de", u""}}, {11, TranslateInfo{u"EN", u"", u"zh", u""}}},
        false);
    EXPECT_FALSE(engine.IsComplete());
    ASSERT_NE(engine.GetTranslateInfo(10), nullptr);
    EXPECT_EQ(engine.GetTranslateInfo(10)->SrcCode, u"zh");
    EXPECT_EQ(engine.GetTranslateInfo(12), nullptr);
    // zh and EN each appear once, although both entries name both.
    EXPECT_EQ(engine.GetLanguageList(), (LanguageList{u"zh", u"EN"}));
    EXPECT_TRUE(engine.IsTranslator(11));

    engine.Release();
    EXPECT_TRUE(engine.GetTranslateMap().empty());
    EXPECT_TRUE(engine.GetLanguageList().empty());
    EXPECT_TRUE(engine.GetReceiveMap().empty());
    EXPECT_FALSE(engine.IsComplete());
}

}  // namespace
}  // namespace meetingcore
