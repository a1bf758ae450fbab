#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "AudioComponent.h"
#include "ComponentFactory.h"
#include "DeviceTestSupport.h"
#include "MediaTestSupport.h"
#include "kx/IMediaProcessor.h"
#include "kx/IStreamComponents.h"
#include "media/SineTone.h"
#include "support/Gate.h"
#include "support/Inbox.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;
using Samples = std::vector<int16_t>;

constexpr double kMicrophoneTone = 440;  // the profile's microphone
constexpr double kPlayedTone = 1500;     // written into a play source
constexpr double kNeither = 800;

constexpr const char* kProfile = R"({
  "capture":  [{"name": "Built-in Microphone", "frequency": 440}],
  "playback": [{"name": "Built-in Speakers"}]})";

// One block a play sink was handed.
struct Played {
    uint32_t sourceId = 0;
    std::vector<int16_t> samples;
};

class PlaySink final : public IAudioPlaySink {
public:
    void OnPlayData(uint32_t sourceId, const int16_t* samples, uint32_t count) override {
        blocks.Push({sourceId, std::vector<int16_t>(samples, samples + count)});
    }
    testsupport::Inbox<Played> blocks;
};

// The samples of the next `count` blocks of 20 ms an inbox receives, joined by source id.
template <class Inbox>
std::map<uint32_t, Samples> BySource(Inbox& blocks, int count) {
    std::map<uint32_t, Samples> received;
    for (int i = 0; i < count; ++i) {
        auto block = blocks.Pop(10s);
        if (!block) {
            ADD_FAILURE() << "only " << i << " of " << count << " blocks came";
            break;
        }
        EXPECT_EQ(block->samples.size(), 960u);
        auto& all = received[block->sourceId];
        all.insert(all.end(), block->samples.begin(), block->samples.end());
    }
    return received;
}

// Keeps every block a tap hands over with its source id.
class TapSink final : public IAudioSourceSink {
public:
    struct Block {
        uint32_t sourceId = 0;
        Samples samples;
    };
    void OnAudioSourceData(const uint8_t* data, uint32_t size, uint32_t sourceId) override {
        calls++;
        Samples samples(size / 2);
        std::memcpy(samples.data(), data, samples.size() * 2);
        blocks.Push({sourceId, std::move(samples)});
    }
    // The next `count` blocks of the meeting's mix joined; fails the test when they stop coming.
    Samples Take(int count) {
        std::map<uint32_t, Samples> received = BySource(blocks, count);
        EXPECT_LE(received.size(), 1u) << "blocks of another source";
        return received[kAudioSourceMeetingMix];
    }
    void Drain() {
        while (blocks.Pop(0ms)) {
        }
    }
    // Blocks per 20 ms while `during` runs (about a second or more), measured on the clock so
    // that a test thread that oversleeps does not count as extra blocks.
    template <class During>
    double BlocksPerTwentyMilliseconds(During during) {
        Drain();
        const int before = calls;
        const auto start = std::chrono::steady_clock::now();
        during();
        const int after = calls;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return (after - before) / (elapsed / 0.02);
    }

    testsupport::Inbox<Block> blocks;
    std::atomic<int> calls{0};
};

Samples Tone(double frequency, int milliseconds, double amplitude) {
    Samples samples(48 * milliseconds);
    media::SineTone(frequency, 48000).Fill(samples, amplitude);
    return samples;
}

class PlaySourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory_ = KXPtr<IComponentFactory>::Attach(
            new framework::ComponentFactory({0, "", profile_.Folder()}));
        factory_->CreateComponent(CLSID_AudioComponent, IID_IAudioComponent, nullptr,
                                  audio.PutVoid());
        ASSERT_TRUE(audio);
        sources = QueryAs<IAudioPlaySources>(audio.Get(), IID_IAudioPlaySources);
        ASSERT_TRUE(sources);
        tap = QueryAs<IAudioStreamTap>(audio.Get(), IID_IAudioStreamTap);
        ASSERT_TRUE(tap);
    }

    framework::AudioComponent& Loudspeaker() {
        return *dynamic_cast<framework::AudioComponent*>(audio.Get());
    }

    // Waits until the loudspeaker played `count` more blocks; its state then.
    framework::AudioComponent::PlayedMix WaitForBlocks(uint64_t count) {
        const uint64_t until = Loudspeaker().Played().blocks + count;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto played = Loudspeaker().Played();
            if (played.blocks >= until)
                return played;
            std::this_thread::sleep_for(5ms);
        }
        ADD_FAILURE() << "the loudspeaker stopped playing";
        return {};
    }

    devicetest::ProfileFile profile_{kProfile};
    KXPtr<IComponentFactory> factory_;
    KXPtr<IAudioComponent> audio;
    KXPtr<IAudioPlaySources> sources;
    KXPtr<IAudioStreamTap> tap;
};

TEST_F(PlaySourcesTest, EachSourcesBlocksReachTheSinksWithItsIdAndTheMixAddsThem) {
    uint32_t first = 0;
    uint32_t second = 0;
    ASSERT_EQ(sources->CreatePlaySource(&first), 0);
    ASSERT_EQ(sources->CreatePlaySource(&second), 0);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    PlaySink sink;
    ASSERT_EQ(sources->AddPlaySink(&sink), 0);

    // 60 ms of 1000 from the first source and 40 ms of 2000 from the second, queued before the
    // loudspeaker starts, so the first blocks play both at once.
    const std::vector<int16_t> quiet(2880, 1000);
    const std::vector<int16_t> loud(1920, 2000);
    ASSERT_EQ(sources->WritePlaySource(first, quiet.data(), quiet.size()), 0);
    ASSERT_EQ(sources->WritePlaySource(second, loud.data(), loud.size()), 0);
    ASSERT_EQ(audio->StartPlay(0), 0);

    std::map<uint32_t, Samples> received = BySource(sink.blocks, 5);
    EXPECT_EQ(received[first], quiet);
    EXPECT_EQ(received[second], loud);
    EXPECT_EQ(received.size(), 2u);

    // Drained sources hand nothing more, and the loudspeaker plays silence.
    const auto idle = WaitForBlocks(3);
    EXPECT_EQ(idle.lastPeak, 0);
    EXPECT_EQ(idle.loudBlocks, 3u) << "two blocks of both sources (3000), one of the first";
    EXPECT_FALSE(sink.blocks.Pop(0ms));

    EXPECT_EQ(sources->RemovePlaySink(&sink), 0);
    EXPECT_LT(sources->RemovePlaySink(&sink), 0);
    EXPECT_EQ(audio->StopPlay(), 0);
}

TEST_F(PlaySourcesTest, MutesAndVolumeChangeTheMixButNotWhatTheSinksReceive) {
    uint32_t id = 0;
    ASSERT_EQ(sources->CreatePlaySource(&id), 0);
    PlaySink sink;
    sources->AddPlaySink(&sink);
    ASSERT_EQ(audio->StartPlay(0), 0);
    struct Case {
        const char* what;
        bool mute;
        bool softMute;
        int volume;
        int32_t peak;
    };
    const Case cases[] = {
        {"full volume", false, false, 100, 10000},
        {"half volume", false, false, 50, 5000},
        {"play mute", true, false, 100, 0},
        {"soft mute", false, true, 100, 0},
    };
    const std::vector<int16_t> block(960, 10000);
    for (const Case& c : cases) {
        audio->SetPlayMute(c.mute);
        audio->SetPlaySoftMute(c.softMute);
        audio->SetPlayVolume(c.volume);
        while (sink.blocks.Pop(0ms)) {
        }
        Loudspeaker().TakeLoudestPeak();
        ASSERT_EQ(sources->WritePlaySource(id, block.data(), block.size()), 0);
        auto played = sink.blocks.Pop(10s);
        ASSERT_TRUE(played) << c.what;
        EXPECT_EQ(played->sourceId, id);
        EXPECT_EQ(played->samples, block) << c.what;
        // The block's mix is made right after the sinks' call; the blocks after it are silent.
        WaitForBlocks(2);
        EXPECT_EQ(Loudspeaker().TakeLoudestPeak(), c.peak) << c.what;
    }
    sources->RemovePlaySink(&sink);
}

