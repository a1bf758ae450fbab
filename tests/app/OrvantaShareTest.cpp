// Two people share screens and media files through the orvanta program and kxserver: one shares
// (an X server's screen under Xvfb, or the generated desktop without one) or plays a file, the
// other shows it, and the snapshot and the loudspeaker's file are measured against what was sent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "MediaFilesSupport.h"
#include "OrvantaMediaSession.h"
#include "media/ScreenCapture.h"
#include "support/XServer.h"

namespace {

using namespace std::chrono_literals;
using namespace orvantatest;
using testsupport::XServer;

// The mean luma of a rectangle of a picture.
double MeanY(const media::I420Picture& picture, int left, int top, int right, int bottom) {
    double sum = 0;
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            sum += picture.y[static_cast<std::size_t>(y) * picture.width + x];
            ++count;
        }
    }
    return count ? sum / count : -1;
}

// The luma of an ARGB colour in the pictures' I420 (BT.601, limited range).
double LumaOf(uint32_t argb) {
    const double r = (argb >> 16) & 0xFF;
    const double g = (argb >> 8) & 0xFF;
    const double b = argb & 0xFF;
    return 0.257 * r + 0.504 * g + 0.098 * b + 16;
}

// Luma of full red, green, blue and white in the pictures' I420 (BT.601, limited range).
constexpr double kRedY = 81;
constexpr double kGreenY = 145;
constexpr double kBlueY = 41;
constexpr double kWhiteY = 235;

class OrvantaShareTest : public OrvantaMediaTest,
                         public testing::WithParamInterface<bool> {
protected:
    // Over the media connection when the parameter says so: the room supports it and the
    // framework's "ksp.ss.enable" is on.
    void AdjustDeployment(kxserver::Deployment& deployment) override {
        for (kxserver::RoomDef& room : deployment.rooms) {
            room.supportKsp = GetParam() ? 1 : 0;
        }
    }
    // demo1 (on `display`, none: the generated desktop) and demo2 join with their media ready.
    void JoinBoth(ClientProcess& one, ClientProcess& two, const std::string& display = "") {
        JoinWithMedia(one, two, [&](const std::string& name, Environment& environment) {
            environment["KX_KSP_SS_ENABLE"] = GetParam() ? "1" : "0";
            environment["DISPLAY"] = name == "demo1" ? display : "";
        });
    }
    // Two shows one's screen and takes snapshots until one shows `ready`.
    std::optional<media::I420Picture> SharedScreen(
        ClientProcess& one, ClientProcess& two,
        const std::function<bool(const media::I420Picture&)>& ready,
        const std::string& share = "/share") {
        one.Send(share);
        EXPECT_TRUE(one.WaitFor("You are sharing your screen.")) << one.Output() << one.Errors();
        EXPECT_TRUE(two.WaitFor("Demo One (" + oneId + ") is sharing the screen: /view " + oneId +
                                " shows it."))
            << two.Output();
        two.Send("/view " + oneId);
        EXPECT_TRUE(two.WaitFor("Viewing Demo One (" + oneId + ")'s screen.")) << two.Output() << two.Errors();
        const auto file = home.Path() / "screen.png";
        std::optional<media::I420Picture> last;
        for (auto deadline = std::chrono::steady_clock::now() + 30s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(300ms)) {
            two.Send("/snapshot screen " + oneId + " " + file.string());
            if (two.WaitForAny({"to " + file.string() + ".", "No picture from"}, 10s) != 0) {
                continue;
            }
            std::string error;
            last = media::ReadPng(file, &error);
            if (last && ready(*last)) {
                return last;
            }
        }
        ADD_FAILURE() << "no matching picture; last " << (last ? last->width : 0) << "x"
                      << (last ? last->height : 0) << "\n"
                      << two.Output();
        return std::nullopt;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, OrvantaShareTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& path) {
                             return path.param ? "OverTheMediaConnection" : "StandAlone";
                         });

