// Recordings made by the helper program on a real X server: the capture area drawn in one colour
// on Xvfb, a tone written into the recording ring at real time, the file read back with ffprobe
// and decoded with FFmpeg.
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "TandrelSupport.h"
#include "framework/MediaFilesSupport.h"
#include "media/MediaFileReader.h"
#include "media/SineTone.h"
#include "media/TestPattern.h"
#include "stream/RecordRing.h"
#include "support/XvfbServer.h"

// Last: Xlib's macros (None, Status) clash with other headers.
#include <X11/Xlib.h>

namespace tandreltest {
namespace {

// The capture area and its colour; the rest of the screen is blue.
constexpr int kAreaLeft = 40;
// The capture area is given in screen pixels of the 640x480 Xvfb screen; recorded pictures must be
// exactly this size.
constexpr int kAreaTop = 20;
constexpr int kAreaWidth = 320;
constexpr int kAreaHeight = 240;
constexpr Rgb kAreaColour{0xE0, 0x10, 0x10};
constexpr Rgb kScreenColour{0x10, 0x10, 0xE0};

// Packs red into bits 16 to 23, green into bits 8 to 15 and blue into bits 0 to 7, the pixel value
// XSetForeground is given on the 24-bit screen.
unsigned long Pixel(Rgb rgb) {
    return (static_cast<unsigned long>(rgb.red) << 16) | (rgb.green << 8) | rgb.blue;
}
// The tone's frequency; each test checks the decoded sound against it within 3 Hz.
constexpr double kToneHz = 1000;

// Writes a tone into the recording ring in blocks of 20 ms at real time while it lives.
class ToneFeeder {
public:
    // `tone_` and `block_` are declared before `feeder_`, so they exist before its thread first
    // runs the step and outlive that thread, which the destructor joins first. Each step writes
    // 960 samples, which is 20 ms at 48000 Hz, as 1920 bytes.
    explicit ToneFeeder(meetingcore::RecordRing& ring)
        : tone_(kToneHz, 48000), block_(960), feeder_(20ms, [this, &ring] {
              tone_.Fill(block_, 0.5);
              ring.Write(block_.data(), static_cast<uint32_t>(block_.size() * 2));
          }) {}

private:
    media::SineTone tone_;
    std::vector<int16_t> block_;
    RingFeeder feeder_;
};

struct Decoded {
    std::vector<int16_t> sound;
    std::vector<media::I420Picture> pictures;
};

// Reads every item of the file: sound samples are appended in order, and any other item is taken
// as a picture.
Decoded Decode(const fs::path& file) {
    Decoded decoded;
    std::string error;
    auto reader = media::MediaFileReader::Open(file, &error);
    EXPECT_TRUE(reader) << error;
    if (!reader)
        return decoded;
    while (auto item = reader->Next()) {
        if (item->kind == media::MediaItem::Kind::Sound)
            decoded.sound.insert(decoded.sound.end(), item->samples.begin(), item->samples.end());
        else
            decoded.pictures.push_back(std::move(item->picture));
    }
    return decoded;
}

class TandrelRecordTest : public TandrelTest {
protected:
    // Xvfb must be up and painted before the helper starts, because the helper is given its
    // display and captures from it.
    void SetUp() override {
        const auto program = testsupport::FindProgram("Xvfb");
        if (!program)
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        // A 640x480 screen with 24-bit depth, which Paint and the capture area's coordinates
        // depend on.
        xvfb_.emplace(*program, true, "640x480x24");
        ASSERT_FALSE(xvfb_->Display().empty()) << "Xvfb did not come up";
        Paint();
        // The ring is created against the fake client's port before the helper is started.
        ring_ = meetingcore::RecordRing::Create(client_.Port());
        ASSERT_TRUE(ring_);
        StartHelper(xvfb_->Display());
    }
    // Closing the display last lets the drawing stay on screen for the whole test.
    void TearDown() override {
        if (display_)
            XCloseDisplay(display_);
    }

