// Two people hear and see each other through the orvanta program and kxserver's media relay:
// each machine's devices come from a device profile (a microphone's tone, a camera's test
// pattern, a loudspeaker that writes what it plays into a WAV file), and what arrives is checked
// as a person would: the tone's frequency in the played audio, the snapshot against the pattern.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "OrvantaMediaSession.h"

namespace {

using namespace std::chrono_literals;
using namespace orvantatest;

TEST_F(OrvantaMediaTest, SpeakingIsHeardByTheOthersAndNeverByTheSpeaker) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinWithMedia(one, two));

    one.Send("/speak");
    ASSERT_TRUE(two.WaitFor("Demo One (" + oneId + ") is speaking.")) << two.Output();
    EXPECT_TRUE(HearsTone("demo2", 700)) << two.Output();
    ASSERT_TRUE(StreamRate(two, "recv audio Demo One", true)) << two.Output();
    // The speaker's loudspeaker plays nothing of its own microphone.
    EXPECT_EQ(StatsRate(one, "recv audio"), std::nullopt) << one.Output();
    EXPECT_LT(mediatest::PowerAt(LastSecondPlayed(Played("demo1")), 700), 0.1);

    // The chair turns the other's microphone on; the chair hears it.
    one.Send("/broadcast " + twoId + " audio");
    ASSERT_TRUE(two.WaitFor("You are speaking.")) << two.Output();
    EXPECT_TRUE(HearsTone("demo1", 500)) << one.Output();
    one.Send("/stopbroadcast " + twoId + " audio");
    ASSERT_TRUE(two.WaitFor("You stopped speaking.")) << two.Output();

    one.Send("/unspeak");
    ASSERT_TRUE(two.WaitFor("Demo One (" + oneId + ") stopped speaking.")) << two.Output();
    EXPECT_EQ(StatsRate(two, "recv audio"), std::nullopt) << two.Output();

    QuitAndEndCleanly({&one, &two});
}

TEST_F(OrvantaMediaTest, AWatchedCameraShowsItsPatternPausesInTheBackgroundAndStopsOnLeave) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinWithMedia(one, two));

    one.Send("/cam on");
    ASSERT_TRUE(one.WaitFor("Your camera 3 is on.")) << one.Output() << one.Errors();
    ASSERT_TRUE(two.WaitFor("Demo One (" + oneId + "): camera 3 is on.")) << two.Output();
    two.Send("/watch " + oneId);
    ASSERT_TRUE(two.WaitFor("Watching Demo One (" + oneId + ")'s camera 3.")) << two.Output();
    ASSERT_TRUE(StreamRate(two, "recv video Demo One", true)) << two.Output();

    const auto snapshot = home.Path() / "one.png";
    two.Send("/snapshot " + oneId + " " + snapshot.string());
    ASSERT_TRUE(two.WaitFor("to " + snapshot.string() + ".")) << two.Output();
    std::string error;
    const std::optional<media::I420Picture> picture = media::ReadPng(snapshot, &error);
    ASSERT_TRUE(picture) << error;
    EXPECT_GT(BestPsnrAgainstPattern(*picture), 30.0);

    // In the background the relay sends the view nothing; back in front the pictures return.
    two.Send("/background on");
    EXPECT_TRUE(StreamRate(two, "recv video Demo One", false)) << two.Output();
    two.Send("/background off");
    EXPECT_TRUE(StreamRate(two, "recv video Demo One", true)) << two.Output();

    // Leaving stops what the others received of the user.
    one.Send("/leave");
    ASSERT_TRUE(two.WaitFor("Demo One (" + oneId + ") left")) << two.Output();
    EXPECT_EQ(StatsRate(two, "recv"), std::nullopt) << two.Output();

    QuitAndEndCleanly({&one, &two});
}

TEST_F(OrvantaMediaTest, MediaCommandsSayWhyTheyCannotRun) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinWithMedia(one, two));
    struct Case {
        ClientProcess* from;
        std::string command;
        std::string answer;
    };
    const Case cases[] = {
        {&two, "/watch 999", "/watch needs the id of a user in the room"},
        {&two, "/watch " + twoId, "Your own camera goes out with /cam on"},
        {&two, "/watch " + oneId + " 300", "A camera channel is a number from 0 to 255."},
        {&two, "/snapshot " + oneId + " x.png", "You do not watch"},
        {&two, "/snapshot " + oneId, "Type /snapshot USER FILE.png."},
        {&two, "/cam sideways", "Type /cam on [CAMERA] or /cam off"},
        {&two, "/cam on 9", "There is no camera 9"},
        {&two, "/cam off", "Your camera is not on."},
        {&two, "/unwatch " + oneId, "You do not watch Demo One"},
        {&two, "/background maybe", "Type /background on"},
        {&one, "/broadcast " + twoId + " smell", "Type /broadcast USER audio"},
        {&one, "/stopbroadcast 999 video", "/stopbroadcast needs the id of a user in the room"},
    };
    for (const Case& c : cases) {
        c.from->Send(c.command);
        EXPECT_TRUE(c.from->WaitFor(c.answer, 10s)) << c.command << "\n" << c.from->Output();
    }
    // A participant cannot turn the chair's microphone on.
    two.Send("/broadcast " + oneId + " audio");
    EXPECT_TRUE(two.WaitFor("Only the host can turn other users' microphones and cameras on."))
        << two.Output();
    QuitAndEndCleanly({&one, &two});
}

}  // namespace