TEST_F(PlaySourcesTest, SourcesAreBoundedAndUnknownIdsRefused) {
    uint32_t id = 0;
    ASSERT_EQ(sources->CreatePlaySource(&id), 0);
    // Two seconds written while nothing plays: only the newest 500 ms are kept.
    std::vector<int16_t> samples(96000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(i / 960);  // the block number
    ASSERT_EQ(sources->WritePlaySource(id, samples.data(), samples.size()), 0);
    PlaySink sink;
    sources->AddPlaySink(&sink);
    ASSERT_EQ(audio->StartPlay(0), 0);
    std::vector<int16_t> first;
    int blocks = 0;
    while (auto block = sink.blocks.Pop(2s)) {
        if (blocks++ == 0)
            first = block->samples;
        if (blocks == 25)
            break;
    }
    EXPECT_EQ(blocks, 25);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), 75) << "the first 75 blocks were dropped";
    EXPECT_FALSE(sink.blocks.Pop(100ms)) << "nothing beyond the 500 ms kept";
    sources->RemovePlaySink(&sink);

    EXPECT_EQ(sources->RemovePlaySource(id), 0);
    for (uint32_t unknown : {0u, id, id + 1}) {
        EXPECT_LT(sources->WritePlaySource(unknown, samples.data(), 960), 0) << unknown;
        EXPECT_LT(sources->RemovePlaySource(unknown), 0) << unknown;
    }
    EXPECT_LT(sources->CreatePlaySource(nullptr), 0);
    EXPECT_LT(sources->AddPlaySink(nullptr), 0);
}

