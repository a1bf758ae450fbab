#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "AudioComponent.h"
#include "ComponentFactory.h"
#include "DeviceTestSupport.h"
#include "kx/IMediaProcessor.h"
#include "support/Inbox.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;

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

    std::map<uint32_t, std::vector<int16_t>> received;
    for (int i = 0; i < 5; ++i) {
        auto block = sink.blocks.Pop(10s);
        ASSERT_TRUE(block) << "block " << i;
        ASSERT_EQ(block->samples.size(), 960u);
        auto& all = received[block->sourceId];
        all.insert(all.end(), block->samples.begin(), block->samples.end());
    }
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

}  // namespace