TEST_P(OrvantaShareTest, WhatIsDrawnOnTheSharersScreenIsWhatTheViewerSees) {
    if (!XServer::Available()) {
        GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
    }
    XServer x;
    ASSERT_TRUE(x.Start(640, 480));
    x.Fill(0, 0, 640, 480, 0x000000);
    x.Fill(40, 40, 200, 160, 0xFF0000);
    x.Fill(400, 40, 200, 160, 0x00FF00);
    x.Fill(40, 280, 200, 160, 0x0000FF);
    x.Fill(400, 280, 200, 160, 0xFFFFFF);

    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinBoth(one, two, x.Name()));
    one.Send("/share window 12ab");
    ASSERT_TRUE(one.WaitFor("Type /share [sound] [smooth|sharp] [window ID]")) << one.Output();
    const auto picture = SharedScreen(one, two, [](const media::I420Picture& p) {
        return p.width == 640 && p.height == 480 && std::abs(MeanY(p, 80, 80, 200, 160) - kRedY) < 12;
    });
    ASSERT_TRUE(picture);
    struct Region {
        const char* colour;
        int x, y;
        double luma;
    };
    for (const Region& r : {Region{"red", 40, 40, kRedY}, Region{"green", 400, 40, kGreenY},
                            Region{"blue", 40, 280, kBlueY}, Region{"white", 400, 280, kWhiteY}}) {
        SCOPED_TRACE(r.colour);
        // The middle of the rectangle: its edges blur a little in the encoding.
        EXPECT_NEAR(MeanY(*picture, r.x + 40, r.y + 40, r.x + 160, r.y + 120), r.luma, 12);
    }
    EXPECT_NEAR(MeanY(*picture, 280, 200, 360, 260), 16, 12) << "the black background";

    // Remote control is asked and answered.
    two.Send("/control " + oneId);
    ASSERT_TRUE(two.WaitFor("Asked Demo One (" + oneId + ") for control of the screen.")) << two.Output();
    ASSERT_TRUE(one.WaitFor("Demo Two (" + twoId + ") asks to control your screen: /allow " +
                            twoId + " or /refuse " + twoId + "."))
        << one.Output();
    one.Send("/allow " + twoId);
    EXPECT_TRUE(two.WaitFor("Demo One (" + oneId + ") allowed you to control the screen."))
        << two.Output();

    one.Send("/unshare");
    ASSERT_TRUE(one.WaitFor("You stopped sharing your screen.")) << one.Output();
    EXPECT_TRUE(two.WaitFor("Demo One (" + oneId + ") stopped sharing the screen.")) << two.Output();
    two.Send("/snapshot screen " + oneId + " " + (home.Path() / "after.png").string());
    EXPECT_TRUE(two.WaitFor("You do not view Demo One (" + oneId + ")'s screen (see /view).")) << two.Output();
    QuitAndEndCleanly({&one, &two});
}

TEST_P(OrvantaShareTest, WithoutADisplayTheGeneratedDesktopIsShared) {
    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinBoth(one, two));
    const media::GeneratedDesktop desktop;  // drawn the same way at the same size
    const auto picture = SharedScreen(one, two, [&](const media::I420Picture& p) {
        return p.width == desktop.Width() && p.height == desktop.Height();
    });
    ASSERT_TRUE(picture);
    using Desktop = media::GeneratedDesktop;
    const Desktop::Rect editor = desktop.Editor();
    const Desktop::Rect text = desktop.EditorText();
    const Desktop::Rect bar = desktop.TaskBar();
    const int belowWindows = std::max(editor.top + editor.height, desktop.Player().top +
                                                                      desktop.Player().height);
    struct Region {
        const char* name;
        int left, top, right, bottom;
        uint32_t argb;
    };
    for (const Region& r :
         {Region{"editor body", editor.left + 10, text.top + text.height + 10,
                 editor.left + editor.width - 10, editor.top + editor.height - 10,
                 Desktop::kWindowBody},
          Region{"background", 10, belowWindows + 10, desktop.Width() - 10, bar.top - 10,
                 Desktop::kBackground},
          Region{"task bar", 10, bar.top + 4, desktop.Width() - 10, bar.top + bar.height - 4,
                 Desktop::kTaskBar}}) {
        SCOPED_TRACE(r.name);
        EXPECT_NEAR(MeanY(*picture, r.left, r.top, r.right, r.bottom), LumaOf(r.argb), 12);
    }
    // Over the media connection the meeting's own media processor sends the screen.
    EXPECT_EQ(StatsRate(one, "sent screen").has_value(), GetParam()) << one.Output();
    QuitAndEndCleanly({&one, &two});
}

