/*
 * Drives the media grabber end to end. A suite-wide Library makes real media files once with
 * ffmpeg, and each test makes a fresh grabber through the component factory. A Receiver,
 * registered as both video frame sink and audio data sink, records what the grabber delivers.
 * Tests open a file and poll GetInfo until the play state they expect; they treat 1 as playing, 2
 * as paused, 3 as ended and 0 as nothing open. They then check counts, colours, tone frequency,
 * loudness and arrival times against the files' known content. A last test exercises
 * MediaFileReader directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ComponentFactory.h"
#include "MediaFilesSupport.h"
#include "MediaGrabber.h"
#include "MediaTestSupport.h"
#include "base/TextConv.h"
#include "kx/IMediaGrabber.h"
#include "media/MediaFileReader.h"
#include "media/WavFile.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = 20s;  // generous: the files last two seconds at most

// The files every test plays, made once.
struct Library {
    // Declared before the paths on purpose: members initialise in declaration order, so each path
    // below can already call dir.Path().
    testsupport::TempDir dir;
    // 2 s, 320x240 at 15 fps, left half red and right half blue; a 440 Hz tone at 48 kHz.
    std::filesystem::path film = dir.Path() / "film.mp4";
    // 1 s of a 440 Hz tone, 44.1 kHz stereo, no pictures.
    std::filesystem::path tone = dir.Path() / "tone.ogg";
    // 1 s, 160x120 at 10 fps, green, with a 1000 Hz tone.
    std::filesystem::path green = dir.Path() / "green.webm";
    // 0.4 s of 321x241 pictures (lossless), an odd size.
    std::filesystem::path odd = dir.Path() / "odd.mkv";
    // One picture of 4100x16.
    std::filesystem::path wide = dir.Path() / "wide.png";
    // Two pictures each at 720p and above it, 30 fps.
    std::filesystem::path hd = dir.Path() / "hd.mkv";
    std::filesystem::path fullHd = dir.Path() / "full-hd.mkv";
    // Subtitles only.
    std::filesystem::path subtitles = dir.Path() / "words.srt";
    std::filesystem::path text = dir.Path() / "notes.txt";
    std::filesystem::path empty = dir.Path() / "empty.mp4";

    // Writes the three non-media files first, then runs ffmpeg once per media file; the && chain
    // stops at the first failed run and answers false, leaving later files unmade.
    bool Make() {
        std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n";
        std::ofstream(text) << "These are notes, not a film.\n";
        // Constructing the stream alone creates a zero-length file, which the refusal tests expect
        // to be rejected.
        std::ofstream{empty};
        return mediafiles::RunFfmpeg({"-f",
                                      "lavfi",
                                      "-i",
                                      "color=c=red:size=320x240:rate=15,"
                                      "drawbox=x=160:y=0:w=160:h=240:color=blue:t=fill",
                                      "-f",
                                      "lavfi",
                                      "-i",
                                      "sine=frequency=440:sample_rate=48000",
                                      "-t",
                                      "2",
                                      "-pix_fmt",
                                      "yuv420p",
                                      "-c:v",
                                      "mpeg4",
                                      "-q:v",
                                      "2",
                                      "-c:a",
                                      "aac",
                                      "-b:a",
                                      "128k",
                                      film.string()}) &&
               mediafiles::RunFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                                      "-t", "1", "-ac", "2", "-c:a", "libvorbis", tone.string()}) &&
               mediafiles::RunFfmpeg({"-f", "lavfi", "-i", "color=c=green:size=160x120:rate=10",
                                      "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000",
                                      "-t", "1", "-c:v", "libvpx", "-b:v", "500k", "-c:a",
                                      "libopus", green.string()}) &&
               mediafiles::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=321x241:rate=10", "-t",
                                      "0.4", "-c:v", "png", odd.string()}) &&
               mediafiles::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=30",
                                      "-frames:v", "2", "-c:v", "mpeg4", hd.string()}) &&
               mediafiles::RunFfmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30",
                                      "-frames:v", "2", "-c:v", "mpeg4", fullHd.string()}) &&
               mediafiles::RunFfmpeg({"-f", "lavfi", "-i", "color=c=white:size=4100x16",
                                      "-frames:v", "1", wide.string()});
    }
};

// Stays null when ffmpeg is absent or any file failed to build; SetUp uses that to tell a skip
// from a failure.
Library* files = nullptr;

// A picture as the sinks saw it: its size and the colours at the middle of its left and right
// halves.
struct SeenPicture {
    int32_t sourceId = 0;
    int width = 0;
    int height = 0;
    media::YuvColour left{};
    media::YuvColour right{};
    // Arrival time on the steady clock, compared with opened_ by ExpectRealTimePace and with the
    // resume time in the pause test.
    Clock::time_point when;
};

// Reads a 4:2:0 frame: luma at full resolution, chroma halved both ways. For the point (80, 120)
// of a 320x240 frame, u and v come from row 60, column 40 of their planes.
media::YuvColour ColourAt(const VideoFrame& frame, int x, int y) {
    return {frame.y[y * frame.strideY + x], frame.u[y / 2 * frame.strideU + x / 2],
            frame.v[y / 2 * frame.strideV + x / 2]};
}

// Everything the grabber delivered, with a wait on it.
class Receiver final : public IVideoFrameSink, public IAudioDataSink {
public:
    // Samples the colour a quarter and three quarters across the middle row, so the film's red
    // left half and blue right half can be told apart; the copy is taken before locking so only
    // the push_back runs under the mutex.
    void OnVideoFrame(int32_t sourceId, const VideoFrame& frame) override {
        SeenPicture seen{sourceId, frame.width, frame.height, {}, {}, Clock::now()};
        seen.left = ColourAt(frame, frame.width / 4, frame.height / 2);
        seen.right = ColourAt(frame, frame.width * 3 / 4, frame.height / 2);
        std::lock_guard lock(mutex_);
        pictures_.push_back(seen);
        changed_.notify_all();
    }
    // Keeps each block's byte size for the block-size checks and appends its contents as native
    // 16-bit samples; size / 2 drops an odd trailing byte.
    void OnAudioData(const uint8_t* data, uint32_t size) override {
        std::lock_guard lock(mutex_);
        blockSizes_.push_back(size);
        const auto* samples = reinterpret_cast<const int16_t*>(data);
        samples_.insert(samples_.end(), samples, samples + size / 2);
        changed_.notify_all();
    }

    std::vector<SeenPicture> Pictures() const {
        std::lock_guard lock(mutex_);
        return pictures_;
    }
    std::vector<int16_t> Samples() const {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::vector<uint32_t> BlockSizes() const {
        std::lock_guard lock(mutex_);
        return blockSizes_;
    }
    // Both waits wake on every delivery through changed_ and give up after kDeadline, answering
    // false on timeout.
    bool WaitForPictures(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return pictures_.size() >= count; });
    }
    bool WaitForSamples(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return samples_.size() >= count; });
    }

private:
    // Guards all three vectors, since deliveries arrive on the grabber's own thread while the test
    // thread reads copies; mutable so the const getters can lock.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SeenPicture> pictures_;
    std::vector<int16_t> samples_;
    std::vector<uint32_t> blockSizes_;
};

std::u16string Utf16(const std::filesystem::path& path) {
    return WBASELIB::FromUtf8(path.string());
}

void ExpectColour(const media::YuvColour& seen, const media::YuvColour& wanted) {
    EXPECT_NEAR(seen.y, wanted.y, 10);
    EXPECT_NEAR(seen.u, wanted.u, 10);
    EXPECT_NEAR(seen.v, wanted.v, 10);
}

class MediaGrabberTest : public ::testing::Test {
protected:
    // Builds the files once for the whole suite; when ffmpeg is missing, files stays null and
    // SetUp skips every test.
    static void SetUpTestSuite() {
        if (!mediafiles::HaveFfmpeg())
            return;
        files = new Library();
        if (!files->Make()) {
            delete files;
            files = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete files;
        files = nullptr;
    }

    // A missing ffmpeg skips the test, but ffmpeg present with files null is a failure. Each test
    // then gets its own temp folder, factory and grabber. The receiver is added as both frame sink
    // and data sink, so everything delivered is recorded from the first Open.
    void SetUp() override {
        if (!mediafiles::HaveFfmpeg())
            GTEST_SKIP() << "no ffmpeg program to make the media files with";
        ASSERT_NE(files, nullptr) << "ffmpeg could not make the media files";
        factory_ =
            KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({0, "", dir_.Path()}));
        ASSERT_EQ(factory_->CreateComponent(CLSID_MediaGrabber, IID_IMediaGrabber, nullptr,
                                            grabber_.PutVoid()),
                  KX_OK);
        video_ = QueryAs<IVideoEncSource>(grabber_.Get(), IID_IVideoEncSource);
        audio_ = QueryAs<IAudioEncSource>(grabber_.Get(), IID_IAudioEncSource);
        ASSERT_TRUE(video_ && audio_);
        ASSERT_EQ(video_->AddFrameSink(&receiver_), 0);
        ASSERT_EQ(audio_->AddDataSink(&receiver_), 0);
    }
    // Guarded because ReleasingWhilePlayingEndsThePlay resets grabber_, video_ and audio_; without
    // the check the sink removals would go through null pointers.
    void TearDown() override {
        if (grabber_) {
            grabber_->Close();
            EXPECT_EQ(video_->RemoveFrameSink(&receiver_), 0);
            EXPECT_EQ(audio_->RemoveDataSink(&receiver_), 0);
        }
    }

    // Converts the path to UTF-16 for the interface and stamps opened_ just before the call, so
    // pacing is measured from the moment the play can begin.
    int Open(const std::filesystem::path& file, MediaGrabberInfo* info) {
        const std::u16string path = Utf16(file);
        opened_ = Clock::now();
        return grabber_->Open(path.c_str(), info);
    }
    MediaGrabberInfo Info() {
        MediaGrabberInfo info;
        grabber_->GetInfo(&info);
        return info;
    }
    // Waits until the play reaches `state` (the grabber tells no events of its own).
    bool WaitForState(int state) {
        // Polls every 5 ms, because state changes reach the test only through GetInfo; gives up
        // after kDeadline.
        const auto end = Clock::now() + kDeadline;
        while (Info().playState != state) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Checks that pictures never came faster than `frameRate`: by the time picture n arrived,
    // at most the pictures of the time played so far (and two for scheduling slack) had come.
    void ExpectRealTimePace(const std::vector<SeenPicture>& pictures, int frameRate) {
        for (std::size_t n = 0; n < pictures.size(); ++n) {
            const auto played =
                std::chrono::duration_cast<std::chrono::milliseconds>(pictures[n].when - opened_);
            // At 15 fps, a picture arriving 1000 ms after opening allows 1000 * 15 / 1000 + 2 =
            // 17, so it may be at most the 17th picture.
            const double allowed = played.count() * frameRate / 1000.0 + 2;
            ASSERT_LE(n + 1, allowed)
                << "picture " << n << " came " << played.count() << " ms after the start";
        }
    }

    testsupport::TempDir dir_;
    KXPtr<IComponentFactory> factory_;
    KXPtr<IMediaGrabber> grabber_;
    KXPtr<IVideoEncSource> video_;
    KXPtr<IAudioEncSource> audio_;
    Receiver receiver_;
    Clock::time_point opened_;
};

TEST_F(MediaGrabberTest, PlaysAFilmsPicturesAndToneInRealTimeToItsEnd) {
    MediaGrabberInfo info;
    ASSERT_EQ(Open(files->film, &info), 0);
    EXPECT_EQ(info.hasAudio, 1);
    EXPECT_EQ(info.hasVideo, 1);
    EXPECT_NEAR(info.durationMs, 2000, 100);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.frameRate, 15);
    EXPECT_EQ(info.playState, 1);

    VideoParam param;
    ASSERT_EQ(video_->GetVideoParam(&param), 0);
    EXPECT_EQ(param.width, 320);
    EXPECT_EQ(param.height, 240);
    EXPECT_EQ(param.captureFrameRate, 15);
    EXPECT_EQ(param.bitRate, 1'000'000);

    // The film starts playing on Open; the test waits for it to end, then checks the end position
    // near 2000 ms.
    ASSERT_TRUE(WaitForState(3));
    const MediaGrabberInfo end = Info();
    EXPECT_NEAR(end.positionMs, 2000, 150);
    EXPECT_LT(grabber_->Request(kMediaGrabberPause), 0) << "an ended file cannot pause";

    const std::vector<SeenPicture> pictures = receiver_.Pictures();
    // 2 s at 15 fps makes 30 pictures; the range allows one fewer or one more at the ends.
    EXPECT_GE(pictures.size(), 28u);
    EXPECT_LE(pictures.size(), 31u);
    const media::YuvColour red = media::ToYuv(255, 0, 0);
    const media::YuvColour blue = media::ToYuv(0, 0, 255);
    for (const SeenPicture& picture : pictures) {
        EXPECT_EQ(picture.sourceId, 240);
        ASSERT_EQ(picture.width, 320);
        ASSERT_EQ(picture.height, 240);
        ExpectColour(picture.left, red);
        ExpectColour(picture.right, blue);
    }
    ExpectRealTimePace(pictures, 15);

    // 48000 samples per second * 0.02 s * 2 bytes = 1920 bytes per block, and the sink receives
    // every block at that size.
    for (uint32_t size : receiver_.BlockSizes())
        ASSERT_EQ(size, 1920u) << "20 ms of 48 kHz mono 16-bit";
    const std::vector<int16_t> sound = receiver_.Samples();
    // Counted in samples: 2 s at 48 kHz mono is 96000, with a tolerance of two blocks.
    EXPECT_NEAR(double(sound.size()), 96000, 2 * 1920);
    const std::vector<int16_t> middle = mediafiles::Middle(sound, 48000);
    EXPECT_NEAR(mediafiles::ToneFrequency(middle), 440, 3);
    EXPECT_GT(mediatest::PowerAt(middle, 440), 0.9);
    // Nothing comes after the end.
    EXPECT_EQ(receiver_.Pictures().size(), pictures.size());
}

TEST_F(MediaGrabberTest, ASoundFileGivesNoPicturesAndItsToneAt48kHz) {
    MediaGrabberInfo info;
    ASSERT_EQ(Open(files->tone, &info), 0);
    EXPECT_EQ(info.hasAudio, 1);
    EXPECT_EQ(info.hasVideo, 0);
    EXPECT_EQ(info.width, 0);
    EXPECT_NEAR(info.durationMs, 1000, 60);
    VideoParam param;
    EXPECT_LT(video_->GetVideoParam(&param), 0);

    ASSERT_TRUE(WaitForState(3));
    EXPECT_TRUE(receiver_.Pictures().empty());
    const std::vector<int16_t> sound = receiver_.Samples();
    EXPECT_NEAR(double(sound.size()), 48000, 2 * 1920);
    // A tone resampled from 44.1 kHz at the wrong rate would be 479 Hz.
    EXPECT_NEAR(mediafiles::ToneFrequency(mediafiles::Middle(sound, 24000)), 440, 4);
}

TEST_F(MediaGrabberTest, PicturesWithoutSoundKeepTheirOwnPace) {
    MediaGrabberInfo info;
    ASSERT_EQ(Open(files->odd, &info), 0);
    EXPECT_EQ(info.hasAudio, 0);
    // The reported size is 320x240 for a 321x241 source.
    EXPECT_EQ(info.width, 320) << "321x241 rounded down to even";
    EXPECT_EQ(info.height, 240);
    ASSERT_TRUE(WaitForState(3));
    const std::vector<SeenPicture> pictures = receiver_.Pictures();
    // 0.4 s at 10 fps gives exactly 4 pictures; with no sound, pacing follows the picture
    // timestamps alone.
    EXPECT_EQ(pictures.size(), 4u);
    ExpectRealTimePace(pictures, 10);
    EXPECT_TRUE(receiver_.Samples().empty());
}

TEST_F(MediaGrabberTest, LargerPicturesAreEncodedAtAHigherBitRate) {
    const struct {
        // A pointer to a Library member, so each case names its file and is resolved against the
        // shared instance with ->*.
        std::filesystem::path Library::*file;
        int width;
        int height;
        int32_t bitRate;
    } cases[] = {{&Library::hd, 1280, 720, 1'000'000}, {&Library::fullHd, 1920, 1080, 2'000'000}};
    for (const auto& wanted : cases) {
        SCOPED_TRACE(wanted.width);
        // The same grabber opens both files in turn, the second after the first has ended; null
        // info is accepted here.
        ASSERT_EQ(Open(files->*wanted.file, nullptr), 0);
        VideoParam param;
        ASSERT_EQ(video_->GetVideoParam(&param), 0);
        EXPECT_EQ(param.cameraId, 240);
        EXPECT_EQ(param.width, wanted.width);
        EXPECT_EQ(param.height, wanted.height);
        EXPECT_EQ(param.captureFrameRate, 30);
        EXPECT_EQ(param.bitRate, wanted.bitRate);
        ASSERT_TRUE(WaitForState(3));
        const std::vector<SeenPicture> pictures = receiver_.Pictures();
        ASSERT_FALSE(pictures.empty());
        EXPECT_EQ(pictures.back().width, wanted.width);
    }
}

TEST_F(MediaGrabberTest, VolumeScalesTheSound) {
    // The loudness of the file's own sound, read straight from it.
    std::string error;
    // The reference loudness comes from decoding the file directly, so the grabber's output can be
    // compared as a ratio.
    auto reader = media::MediaFileReader::Open(files->tone, &error);
    ASSERT_TRUE(reader) << error;
    std::vector<int16_t> source;
    while (auto item = reader->Next())
        source.insert(source.end(), item->samples.begin(), item->samples.end());
    const double full = mediafiles::Rms(mediafiles::Middle(source, 24000));
    ASSERT_GT(full, 1000);

    // Volume is accepted only within 0..100; one past either end is refused.
    EXPECT_LT(grabber_->SetVolume(101), 0);
    EXPECT_LT(grabber_->SetVolume(-1), 0);
    for (const int volume : {50, 0, 100}) {
        SCOPED_TRACE(volume);
        // A fresh sink per volume, removed after the play ends, so each ratio covers only that
        // play's samples; the fixture's receiver_ keeps accumulating all of them.
        Receiver heard;
        ASSERT_EQ(audio_->AddDataSink(&heard), 0);
        ASSERT_EQ(grabber_->SetVolume(volume), 0);
        MediaGrabberInfo info;
        ASSERT_EQ(Open(files->tone, &info), 0);
        ASSERT_TRUE(WaitForState(3));
        ASSERT_EQ(audio_->RemoveDataSink(&heard), 0);
        const double rms = mediafiles::Rms(mediafiles::Middle(heard.Samples(), 24000));
        // At volume 50 the RMS must be 0.5 of the file's own within 0.02; at 0, silence; and 100,
        // run after 0, must restore full level.
        EXPECT_NEAR(rms / full, volume / 100.0, 0.02);
    }
}

// Files that are no media, or that the grabber refuses.
struct Refused {
    const char* name;
    std::filesystem::path Library::*file;
    const char* because;
};

// Lets gtest print a case by its short name instead of its raw bytes.
void PrintTo(const Refused& refused, std::ostream* out) {
    *out << refused.name;
}

class MediaGrabberRefusal : public MediaGrabberTest,
                            public ::testing::WithParamInterface<Refused> {};

TEST_P(MediaGrabberRefusal, AnswersNegativeSaysNothingAndDeliversNothing) {
    testsupport::TraceCapture traces;
    // A file playing before is closed by the attempt.
    ASSERT_EQ(Open(files->film, nullptr), 0);
    ASSERT_TRUE(receiver_.WaitForPictures(1));

    MediaGrabberInfo info;
    // Seeded with 7 so the assertions show that a refused Open clears these fields rather than
    // leaving them untouched.
    info.hasAudio = info.hasVideo = 7;
    info.durationMs = 7;
    info.playState = 7;
    // A null member pointer marks the case of a path that is never created inside this test's own
    // folder.
    const std::filesystem::path file =
        GetParam().file ? files->*GetParam().file : dir_.Path() / "missing.mp4";
    EXPECT_LT(Open(file, &info), 0);
    EXPECT_EQ(info.hasAudio, 0);
    EXPECT_EQ(info.hasVideo, 0);
    EXPECT_EQ(info.durationMs, 0);
    EXPECT_EQ(info.playState, 0);
    MediaGrabberInfo now;
    EXPECT_LT(grabber_->GetInfo(&now), 0);
    EXPECT_EQ(now.playState, 0);
    VideoParam param;
    EXPECT_LT(video_->GetVideoParam(&param), 0);
    EXPECT_LT(grabber_->Request(kMediaGrabberPause), 0);

    // Exactly one trace line may mention the file, and it must carry the case's reason text.
    const std::vector<std::string> said = traces.Matching(file.filename().string());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(GetParam().because), std::string::npos) << said[0];

    const std::size_t pictures = receiver_.Pictures().size();
    const std::size_t samples = receiver_.Samples().size();
    std::this_thread::sleep_for(300ms);  // a window in which nothing may come
    EXPECT_EQ(receiver_.Pictures().size(), pictures);
    EXPECT_EQ(receiver_.Samples().size(), samples);
}

// The last argument names each instance after its Refused::name, so results read as
// Files/MediaGrabberRefusal.Text and so on.
INSTANTIATE_TEST_SUITE_P(Files, MediaGrabberRefusal,
                         ::testing::Values(Refused{"Text", &Library::text, "cannot be opened"},
                                           Refused{"Empty", &Library::empty, "cannot be opened"},
                                           Refused{"Missing", nullptr, "cannot be opened"},
                                           Refused{"SubtitlesOnly", &Library::subtitles,
                                                   "neither audio nor video"},
                                           Refused{"PicturesTooWide", &Library::wide, "4100x16"}),
                         [](const auto& test) { return std::string(test.param.name); });

// Encodes bytes in standard Base64 with '=' padding, three bytes to four characters.
std::string Base64(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Missing trailing bytes count as zero. With one byte, digits 0 and 1 pass the check i +
        // digit <= size (0 <= 1, 1 <= 1), while digits 2 and 3 do not and become '='.
        const uint32_t group = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                               (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        for (std::size_t digit = 0; digit < 4; ++digit)
            text += i + digit <= bytes.size() ? kDigits[group >> (18 - 6 * digit) & 63] : '=';
    }
    return text;
}

TEST_F(MediaGrabberTest, ANameIsAFileNeverAUrl) {
    // 4800 samples is 0.1 s of a 440 Hz tone at 48 kHz, written as a mono WAV.
    std::vector<int16_t> tone(4800);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 48000));
    const std::vector<uint8_t> wav = media::MakeWav(1, 48000, tone);
    // The name holds non-ASCII letters, '?', '#' and a literal %20, characters a URL parser would
    // treat specially; the grabber must open it as a plain path.
    const std::filesystem::path file = dir_.Path() / "T\u00f6ne \u266a?#%20.wav";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    MediaGrabberInfo played;
    ASSERT_EQ(Open(file, &played), 0) << "the sound itself plays, whatever its name";
    EXPECT_EQ(played.hasAudio, 1);

    // The same WAV bytes inside a data: URL must be refused, and info left cleared.
    const std::u16string url = WBASELIB::FromUtf8("data:audio/wav;base64," + Base64(wav));
    MediaGrabberInfo info;
    EXPECT_LT(grabber_->Open(url.c_str(), &info), 0);
    EXPECT_EQ(info.hasAudio, 0);
}

// A file cut short or spoilt in the middle plays what can be decoded and ends.
TEST_F(MediaGrabberTest, DamagedFilesPlayWhatTheyHoldAndEnd) {
    std::ifstream in(files->green, std::ios::binary);
    const std::vector<char> whole{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(whole.size(), 2000u);
    // Overwrites 400 bytes starting a third of the way into the file with position-derived values,
    // leaving the start decodable.
    std::vector<char> spoilt = whole;
    for (std::size_t i = spoilt.size() / 3; i < spoilt.size() / 3 + 400; ++i)
        spoilt[i] = static_cast<char>(i * 7919);
    const struct {
        const char* name;
        std::vector<char> bytes;
    } cases[] = {{"cut.webm", {whole.begin(), whole.begin() + whole.size() / 2}},
                 {"spoilt.webm", spoilt}};
    for (const auto& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        const std::filesystem::path file = dir_.Path() / damaged.name;
        std::ofstream(file, std::ios::binary)
            .write(damaged.bytes.data(), std::streamsize(damaged.bytes.size()));
        // receiver_ is shared across both cases, so only pictures beyond this count belong to the
        // current file.
        const std::size_t before = receiver_.Pictures().size();
        ASSERT_EQ(Open(file, nullptr), 0);
        ASSERT_TRUE(WaitForState(3));
        EXPECT_GT(receiver_.Pictures().size(), before) << "the pictures before the damage";
    }
}

TEST_F(MediaGrabberTest, NoFileIsRefused) {
    MediaGrabberInfo info;
    info.playState = 7;
    // A null name is refused and still resets the play state in info, and GetInfo rejects a null
    // output.
    EXPECT_LT(grabber_->Open(nullptr, &info), 0);
    EXPECT_EQ(info.playState, 0);
    EXPECT_LT(grabber_->GetInfo(nullptr), 0);
}

TEST_F(MediaGrabberTest, PauseHoldsTheClockAndResumeGoesOnFromThere) {
    ASSERT_EQ(Open(files->film, nullptr), 0);
    ASSERT_TRUE(receiver_.WaitForPictures(8));
    ASSERT_EQ(grabber_->Request(kMediaGrabberPause), 0);
    const MediaGrabberInfo paused = Info();
    EXPECT_EQ(paused.playState, 2);
    EXPECT_LT(grabber_->Request(kMediaGrabberPause), 0) << "already paused";
    // A delivery already under way when the pause came may still finish.
    const std::size_t pictures = receiver_.Pictures().size() + 1;
    const std::size_t samples = receiver_.Samples().size() + framework::MediaGrabber::kBlockSamples;

    std::this_thread::sleep_for(800ms);  // a window in which nothing may come
    EXPECT_LE(receiver_.Pictures().size(), pictures);
    EXPECT_LE(receiver_.Samples().size(), samples);
    EXPECT_EQ(Info().positionMs, paused.positionMs);

    ASSERT_EQ(grabber_->Request(kMediaGrabberResume), 0);
    const auto resumed = Clock::now();
    const MediaGrabberInfo going = Info();
    EXPECT_EQ(going.playState, 1);
    EXPECT_GE(going.positionMs, paused.positionMs);
    EXPECT_LE(going.positionMs, paused.positionMs + 100);
    EXPECT_LT(grabber_->Request(kMediaGrabberResume), 0) << "already playing";

    ASSERT_TRUE(WaitForState(3));
    // Every picture and all the sound came once: nothing was skipped over the pause.
    const std::vector<SeenPicture> all = receiver_.Pictures();
    // With nothing skipped and nothing repeated, the whole film still gives about 30 pictures and
    // 96000 samples.
    EXPECT_GE(all.size(), 28u);
    EXPECT_LE(all.size(), 31u);
    EXPECT_NEAR(double(receiver_.Samples().size()), 96000, 2 * 1920);
    // Had the clock run on through the pause, its 12 pictures would come at once on resuming.
    const auto soon = std::count_if(all.begin(), all.end(), [&](const SeenPicture& picture) {
        return picture.when >= resumed && picture.when < resumed + 200ms;
    });
    EXPECT_LE(soon, 5);
}

TEST_F(MediaGrabberTest, OpeningAnotherFileSwitchesCleanly) {
    ASSERT_EQ(Open(files->film, nullptr), 0);
    ASSERT_TRUE(receiver_.WaitForPictures(5));
    MediaGrabberInfo info;
    ASSERT_EQ(Open(files->green, &info), 0);
    const std::size_t before = receiver_.Pictures().size();
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
    EXPECT_EQ(info.frameRate, 10);
    EXPECT_EQ(info.playState, 1);
    EXPECT_EQ(info.positionMs, 0);

    ASSERT_TRUE(WaitForState(3));
    const std::vector<SeenPicture> pictures = receiver_.Pictures();
    // The green file is 1 s at 10 fps, so at least 9 of its 10 pictures must follow the switch.
    ASSERT_GE(pictures.size(), before + 9);
    const media::YuvColour green = media::ToYuv(0, 128, 0);
    for (std::size_t n = before; n < pictures.size(); ++n) {
        ASSERT_EQ(pictures[n].width, 160) << "the first file's pictures stopped at the switch";
        ExpectColour(pictures[n].left, green);
    }
    std::vector<SeenPicture> second(pictures.begin() + before, pictures.end());
    ExpectRealTimePace(second, 10);
    // The second file's 1000 Hz tone follows the first one's 440 Hz.
    const std::vector<int16_t> sound = receiver_.Samples();
    ASSERT_GT(sound.size(), 48000u);
    // Takes the samples from 0.5 s to 0.1 s before the end, which lie inside the second file's one
    // second of sound.
    EXPECT_NEAR(mediafiles::ToneFrequency({sound.end() - 24000, sound.end() - 4800}), 1000, 5);
}

TEST_F(MediaGrabberTest, CloseStopsDeliveryAndForgetsTheFile) {
    ASSERT_EQ(Open(files->film, nullptr), 0);
    ASSERT_TRUE(receiver_.WaitForPictures(3));
    ASSERT_EQ(grabber_->Close(), 0);
    const std::size_t pictures = receiver_.Pictures().size();
    const std::size_t samples = receiver_.Samples().size();
    MediaGrabberInfo info;
    EXPECT_LT(grabber_->GetInfo(&info), 0);
    EXPECT_EQ(info.playState, 0);
    EXPECT_EQ(info.hasVideo, 0);
    std::this_thread::sleep_for(300ms);  // a window in which nothing may come
    EXPECT_EQ(receiver_.Pictures().size(), pictures);
    EXPECT_EQ(receiver_.Samples().size(), samples);
}

// A sink that closes the grabber from inside its call, as a share stopped from a picture would.
class ClosingSink final : public IVideoFrameSink {
public:
    explicit ClosingSink(IMediaGrabber* grabber) : grabber_(grabber) {}
    // Closes on the third picture and keeps the result; closed_ starts at -1, so 0 proves Close
    // ran and succeeded from inside the delivery.
    void OnVideoFrame(int32_t, const VideoFrame&) override {
        if (++calls_ == 3)
            closed_ = grabber_->Close();
    }
    int Calls() const { return calls_; }
    int Closed() const { return closed_; }

private:
    IMediaGrabber* grabber_;
    // Atomic because it is written on the grabber's delivery thread and read by the test thread.
    std::atomic<int> calls_{0};
    std::atomic<int> closed_{-1};
};

TEST_F(MediaGrabberTest, ASinkMayCloseTheGrabberFromItsCall) {
    ClosingSink closer(grabber_.Get());
    ASSERT_EQ(video_->AddFrameSink(&closer), 0);
    ASSERT_EQ(Open(files->film, nullptr), 0);
    // A close from inside the sink returns the state to 0; calls must then stay at 3, showing no
    // picture was delivered afterwards.
    ASSERT_TRUE(WaitForState(0));
    EXPECT_EQ(closer.Closed(), 0);
    std::this_thread::sleep_for(200ms);  // a window in which nothing may come
    EXPECT_EQ(closer.Calls(), 3);
    ASSERT_EQ(video_->RemoveFrameSink(&closer), 0);
    // The grabber plays again afterwards.
    ASSERT_EQ(Open(files->odd, nullptr), 0);
    ASSERT_TRUE(WaitForState(3));
}

TEST_F(MediaGrabberTest, ReleasingWhilePlayingEndsThePlay) {
    ASSERT_EQ(Open(files->film, nullptr), 0);
    ASSERT_TRUE(receiver_.WaitForPictures(2));
    // All three interface pointers refer to one component, so each must be released before the
    // last reference goes.
    video_.Reset();
    audio_.Reset();
    grabber_.Reset();  // the last reference: the playing thread is joined
    const std::size_t pictures = receiver_.Pictures().size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(receiver_.Pictures().size(), pictures);
}

TEST_F(MediaGrabberTest, EveryInterfaceIsTheSameComponent) {
    auto fromVideo = QueryAs<IMediaGrabber>(video_.Get(), IID_IMediaGrabber);
    auto fromAudio = QueryAs<IVideoEncSource>(audio_.Get(), IID_IVideoEncSource);
    auto unknown = QueryAs<IKXUnknown>(audio_.Get(), IID_IKXUnknown);
    EXPECT_EQ(fromVideo.Get(), grabber_.Get());
    EXPECT_EQ(fromAudio.Get(), video_.Get());
    EXPECT_EQ(unknown.Get(), static_cast<IKXUnknown*>(grabber_.Get()));
    // SetUp already added receiver_, so a second add of the same sink answers -1.
    EXPECT_EQ(video_->AddFrameSink(&receiver_), -1) << "a sink is added once";
}

// The reader on its own: sizes, order and refusals the grabber relies on.
TEST_F(MediaGrabberTest, ReaderRoundsOddSizesDownAndKeepsPresentationOrder) {
    std::string error;
    auto reader = media::MediaFileReader::Open(files->odd, &error);
    ASSERT_TRUE(reader) << error;
    EXPECT_FALSE(reader->Info().hasAudio);
    EXPECT_EQ(reader->Info().width, 320);
    EXPECT_EQ(reader->Info().height, 240);
    int pictures = 0;
    // Every picture of the odd-size file comes out 320x240, with a full luma plane of 76800 bytes.
    while (auto item = reader->Next()) {
        ASSERT_EQ(item->picture.width, 320);
        ASSERT_EQ(item->picture.y.size(), 320u * 240);
        // At 10 fps the pictures are stamped 0, 100, 200 and 300 ms.
        EXPECT_EQ(item->timestampMs, pictures * 100);
        ++pictures;
    }
    EXPECT_EQ(pictures, 4);

    reader = media::MediaFileReader::Open(files->film, &error);
    ASSERT_TRUE(reader) << error;
    int64_t last = 0;
    int sounds = 0;
    pictures = 0;
    // Pictures and sound items come out merged in nondecreasing timestamp order; after the last
    // item, Next keeps answering empty.
    while (auto item = reader->Next()) {
        ASSERT_GE(item->timestampMs, last);
        last = item->timestampMs;
        (item->kind == media::MediaItem::Kind::Picture ? pictures : sounds)++;
    }
    EXPECT_EQ(pictures, 30);
    EXPECT_GT(sounds, 50);
    EXPECT_FALSE(reader->Next()) << "the end stays the end";
}

}  // namespace
