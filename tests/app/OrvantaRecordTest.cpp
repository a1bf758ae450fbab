// People record a meeting and push it live through the orvanta program, its recording helper
// and kxserver: the files are opened with ffprobe and ffmpeg as a media player would, the sound
// carries the speaker's tone, and a helper killed in the middle is started again while the
// client goes on.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "MediaFilesSupport.h"
#include "OrvantaMediaSession.h"
#include "support/MediaProbe.h"
#include "support/XServer.h"

namespace {

using namespace std::chrono_literals;
using namespace orvantatest;
namespace fs = std::filesystem;
using testsupport::XServer;

// The file the console named in "Recording stopped: FILE".
std::string StoppedFile(const ClientProcess& client) {
    const std::string& output = client.Output();
    const std::string opening = "Recording stopped: ";
    const std::size_t at = output.rfind(opening);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + opening.size();
    return output.substr(from, output.find('\n', from) - from);
}

// Waits until ffprobe reads the file with its streams (the helper closes it after the stop).
std::optional<testsupport::Probe> ProbeWhenClosed(const std::string& file, std::size_t streams,
                                                  const fs::path& scratch) {
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
        auto probed = testsupport::ProbeFile(file, scratch);
        if (probed && probed->streams.size() >= streams && probed->duration > 0) {
            return probed;
        }
    }
    return testsupport::ProbeFile(file, scratch);
}

std::size_t CountOf(const testsupport::Probe& probe, const std::string& type) {
    std::size_t count = 0;
    for (const auto& stream : probe.streams) {
        count += stream.type == type ? 1 : 0;
    }
    return count;
}

// The helper processes whose parent is `parent`.
std::vector<pid_t> HelpersOf(pid_t parent) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string pid, comm, state;
        long ppid = 0;
        stat >> pid >> comm >> state >> ppid;
        if (comm == "(tandrel)" && ppid == parent && state != "Z") {
            found.push_back(std::stoi(pid));
        }
    }
    return found;
}

// Every line of the logs under `folder` that contains `part`.
std::vector<std::string> LogLines(const fs::path& folder, const std::string& part) {
    std::vector<std::string> lines;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file() || it->path().parent_path().filename() != "Log") {
            continue;
        }
        std::ifstream in(it->path());
        for (std::string line; std::getline(in, line);) {
            if (line.find(part) != std::string::npos) {
                lines.push_back(line);
            }
        }
    }
    return lines;
}

class OrvantaRecordTest : public OrvantaMediaTest {
protected:
    fs::path Folder(const std::string& name) {
        const fs::path folder = home.Path() / name;
        fs::create_directories(folder);
        return folder;
    }

    // demo1 speaks; demo2 (whose display is `display`, none when empty) records.
    void JoinAndSpeak(ClientProcess& one, ClientProcess& two, const std::string& display) {
        ASSERT_NO_FATAL_FAILURE(JoinWithMedia(one, two, [&](const std::string& name,
                                                            Environment& environment) {
            environment["DISPLAY"] = name == "demo2" ? display : "";
        }));
        one.Send("/speak");
        ASSERT_TRUE(two.WaitFor("Demo One (" + oneId + ") is speaking.")) << two.Output();
        ASSERT_TRUE(HearsTone("demo2", 700)) << two.Output();
    }

    // Records for about `seconds` and answers the file and the seconds recorded.
    std::pair<std::string, double> Record(ClientProcess& client, const std::string& arguments,
                                          int seconds) {
        client.Send("/record " + arguments);
        EXPECT_TRUE(client.WaitFor("Recording to ")) << client.Output();
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        client.Send("/stoprecord");
        EXPECT_TRUE(client.WaitFor("Recording stopped: ")) << client.Output();
        const double recorded =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return {StoppedFile(client), recorded};
    }
};