// A media file is played by one person and watched and heard by the other; a file with sound only
// publishes its sound alone, and a file that is not media publishes nothing.
TEST_F(OrvantaMediaTest, AMediaFileIsWatchedAndHeardByTheOthers) {
    if (!mediafiles::HaveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed (scripts/deps installs it)";
    }
    const auto film = home.Path() / "film.mp4";
    const auto sound = home.Path() / "sound.ogg";
    const auto text = home.Path() / "notes.txt";
    ASSERT_TRUE(mediafiles::RunFfmpeg(
        {"-f", "lavfi", "-i",
         "color=c=red:size=320x240:rate=15,drawbox=x=160:y=0:w=160:h=240:color=blue:t=fill", "-f",
         "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "40", "-c:v", "mpeg4",
         "-q:v", "3", "-c:a", "aac", film.string()}));
    ASSERT_TRUE(mediafiles::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=900:sample_rate=48000",
                                       "-t", "40", "-c:a", "libvorbis", sound.string()}));
    std::ofstream(text) << "not a film\n";

    ClientProcess one;
    ClientProcess two;
    ASSERT_NO_FATAL_FAILURE(JoinWithMedia(one, two));

    one.Send("/play " + text.string());
    ASSERT_TRUE(one.WaitFor(text.string() + " is not a media file this client can play."))
        << one.Output();
    one.Send("/play " + film.string());
    ASSERT_TRUE(one.WaitFor("Playing " + film.string() + " (video and sound)")) << one.Output();
    ASSERT_TRUE(two.WaitFor("Demo One (" + oneId + ") is playing a media file: /watch " + oneId +
                            " 240 shows it."))
        << two.Output();
    EXPECT_EQ(two.Output().find("is playing"), two.Output().rfind("is playing"))
        << "the refused file published nothing";
    two.Send("/watch " + oneId + " 240");
    ASSERT_TRUE(two.WaitFor("Watching Demo One (" + oneId + ")'s media file.")) << two.Output();
    EXPECT_TRUE(HearsTone("demo2", 440)) << two.Output();

    const auto file = home.Path() / "film.png";
    std::optional<media::I420Picture> picture;
    for (int attempt = 0; attempt < 50 && !(picture && picture->width == 320); ++attempt) {
        two.Send("/snapshot " + oneId + " " + file.string());
        if (two.WaitForAny({"to " + file.string() + ".", "No picture from"}, 10s) == 0) {
            std::string error;
            picture = media::ReadPng(file, &error);
        }
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(picture && picture->width == 320 && picture->height == 240) << two.Output();
    EXPECT_NEAR(MeanY(*picture, 20, 20, 140, 220), kRedY, 12) << "the film's red half";
    EXPECT_NEAR(MeanY(*picture, 180, 20, 300, 220), kBlueY, 12) << "the film's blue half";

    one.Send("/pause");
    EXPECT_TRUE(one.WaitFor("Paused the media file.")) << one.Output();
    one.Send("/resume");
    EXPECT_TRUE(one.WaitFor("Resumed the media file.")) << one.Output();
    one.Send("/mediavolume 50");
    EXPECT_TRUE(one.WaitFor("The media file plays at volume 50.")) << one.Output();

    // The next file has sound only: it is announced as such, and its tone is heard.
    one.Send("/next " + sound.string());
    ASSERT_TRUE(one.WaitFor("Playing " + sound.string() + " (sound only)")) << one.Output();
    EXPECT_TRUE(two.WaitFor("Demo One (" + oneId + ") is playing a sound file: /watch " + oneId +
                            " 240 plays it."))
        << two.Output();
    EXPECT_TRUE(HearsTone("demo2", 900)) << two.Output();

    one.Send("/stopplay");
    ASSERT_TRUE(one.WaitFor("Stopped playing the media file.")) << one.Output();
    EXPECT_TRUE(two.WaitFor("Demo One (" + oneId + ") stopped playing the media file."))
        << two.Output();
    QuitAndEndCleanly({&one, &two});
}

}  // namespace
