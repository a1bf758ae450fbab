// Two people hear and see each other through the orvanta program and kxserver's media relay:
// each machine's devices come from a device profile (a microphone's tone, a camera's test
// pattern, a loudspeaker that writes what it plays into a WAV file), and what arrives is checked
// as a person would: the tone's frequency in the played audio, the snapshot against the pattern.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "MediaTestSupport.h"
#include "OrvantaSession.h"
#include "media/PngFile.h"
#include "media/TestPattern.h"
#include "media/WavFile.h"

namespace {

using namespace std::chrono_literals;
using orvantatest::OrvantaProcessTest;
using testsupport::ClientProcess;

constexpr int kSampleRate = 48000;
constexpr int kCameraId = 3;

// The last second the loudspeaker played, from its file. The loudspeaker keeps writing: a
// header that already counts samples the read did not get is read again.
std::vector<int16_t> LastSecondPlayed(const std::filesystem::path& file) {
    std::string error;
    std::optional<media::WavAudio> played;
    for (int attempt = 0; attempt < 10 && !played; ++attempt) {
        played = media::ReadWavFile(file, &error);
    }
    if (!played || played->samples.size() < kSampleRate) {
        return {};
    }
    return {played->samples.end() - kSampleRate, played->samples.end()};
}

// The best PSNR of a picture against the camera's test pattern at any frame: the box walks
// across the picture and around, so the picture's width bounds the frames to try.
double BestPsnrAgainstPattern(const media::I420Picture& picture) {
    media::I420Picture pattern;
    pattern.Resize(picture.width, picture.height);
    const std::vector<uint8_t> packed = mediatest::Packed(picture);
    double best = 0;
    for (int64_t frame = 0; frame <= picture.width; ++frame) {
        media::DrawTestPattern(pattern, kCameraId, frame);
        best = std::max(best, mediatest::Psnr(packed, mediatest::Packed(pattern)));
    }
    return best;
}

// The frames per second of the stream that /stats prints on a line matching `stream` (e.g.
// "recv video Demo One"); none when no such line.
std::optional<int> StatsRate(ClientProcess& client, const std::string& stream) {
    client.Send("/stats");
    // Every answer ends with the count of the streams.
    if (client.WaitForAny({" received)", "No stream is sent or received."}, 10s) != 0) {
        return std::nullopt;
    }
    const std::string& output = client.Output();
    const std::size_t table = output.rfind("Streams:");
    const std::size_t end = output.find(" received)", table);
    const std::size_t line = output.find("\n  " + stream, table);
    const std::size_t fps = output.find(" fps", line);
    if (line > end || fps > output.find('\n', line + 1)) {
        return std::nullopt;
    }
    const std::size_t number = output.find_last_of(' ', fps - 1) + 1;
    return std::stoi(output.substr(number, fps - number));
}

class OrvantaMediaTest : public OrvantaProcessTest {
protected:
    // A person whose machine has a microphone of `frequency` Hz, a loudspeaker writing into
    // `<name>.wav` and the camera of kCameraId.
    std::map<std::string, std::string> MediaPerson(const std::string& name, int frequency,
                                                   const std::string& password) {
        const auto profile = home.Path() / (name + "-devices.json");
        std::ofstream(profile) << R"({"capture": [{"name": "Mic", "frequency": )" << frequency
                               << R"(}], "playback": [{"name": "Speakers", "file": ")"
                               << Played(name).string() << R"("}], "cameras": [{"id": )"
                               << kCameraId << R"(, "path": "/dev/video0", "name": "Cam"}]})";
        auto environment = Person(name, password);
        environment["KX_DEVICE_PROFILE"] = profile.string();
        return environment;
    }
    std::filesystem::path Played(const std::string& name) { return home.Path() / (name + ".wav"); }

    // demo1 (700 Hz) and demo2 (500 Hz) join room 1001 with their media ready.
    void JoinWithMedia(ClientProcess& one, ClientProcess& two) {
        ASSERT_TRUE(Start(one, "demo1", {"--server", Server(), "--user", "demo1", "--room", "1001"},
                          MediaPerson("demo1", 700, "demo1-local")));
        ASSERT_TRUE(one.WaitFor("Media ready")) << one.Output() << one.Errors();
        ASSERT_TRUE(Start(two, "demo2", {"--server", Server(), "--user", "demo2", "--room", "1001"},
                          MediaPerson("demo2", 500, "demo2-local")));
        ASSERT_TRUE(two.WaitFor("Media ready")) << two.Output() << two.Errors();
        oneId = UserId(two, "Demo One");
        twoId = UserId(one, "Demo Two");
        ASSERT_NE(oneId, "");
        ASSERT_NE(twoId, "");
    }
    // The id of a user from the first line that named them ("Demo One (2) ...").
    static std::string UserId(ClientProcess& client, const std::string& name) {
        const std::string& output = client.Output();
        for (int wait = 0; wait < 100 && output.find(name + " (") == std::string::npos; ++wait) {
            client.WaitForAny({"\n"}, 200ms);
        }
        const std::size_t found = output.find(name + " (");
        if (found == std::string::npos) {
            return "";
        }
        const std::size_t at = found + name.size() + 2;
        return output.substr(at, output.find(')', at) - at);
    }
    // Waits until the loudspeaker's last second is mostly the tone of `frequency`.
    bool HearsTone(const std::string& name, double frequency) {
        for (auto deadline = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
            if (mediatest::PowerAt(LastSecondPlayed(Played(name)), frequency) > 0.8) {
                return true;
            }
        }
        return false;
    }
    // Waits until /stats shows the stream at `fps` (any rate above 0 when `moving`, else 0).
    static bool StreamRate(ClientProcess& client, const std::string& stream, bool moving) {
        for (auto deadline = std::chrono::steady_clock::now() + 15s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(300ms)) {
            const std::optional<int> rate = StatsRate(client, stream);
            if (rate && (*rate > 0) == moving) {
                return true;
            }
        }
        return false;
    }

    std::string oneId;
    std::string twoId;
};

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