    // The screen blue, the capture area red; the display stays open so the drawing stays.
    void Paint() {
        display_ = XOpenDisplay(xvfb_->Display().c_str());
        ASSERT_NE(display_, nullptr);
        const Window root = DefaultRootWindow(display_);
        // One graphics context is used for both fills and freed once they are drawn.
        GC gc = XCreateGC(display_, root, 0, nullptr);
        XSetForeground(display_, gc, Pixel(kScreenColour));
        XFillRectangle(display_, root, gc, 0, 0, 640, 480);
        XSetForeground(display_, gc, Pixel(kAreaColour));
        XFillRectangle(display_, root, gc, kAreaLeft, kAreaTop, kAreaWidth, kAreaHeight);
        XFreeGC(display_, gc);
        // Waits until the X server has carried out both fills, so the helper never captures an
        // unpainted screen.
        XSync(display_, False);
    }

    // Sends the audio format and the start; true when the helper answered success.
    bool StartRecording(const fs::path& file, bool hasVideo, bool mp4) {
        // The sound format comes first: 16-bit mono at 48000 Hz, 2 bytes per block and 96000 bytes
        // a second. The start command then follows, and only the start is answered.
        client_.Send(Cmd(4100)
                         .Field("WaveFormatTag", 1)
                         .Field("WaveChannels", 1)
                         .Field("WaveSamplesPerSec", 48000)
                         .Field("WaveBitsPerSample", 16)
                         .Field("WaveSize", 0)
                         .Field("WaveBlockAlign", 2)
                         .Field("WaveAvgBytesPerSec", 96000));
        client_.Send(Cmd(4096)
                         .Field("Size", 68)
                         .Field("HasVideo", hasVideo ? 1 : 0)
                         .Field("Profile", 0)
                         .Field("ClipUponWnd", 0)
                         .Field("CapWnd", 0)
                         .Field("CapLeft", kAreaLeft)
                         .Field("CapTop", kAreaTop)
                         .Field("CapWidth", kAreaWidth)
                         .Field("CapHeight", kAreaHeight)
                         .Field("VideoFrameRate", 10)
                         .Field("VideoBitrate", 1000000)
                         .Field("HasAudio", 1)
                         .Field("AudioSampleRate", 48000)
                         .Field("AudioChannels", 1)
                         .Field("BitsPerSample", 16)
                         .Field("AudioBitrate", 64000)
                         .Field("MP4", mp4 ? 1 : 0)
                         .Field("RecordPath", file.string()));
        // Waits up to 20 s for the answer numbered 4352.
        const auto answer = client_.WaitFor(4352, 20s);
        // The clock is reset whether or not the start succeeded; Operation() adds up recorded time
        // from here.
        started_ = std::chrono::steady_clock::now();
        recorded_ = 0ms;
        return answer && answer->Int("Result") == 0;
    }
    // Record operation; true when answered with success.
    bool Operation(int operation) {
        client_.Send(Cmd(4098).Field("Operation", operation));
        const auto answer = client_.WaitFor(4354, 20s);
        const auto now = std::chrono::steady_clock::now();
        // Operations 0 and 1 add the time since the last start or resume, and any other operation
        // sets a new start point. In the pause test, 1.5 s are recorded, then 1.5 s of pause are
        // not counted after operation 2, and 1.5 s more are recorded, which gives about 3 s.
        if (operation == 1 || operation == 0) {
            recorded_ += std::chrono::duration_cast<std::chrono::milliseconds>(now - started_);
        } else {
            started_ = now;
        }
        // Success requires an answer numbered 4354 that repeats the same operation and reports
        // Result 0.
        return answer && answer->Int("Operation") == operation && answer->Int("Result") == 0;
    }
    double RecordedSeconds() const { return recorded_.count() / 1000.0; }

