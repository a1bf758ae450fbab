// The media processor's sources that are not cameras: the local screen (type 3), a media
// file's pictures and sound (id 240), sent through a loopback relay and decoded on the other
// side into the data render manager, the remote render manager and a play source.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "ListenerSet.h"
#include "MediaCall.h"
#include "MediaTestSupport.h"
#include "PacedThread.h"
#include "PictureFrame.h"
#include "RefCounted.h"
#include "kx/IMediaGrabber.h"
#include "kx/IMediaProcessor.h"
#include "media/SineTone.h"
#include "media/TestPattern.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;
using mediatest::WaitUntil;

// Every PatternSource reports and draws this size. LastPictureLikeness and the tap check compare
// received pictures against exactly 160x120, so changing it changes what counts as a match.
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kPatternSeed = mediatest::kCameraId;  // BestPsnrAgainstPattern's patterns
constexpr double kFileTone = 1000;

// Pictures of the camera test pattern at a steady rate, as a screen or a media file gives them.
class PatternSource final : public framework::RefCounted<IVideoEncSource> {
public:
    // The thread starts at construction and draws pictures whether or not any sink is attached.
    // Until the processor adds a sink, ForEach has no one to call.
    explicit PatternSource(int frameRate = 15) : frameRate_(frameRate) {
        thread_.Start([this](framework::PacedThread& thread) { Run(thread); });
    }
    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        return Offer<IVideoEncSource>(this, IID_IVideoEncSource, iid, out);
    }
    // Returns 0 when the listener set accepts the sink and -1 when its Add or Remove reports
    // false. The tests watch the result through HasSinks.
    int AddFrameSink(IVideoFrameSink* sink) override { return sinks_.Add(sink) ? 0 : -1; }
    int RemoveFrameSink(IVideoFrameSink* sink) override { return sinks_.Remove(sink) ? 0 : -1; }
    int GetVideoParam(VideoParam* param) override {
        param->width = kWidth;
        param->height = kHeight;
        param->captureFrameRate = frameRate_;
        param->bitRate = 400000;
        return 0;
    }
    // Lets a test see whether the processor has subscribed after SetScreenSource or
    // AddVideoEncSource, and whether it let go after removal.
    bool HasSinks() const { return !sinks_.Empty(); }

private:
    // Stops the drawing thread before the members it uses (sinks_, frameRate_) are destroyed,
    // because the thread's lambda captures this. The destructor is private, so the object goes
    // away only through RefCounted's release.
    ~PatternSource() override { thread_.Stop(); }

    void Run(framework::PacedThread& thread) {
        media::I420Picture picture;
        picture.Resize(kWidth, kHeight);
        const auto start = framework::PacedThread::Clock::now();
        // Integer microseconds per picture: 15 fps gives 1000000/15 = 66666 µs, and 30 fps gives
        // 33333 µs. frameRate must be non-zero.
        const auto step = std::chrono::microseconds(1000000 / frameRate_);
        // Each deadline counts from the fixed start, not from the last wake, so a late tick does
        // not push the later ones back. The loop ends once SleepUntil returns false as the thread
        // is stopped. number also seeds DrawTestPattern, so successive pictures differ.
        for (int64_t number = 0; thread.SleepUntil(start + number * step); ++number) {
            media::DrawTestPattern(picture, kPatternSeed, number);
            // Each attached sink gets the picture with a first argument of 0, on this thread.
            sinks_.ForEach(
                [&](IVideoFrameSink* sink) { sink->OnVideoFrame(0, framework::FrameOf(picture)); });
        }
    }

    const int frameRate_;
    framework::ListenerSet<IVideoFrameSink> sinks_;
    framework::ThreadSlot thread_;
};

// A tone in 10 ms blocks (not the processor's 20 ms: it frames the sound itself).
class ToneSource final : public framework::RefCounted<IAudioEncSource> {
public:
    ToneSource() {
        thread_.Start([this](framework::PacedThread& thread) { Run(thread); });
    }
    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        return Offer<IAudioEncSource>(this, IID_IAudioEncSource, iid, out);
    }
    int AddDataSink(IAudioDataSink* sink) override { return sinks_.Add(sink) ? 0 : -1; }
    int RemoveDataSink(IAudioDataSink* sink) override { return sinks_.Remove(sink) ? 0 : -1; }