// The meeting's mix holds the microphone and what is played, whether a loudspeaker plays or
// not, and the loudspeaker's mute and volume do not touch it.
TEST_F(PlaySourcesTest, TheMixHoldsTheMicrophoneAndThePlayedSound) {
    struct Case {
        const char* name;
        bool speaker;
        bool muteSpeaker;
        bool muteMicrophone;
    };
    const Case cases[] = {
        {"without a loudspeaker", false, false, false},
        {"with a loudspeaker", true, false, false},
        {"with a muted, silent loudspeaker", true, true, false},
        {"with a muted microphone", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TapSink sink;
        uint32_t source = 0;
        ASSERT_EQ(sources->CreatePlaySource(&source), 0);
        ASSERT_EQ(audio->SetCaptureMute(c.muteMicrophone), 0);
        ASSERT_EQ(audio->SetPlayMute(c.muteSpeaker), 0);
        ASSERT_EQ(audio->SetPlayVolume(c.muteSpeaker ? 0 : 100), 0);
        ASSERT_EQ(audio->StartCapture(0), 0);
        if (c.speaker) {
            ASSERT_EQ(audio->StartPlay(0), 0);
        }
        ASSERT_EQ(tap->AddMixSink(&sink), 0);
        sink.Take(3);  // the microphone's first blocks reach the mix
        const Samples played = Tone(kPlayedTone, 400, 0.3);
        ASSERT_EQ(sources->WritePlaySource(source, played.data(), played.size()), 0);
        sink.Take(2);
        const Samples mix = sink.Take(10);
        EXPECT_GT(mediatest::PowerAt(mix, kPlayedTone), 0.1);
        if (c.muteMicrophone)
            EXPECT_LT(mediatest::PowerAt(mix, kMicrophoneTone), 0.01);
        else
            EXPECT_GT(mediatest::PowerAt(mix, kMicrophoneTone), 0.3);
        EXPECT_LT(mediatest::PowerAt(mix, kNeither), 0.01);
        EXPECT_EQ(tap->RemoveMixSink(&sink), 0);
        EXPECT_EQ(audio->StopPlay(), 0);
        EXPECT_EQ(audio->StopCapture(), 0);
        EXPECT_EQ(sources->RemovePlaySource(source), 0);
    }
}

// Loud sound from both sides is clipped, not wrapped round.
TEST_F(PlaySourcesTest, TheMixIsClipped) {
    TapSink sink;
    uint32_t source = 0;
    ASSERT_EQ(sources->CreatePlaySource(&source), 0);
    const Samples loud(48 * 200, 30000);
    ASSERT_EQ(tap->AddMixSink(&sink), 0);
    ASSERT_EQ(sources->WritePlaySource(source, loud.data(), loud.size()), 0);
    ASSERT_EQ(tap->MixIntoPlayback(reinterpret_cast<const uint8_t*>(loud.data()),
                                   static_cast<uint32_t>(loud.size() * 2)),
              0);
    bool sawLoud = false;
    for (int i = 0; i < 10 && !sawLoud; ++i) {
        const Samples block = sink.Take(1);
        sawLoud = !block.empty() && block.front() == 32767;
        for (int16_t sample : block)
            ASSERT_GE(sample, 0) << "the sum wrapped round";
    }
    EXPECT_TRUE(sawLoud);
    EXPECT_EQ(tap->RemoveMixSink(&sink), 0);
}

// One block per 20 ms reaches a mix sink: without a loudspeaker, with one, and when the
// loudspeaker starts and stops in between (never both clocks at once).
TEST_F(PlaySourcesTest, OneMixBlockComesEveryTwentyMilliseconds) {
    TapSink sink;
    ASSERT_EQ(audio->StartCapture(0), 0);
    ASSERT_EQ(tap->AddMixSink(&sink), 0);
    const auto aSecond = [] { std::this_thread::sleep_for(1s); };
    const double alone = sink.BlocksPerTwentyMilliseconds(aSecond);
    ASSERT_EQ(audio->StartPlay(0), 0);
    const double withSpeaker = sink.BlocksPerTwentyMilliseconds(aSecond);
    const double switching = sink.BlocksPerTwentyMilliseconds([&] {
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(250ms);
            i % 2 == 0 ? audio->StopPlay() : audio->StartPlay(0);
        }
    });
    // Two clocks at once would make it about two.
    for (double rate : {alone, withSpeaker, switching}) {
        EXPECT_GE(rate, 0.7);
        EXPECT_LE(rate, 1.3);
    }
    EXPECT_EQ(tap->RemoveMixSink(&sink), 0);
}

// Every play source's blocks reach the source sinks under its own id, with or without a
// loudspeaker.
TEST_F(PlaySourcesTest, SourceSinksGetEachPlaySourceUnderItsId) {
    for (bool speaker : {false, true}) {
        SCOPED_TRACE(speaker ? "with a loudspeaker" : "without a loudspeaker");
        TapSink sink;
        uint32_t first = 0;
        uint32_t second = 0;
        ASSERT_EQ(sources->CreatePlaySource(&first), 0);
        ASSERT_EQ(sources->CreatePlaySource(&second), 0);
        ASSERT_EQ(tap->AddSourceSink(&sink), 0);
        if (speaker) {
            ASSERT_EQ(audio->StartPlay(0), 0);
        }
        const Samples quiet(2880, 1000);
        const Samples loud(1920, -2000);
        ASSERT_EQ(sources->WritePlaySource(first, quiet.data(), quiet.size()), 0);
        ASSERT_EQ(sources->WritePlaySource(second, loud.data(), loud.size()), 0);
        std::map<uint32_t, Samples> received = BySource(sink.blocks, 5);
        EXPECT_EQ(received.size(), 2u);
        EXPECT_EQ(received[first], quiet);
        EXPECT_EQ(received[second], loud);
        EXPECT_EQ(tap->RemoveSourceSink(&sink), 0);
        EXPECT_LT(tap->RemoveSourceSink(&sink), 0);
        audio->StopPlay();
        sources->RemovePlaySource(first);
        sources->RemovePlaySource(second);
    }
}

