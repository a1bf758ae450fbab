/*
 * Tests the audio group, which mixes 16-bit sample streams fed per source id and hands out their
 * clipped sum on read. Each source has its own queue, and a read mixes only as far as every source
 * reaches. The exceptions are a source more than 200 ms behind, which is mixed as silence and
 * dropped, and a source holding over one second, which loses its oldest samples. The table cases
 * each start from ClearSources, so no state carries over between them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ComponentFactory.h"
#include "kx/IStreamComponents.h"
#include "kx/KXPtr.h"

namespace {

using namespace kx;
using Samples = std::vector<int16_t>;

// 200 ms and one second as sample counts at 48 kHz.
constexpr std::size_t k200Ms = 48 * 200;
constexpr std::size_t kSecond = 48000;

Samples Repeat(int16_t value, std::size_t count) {
    return Samples(count, value);
}

Samples Join(Samples first, const Samples& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// 0, 1, 2, ... (wrapping at 30000)
Samples Counting(std::size_t count) {
    Samples samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(i % 30000);
    return samples;
}

// `samples` without the first `skipped`.
Samples Tail(Samples samples, std::size_t skipped) {
    samples.erase(samples.begin(), samples.begin() + skipped);
    return samples;
}

class AudioGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        factory_ = KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({}));
        factory_->CreateComponent(CLSID_AudioGroup, IID_IAudioGroup, nullptr, group.PutVoid());
        ASSERT_TRUE(group);
    }
    int Input(uint32_t source, const Samples& samples) {
        // Sizes are passed in bytes, two per sample.
        return group->InputSource(source, reinterpret_cast<const uint8_t*>(samples.data()),
                                  static_cast<uint32_t>(samples.size() * 2));
    }
    // Reads up to `count` samples of the mix.
    Samples Read(std::size_t count) {
        std::vector<uint8_t> bytes(count * 2);
        const int taken = group->ReadMix(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_GE(taken, 0);
        EXPECT_EQ(taken % 2, 0);
        // A negative result becomes an empty read.
        Samples samples(std::max(taken, 0) / 2);
        if (!samples.empty())
            std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    KXPtr<IComponentFactory> factory_;
    KXPtr<IAudioGroup> group;
};

TEST_F(AudioGroupTest, MixesTheSourcesAsFarAsAllOfThemReach) {
    struct Sound {
        uint32_t source;
        Samples samples;
    };
    struct Case {
        const char* name;
        std::vector<Sound> inputs;
        std::size_t read;  // samples asked for
        Samples mix;
        int sourcesAfter;
    };
    // In the 200 ms cases source 1 has 9601 samples and source 2 has one. After the single mixed
    // sample, source 1 is 9600 samples, exactly 200 ms, ahead and the read stops. With 9602
    // samples it is further ahead, so the read goes on with source 2 as silence, giving 6 and then
    // 9601 ones, and source 2 is forgotten. In the clipping case 30000 + 30000 saturates at 32767
    // and -60000 at -32768. Counting(48100) keeps only its last 48000 samples, so the read begins
    // at 100.
    const Case cases[] = {
        {"two sources add up", {{1, {100, 200, 300}}, {2, {10, -20, 30}}}, 10, {110, 180, 330}, 2},
        {"one source alone", {{4, {1, 2}}}, 10, {1, 2}, 1},
        {"blocks of a source follow each other", {{1, {1, 2}}, {1, {3}}, {2, {10, 10, 10}}},
         10, {11, 12, 13}, 2},
        {"the shortest source decides", {{1, {1, 2, 3, 4}}, {2, {10, 20}}}, 10, {11, 22}, 2},
        {"no more than asked for", {{1, {1, 2, 3}}, {2, {1, 1, 1}}}, 2, {2, 3}, 2},
        {"the sum is clipped",
         {{1, {30000, -30000, 20000}}, {2, {30000, -30000, -25000}}},
         3,
         {32767, -32768, -5000},
         2},
        {"a source just 200 ms behind holds the mix back",
         {{1, Repeat(1, k200Ms + 1)}, {2, {5}}},
         kSecond,
         {6},
         2},
        {"a source more than 200 ms behind is mixed as silence and forgotten",
         {{1, Repeat(1, k200Ms + 2)}, {2, {5}}},
         kSecond,
         Join({6}, Repeat(1, k200Ms + 1)),
         1},
        {"a source keeps a second, the oldest goes", {{3, Counting(kSecond + 100)}},
         2 * kSecond, Tail(Counting(kSecond + 100), 100), 1},
        {"nothing to mix", {}, 10, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(group->ClearSources(), 0);
        for (const Sound& input : c.inputs)
            ASSERT_EQ(Input(input.source, input.samples), 0);
        EXPECT_EQ(Read(c.read), c.mix);
        EXPECT_EQ(group->SourceCount(), c.sourcesAfter);
    }
}

// What is left after a read is mixed by the next one, once the other sources caught up.
TEST_F(AudioGroupTest, ALaterReadGoesOnWhereTheLastEnded) {
    ASSERT_EQ(Input(1, {1, 2, 3, 4}), 0);
    ASSERT_EQ(Input(2, {10, 20}), 0);
    // After this read source 1 still holds 3 and 4 while source 2 is empty, so the next read is
    // empty. Then 3 + 30 and 4 + 40 are mixed, leaving 50 for 5 + 50.
    EXPECT_EQ(Read(10), (Samples{11, 22}));
    EXPECT_EQ(Read(10), Samples{}) << "source 2 has nothing yet";
    ASSERT_EQ(Input(2, {30, 40, 50}), 0);
    EXPECT_EQ(Read(10), (Samples{33, 44}));
    ASSERT_EQ(Input(1, {5}), 0);
    EXPECT_EQ(Read(10), (Samples{55}));
}

TEST_F(AudioGroupTest, BadInputIsRefusedAndClearForgetsEverySource) {
    const Samples two = {7, 8};
    const auto* bytes = reinterpret_cast<const uint8_t*>(two.data());
    // Three bytes is one sample and a half.
    EXPECT_LT(group->InputSource(1, bytes, 3), 0) << "half a sample";
    EXPECT_LT(group->InputSource(1, nullptr, 4), 0);
    EXPECT_EQ(group->SourceCount(), 0) << "a refused input adds no source";
    ASSERT_EQ(Input(1, two), 0);
    ASSERT_EQ(Input(2, two), 0);
    EXPECT_EQ(group->SourceCount(), 2);
    uint8_t odd[3] = {};
    // A 3-byte buffer takes one whole sample, 2 bytes.
    EXPECT_EQ(group->ReadMix(odd, 3), 2) << "whole samples only";
    EXPECT_LT(group->ReadMix(nullptr, 4), 0);
    EXPECT_EQ(group->ClearSources(), 0);
    EXPECT_EQ(group->SourceCount(), 0);
    // After clearing, even the samples still queued are gone.
    EXPECT_EQ(Read(10), Samples{});
}

}  // namespace