private:
    ~ToneSource() override { thread_.Stop(); }

    // A block is 480 samples at 48000 Hz, which is 10 ms. The deadlines are spaced 10 ms apart
    // from a fixed start, in the same way as PatternSource.
    void Run(framework::PacedThread& thread) {
        media::SineTone tone(kFileTone, 48000);
        std::array<int16_t, 480> block{};
        const auto start = framework::PacedThread::Clock::now();
        for (int64_t number = 0; thread.SleepUntil(start + number * 10ms); ++number) {
            tone.Fill(block, 0.5);
            sinks_.ForEach([&](IAudioDataSink* sink) {
                // The sink is handed raw bytes, not samples: sizeof block is 480 × 2 = 960 bytes.
                sink->OnAudioData(reinterpret_cast<const uint8_t*>(block.data()),
                                  static_cast<uint32_t>(sizeof block));
            });
        }
    }

    framework::ListenerSet<IAudioDataSink> sinks_;
    framework::ThreadSlot thread_;
};

class ScreenSourceTest : public mediatest::MediaCall {
protected:
    // MediaCall is built with the remote render manager, while screens go to the `data` manager.
    // The tests use this split to check that screen, camera and media-file pictures land in their
    // own views.
    ScreenSourceTest() : MediaCall(CLSID_RemoteVideoRenderManager) {}

    void SetUp() override {
        MediaCall::SetUp();
        // screenView lives in the data manager and is the view the receiver's screen streams are
        // started into.
        ASSERT_EQ(data->CreateView(0x20, 0, &screenView), 0);
    }

    // How well the view's last picture matches the test pattern (PSNR in dB).
    static double LastPictureLikeness(IVideoRenderManager* manager, uint32_t view) {
        auto frames = QueryAs<IVideoViewFrames>(manager, IID_IVideoViewFrames);
        // An I420 buffer of 160 × 120 × 3/2 = 28800 bytes.
        std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2);
        int32_t width = 0, height = 0;
        // A failed read or a picture of any other size scores 0. The callers then fail their "> 30
        // dB" checks instead of comparing a picture of the wrong shape.
        if (frames->GetLastFrame(view, picture.data(), static_cast<uint32_t>(picture.size()),
                                 &width, &height, nullptr) != 0 ||
            width != kWidth || height != kHeight)
            return 0;
        return mediatest::BestPsnrAgainstPattern(picture);
    }
    // True when no more packets of `stream` pass the relay once what was under way arrived.
    bool StopsFlowing(const testsupport::LoopbackRelay::StreamKey& stream) {
        std::this_thread::sleep_for(300ms);
        const uint64_t before = relay.Forwarded(stream);
        std::this_thread::sleep_for(500ms);
        return relay.Forwarded(stream) == before;
    }

    uint32_t screenView = 0;
    // Sender 1001's screen stream, id 0. It is the key the relay counts forwarded packets under.
    const testsupport::LoopbackRelay::StreamKey screen{1001, kMediaTypeScreen, 0};
};

TEST_F(ScreenSourceTest, TheScreenIsSentOnlyWhenSwitchedOnAndShownInTheDataView) {
    auto source = KXPtr<PatternSource>::Attach(new PatternSource());
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeScreen, "0", screenView, 1), 0);
    ASSERT_EQ(sender.processor->SetScreenSource("0", source.Get()), 0);
    EXPECT_TRUE(source->HasSinks());
    EXPECT_TRUE(StopsFlowing(screen)) << "a source starts not sent";
    EXPECT_EQ(relay.Forwarded(screen), 0u);

    ASSERT_EQ(sender.processor->SetSourceOption(kMediaTypeScreen, 0, kSourceOptionSend, 1), 0);
    ASSERT_TRUE(WaitUntil([&] { return DataFrames(screenView) >= 5; }));
    EXPECT_GT(LastPictureLikeness(data.Get(), screenView), 30.0);
    // The screen must show up in the data view only. The camera-view frame count of the same view
    // id stays at 0.
    EXPECT_EQ(receiver.FramesOf(screenView), 0u) << "a screen is not a camera view";

    // true asks for the sending side's statistics and false for the receiving side's. Both must
    // exist for the screen stream.
    const auto sent = sender.Stream(kMediaTypeScreen, 0, true);
    const auto got = receiver.Stream(kMediaTypeScreen, 0, false);
    ASSERT_TRUE(sent && got);
    EXPECT_GE(sent->frames, 5u);
    EXPECT_EQ(got->userId, 1001u);
    EXPECT_GE(got->frames, 5u);
}