    std::optional<testsupport::XvfbServer> xvfb_;
    Display* display_ = nullptr;
    std::unique_ptr<meetingcore::RecordRing> ring_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::milliseconds recorded_{0};
};

// The file's extension together with the MP4 flag gives an MP4 file; the tone is fed for about 3 s
// and the feeder is stopped before the recording is.
TEST_F(TandrelRecordTest, Mp4HoldsTheCaptureAreaAndTheToneForTheTimeRecorded) {
    const fs::path file = dir_.Path() / "2026-12-14-10-00-00.mp4";
    ASSERT_TRUE(StartRecording(file, true, true)) << LogText();
    {
        ToneFeeder tone(*ring_);
        std::this_thread::sleep_for(3s);
    }
    // The record time counts the seconds recorded.
    int lastTime = -1;
    // Drains the record times already queued without waiting and keeps the last one.
    while (auto time = client_.NextRecordTime(0ms))
        lastTime = time->Int("RecordTime");
    // When none was queued, waits up to 2 s for one; with none at all, Int returns -999999 and the
    // range check fails.
    if (lastTime < 0)
        lastTime = client_.NextRecordTime(2s).value_or(Message{}).Int("RecordTime");
    EXPECT_GE(lastTime, 2);
    EXPECT_LE(lastTime, 4);
    ASSERT_TRUE(Operation(0)) << LogText();

    const auto probe = ProbeFile(file, dir_.Path());
    ASSERT_TRUE(probe.has_value()) << "ffprobe cannot read " << file;
    EXPECT_NE(probe->format.find("mp4"), std::string::npos) << probe->format;
    const auto* video = probe->Of("video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->codec, "h264");
    // The recorded pictures must be exactly the capture area, not the whole screen.
    EXPECT_EQ(video->width, kAreaWidth);
    EXPECT_EQ(video->height, kAreaHeight);
    const auto* audio = probe->Of("audio");
    ASSERT_NE(audio, nullptr) << LogText();
    EXPECT_EQ(audio->codec, "aac");
    // The file's duration must be within 10% of the time measured between start and stop.
    EXPECT_NEAR(probe->duration, RecordedSeconds(), RecordedSeconds() * 0.1);

    const Decoded decoded = Decode(file);
    // At least 2 s of samples at 48000 per second are needed before the tone is measured.
    ASSERT_GE(decoded.sound.size(), 48000u * 2);
    const double hz = mediafiles::ToneFrequency(mediafiles::Middle(decoded.sound, 48000));
    EXPECT_NEAR(hz, kToneHz, 3);
    std::printf("recorded %.2f s; file: %s %dx%d + %s, %.2f s; tone %.1f Hz\n", RecordedSeconds(),
                video->codec.c_str(), video->width, video->height, audio->codec.c_str(),
                probe->duration, hz);
    ASSERT_GE(decoded.pictures.size(), 10u);
    // A picture from the middle of the file, away from whatever the first and last pictures hold.
    // The corner points lie 4 pixels in from each edge.
    const media::I420Picture& picture = decoded.pictures[decoded.pictures.size() / 2];
    // The whole picture is the area: red at its centre and near each corner, no blue anywhere.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{kAreaWidth / 2, kAreaHeight / 2},
                                                               {4, 4},
                                                               {kAreaWidth - 5, 4},
                                                               {4, kAreaHeight - 5},
                                                               {kAreaWidth - 5, kAreaHeight - 5}})
        EXPECT_TRUE(HasColour(picture, x, y, kAreaColour));
}

TEST_F(TandrelRecordTest, APauseLeavesNoGapInTheFile) {
    const fs::path file = dir_.Path() / "2026-12-14-10-00-01.mp4";
    ASSERT_TRUE(StartRecording(file, true, true)) << LogText();
    ToneFeeder tone(*ring_);
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(Operation(1));
    // Drops the record times sent before the pause, so the next one is read after the pause began.
    while (client_.NextRecordTime(0ms)) {
    }
    // While paused the record time stands still.
    const int pausedAt = client_.NextRecordTime(2s).value_or(Message{}).Int("RecordTime");
    std::this_thread::sleep_for(1500ms);
    // At least one record time must arrive during the 1.5 s of pause, and the last one must equal
    // the value read at the pause; with none, -1 fails the check.
    int stillAt = -1;
    while (auto time = client_.NextRecordTime(0ms))
        stillAt = time->Int("RecordTime");
    EXPECT_EQ(stillAt, pausedAt);
    ASSERT_TRUE(Operation(2));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(Operation(0));

    const auto probe = ProbeFile(file, dir_.Path());
    ASSERT_TRUE(probe.has_value());
    // The file must match only the recorded time, while the wall time also includes the pause.
    const double wall = RecordedSeconds() + 2;  // at least the pause's length more
    EXPECT_NEAR(probe->duration, RecordedSeconds(), RecordedSeconds() * 0.1)
        << "the wall time was over " << wall << " s";
    const Decoded decoded = Decode(file);
    EXPECT_NEAR(mediafiles::ToneFrequency(mediafiles::Middle(decoded.sound, 96000)), kToneHz, 3);
}

TEST_F(TandrelRecordTest, WmaHoldsSoundOnlyAndWmvBoth) {
    const struct {
        const char* name;
        bool hasVideo;
        const char* videoCodec;  // null: no video stream
    } cases[] = {
        {"2026-12-14-10-00-02.wma", false, nullptr},
        {"2026-12-14-10-00-03.wmv", true, "wmv2"},
    };
    // StartRecording resets the recorded time, so each case is measured on its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_.Path() / c.name;
        // With the MP4 flag off, the file's extension decides between sound only (.wma) and sound
        // with pictures (.wmv).
        ASSERT_TRUE(StartRecording(file, c.hasVideo, false)) << LogText();
        {
            ToneFeeder tone(*ring_);
            std::this_thread::sleep_for(2500ms);
        }
        ASSERT_TRUE(Operation(0));
        const auto probe = ProbeFile(file, dir_.Path());
        ASSERT_TRUE(probe.has_value());
        // Both extensions must give an ASF container with WMA audio.
        EXPECT_EQ(probe->format, "asf");
        const auto* audio = probe->Of("audio");
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(audio->codec, "wmav2");
        const auto* video = probe->Of("video");
        if (c.videoCodec) {
            ASSERT_NE(video, nullptr);
            EXPECT_EQ(video->codec, c.videoCodec);
            EXPECT_EQ(video->width, kAreaWidth);
            EXPECT_EQ(video->height, kAreaHeight);
        } else {
            EXPECT_EQ(video, nullptr);
        }
        EXPECT_NEAR(probe->duration, RecordedSeconds(), RecordedSeconds() * 0.1);
        const Decoded decoded = Decode(file);
        EXPECT_NEAR(mediafiles::ToneFrequency(mediafiles::Middle(decoded.sound, 48000)), kToneHz,
                    3);
    }
}

