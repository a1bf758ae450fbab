// The local screen recorder made by the component factory: the generated desktop's area and a
// tone given through InputAudio written into a file, read back with ffprobe and FFmpeg.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ComponentFactory.h"
#include "MediaFilesSupport.h"
#include "base/TextConv.h"
#include "kx/IStreamComponents.h"
#include "kx/KXPtr.h"
#include "media/MediaFileReader.h"
#include "media/ScreenCapture.h"
#include "media/SineTone.h"
#include "support/MediaProbe.h"
#include "support/TempDir.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;

// The captured area is 640x360 with its corner at (100,60) on the generated desktop; the picture
// check maps each sampled point back by adding kLeft and kTop.
constexpr int kLeft = 100;
constexpr int kTop = 60;
constexpr int kWidth = 640;
constexpr int kHeight = 360;

// Gives the recorder a 1 kHz tone of 44.1 kHz stereo in 20 ms blocks at real time.
class ToneInput {
public:
    // The thread starts in the constructor and feeds until destruction. 882 mono samples are 20 ms
    // at 44.1 kHz; copied into both channels they make 1764 samples, so each call hands over 3528
    // bytes.
    explicit ToneInput(IScreenRecorder& recorder)
        : thread_([this, &recorder] {
              media::SineTone tone(1000, 44100);
              std::vector<int16_t> mono(882);
              std::vector<int16_t> stereo(mono.size() * 2);
              auto next = std::chrono::steady_clock::now();
              while (!stop_) {
                  tone.Fill(mono, 0.5);
                  for (std::size_t i = 0; i < mono.size(); ++i)
                      stereo[2 * i] = stereo[2 * i + 1] = mono[i];
                  recorder.InputAudio(reinterpret_cast<const uint8_t*>(stereo.data()),
                                      static_cast<uint32_t>(stereo.size() * 2));
                  // Pacing by a running deadline, not by sleeping 20 ms each turn, keeps the feed
                  // at real time even when one turn runs long.
                  next += 20ms;
                  std::this_thread::sleep_until(next);
              }
          }) {}
    // Setting stop_ ends the loop after at most one more block, and join waits for it.
    ~ToneInput() {
        stop_ = true;
        thread_.join();
    }

private:
    // stop_ is declared before thread_, so it is initialised before the thread starts reading it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ScreenRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The generated desktop, whatever display the machine has.
        if (const char* display = std::getenv("DISPLAY"))
            display_ = display;
        ::unsetenv("DISPLAY");
        // The factory's folder is the test's temporary directory.
        factory_ =
            KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({0, "", dir_.Path()}));
        void* made = nullptr;
        ASSERT_EQ(
            factory_->CreateComponent(CLSID_ScreenRecorder, IID_IScreenRecorder, nullptr, &made),
            KX_OK);
        // Attach takes over the reference CreateComponent handed out.
        recorder_ = KXPtr<IScreenRecorder>::Attach(static_cast<IScreenRecorder*>(made));
    }
    // The recorder is released before DISPLAY is put back, and DISPLAY is restored only if it was
    // set at the start.
    void TearDown() override {
        recorder_ = {};
        if (!display_.empty())
            ::setenv("DISPLAY", display_.c_str(), 1);
    }

    // The audio settings match what ToneInput feeds: 44.1 kHz, two channels, 16 bits. `video` sets
    // only HasVideo, and `mp4` chooses MP4. The area, 10 frames a second and 1 Mbit/s are the same
    // for every test.
    RecorderParams Params(bool video, bool mp4) const {
        RecorderParams params;
        params.HasVideo = video ? 1 : 0;
        params.CapLeft = kLeft;
        params.CapTop = kTop;
        params.CapWidth = kWidth;
        params.CapHeight = kHeight;
        params.VideoFrameRate = 10;
        params.VideoBitrate = 1000000;
        params.HasAudio = 1;
        params.AudioSampleRate = 44100;
        params.AudioChannels = 2;
        params.BitsPerSample = 16;
        params.AudioBitrate = 64000;
        params.MP4 = mp4 ? 1 : 0;
        return params;
    }
    int Start(const RecorderParams& params, const std::filesystem::path& file) {
        // The path is converted from UTF-8 by FromUtf8 for the recorder's Start.
        const auto name = WBASELIB::FromUtf8(file.string());
        return recorder_->Start(params, name.c_str());
    }
    // Records for the given stretches, pausing between them; answers the time recorded.
    double Record(const std::vector<std::chrono::milliseconds>& stretches,
                  std::chrono::milliseconds pause) {
        // The tone keeps coming through every stretch and every pause.
        ToneInput tone(*recorder_);
        std::chrono::milliseconds recorded{0};
        for (std::size_t i = 0; i < stretches.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(recorder_->Pause(1), 0);
                std::this_thread::sleep_for(pause);
                EXPECT_EQ(recorder_->Pause(0), 0);
            }
            // Only time between resume and the next pause is counted, so the answer leaves out the
            // pauses; the tests compare it with the file's duration.
            const auto begin = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(stretches[i]);
            recorded += std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - begin);
        }
        // Stop comes while the tone is still being fed; ToneInput stops only when Record returns.
        EXPECT_EQ(recorder_->Stop(), 0);
        return recorded.count() / 1000.0;
    }
    // Sound items are joined into one buffer, and pictures are kept only when asked for. A file
    // that fails to open fails an expectation and gives empty sound.
    std::vector<int16_t> Sound(const std::filesystem::path& file,
                               std::vector<media::I420Picture>* pictures = nullptr) {
        std::string error;
        auto reader = media::MediaFileReader::Open(file, &error);
        EXPECT_TRUE(reader) << error;
        std::vector<int16_t> sound;
        while (reader) {
            auto item = reader->Next();
            if (!item)
                break;
            if (item->kind == media::MediaItem::Kind::Sound)
                sound.insert(sound.end(), item->samples.begin(), item->samples.end());
            else if (pictures)
                pictures->push_back(std::move(item->picture));
        }
        return sound;
    }

    testsupport::TempDir dir_;
    std::string display_;
    KXPtr<IComponentFactory> factory_;
    KXPtr<IScreenRecorder> recorder_;
};