TEST_F(ScreenSourceTest, SendingOffAndRemovalStopTheScreen) {
    auto source = KXPtr<PatternSource>::Attach(new PatternSource());
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeScreen, "0", screenView, 1), 0);
    ASSERT_EQ(sender.processor->SetScreenSource("0", source.Get()), 0);
    ASSERT_EQ(sender.processor->SetSourceOption(kMediaTypeScreen, 0, kSourceOptionSend, 1), 0);
    ASSERT_TRUE(WaitUntil([&] { return DataFrames(screenView) >= 3; }));

    // Switching sending off must stop the packets without letting go of the source, so turning it
    // back on needs no new SetScreenSource.
    ASSERT_EQ(sender.processor->SetSourceOption(kMediaTypeScreen, 0, kSourceOptionSend, 0), 0);
    EXPECT_TRUE(StopsFlowing(screen));
    ASSERT_EQ(sender.processor->SetSourceOption(kMediaTypeScreen, 0, kSourceOptionSend, 1), 0);
    // The baseline is taken after sending resumes. Three new decoded pictures show the stream
    // recovers after the gap.
    const uint64_t shown = DataFrames(screenView);
    EXPECT_TRUE(WaitUntil([&] { return DataFrames(screenView) >= shown + 3; }))
        << "the picture after the pause decodes";

    ASSERT_EQ(sender.processor->SetScreenSource("0", nullptr), 0);
    EXPECT_FALSE(source->HasSinks()) << "the source is let go";
    EXPECT_TRUE(StopsFlowing(screen));
    EXPECT_FALSE(sender.Stream(kMediaTypeScreen, 0, true));
    // A second detach finds nothing, so both SetScreenSource with nullptr and RemoveSource report
    // failure.
    EXPECT_LT(sender.processor->SetScreenSource("0", nullptr), 0) << "no screen any more";
    EXPECT_LT(sender.processor->RemoveSource(kMediaTypeScreen, 0), 0);

    // Through RemoveSource as well.
    ASSERT_EQ(sender.processor->SetScreenSource("0", source.Get()), 0);
    // RemoveSource is the other way to detach, and it too makes the processor drop its sink on the
    // source.
    ASSERT_EQ(sender.processor->RemoveSource(kMediaTypeScreen, 0), 0);
    EXPECT_FALSE(source->HasSinks());
}

TEST_F(ScreenSourceTest, AMediaFileIsSentAsVideoAndAudio240) {
    auto pictures = KXPtr<PatternSource>::Attach(new PatternSource());
    auto sound = KXPtr<ToneSource>::Attach(new ToneSource());
    ASSERT_EQ(sender.processor->AddVideoEncSource(kMediaIdSharedFile, pictures.Get()), 0);
    ASSERT_EQ(sender.processor->AddAudioEncSource(kMediaIdSharedFile, sound.Get()), 0);
    // A media file's pictures and sound each need their own send option. The screen's option (type
    // screen, id 0) is not involved.
    for (int type : {kMediaTypeVideo, kMediaTypeAudio})
        ASSERT_EQ(sender.processor->SetSourceOption(type, kMediaIdSharedFile, kSourceOptionSend, 1),
                  0);

    uint32_t view = 0;
    ASSERT_EQ(receiver.remote->CreateView(0x10, 0, &view), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeVideo, "240", view, 1), 0);

    const std::vector<int16_t> audio = ReceivedAudio("1001", "240", 48000);
    ASSERT_FALSE(audio.empty()) << "the file's sound stopped coming";
    // Skips the first 9600 samples, which is 200 ms at 48000 Hz, so the tone is measured after
    // start-up.
    const std::vector<int16_t> later(audio.begin() + 9600, audio.end());
    EXPECT_GT(mediatest::PowerAt(later, kFileTone), 0.5);
    EXPECT_LT(mediatest::PowerAt(later, mediatest::kToneFrequency), 0.05) << "not the microphone";

    ASSERT_TRUE(WaitUntil([&] { return receiver.FramesOf(view) >= 5; }));
    EXPECT_GT(LastPictureLikeness(receiver.remote.Get(), view), 30.0);
    // The file's pictures go as video 240 into the remote view and never into the screen view.
    EXPECT_EQ(DataFrames(screenView), 0u) << "a media file is not a screen";

    // Audio is removed and checked before video, so each removal is shown to stop its own stream
    // alone.
    ASSERT_EQ(sender.processor->RemoveSource(kMediaTypeAudio, kMediaIdSharedFile), 0);
    EXPECT_TRUE(StopsFlowing({1001, kMediaTypeAudio, kMediaIdSharedFile}));
    ASSERT_EQ(sender.processor->RemoveSource(kMediaTypeVideo, kMediaIdSharedFile), 0);
    EXPECT_TRUE(StopsFlowing({1001, kMediaTypeVideo, kMediaIdSharedFile}));
    EXPECT_FALSE(pictures->HasSinks());
}

