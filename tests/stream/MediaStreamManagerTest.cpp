/*
 * Tests MediaStreamManager in two setups. In the first, a fake component factory hands out a fake
 * screen recorder, and no helper process is used. These tests check the disk-space limit, the
 * recorder parameters, the file names, how audio blocks are passed on and the state notices. In
 * the second, the framework's network service is real and FakeHelper connects to the manager's
 * listener as the helper. Those tests trace the XML commands and replies for recording and live
 * push, the shared rings that carry media, and what happens when the helper falls silent.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ComponentFactory.h"
#include "FakeHelper.h"
#include "base/TextConv.h"
#include "kx/ISessionManager.h"
#include "stream/MediaStreamManager.h"
#include "support/FakeAVComponents.h"
#include "support/Inbox.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeHelper;

// The local screen recorder, as far as the manager drives it.
class FakeScreenRecorder final : public testsupport::Counted<kx::IScreenRecorder> {
public:
    // Answers for the recorder and base interfaces through Hand; RecorderFactory relies on this to
    // hand out the recorder under the requested interface id.
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IScreenRecorder || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // Keeps the parameters and file name of the last start and counts the starts; the return value
    // comes from startResult, so a test can make starting fail.
    int Start(const kx::RecorderParams& p, const char16_t* name) override {
        params = p;
        file = name;
        ++starts;
        return startResult;
    }
    // Logs each flag, so a test can check the order of pause and restore calls.
    int Pause(int on) override { return pauses.push_back(on), 0; }
    int Stop() override { return ++stops, 0; }
    // Only the sizes are kept, which is enough to tell which audio blocks the manager passed on
    // and which it dropped.
    int InputAudio(const uint8_t*, uint32_t size) override {
        fed.push_back(size);
        return 0;
    }

    kx::RecorderParams params;
    std::u16string file;
    int starts = 0;
    int stops = 0;
    int startResult = 0;
    std::vector<int> pauses;
    std::vector<uint32_t> fed;
};

// The only class id it builds is the screen recorder, and it always returns the one embedded
// recorder, so the test can inspect that recorder after the manager has used it. Any other class
// id gives KX_E_CLASSNOTAVAILABLE.
class RecorderFactory final : public testsupport::Counted<kx::IComponentFactory> {
public:
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IComponentFactory || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    kx::KXRESULT CreateComponent(const kx::Guid& clsid, const kx::Guid& iid, kx::IKXUnknown*,
                                 void** out) override {
        *out = nullptr;
        if (clsid == kx::CLSID_ScreenRecorder)
            return recorder.QueryInterface(iid, out);
        return kx::KX_E_CLASSNOTAVAILABLE;
    }
    FakeScreenRecorder recorder;
};

// Returned by the clock in LocalOnly, so every generated file name is known in advance.
const platform::CivilTime kNoon{2026, 12, 14, 12, 5, 3};

// The fill byte lets ring tests tell one block from another.
std::vector<uint8_t> Block(uint32_t size, uint8_t fill = 7) {
    return std::vector<uint8_t>(size, fill);
}

// Folder is converted from UTF-8 into the request's wide string type.
RecordRequest Request(int kind, int mode, const std::string& folder, int quality = 1) {
    RecordRequest request;
    request.Kind = kind;
    request.Quality = quality;
    request.Mode = mode;
    request.Folder = WBASELIB::FromUtf8(folder);
    return request;
}

class MediaStreamManagerTest : public testing::Test {
protected:
    // No helper process, a fixed free-space answer and the fixed clock; Start in the helper
    // fixture turns the processor back on with the same base.
    MediaStreamManager::Options LocalOnly(uint64_t freeBytes) {
        MediaStreamManager::Options options;
        options.withProcessor = false;
        options.freeSpace = [freeBytes](const std::filesystem::path&) { return freeBytes; };
        options.clock = [] { return kNoon; };
        return options;
    }

    testsupport::TempDir dir_;
    testsupport::TraceCapture traces_;
    RecorderFactory factory_;
    testsupport::FakeAudioComponent audio_;
};

// 524288000 is exactly 500 × 1048576, so that case is refused and one byte more is accepted: the
// free space has to be strictly above 500 MiB.
TEST_F(MediaStreamManagerTest, ARecordingNeedsMoreThan500MiBFree) {
    struct Case {
        uint64_t free;
        int result;
    };
    for (const Case c : {Case{524288000, MediaStreamManager::kErrorDiskSpace}, Case{524288001, 0}}) {
        // Traces are cleared for each case, so a refusal trace is counted only for the case that
        // caused it.
        traces_.Clear();
        MediaStreamManager manager(&factory_, nullptr, LocalOnly(c.free));
        manager.Init(nullptr, &audio_);
        EXPECT_EQ(manager.StartRecord(Request(2, 0, dir_.Path().string())), c.result) << c.free;
        EXPECT_EQ(traces_
                      .Matching("MediaStreamManager::StartRecord No enough disk space. " +
                                dir_.Path().string() + ".\n")
                      .size(),
                  c.result == 0 ? 0u : 1u);
        manager.Release();
    }
}

TEST_F(MediaStreamManagerTest, QualityLevelsGiveTheirFrameAndBitRates) {
    struct Case {
        int quality, frameRate, bitRate;
    };
    // Qualities 1 to 3 step up to 6, 10 and 15 fps, with 0.5, 1 and 1.5 Mbit/s; 0 and 4 get the
    // same values as 1.
    const Case cases[] = {{0, 6, 500000}, {1, 6, 500000}, {2, 10, 1000000}, {3, 15, 1500000},
                          {4, 6, 500000}};
    for (const Case& c : cases) {
        const auto p = MediaStreamManager::BuildRecorderParams(Request(2, 2, "/r", c.quality), true,
                                                               {}, 1280, 720);
        EXPECT_EQ(p.VideoFrameRate, c.frameRate) << c.quality;
        EXPECT_EQ(p.VideoBitrate, c.bitRate) << c.quality;
    }
}

// Kind 4 gives no video and no MP4 flag, and its audio format comes from the capture format passed
// in; without an area mode the capture size is the width and height passed in.
TEST_F(MediaStreamManagerTest, RecorderParametersFollowKindAreaAndCaptureFormat) {
    kx::AudioWaveFormat slow;
    slow.samplesPerSec = 44100;
    slow.channels = 2;
    auto p = MediaStreamManager::BuildRecorderParams(Request(4, 2, "/r"), true, slow, 1280, 720);
    EXPECT_EQ(p.Size, 68);
    EXPECT_EQ(p.HasVideo, 0);
    EXPECT_EQ(p.MP4, 0);
    EXPECT_EQ(p.HasAudio, 1);
    EXPECT_EQ(p.AudioSampleRate, 44100);
    EXPECT_EQ(p.AudioChannels, 2);
    EXPECT_EQ(p.AudioBitrate, 32000);
    EXPECT_EQ(p.CapWidth, 1280);
    EXPECT_EQ(p.CapHeight, 720);

    RecordRequest area = Request(2, 2, "/r");
    // Area mode 3 makes the request's own rectangle the capture area instead of the full 1280 ×
    // 720.
    area.AreaMode = 3;
    area.Area = {10, 20, 320, 240};
    p = MediaStreamManager::BuildRecorderParams(area, false, {}, 1280, 720);
    EXPECT_EQ(p.HasVideo, 1);
    EXPECT_EQ(p.MP4, 1);
    EXPECT_EQ(p.AudioBitrate, 64000);
    EXPECT_EQ((std::vector<int>{p.CapLeft, p.CapTop, p.CapWidth, p.CapHeight}),
              (std::vector<int>{10, 20, 320, 240}));
    // Kind 3 is not written as MP4.
    EXPECT_EQ(MediaStreamManager::BuildRecorderParams(Request(3, 2, "/r"), true, {}, 8, 8).MP4, 0);
}

// A trailing '/' or '\\' is not doubled, and the output always joins with '/'; the name is the
// clock time with zero-padded fields, and the extension follows the kind: 4 gives .wma, 2 gives
// .mp4 and 3 gives .wmv.
TEST_F(MediaStreamManagerTest, FileNamesTakeTheFolderWithOneSeparatorAndTheKindsExtension) {
    EXPECT_EQ(MediaStreamManager::RecordFileName(u"/rec", 4, kNoon),
              u"/rec/2026-12-14-12-05-03.wma");
    EXPECT_EQ(MediaStreamManager::RecordFileName(u"/rec/", 4, kNoon),
              u"/rec/2026-12-14-12-05-03.wma");
    EXPECT_EQ(MediaStreamManager::RecordFileName(u"/rec\\", 2, kNoon),
              u"/rec/2026-12-14-12-05-03.mp4");
    EXPECT_EQ(MediaStreamManager::RecordFileName(u"/rec", 3, kNoon),
              u"/rec/2026-12-14-12-05-03.wmv");
}

// Quality 2 shows up as 10 fps, and the one mix sink shows that the manager registered itself on
// the audio component.
TEST_F(MediaStreamManagerTest, LocalRecorderIsFedBlocksUpTo2048BytesWhileRecording) {
    MediaStreamManager manager(&factory_, nullptr, LocalOnly(1ull << 40));
    manager.Init(nullptr, &audio_);
    std::vector<int> states;
    manager.SetRecordListener([&](int state, const WBASELIB::WString&, int) {
        states.push_back(state);
    });
    ASSERT_EQ(manager.StartRecord(Request(2, 0, dir_.Path().string(), 2)), 0);
    FakeScreenRecorder& recorder = factory_.recorder;
    EXPECT_EQ(recorder.starts, 1);
    EXPECT_EQ(recorder.file, WBASELIB::FromUtf8(dir_.Path().string()) + u"/2026-12-14-12-05-03.mp4");
    EXPECT_EQ(recorder.params.VideoFrameRate, 10);
    EXPECT_EQ(manager.FeedFlags(), MediaStreamManager::kFeedLocalRecorder);
    ASSERT_EQ(audio_.tap.mixSinks.size(), 1u);

    // 2048 and 1920 bytes are forwarded, while the 2049-byte block is dropped, so 2048 bytes is
    // the largest block that is passed on.
    audio_.tap.Play(Block(2048));
    audio_.tap.Play(Block(2049));
    audio_.tap.Play(Block(1920));
    EXPECT_EQ(recorder.fed, (std::vector<uint32_t>{2048, 1920}));

    manager.PauseRecord();
    audio_.tap.Play(Block(1920));
    EXPECT_EQ(recorder.fed.size(), 2u);  // nothing while paused
    manager.PauseRecord();               // already paused: nothing
    manager.RestoreRecord();
    audio_.tap.Play(Block(1920));
    EXPECT_EQ(recorder.fed.size(), 3u);
    EXPECT_EQ(recorder.pauses, (std::vector<int>{1, 0}));
    // A second start while a recording runs is refused rather than queued.
    EXPECT_EQ(manager.StartRecord(Request(2, 0, dir_.Path().string())),
              MediaStreamManager::kErrorBusy);

    manager.StopRecord();
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_EQ(manager.FeedFlags(), 0u);
    EXPECT_EQ(manager.GetRecordState(), MediaStreamManager::kStateIdle);
    EXPECT_TRUE(audio_.tap.mixSinks.empty());  // the release step left the audio component
    // The notices read 2 after start, 1 after pause, 2 after restore and 0 after stop; the
    // repeated pause adds no notice.
    EXPECT_EQ(states, (std::vector<int>{2, 1, 2, 0}));
    manager.Release();
    // The recorder's reference count is back at zero only after Release, so the manager held it
    // until then.
    EXPECT_EQ(recorder.refs, 0);
}

// Kind 4 records sound only, so without an audio component there is no media, and the recorder is
// never started.
TEST_F(MediaStreamManagerTest, AudioOnlyRecordingWithoutAudioComponentIsRefused) {
    MediaStreamManager manager(&factory_, nullptr, LocalOnly(1ull << 40));
    manager.Init(nullptr, nullptr);
    EXPECT_EQ(manager.StartRecord(Request(4, 0, dir_.Path().string())),
              MediaStreamManager::kErrorNoMedia);
    EXPECT_EQ(traces_.Matching("Start Screen Recorder failed,no audio and video.\n").size(), 1u);
    EXPECT_EQ(factory_.recorder.starts, 0);
}

TEST_F(MediaStreamManagerTest, ARecorderThatDoesNotStartLeavesNothingFed) {
    // With Start returning -1 the manager must undo its setup: the feed flags are zero and no sink
    // is left on the tap.
    factory_.recorder.startResult = -1;
    MediaStreamManager manager(&factory_, nullptr, LocalOnly(1ull << 40));
    manager.Init(nullptr, &audio_);
    EXPECT_EQ(manager.StartRecord(Request(2, 0, dir_.Path().string())),
              MediaStreamManager::kErrorRecorderStart);
    EXPECT_EQ(manager.FeedFlags(), 0u);
    EXPECT_TRUE(audio_.tap.mixSinks.empty());
    EXPECT_EQ(traces_.Matching("MediaStreamManager::StartRecord Start Screen Recorder failed,").size(),
              1u);
}

// The helper side: the framework's network service, and the test playing the helper.
class MediaStreamManagerHelperTest : public MediaStreamManagerTest {
protected:
    // The real framework factory supplies the session manager and network. The table written here
    // holds only a header line, so the port search sees no listening ports.
    void SetUp() override {
        frameworkFactory_ = kx::KXPtr<kx::IComponentFactory>::Attach(
            new kx::framework::ComponentFactory({}));
        sessions_ = kx::QueryAs<kx::ISessionManager>(frameworkFactory_.Get(),
                                                     kx::IID_ISessionManager2);
        network_ = kx::QueryAs<kx::IWNetwork>(frameworkFactory_.Get(), kx::IID_IWNetwork);
        ASSERT_TRUE(sessions_ && network_);
        std::ofstream(dir_.Path() / "tcp") << "  sl  local_address rem_address   st\n";
    }
    // The manager is released before the session service stops, because it uses that network.
    void TearDown() override {
        if (manager_) {
            manager_->Release();
        }
        sessions_->Stop();
    }

    // The manager's Instance is the port FakeHelper connects to. Once connected, the test polls
    // for up to 5 s until the processor reports a session, so each test begins with a working
    // helper link.
    void Start(std::chrono::milliseconds heartBeat = 3s, std::chrono::milliseconds silence = 10s) {
        auto options = LocalOnly(1ull << 40);
        options.withProcessor = true;
        options.processor.program = "/bin/true";  // the test is the helper
        options.processor.onlyOwnHelper = false;
        options.processor.tables.files = {dir_.Path() / "tcp"};
        options.processor.startPort = FreePort();
        options.processor.heartBeat = heartBeat;
        options.processor.silence = silence;
        manager_ = std::make_unique<MediaStreamManager>(&factory_, network_.Get(), options);
        ASSERT_TRUE(manager_->Init(nullptr, &audio_));
        ASSERT_NE(manager_->Instance(), 0);
        ASSERT_TRUE(helper_.Connect(manager_->Instance()));
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!manager_->Processor()->HasSession() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(manager_->Processor()->HasSession());
    }

    // Port 0 lets the system choose a free port, which is released again when the acceptor goes
    // out of scope.
    static uint16_t FreePort() {
        asio::io_context context;
        asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
        return acceptor.local_endpoint().port();
    }

    // Polls every 10 ms; the last call to done decides the result, so a condition met right at the
    // deadline still counts.
    template <class Done>
    static bool WaitFor(Done done, std::chrono::milliseconds patience = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    kx::KXPtr<kx::IComponentFactory> frameworkFactory_;
    kx::KXPtr<kx::ISessionManager> sessions_;
    kx::KXPtr<kx::IWNetwork> network_;
    std::unique_ptr<MediaStreamManager> manager_;
    FakeHelper helper_;
};

TEST_F(MediaStreamManagerHelperTest, HelperRecordingGetsTheFormatTheRequestAndTheRing) {
    Start();
    testsupport::Inbox<std::vector<int>> notices;
    manager_->SetRecordListener([&](int state, const WBASELIB::WString&, int result) {
        notices.Push({state, result});
    });
    // The folder ends in '/' so the RecordPath check below also shows that the separator is not
    // doubled.
    ASSERT_EQ(manager_->StartRecord(Request(4, 2, dir_.Path().string() + "/")), 0);
    // Id 4100 carries the wave format, here 48000 samples per second; the request with id 4096
    // follows, with HasVideo 0 for kind 4.
    const auto format = helper_.Next(4100);
    ASSERT_TRUE(format);
    EXPECT_NE(format->find("<WaveSamplesPerSec val=\"48000\" />"), std::string::npos);
    const auto start = helper_.Next(4096);
    ASSERT_TRUE(start);
    EXPECT_NE(start->find("<HasVideo val=\"0\" />"), std::string::npos);
    EXPECT_NE(start->find("<RecordPath val=\"" + dir_.Path().string() +
                          "/2026-12-14-12-05-03.wma\" />"),
              std::string::npos);
    // Nothing reaches the ring before the helper said yes.
    EXPECT_EQ(manager_->FeedFlags(), 0u);
    // The reply with id 4352 and Result 0 is what turns the ring feed on and produces the notice
    // {2, 0}.
    helper_.SendText("<cmd id=\"4352\"><Result val=\"0\" /></cmd>");
    EXPECT_EQ(notices.Pop(), (std::vector<int>{2, 0}));
    EXPECT_EQ(manager_->FeedFlags(), MediaStreamManager::kFeedRecordRing);

    auto ring = RecordRingReader::Open(manager_->Instance());
    ASSERT_TRUE(ring);
    // The same 2048-byte limit holds for the ring: the 2049-byte block never arrives, and the
    // third read times out after 50 ms.
    audio_.tap.Play(Block(1920, 5));
    audio_.tap.Play(Block(2049, 6));
    audio_.tap.Play(Block(2048, 8));
    auto first = ring->ReadNext(1s);
    auto second = ring->ReadNext(1s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, Block(1920, 5));
    EXPECT_EQ(*second, Block(2048, 8));
    EXPECT_FALSE(ring->ReadNext(50ms));

    // Pause, restore and stop all use id 4098 and differ only in Operation: 1, 2 and 0.
    manager_->PauseRecord();
    auto pause = helper_.Next(4098);
    ASSERT_TRUE(pause);
    EXPECT_NE(pause->find("<Operation val=\"1\" />"), std::string::npos);
    manager_->RestoreRecord();
    auto restore = helper_.Next(4098);
    ASSERT_TRUE(restore);
    EXPECT_NE(restore->find("<Operation val=\"2\" />"), std::string::npos);
    manager_->StopRecord();
    auto stop = helper_.Next(4098);
    ASSERT_TRUE(stop);
    EXPECT_NE(stop->find("<Operation val=\"0\" />"), std::string::npos);
    EXPECT_EQ(manager_->FeedFlags(), 0u);
    EXPECT_TRUE(audio_.tap.mixSinks.empty());
}

TEST_F(MediaStreamManagerHelperTest, AHelperThatRefusesTheRecordingLeavesItIdle) {
    Start();
    testsupport::Inbox<std::vector<int>> notices;
    manager_->SetRecordListener([&](int state, const WBASELIB::WString&, int result) {
        notices.Push({state, result});
    });
    ASSERT_EQ(manager_->StartRecord(Request(2, 2, dir_.Path().string())), 0);
    ASSERT_TRUE(helper_.Next(4096));
    // A non-zero Result is passed on unchanged in the notice, with state 0, and the audio sink is
    // taken away again.
    helper_.SendText("<cmd id=\"4352\"><Result val=\"5\" /></cmd>");
    EXPECT_EQ(notices.Pop(), (std::vector<int>{0, 5}));
    EXPECT_EQ(manager_->GetRecordState(), MediaStreamManager::kStateIdle);
    EXPECT_EQ(manager_->FeedFlags(), 0u);
    EXPECT_TRUE(audio_.tap.mixSinks.empty());
}

TEST_F(MediaStreamManagerHelperTest, LivePushAnnouncesReceivedStreamsAndFeedsTheRings) {
    Start();
    // Two received streams from user 1002: type 2 with id 1, and type 1 with id 0.
    manager_->ReportRecvStream(1002, 2, 1, true);
    manager_->ReportRecvStream(1002, 1, 0, true);  // audio arrives in the meeting's mix
    testsupport::Inbox<int> results;
    testsupport::Inbox<int> ends;
    LivePushRequest request;
    request.Url = u"rtmp://127.0.0.1:1935/live/room";
    request.Width = 640;
    request.Height = 360;
    request.LayoutMode = 3;
    ASSERT_EQ(manager_->StartPushLive(request, [&](int r) { results.Push(r); },
                                      [&](int r) { ends.Push(r); }),
              0);
    // The first request with id 4103 carries the output size and an empty input list; the push
    // state stays 1 until the helper answers.
    const auto start = helper_.Next(4103);
    ASSERT_TRUE(start);
    EXPECT_NE(start->find("<Width val=\"640\" /><Height val=\"360\" />"), std::string::npos);
    EXPECT_NE(start->find("<VideoInputList />"), std::string::npos);
    EXPECT_EQ(manager_->GetPushLiveState(), 1);

    // Once the push is accepted, each received type-2 stream is requested as an input with id
    // 4101.
    helper_.SendText("<cmd id=\"4356\"><ContextID val=\"1\" /><Result val=\"0\" /></cmd>");
    EXPECT_EQ(results.Pop(), 0);
    const auto add = helper_.Next(4101);
    ASSERT_TRUE(add);
    EXPECT_NE(add->find("<UserID val=\"1002\" /><MediaType val=\"2\" /><MediaID val=\"1\" />"),
              std::string::npos);
    EXPECT_FALSE(helper_.Next(4101, 200ms));  // the audio stream is not an input of its own
    // The handle 5 in this reply becomes the input id in the layout that is sent next: one input
    // in crop mode 2 covering the whole 640 × 360 picture, after which the state is 2.
    helper_.SendText("<cmd id=\"4357\"><Result val=\"0\" /><InputHandle val=\"5\" />"
                     "<UserID val=\"1002\" /><MediaType val=\"2\" /><MediaID val=\"1\" /></cmd>");
    const auto layout = helper_.Next(4103);
    ASSERT_TRUE(layout);
    EXPECT_NE(layout->find("<Input val=\"5\"><CropMode val=\"2\" />"), std::string::npos);
    EXPECT_NE(layout->find("<Layout><X val=\"0\" /><Y val=\"0\" /><Width val=\"640\" />"
                           "<Height val=\"360\" /></Layout>"),
              std::string::npos);
    EXPECT_EQ(manager_->GetPushLiveState(), 2);
    EXPECT_EQ(manager_->FeedFlags(), MediaStreamManager::kFeedLiveAudio);

    // The meeting's sound goes to ring 1, decoded pictures to ring 2.
    auto audioRing = StreamRingReader::Open(1, manager_->Instance());
    auto videoRing = StreamRingReader::Open(2, manager_->Instance());
    ASSERT_TRUE(audioRing && videoRing);
    audio_.tap.Play(Block(1920, 3));
    const std::vector<uint8_t> picture(4 * 4 * 3 / 2, 90);
    manager_->OnMediaData(2, 1, picture.data(), static_cast<uint32_t>(picture.size()),
                          (4u << 16) | 4u, 1002);
    auto sound = audioRing->ReadNext(1s);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->data, Block(1920, 3));
    EXPECT_EQ(sound->entry.value, 48000u);
    auto frame = videoRing->ReadNext(1s);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->data, picture);
    EXPECT_EQ(frame->entry.mediaId, 1);
    EXPECT_EQ(frame->entry.secondValue, 1002u);

    // Ending the stream sends a removal with id 4102 that uses the handle from the helper's
    // earlier reply.
    manager_->ReportRecvStream(1002, 2, 1, false);
    const auto remove = helper_.Next(4102);
    ASSERT_TRUE(remove);
    EXPECT_NE(remove->find("<InputID val=\"5\" />"), std::string::npos);
    // Stopping sends id 4104 and reports 0 to the end callback; the state and feed flags go back
    // to zero.
    manager_->StopPushLive();
    EXPECT_TRUE(helper_.Next(4104));
    EXPECT_EQ(ends.Pop(), 0);
    EXPECT_EQ(manager_->GetPushLiveState(), 0);
    EXPECT_EQ(manager_->FeedFlags(), 0u);
}

TEST_F(MediaStreamManagerHelperTest, ARefusedPushEndsIdleAndTellsTheCaller) {
    Start();
    testsupport::Inbox<int> results;
    LivePushRequest request;
    request.Url = u"rtmp://127.0.0.1:1935/live/room";
    ASSERT_EQ(manager_->StartPushLive(request, [&](int r) { results.Push(r); }, [](int) {}), 0);
    ASSERT_TRUE(helper_.Next(4103));
    // A refused push hands Result 3 to the result callback and leaves the push idle.
    helper_.SendText("<cmd id=\"4356\"><ContextID val=\"1\" /><Result val=\"3\" /></cmd>");
    EXPECT_EQ(results.Pop(), 3);
    EXPECT_EQ(manager_->GetPushLiveState(), 0);
    EXPECT_EQ(manager_->FeedFlags(), 0u);
    // Without a push address nothing is asked.
    EXPECT_EQ(manager_->StartPushLive(LivePushRequest{}, [](int) {}, [](int) {}),
              MediaStreamManager::kErrorLiveAddress);
}

TEST_F(MediaStreamManagerHelperTest, ARestartedHelperEndsTheRecordingAndThePushWithAFailure) {
    // A heartbeat every 100 ms and 300 ms allowed for silence. FakeHelper never answers on its
    // own, so the restart follows within the 5 s waited below.
    Start(100ms, 300ms);
    testsupport::Inbox<std::vector<int>> notices;
    testsupport::Inbox<int> ends;
    manager_->SetRecordListener([&](int state, const WBASELIB::WString&, int result) {
        notices.Push({state, result});
    });
    ASSERT_EQ(manager_->StartRecord(Request(2, 2, dir_.Path().string())), 0);
    ASSERT_TRUE(helper_.Next(4096));
    helper_.SendText("<cmd id=\"4352\"><Result val=\"0\" /></cmd>");
    EXPECT_EQ(notices.Pop(), (std::vector<int>{2, 0}));
    LivePushRequest request;
    request.Url = u"rtmp://127.0.0.1:1935/live/room";
    ASSERT_EQ(manager_->StartPushLive(request, [](int) {}, [&](int r) { ends.Push(r); }), 0);
    ASSERT_TRUE(helper_.Next(4103));
    helper_.SendText("<cmd id=\"4356\"><ContextID val=\"1\" /><Result val=\"0\" /></cmd>");
    ASSERT_TRUE(WaitFor([&] { return manager_->GetPushLiveState() == 2; }));
    // The helper falls silent: after two timeouts it is started again.
    EXPECT_EQ(notices.Pop(5s),
              (std::vector<int>{0, MediaStreamManager::kErrorHelperRestarted}));
    EXPECT_EQ(ends.Pop(5s), MediaStreamManager::kErrorHelperRestarted);
    EXPECT_EQ(manager_->FeedFlags(), 0u);
    EXPECT_EQ(manager_->GetRecordState(), MediaStreamManager::kStateIdle);
}

}  // namespace
}  // namespace meetingcore