TEST_F(ScreenRecorderTest, Mp4HoldsTheAreaAndTheSoundWithoutTheGapOfAPause) {
    const auto file = dir_.Path() / "2026-12-14-11-00-00.mp4";
    ASSERT_EQ(Start(Params(true, true), file), 0);
    // Two stretches of 1.5 s around a 2 s pause make about 3 s recorded; with the gap kept, the
    // file would last about 5 s.
    const double recorded = Record({1500ms, 1500ms}, 2000ms);

    const auto probe = testsupport::ProbeFile(file, dir_.Path());
    ASSERT_TRUE(probe.has_value());
    ASSERT_NE(probe->Of("video"), nullptr);
    EXPECT_EQ(probe->Of("video")->codec, "h264");
    EXPECT_EQ(probe->Of("video")->width, kWidth);
    EXPECT_EQ(probe->Of("video")->height, kHeight);
    ASSERT_NE(probe->Of("audio"), nullptr);
    EXPECT_EQ(probe->Of("audio")->codec, "aac");
    EXPECT_NEAR(probe->duration, recorded, recorded * 0.1) << "the pause took 2 s more";

    std::vector<media::I420Picture> pictures;
    const auto sound = Sound(file, &pictures);
    // The 1 kHz tone fed in must come back within 3 Hz.
    EXPECT_NEAR(mediafiles::ToneFrequency(mediafiles::Middle(sound, 48000)), 1000, 3);
    // The area of the generated desktop: its plain background where no window stands.
    ASSERT_FALSE(pictures.empty());
    const media::GeneratedDesktop desktop;
    const auto editor = desktop.Editor();
    const auto player = desktop.Player();
    int checked = 0;
    // Points are sampled on a 40-pixel grid starting at (8,8). Points under the editor, the player
    // or the task bar are skipped, since only the background colour is known there.
    for (int y = 8; y < kHeight; y += 40) {
        for (int x = 8; x < kWidth; x += 40) {
            const int sx = kLeft + x;
            const int sy = kTop + y;
            if (editor.Contains(sx, sy) || player.Contains(sx, sy) ||
                desktop.TaskBar().Contains(sx, sy))
                continue;
            // The expected luma comes from the background's RGB split into bytes; 16 levels of
            // tolerance allow for coding loss.
            const uint32_t rgb = media::GeneratedDesktop::kBackground;
            const media::YuvColour want =
                media::ToYuv((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
            // The last picture is checked, taken after the pause and after capture has settled.
            const auto& picture = pictures.back();
            EXPECT_NEAR(picture.y[static_cast<std::size_t>(y) * picture.width + x], want.y, 16)
                << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 5) << "the area shows some of the background";
}

// With MP4 off, the extension decides the output: a.wma has sound only, and b.wmv adds wmv2 video.
// Both come out as ASF with wmav2 sound.
TEST_F(ScreenRecorderTest, WindowsMediaByFlagsAndName) {
    const struct {
        const char* name;
        bool video;
        const char* videoCodec;
    } cases[] = {{"a.wma", false, nullptr}, {"b.wmv", true, "wmv2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir_.Path() / c.name;
        ASSERT_EQ(Start(Params(c.video, false), file), 0);
        // A single stretch, so the pause value is never used.
        const double recorded = Record({2000ms}, 0ms);
        const auto probe = testsupport::ProbeFile(file, dir_.Path());
        ASSERT_TRUE(probe.has_value());
        EXPECT_EQ(probe->format, "asf");
        ASSERT_NE(probe->Of("audio"), nullptr);
        EXPECT_EQ(probe->Of("audio")->codec, "wmav2");
        if (c.videoCodec) {
            ASSERT_NE(probe->Of("video"), nullptr);
            EXPECT_EQ(probe->Of("video")->codec, c.videoCodec);
        } else {
            EXPECT_EQ(probe->Of("video"), nullptr);
        }
        EXPECT_NEAR(probe->duration, recorded, recorded * 0.1);
        EXPECT_NEAR(mediafiles::ToneFrequency(mediafiles::Middle(Sound(file), 48000)), 1000, 3);
    }
}

// Start is refused with a changed Size field, with a folder that does not exist, and with an area
// starting at x 5000. Stop, Pause and InputAudio fail while no recording runs, and a second Start
// fails while one does.
TEST_F(ScreenRecorderTest, UnusableStartsAndCallsWithoutARecordingAreRefused) {
    RecorderParams wrongSize = Params(true, true);
    wrongSize.Size = 64;
    EXPECT_NE(Start(wrongSize, dir_.Path() / "x.mp4"), 0);
    EXPECT_NE(Start(Params(true, true), dir_.Path() / "missing" / "x.mp4"), 0);
    RecorderParams outside = Params(true, true);
    outside.CapLeft = 5000;
    EXPECT_NE(Start(outside, dir_.Path() / "y.mp4"), 0);
    EXPECT_NE(recorder_->Stop(), 0);
    EXPECT_NE(recorder_->Pause(1), 0);
    const int16_t silence[4] = {};
    // 8 bytes are the four silent samples.
    EXPECT_NE(recorder_->InputAudio(reinterpret_cast<const uint8_t*>(silence), 8), 0);

    ASSERT_EQ(Start(Params(true, true), dir_.Path() / "z.mp4"), 0);
    // The first recording must still stop cleanly after the refused second start.
    EXPECT_NE(Start(Params(true, true), dir_.Path() / "w.mp4"), 0) << "one recording at a time";
    EXPECT_EQ(recorder_->Stop(), 0);
}

}  // namespace