// The helper is stopped by a signal instead of by a stop command, and must still leave a file that
// ffprobe can read.
TEST_F(TandrelRecordTest, AHelperToldToEndFinishesItsFile) {
    const fs::path file = dir_.Path() / "2026-12-14-10-00-04.mp4";
    ASSERT_TRUE(StartRecording(file, true, true)) << LogText();
    {
        ToneFeeder tone(*ring_);
        std::this_thread::sleep_for(2s);
    }
    helper_->Signal(SIGTERM);
    // Wait clears the Child's pid once the process has ended, so the fixture's destructor sends it
    // nothing further.
    const auto status = helper_->Wait(20s);
    ASSERT_TRUE(status.has_value()) << LogText();
    EXPECT_EQ(*status, 0);
    const auto probe = ProbeFile(file, dir_.Path());
    ASSERT_TRUE(probe.has_value()) << "the file is not whole";
    ASSERT_NE(probe->Of("video"), nullptr);
    ASSERT_NE(probe->Of("audio"), nullptr);
    // About 2 s of tone was fed before the signal, so the file should last about 2 s, give or take
    // 0.4 s.
    EXPECT_NEAR(probe->duration, 2, 0.4);
}

TEST_F(TandrelRecordTest, AFileThatCannotBeOpenedFailsTheStart) {
    // The folder does not exist, so the start must be refused and the helper must log why.
    EXPECT_FALSE(StartRecording(dir_.Path() / "no-such-folder" / "x.mp4", true, true));
    EXPECT_NE(LogText().find("the recording does not start"), std::string::npos) << LogText();
    // Nothing runs: a stop has no recording to end.
    EXPECT_FALSE(Operation(0));
}

}  // namespace
}  // namespace tandreltest