// A media-data sink sees the media file's pictures and sound under id 240 and the shared
// screen's pictures under their own type, each with the sender.
TEST_F(ScreenSourceTest, MediaDataSinksGetTheMediaFileAndTheScreenUnderTheirIds) {
    auto pictures = KXPtr<PatternSource>::Attach(new PatternSource());
    auto sound = KXPtr<ToneSource>::Attach(new ToneSource());
    auto screenPictures = KXPtr<PatternSource>::Attach(new PatternSource());
    ASSERT_EQ(sender.processor->AddVideoEncSource(kMediaIdSharedFile, pictures.Get()), 0);
    ASSERT_EQ(sender.processor->AddAudioEncSource(kMediaIdSharedFile, sound.Get()), 0);
    ASSERT_EQ(sender.processor->SetScreenSource("0", screenPictures.Get()), 0);
    for (int type : {kMediaTypeVideo, kMediaTypeAudio})
        ASSERT_EQ(sender.processor->SetSourceOption(type, kMediaIdSharedFile, kSourceOptionSend, 1),
                  0);
    ASSERT_EQ(sender.processor->SetSourceOption(kMediaTypeScreen, 0, kSourceOptionSend, 1), 0);

    // The tap belongs to the receiving processor and sees what it decodes, keyed by media type and
    // id, together with the sender.
    auto tap = QueryAs<IMediaDataTap>(receiver.processor.Get(), IID_IMediaDataTap);
    ASSERT_TRUE(tap);
    mediatest::TappedMedia tapped;
    ASSERT_EQ(tap->AddMediaDataSink(&tapped), 0);
    uint32_t view = 0;
    uint32_t source = 0;
    ASSERT_EQ(receiver.remote->CreateView(0x10, 0, &view), 0);
    auto sources = QueryAs<IAudioPlaySources>(receiver.audio.Get(), IID_IAudioPlaySources);
    // The received sound of id 240 is started into this play source on the receiver's audio
    // component.
    ASSERT_EQ(sources->CreatePlaySource(&source), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeVideo, "240", view, 1), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeAudio, "240", source, 1), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeScreen, "0", screenView, 1), 0);

    const std::pair<int, int> file{kMediaTypeVideo, kMediaIdSharedFile};
    const std::pair<int, int> shared{kMediaTypeScreen, 0};
    // Waits until both picture keys have at least 5 pictures and the file's sound has 48000
    // samples, which is one second at 48 kHz.
    const auto seen = tapped.WaitFor([&](const mediatest::TappedMedia::Seen& s) {
        return s.pictures.contains(file) && s.pictures.at(file).count >= 5 &&
               s.pictures.contains(shared) && s.pictures.at(shared).count >= 5 &&
               s.sounds.contains(kMediaIdSharedFile) &&
               s.sounds.at(kMediaIdSharedFile).samples.size() >= 48000;
    });
    ASSERT_TRUE(seen) << "the file's pictures or sound or the screen did not come";
    // Detached before `tapped` goes out of scope at the end of the test.
    ASSERT_EQ(tap->RemoveMediaDataSink(&tapped), 0);
    for (const auto& key : {file, shared}) {
        SCOPED_TRACE(key.first);
        const auto& got = seen->pictures.at(key);
        // Size packed as height in the high 16 bits and width in the low ones: (120 << 16) | 160 =
        // 7864480. Exactly one size is expected for each key.
        EXPECT_EQ(got.sizes, std::set<uint32_t>{(kHeight << 16) | kWidth});
        EXPECT_EQ(got.senders, std::set<uint32_t>{1001});
        EXPECT_GT(mediatest::BestPsnrAgainstPattern(got.last), 30.0);
    }
    const auto& got = seen->sounds.at(kMediaIdSharedFile);
    EXPECT_EQ(got.senders, std::set<uint32_t>{1001});
    const std::vector<int16_t> later(got.samples.begin() + 9600, got.samples.end());
    EXPECT_GT(mediatest::PowerAt(later, kFileTone), 0.5);
}

