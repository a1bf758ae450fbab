/*
 * End-to-end tests of the media processor with two participants in the same room, joined through a
 * loopback relay. One participant sends the profile's microphone tone and camera; the other
 * receives them and checks the decoded audio and pictures, the statistics, the data taps, the
 * monitor reports and the teardown. Each test gets its own fixture, which builds the profile file,
 * a factory reading that profile's folder, the relay, and then the sender and receiver in that
 * order. Receiving starts with StartRecvMedia2, which takes the sender's user id as text, a media
 * type, the media id as text ("0" for audio, "3" for the camera) and a render target (a play
 * source or a view). Results are awaited by polling, by Inbox pops with timeouts, or by fixed
 * sleeps, because data reaches the far side only after a delay.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "ComponentFactory.h"
#include "DeviceTestSupport.h"
#include "LoopbackRelay.h"
#include "MediaParticipant.h"
#include "MediaProcessor.h"
#include "MediaTestSupport.h"
#include "kx/IAVEnv.h"
#include "kx/IAudioComponent.h"
#include "kx/IMediaProcessor.h"
#include "kx/IStreamComponents.h"
#include "media/TestPattern.h"
#include "support/Inbox.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;
using mediatest::BestPsnrAgainstPattern;
using mediatest::kCameraId;
using mediatest::Participant;
using mediatest::PlayedAudio;
using mediatest::PowerAt;
using mediatest::Reports;
using mediatest::WaitUntil;

constexpr const char* kCredential = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

// The best PSNR of an I420 picture (160×120, packed) against the camera's test patterns.
class MediaProcessorTest : public ::testing::Test {
protected:
    // Each participant connects and initialises its processor in its constructor, so a failed
    // connection stops here, before any test body runs.
    void SetUp() override {
        ASSERT_TRUE(sender.ready);
        ASSERT_TRUE(receiver.ready);
    }

    // Members are initialised in declaration order. The profile file must exist before the factory
    // reads its folder, and the relay must exist before the participants use its link.
    devicetest::ProfileFile profile_{mediatest::kProfile};
    KXPtr<IComponentFactory> factory_ = KXPtr<IComponentFactory>::Attach(
        new framework::ComponentFactory({0, "", profile_.Folder()}));
    testsupport::LoopbackRelay relay;
    // Both participants use the same app id and room and differ only in user id. The sender is
    // 1001, which is why receivers ask for user "1001" and the statistics expect userId 1001.
    Participant sender{factory_.Get(), relay.Link(), 30, 1001, 1001, kCredential};
    Participant receiver{factory_.Get(), relay.Link(), 30, 1001, 1002, kCredential};
};

TEST_F(MediaProcessorTest, AudioAndVideoReachTheOtherSideDecoded) {
    ASSERT_TRUE(sender.SendMicrophoneAndCamera());
    uint32_t source = 0;
    auto sources = QueryAs<IAudioPlaySources>(receiver.audio.Get(), IID_IAudioPlaySources);
    ASSERT_EQ(sources->CreatePlaySource(&source), 0);
    PlayedAudio played;
    sources->AddPlaySink(&played);
    ASSERT_EQ(receiver.audio->StartPlay(0), 0);
    uint32_t view = 0;
    ASSERT_EQ(receiver.remote->CreateView(0x10, 0, &view), 0);

    // The receiver joins a running stream: only the key frame it asks for lets it decode.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeAudio, "0", source, 1), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeVideo, "3", view, 1), 0);

    std::vector<int16_t> audio;
    // 48000 samples at 48 kHz is one second of playback. Each block must arrive within 10 s and
    // carry the play source's id.
    while (audio.size() < 48000) {
        auto block = played.blocks.Pop(10s);
        ASSERT_TRUE(block) << "the sender's audio stopped coming";
        EXPECT_EQ(block->first, source);
        audio.insert(audio.end(), block->second.begin(), block->second.end());
    }
    sources->RemovePlaySink(&played);
    // 9600 samples is 200 ms at 48 kHz. Dropping them keeps start-up silence and transients out of
    // the tone measurement.
    const std::vector<int16_t> later(audio.begin() + 9600, audio.end());  // past the start-up
    // PowerAt returns the share of the signal's power at a frequency. Over half at 700 Hz, the
    // profile microphone's tone, and under 5% at 1400 Hz, its double, means the tone arrived with
    // little energy moved into that harmonic.
    EXPECT_GT(PowerAt(later, 700), 0.5);
    EXPECT_LT(PowerAt(later, 1400), 0.05);

    // Waiting for five rendered frames makes the picture read next come from a running, decoded
    // stream.
    ASSERT_TRUE(WaitUntil([&] { return receiver.FramesOf(view) >= 5; }));
    auto frames = QueryAs<IVideoViewFrames>(receiver.remote.Get(), IID_IVideoViewFrames);
    // A 160×120 I420 picture is 19200 luma bytes plus two 80×60 chroma planes of 4800 bytes each:
    // 28800 bytes in all.
    std::vector<uint8_t> picture(160 * 120 * 3 / 2);
    int32_t width = 0, height = 0;
    uint64_t count = 0;
    ASSERT_EQ(frames->GetLastFrame(view, picture.data(), picture.size(), &width, &height, &count),
              0);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(160, 120));
    // BestPsnrAgainstPattern compares the picture with the first 400 pattern frames. Above 30 dB
    // means it matches one of them apart from coding loss.
    EXPECT_GT(BestPsnrAgainstPattern(picture), 30.0);

    // Stream picks each direction's row from GetStreamStats: sending rows on the sender, receiving
    // rows on the receiver.
    const auto sentAudio = sender.Stream(kMediaTypeAudio, 0, true);
    const auto sentVideo = sender.Stream(kMediaTypeVideo, kCameraId, true);
    const auto gotAudio = receiver.Stream(kMediaTypeAudio, 0, false);
    const auto gotVideo = receiver.Stream(kMediaTypeVideo, kCameraId, false);
    ASSERT_TRUE(sentAudio && sentVideo && gotAudio && gotVideo);
    EXPECT_EQ(sentAudio->userId, 1001u);
    EXPECT_EQ(gotVideo->userId, 1001u);
    EXPECT_GE(sentAudio->frames, 50u);
    EXPECT_GE(gotAudio->frames, 50u);
    EXPECT_GT(gotAudio->bytes, 0u);
    EXPECT_EQ(gotAudio->lostPackets, 0u);
    // The last second's rates (their arithmetic is StreamCounters' test): a second's worth, not
    // the totals.
    EXPECT_GT(sentAudio->framesPerSecond, 0u);
    // These bounds hold per-second figures but would fail for totals counted since the start. The
    // camera runs at 15 fps, under the video bound of 20.
    EXPECT_LE(sentAudio->framesPerSecond, 60u);
    EXPECT_GT(sentVideo->framesPerSecond, 0u);
    EXPECT_LE(sentVideo->framesPerSecond, 20u);
    EXPECT_GT(sentVideo->kbitPerSecond, 0u);
    EXPECT_GT(sentAudio->audioLevel, 10000) << "the tone at half scale";
    EXPECT_GT(gotAudio->audioLevel, 10000);
}

TEST_F(MediaProcessorTest, PausedAndStoppedStreamsStopFlowingAndSendingFollowsTheOption) {
    ASSERT_TRUE(sender.SendMicrophoneAndCamera());
    uint32_t view = 0;
    ASSERT_EQ(receiver.remote->CreateView(0x10, 0, &view), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeVideo, "3", view, 1), 0);
    // The relay counts what it forwards for each (user, media type, media id), so this key follows
    // only the sender's camera stream.
    const testsupport::LoopbackRelay::StreamKey video{1001, kMediaTypeVideo, kCameraId};
    ASSERT_TRUE(WaitUntil([&] { return receiver.FramesOf(view) >= 3; }));

    // The pause is checked at the relay's counter, not only at the view, so pausing has to stop
    // the stream being forwarded at all.
    ASSERT_EQ(receiver.processor->PauseRecvMedia("1001", kMediaTypeVideo, "3", true), 0);
    std::this_thread::sleep_for(300ms);  // what was under way arrives
    // The counter is sampled after the 300 ms settle, so data already in flight does not count
    // against the pause.
    const uint64_t forwarded = relay.Forwarded(video);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(relay.Forwarded(video), forwarded) << "nothing flows while paused";
    const uint64_t shown = receiver.FramesOf(view);
    ASSERT_EQ(receiver.processor->PauseRecvMedia("1001", kMediaTypeVideo, "3", false), 0);
    // After resuming, at least three frames beyond the count at pause time must be shown.
    EXPECT_TRUE(WaitUntil([&] { return receiver.FramesOf(view) >= shown + 3; }));

    // Not sending: nothing is published.
    ASSERT_EQ(sender.processor->SetSourceOption(kMediaTypeVideo, kCameraId, kSourceOptionSend, 0),
              0);
    std::this_thread::sleep_for(300ms);
    // This uses the same settle-then-sample pattern: with the send option at 0, the relay forwards
    // nothing more for the camera.
    const uint64_t beforeOff = relay.Forwarded(video);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(relay.Forwarded(video), beforeOff);
    ASSERT_EQ(sender.processor->SetSourceOption(kMediaTypeVideo, kCameraId, kSourceOptionSend, 1),
              0);
    // The counter must pass beforeOff + 3, so at least four more forwards once sending is on
    // again.
    EXPECT_TRUE(WaitUntil([&] { return relay.Forwarded(video) > beforeOff + 3; }));

    // Stopping removes the receiving row from the statistics. A second stop of the same stream
    // returns a negative result.
    ASSERT_EQ(receiver.processor->StopRecvMedia("1001", kMediaTypeVideo, "3"), 0);
    EXPECT_FALSE(receiver.Stream(kMediaTypeVideo, kCameraId, false));
    EXPECT_LT(receiver.processor->StopRecvMedia("1001", kMediaTypeVideo, "3"), 0);

    // Removing the source drops its sending row. After that, both a repeated removal and an option
    // set on the removed source are refused.
    ASSERT_EQ(sender.processor->RemoveSource(kMediaTypeVideo, kCameraId), 0);
    EXPECT_FALSE(sender.Stream(kMediaTypeVideo, kCameraId, true));
    EXPECT_LT(sender.processor->RemoveSource(kMediaTypeVideo, kCameraId), 0);
    EXPECT_LT(sender.processor->SetSourceOption(kMediaTypeVideo, kCameraId, kSourceOptionSend, 1),
              0);
}

// What a probe of the received audio sees: each decoded block as it went into the play source,
// with the sender's sequence number; nothing once the sink is removed.
class ReceivedBlocks final : public framework::IReceivedAudioSink {
public:
    // Only the render id, sequence number and sample count are kept; the samples themselves are
    // ignored.
    void OnReceivedAudio(uint32_t renderId, uint32_t sequence, const int16_t*,
                         uint32_t count) override {
        blocks.Push({renderId, sequence, count});
    }
    struct Block {
        uint32_t renderId;
        uint32_t sequence;
        uint32_t count;
    };
    testsupport::Inbox<Block> blocks;
};

TEST_F(MediaProcessorTest, ReceivedAudioSinksSeeEachDecodedBlockWithItsSequence) {
    ASSERT_TRUE(sender.SendMicrophoneAndCamera());
    uint32_t source = 0;
    auto sources = QueryAs<IAudioPlaySources>(receiver.audio.Get(), IID_IAudioPlaySources);
    ASSERT_EQ(sources->CreatePlaySource(&source), 0);
    auto tap = QueryAs<framework::IReceivedAudioTap>(receiver.processor.Get(),
                                                     framework::IID_IReceivedAudioTap);
    ASSERT_TRUE(tap);
    ReceivedBlocks received;
    ASSERT_EQ(tap->AddReceivedAudioSink(&received), 0);
    // The sink is already registered, so this second add must fail.
    EXPECT_LT(tap->AddReceivedAudioSink(&received), 0) << "added twice";
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeAudio, "0", source, 1), 0);

    auto first = received.blocks.Pop(10s);
    ASSERT_TRUE(first) << "no audio came";
    // The loop counts from whatever sequence arrived first, so the moment of joining does not
    // matter. If the first block carries 40, the next nine must be exactly 41 to 49.
    for (uint32_t next = first->sequence + 1; next < first->sequence + 10; ++next) {
        auto block = received.blocks.Pop(10s);
        ASSERT_TRUE(block);
        EXPECT_EQ(block->renderId, source);
        EXPECT_EQ(block->sequence, next) << "in order, none missing";
        EXPECT_EQ(block->count, 960u) << "20 ms at 48 kHz";
    }
    ASSERT_EQ(tap->RemoveReceivedAudioSink(&received), 0);
    // Blocks pushed before the removal stay in the inbox. Only growth over the next 100 ms counts
    // as a call after removal.
    const std::size_t left = received.blocks.Size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(received.blocks.Size(), left) << "called after its removal";
    // The sink is gone, so removing it again fails.
    EXPECT_LT(tap->RemoveReceivedAudioSink(&received), 0);
}

// Recording and live push see what is decoded: the camera's pictures packed as I420 with their
// size and sender, the sound at 48 kHz with its sender; nothing once the sink is removed.
TEST_F(MediaProcessorTest, MediaDataSinksGetTheDecodedPicturesAndSoundWithTheirSender) {
    ASSERT_TRUE(sender.SendMicrophoneAndCamera());
    uint32_t source = 0;
    auto sources = QueryAs<IAudioPlaySources>(receiver.audio.Get(), IID_IAudioPlaySources);
    ASSERT_EQ(sources->CreatePlaySource(&source), 0);
    uint32_t view = 0;
    ASSERT_EQ(receiver.remote->CreateView(0x10, 0, &view), 0);
    auto tap = QueryAs<IMediaDataTap>(receiver.processor.Get(), IID_IMediaDataTap);
    ASSERT_TRUE(tap);
    mediatest::TappedMedia tapped;
    ASSERT_EQ(tap->AddMediaDataSink(&tapped), 0);
    EXPECT_LT(tap->AddMediaDataSink(&tapped), 0) << "added twice";
    // Both a duplicate sink and a null sink are refused.
    EXPECT_LT(tap->AddMediaDataSink(nullptr), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeAudio, "0", source, 1), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeVideo, "3", view, 1), 0);

    const std::pair<int, int> camera{kMediaTypeVideo, kCameraId};
    // WaitFor polls copies of what was tapped until the camera has five pictures and audio id 0
    // has a second of samples (48000 at the 48 kHz rate checked below). It yields nullopt after
    // WaitUntil's 10 s default.
    const auto seen = tapped.WaitFor([&](const mediatest::TappedMedia::Seen& s) {
        return s.pictures.contains(camera) && s.pictures.at(camera).count >= 5 &&
               s.sounds.contains(0) && s.sounds.at(0).samples.size() >= 48000;
    });
    ASSERT_TRUE(seen) << "the camera's pictures or the sound did not come";
    // Exactly one picture key and one sound key means the tap delivered nothing beyond the two
    // received streams.
    EXPECT_EQ(seen->pictures.size(), 1u);
    EXPECT_EQ(seen->sounds.size(), 1u);
    const auto& pictures = seen->pictures.at(camera);
    // The size value packs height into the high 16 bits: 120 << 16 is 7864320, and adding 160
    // gives 7864480.
    EXPECT_EQ(pictures.sizes, std::set<uint32_t>{(120u << 16) | 160u});
    EXPECT_EQ(pictures.senders, std::set<uint32_t>{1001});
    // Every picture arrived as one packed I420 buffer of 28800 bytes.
    EXPECT_EQ(pictures.byteCounts, std::set<std::size_t>{160 * 120 * 3 / 2});
    EXPECT_GT(BestPsnrAgainstPattern(pictures.last), 30.0);
    const auto& sound = seen->sounds.at(0);
    // For sound, the first value is the sample rate and the second is the sender's user id.
    EXPECT_EQ(sound.rates, std::set<uint32_t>{48000});
    EXPECT_EQ(sound.senders, std::set<uint32_t>{1001});
    const std::vector<int16_t> later(sound.samples.begin() + 9600, sound.samples.end());
    EXPECT_GT(PowerAt(later, mediatest::kToneFrequency), 0.5);

    ASSERT_EQ(tap->RemoveMediaDataSink(&tapped), 0);
    // The call counter is sampled after the removal and must not change during the next 200 ms.
    const uint64_t calls = tapped.Copy().calls;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tapped.Copy().calls, calls) << "called after its removal";
    EXPECT_LT(tap->RemoveMediaDataSink(&tapped), 0);
}

TEST_F(MediaProcessorTest, MonitorReportsListTheStreamsWithTheirSections) {
    ASSERT_TRUE(sender.SendMicrophoneAndCamera());
    uint32_t source = 0;
    auto sources = QueryAs<IAudioPlaySources>(receiver.audio.Get(), IID_IAudioPlaySources);
    ASSERT_EQ(sources->CreatePlaySource(&source), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeAudio, "0", source, 1), 0);
    // Waiting for 50 received audio frames means the streams have data by the time the report is
    // taken.
    ASSERT_TRUE(WaitUntil([&] {
        auto got = receiver.Stream(kMediaTypeAudio, 0, false);
        return got && got->frames >= 50;
    }));

    KXPtr<IAVEnv> env;
    // The environment component comes from the same factory as the participants, so its reports
    // cover their streams.
    ASSERT_EQ(factory_->CreateComponent(CLSID_AVEnv, IID_IAVEnv, nullptr, env.PutVoid()), KX_OK);
    auto monitor = QueryAs<IAVMonitorDataSource>(env.Get(), IID_IAVMonitorDataSource);
    Reports reports;
    // Only the first report pushed within 10 s is kept. Monitoring is stopped right after taking
    // it.
    ASSERT_EQ(monitor->StartMonitor(&reports), 0);
    const auto report = reports.texts.Pop(10s);
    monitor->StopMonitor();
    ASSERT_TRUE(report);
    // Each fragment must appear verbatim in the report. The sending rows carry duid "0", while the
    // receiving row names the receiver 1002 and the sender 1001.
    for (const char* part : {R"({"title":"aci","streams":[{")",
                             R"({"sqos":{"suid":"1001","duid":"0","mtype":1,"mid":0,"frmr":)",
                             R"({"sqos":{"suid":"1001","duid":"0","mtype":2,"mid":3,"frmr":)",
                             R"({"rqos":{"suid":"1001","duid":"1002","mtype":1,"mid":0,"frmr":)",
                             R"("pktlr":0.00,"jitter":)", R"("totsb":)", R"("totrb":)"})
        EXPECT_NE(report->find(part), std::string::npos) << part << " in " << *report;

    // Once the processors are gone, the report is empty again.
    sender.processor->Uninitialize();
    // With both processors uninitialised, a new monitor session lists no streams, which ties the
    // listed streams to the processors.
    receiver.processor->Uninitialize();
    Reports after;
    ASSERT_EQ(monitor->StartMonitor(&after), 0);
    const auto empty = after.texts.Pop(10s);
    monitor->StopMonitor();
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, R"({"title":"aci","streams":[]})");
}

TEST_F(MediaProcessorTest, UninitializeAndReleaseLetGoOfEverySourceAndStream) {
    ASSERT_TRUE(sender.SendMicrophoneAndCamera());
    uint32_t view = 0;
    ASSERT_EQ(receiver.remote->CreateView(0x10, 0, &view), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeVideo, "3", view, 1), 0);
    ASSERT_TRUE(WaitUntil([&] { return receiver.FramesOf(view) >= 3; }));

    // Released while pictures arrive: nothing reaches the view any more.
    receiver.processor.Reset();
    std::this_thread::sleep_for(200ms);
    // The count is sampled after a 200 ms settle, then must stay unchanged for 500 ms.
    const uint64_t shown = receiver.FramesOf(view);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(receiver.FramesOf(view), shown);

    // Uninitialised while the microphone and the camera capture: both lose their sink.
    ASSERT_EQ(sender.processor->Uninitialize(), 0);
    // The device journals record calls made on the device components; this helper checks that a
    // given call appears in one.
    const auto removed = [](const std::vector<std::string>& journal, const char* call) {
        return std::find(journal.begin(), journal.end(), call) != journal.end();
    };
    EXPECT_TRUE(removed(devicetest::JournalOf(sender.audio.Get()), "RemoveDataSink()"));
    EXPECT_TRUE(removed(devicetest::JournalOf(sender.camera.Get()), "RemoveFrameSink()"));
    // With a null table and size 0, the call reports how many streams exist, and after
    // uninitialising there are none.
    EXPECT_EQ(sender.processor->GetStreamStats(nullptr, 0), 0);
    // An uninitialised processor accepts no new sources.
    EXPECT_LT(sender.processor->AddVideoSource(kCameraId, sender.camera.Get()), 0);
    sender.processor.Reset();
    // The devices keep capturing after the processor is released, so a callback that still reached
    // it would surface during the test.
    std::this_thread::sleep_for(200ms);  // the devices go on capturing without it
}

TEST_F(MediaProcessorTest, UnusableRequestsAreRefused) {
    IMediaProcessor* p = receiver.processor.Get();
    struct Case {
        const char* user;
        int type;
        const char* id;
        uint32_t render;
    };
    // Each case changes one field of the valid request ("1001", 1, "0", 1): a non-numeric, empty
    // or null user; type 5; media id 256 or -1; render target 0; or a user id above 4294967295,
    // the largest 32-bit unsigned value.
    const Case cases[] = {
        {"abc", 1, "0", 1},    {"", 1, "0", 1},
        {nullptr, 1, "0", 1},  {"1001", 5, "0", 1},
        {"1001", 1, "256", 1}, {"1001", 1, "-1", 1},
        {"1001", 1, "0", 0},   {"99999999999", 1, "0", 1},
    };
    for (const Case& c : cases)
        EXPECT_LT(p->StartRecvMedia2(c.user, c.type, c.id, c.render, 1), 0)
            << (c.user ? c.user : "null") << " " << c.type << " " << c.id << " " << c.render;
    // This stream was never started, so pausing it fails.
    EXPECT_LT(p->PauseRecvMedia("1001", 1, "0", true), 0) << "not received";
    EXPECT_LT(p->SetSourceOption(kMediaTypeAudio, 0, kSourceOptionSend, 1), 0) << "no source";
    EXPECT_LT(p->SetAudioSource(nullptr), 0);
    EXPECT_LT(p->AddVideoSource(256, receiver.camera.Get()), 0);
    EXPECT_LT(p->AddVideoSource(1, nullptr), 0);

    // A processor straight from the factory, without Initialize, refuses requests.
    KXPtr<IMediaProcessor> fresh;
    factory_->CreateComponent(CLSID_MediaProcessor, IID_IMediaProcessor, nullptr, fresh.PutVoid());
    ASSERT_TRUE(fresh);
    EXPECT_LT(fresh->StartRecvMedia2("1001", 1, "0", 1, 1), 0) << "not initialised";
    EXPECT_LT(fresh->Initialize(receiver.audio.Get(), nullptr, nullptr, nullptr, nullptr), 0)
        << "no media connection";
}

}  // namespace