TEST_F(OrvantaRecordTest, AHelperRecordingHoldsTheScreenAndTheSpeakersTone) {
    if (!XServer::Available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    XServer screen;
    ASSERT_TRUE(screen.Start(640, 480));
    screen.Fill(0, 0, 640, 480, 0x2060C0);
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinAndSpeak(one, two, screen.Name()));

    const auto [file, recorded] = Record(two, Folder("rec").string() + " mp4 2 helper", 4);
    ASSERT_TRUE(file.ends_with(".mp4")) << two.Output();
    const auto probed = ProbeWhenClosed(file, 2, home.Path());
    ASSERT_TRUE(probed) << file;
    const auto* video = probed->Of("video");
    const auto* audio = probed->Of("audio");
    ASSERT_TRUE(video && audio) << file;
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->width, 640);
    EXPECT_EQ(video->height, 480);
    EXPECT_EQ(audio->codec, "aac");
    EXPECT_NEAR(probed->duration, recorded, recorded * 0.1) << "recorded " << recorded << " s";
    const auto sound = mediafiles::Middle(testsupport::DecodedSound(file, home.Path()), 48000);
    EXPECT_NEAR(mediafiles::ToneFrequency(sound), 700, 15);

    // The picture is the X screen's colour.
    const auto picture = testsupport::DecodedPicture(file, probed->duration / 2, home.Path());
    ASSERT_EQ(picture.size(), 640u * 480 * 3);
    const std::size_t centre = (240 * 640 + 320) * 3;
    EXPECT_NEAR(picture[centre], 0x20, 12);
    EXPECT_NEAR(picture[centre + 1], 0x60, 12);
    EXPECT_NEAR(picture[centre + 2], 0xC0, 12);
    QuitAndEndCleanly({&one, &two});
}

TEST_F(OrvantaRecordTest, SoundOnlyAndLocalRecordingsAreWhatTheirKindSays) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinAndSpeak(one, two, ""));

    // A WMA of kind 4 holds sound only.
    const auto [wma, wmaSeconds] = Record(two, Folder("wma").string() + " wma helper", 3);
    ASSERT_TRUE(wma.ends_with(".wma")) << two.Output();
    const auto sound = ProbeWhenClosed(wma, 1, home.Path());
    ASSERT_TRUE(sound) << wma;
    EXPECT_EQ(CountOf(*sound, "video"), 0u);
    ASSERT_EQ(CountOf(*sound, "audio"), 1u);
    EXPECT_EQ(sound->Of("audio")->codec, "wmav2");
    EXPECT_NEAR(mediafiles::ToneFrequency(
                    mediafiles::Middle(testsupport::DecodedSound(wma, home.Path()), 48000)),
                700, 15);

    // The local recorder makes the same MP4 of the generated desktop.
    const auto [mp4, mp4Seconds] = Record(two, Folder("local").string() + " mp4 local", 3);
    ASSERT_TRUE(mp4.ends_with(".mp4")) << two.Output();
    const auto local = ProbeWhenClosed(mp4, 2, home.Path());
    ASSERT_TRUE(local) << mp4;
    ASSERT_TRUE(local->Of("video") && local->Of("audio"));
    EXPECT_EQ(local->Of("video")->codec, "h264");
    EXPECT_EQ(local->Of("video")->width, 1280);
    EXPECT_EQ(local->Of("audio")->codec, "aac");
    EXPECT_NEAR(local->duration, mp4Seconds, mp4Seconds * 0.1);
    EXPECT_NEAR(mediafiles::ToneFrequency(
                    mediafiles::Middle(testsupport::DecodedSound(mp4, home.Path()), 48000)),
                700, 15);
    QuitAndEndCleanly({&one, &two});
}

TEST_F(OrvantaRecordTest, AKilledHelperIsStartedAgainAndTheClientGoesOn) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinAndSpeak(one, two, ""));
    two.Send("/record " + Folder("killed").string() + " mp4 1 helper");
    ASSERT_TRUE(two.WaitFor("Recording to ")) << two.Output();
    std::this_thread::sleep_for(2s);
    const auto helpers = HelpersOf(two.Pid());
    ASSERT_EQ(helpers.size(), 1u);
    ::kill(helpers[0], SIGKILL);
    // Two heart-beat timeouts three seconds apart, then the helper is started again.
    EXPECT_TRUE(two.WaitFor("Recording failed (error 7).", 40s)) << two.Output();
    std::vector<pid_t> again;
    for (int wait = 0; wait < 100 && again.empty(); ++wait) {
        again = HelpersOf(two.Pid());
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0], helpers[0]);
    // The client goes on: it still hears the speaker and answers.
    EXPECT_TRUE(HearsTone("demo2", 700));
    two.Send("/status");
    EXPECT_TRUE(two.WaitFor("Recording: none")) << two.Output();
    QuitAndEndCleanly({&one, &two});
    // The log (whole once the client ended) tells the two timeouts and the two starts.
    const auto timeouts = LogLines(home.Path() / "demo2", "Heart Beat Timeout Count=");
    ASSERT_EQ(timeouts.size(), 2u);
    EXPECT_NE(timeouts[0].find("Count=1."), std::string::npos);
    EXPECT_NE(timeouts[1].find("Count=2."), std::string::npos);
    EXPECT_EQ(LogLines(home.Path() / "demo2", "StreamMsgProcessor::RunAssistProcess").size(), 2u);
}

}  // namespace