// Sound mixed into playback is what the loudspeaker plays next, and part of the meeting's mix;
// a byte count that is no whole number of samples is refused.
TEST_F(PlaySourcesTest, SoundMixedIntoPlaybackIsPlayedAndInTheMix) {
    framework::AudioComponent& speaker = Loudspeaker();
    TapSink sink;
    ASSERT_EQ(tap->AddMixSink(&sink), 0);
    ASSERT_EQ(audio->StartPlay(0), 0);
    sink.Take(2);
    speaker.TakeLoudestPeak();
    const Samples tone = Tone(kPlayedTone, 100, 0.25);
    const auto* bytes = reinterpret_cast<const uint8_t*>(tone.data());
    EXPECT_LT(tap->MixIntoPlayback(bytes, 3), 0);
    EXPECT_LT(tap->MixIntoPlayback(nullptr, 2), 0);
    ASSERT_EQ(tap->MixIntoPlayback(bytes, static_cast<uint32_t>(tone.size() * 2)), 0);
    Samples mix;
    for (int i = 0; i < 20 && mediatest::PowerAt(mix, kPlayedTone) < 0.5; ++i) {
        const Samples block = sink.Take(1);
        if (mediatest::PowerAt(block, kPlayedTone) > 0.5)
            mix.insert(mix.end(), block.begin(), block.end());
    }
    EXPECT_GT(mediatest::PowerAt(mix, kPlayedTone), 0.5);
    EXPECT_GT(speaker.TakeLoudestPeak(), 0.2 * 32767);
    EXPECT_EQ(tap->RemoveMixSink(&sink), 0);
}

// A sink that removes another sink while held in its call: the removal waits for the call.
TEST_F(PlaySourcesTest, RemovingATapSinkWaitsForItsCallAndEndsTheCalls) {
    class HeldSink final : public IAudioSourceSink {
    public:
        void OnAudioSourceData(const uint8_t*, uint32_t, uint32_t) override {
            calls++;
            if (!held.exchange(true))
                gate.Block();
        }
        testsupport::Gate gate;
        std::atomic<bool> held{false};
        std::atomic<int> calls{0};
    };
    for (bool mix : {true, false}) {
        SCOPED_TRACE(mix ? "mix sink" : "source sink");
        HeldSink sink;
        uint32_t source = 0;
        ASSERT_EQ(sources->CreatePlaySource(&source), 0);
        const Samples sound(48000 / 2, 500);
        ASSERT_EQ(sources->WritePlaySource(source, sound.data(), sound.size()), 0);
        ASSERT_EQ(mix ? tap->AddMixSink(&sink) : tap->AddSourceSink(&sink), 0);
        ASSERT_TRUE(sink.gate.WaitEntered());
        std::atomic<bool> removed{false};
        std::thread remover([&] {
            mix ? tap->RemoveMixSink(&sink) : tap->RemoveSourceSink(&sink);
            removed = true;
        });
        std::this_thread::sleep_for(60ms);
        EXPECT_FALSE(removed) << "the removal returned while the sink was in its call";
        sink.gate.Open();
        remover.join();
        const int calls = sink.calls;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(sink.calls, calls) << "called after its removal";
        sources->RemovePlaySource(source);
    }
}

// Play source ids never take the ids the taps give the mix, shared media and the group.
TEST_F(PlaySourcesTest, PlaySourcesNeverTakeTheTapsOwnIds) {
    std::set<uint32_t> ids;
    for (std::size_t i = 0; i < framework::AudioComponent::kMaxPlaySources; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(sources->CreatePlaySource(&id), 0);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), framework::AudioComponent::kMaxPlaySources);
    for (uint32_t reserved : {kAudioSourceMeetingMix, kAudioSourceSharedMedia, kAudioSourceGroup})
        EXPECT_FALSE(ids.contains(reserved)) << reserved;
}

}  // namespace