TEST_F(ScreenSourceTest, AFrameRateSetForTheSourceThinsItsPictures) {
    auto source = KXPtr<PatternSource>::Attach(new PatternSource(30));
    // Set before the source comes: the media file's settings are given before it plays.
    ASSERT_EQ(sender.processor->SetSourceEncodeParam(kMediaTypeScreen, 0, 0, 5), 0);
    ASSERT_EQ(sender.processor->SetScreenSource("0", source.Get()), 0);
    ASSERT_EQ(sender.processor->SetSourceOption(kMediaTypeScreen, 0, kSourceOptionSend, 1), 0);
    ASSERT_EQ(sender.processor->SetSourceEncodeParam(kMediaTypeScreen, 0, 200000, 0), 0)
        << "the bit rate changes, the frame rate stays";
    ASSERT_TRUE(WaitUntil([&] {
        const auto sent = sender.Stream(kMediaTypeScreen, 0, true);
        return sent && sent->frames >= 12;
    }));
    // Waits past one full second so the rate statistic covers a period sent entirely at the
    // thinned rate.
    std::this_thread::sleep_for(1100ms);  // a whole second counted at the new rate
    const auto sent = sender.Stream(kMediaTypeScreen, 0, true);
    ASSERT_TRUE(sent);
    EXPECT_GT(sent->framesPerSecond, 0u);
    // One picture above the limit of 5 is allowed, to cover how the counting window lines up.
    EXPECT_LE(sent->framesPerSecond, 6u) << "of 30 pictures a second, at most 5 go out";
}

TEST_F(ScreenSourceTest, UnusableSourcesAreRefused) {
    auto source = KXPtr<PatternSource>::Attach(new PatternSource());
    auto sound = KXPtr<ToneSource>::Attach(new ToneSource());
    IMediaProcessor* p = sender.processor.Get();
    // The screen user must be exactly "0". Other ids, an empty string, a leading zero or a leading
    // space are all refused.
    for (const char* user : {"1", "1001", "", "00", " 0"})
        EXPECT_LT(p->SetScreenSource(user, source.Get()), 0) << "user '" << user << "'";
    EXPECT_LT(p->SetScreenSource(nullptr, source.Get()), 0);
    // None of the refused calls may leave a sink on the source.
    EXPECT_FALSE(source->HasSinks());
    // Audio id 0 belongs to the microphone and 256 is out of range, so both are refused.
    EXPECT_LT(p->AddAudioEncSource(0, sound.Get()), 0) << "audio 0 is the microphone's";
    EXPECT_LT(p->AddAudioEncSource(256, sound.Get()), 0);
    EXPECT_LT(p->AddAudioEncSource(240, nullptr), 0);
    EXPECT_LT(p->AddVideoEncSource(-1, source.Get()), 0);
    EXPECT_LT(p->AddVideoEncSource(240, nullptr), 0);
    ASSERT_EQ(p->AddVideoEncSource(240, source.Get()), 0);
    EXPECT_LT(p->AddVideoEncSource(240, source.Get()), 0) << "the id is taken";
    // Encode parameters are refused for sound, for media type 4, for id 256 and for a negative bit
    // rate.
    EXPECT_LT(p->SetSourceEncodeParam(kMediaTypeAudio, 240, 100000, 5), 0) << "sound";
    EXPECT_LT(p->SetSourceEncodeParam(4, 0, 100000, 5), 0);
    EXPECT_LT(p->SetSourceEncodeParam(kMediaTypeVideo, 256, 100000, 5), 0);
    EXPECT_LT(p->SetSourceEncodeParam(kMediaTypeVideo, 240, -1, 5), 0);
    EXPECT_EQ(p->SetSourceEncodeParam(kMediaTypeVideo, 240, 0, 0), 0) << "keeps both";

    ASSERT_TRUE(sender.SendMicrophoneAndCamera());
    // Once the camera sends, its id takes neither a video source nor encode parameters.
    EXPECT_LT(p->SetSourceEncodeParam(kMediaTypeVideo, mediatest::kCameraId, 100000, 5), 0)
        << "a camera follows its own parameters";
    EXPECT_LT(p->AddVideoEncSource(mediatest::kCameraId, source.Get()), 0) << "a camera's id";
    // Media type 4 is not a type that can be received.
    EXPECT_LT(receiver.processor->StartRecvMedia2("1001", 4, "0", screenView, 1), 0);
}

}  // namespace
