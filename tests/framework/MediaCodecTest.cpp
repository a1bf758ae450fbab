/*
 * Tests the Opus voice codec and the VP8 video codec in round trips. For Opus, an audio component
 * is created from a profile whose microphone plays a 700 Hz tone. Its captured blocks are encoded
 * and decoded, and PowerAt checks that the tone survives. For VP8, test-pattern pictures are
 * encoded and decoded and compared with the originals by PSNR. Both codecs are also fed invalid
 * sizes, settings and packets, which must be refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ComponentFactory.h"
#include "DeviceTestSupport.h"
#include "MediaTestSupport.h"
#include "kx/IAudioComponent.h"
#include "media/OpusCodec.h"
#include "media/TestPattern.h"
#include "media/Vp8Codec.h"
#include "support/Inbox.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;
using Samples = std::vector<int16_t>;
using mediatest::PowerAt;

class BlockSink final : public IAudioDataSink {
public:
    void OnAudioData(const uint8_t* data, uint32_t size) override {
        // The byte count is halved into 16-bit samples, so an odd trailing byte would be ignored.
        Samples block(size / 2);
        std::memcpy(block.data(), data, block.size() * 2);
        blocks.Push(std::move(block));
    }
    testsupport::Inbox<Samples> blocks;
};

TEST(OpusRoundTrip, DecodedMicrophoneToneKeepsTheProfilesFrequency) {
    devicetest::ProfileFile profile(
        R"({"capture": [{"name": "Mic", "frequency": 700}], "playback": []})");
    auto factory = KXPtr<IComponentFactory>::Attach(
        new framework::ComponentFactory({0, "", profile.Folder()}));
    KXPtr<IAudioComponent> audio;
    factory->CreateComponent(CLSID_AudioComponent, IID_IAudioComponent, nullptr, audio.PutVoid());
    ASSERT_TRUE(audio);
    BlockSink sink;
    audio->AddDataSink(&sink);
    ASSERT_EQ(audio->StartCapture(0), 0);

    media::OpusVoiceEncoder encoder;
    media::OpusVoiceDecoder decoder;
    ASSERT_TRUE(encoder.Valid());
    ASSERT_TRUE(decoder.Valid());
    Samples decoded;
    std::size_t bytes = 0;
    // 25 blocks are fed through the codec. The first 5 are left out of the measurement, so only 20
    // decoded frames are analysed.
    for (int i = 0; i < 25; ++i) {
        auto block = sink.blocks.Pop(10s);
        ASSERT_TRUE(block);
        ASSERT_EQ(block->size(), 960u);
        const auto packet = encoder.Encode(*block);
        ASSERT_FALSE(packet.empty());
        bytes += packet.size();
        const Samples frame = decoder.Decode(packet);
        ASSERT_EQ(frame.size(), 960u);
        if (i >= 5)  // past the codec's start-up
            decoded.insert(decoded.end(), frame.begin(), frame.end());
    }
    audio->RemoveDataSink(&sink);
    // Each raw block is 960 samples, or 1920 bytes. The bound 25 × 1920 / 8 = 6000 bytes requires
    // the output to be at least 8 times smaller than the raw audio.
    EXPECT_LT(bytes, 25u * 1920 / 8) << "compressed";
    EXPECT_GT(PowerAt(decoded, 700), 0.8);
    // Half and double the tone frequency must carry almost no power, so the 700 Hz result is not a
    // broadband artefact.
    for (double other : {350.0, 1400.0})
        EXPECT_LT(PowerAt(decoded, other), 0.05) << other;
}

TEST(OpusRoundTrip, RefusesWrongFramesAndBrokenPackets) {
    media::OpusVoiceEncoder encoder;
    // The encoder accepts only frames of exactly 960 samples: 959 and 1920 both give an empty
    // packet.
    EXPECT_TRUE(encoder.Encode(Samples(959)).empty());
    EXPECT_TRUE(encoder.Encode(Samples(1920)).empty());
    media::OpusVoiceDecoder decoder;
    EXPECT_TRUE(decoder.Decode({}).empty());
    // A code-3 packet header that announces more frames than it holds.
    const uint8_t broken[] = {0xFB, 0xFF, 0x01};
    EXPECT_TRUE(decoder.Decode(broken).empty());
    // Even after a broken packet, Conceal returns a full 960-sample frame.
    EXPECT_EQ(decoder.Conceal().size(), 960u);
}

double Psnr(const media::I420Picture& a, const media::I420Picture& b) {
    return mediatest::Psnr(mediatest::Packed(a), mediatest::Packed(b));
}

class Vp8RoundTrip : public ::testing::Test {
protected:
    media::I420Picture Pattern(int64_t number) {
        media::I420Picture picture;
        picture.Resize(160, 120);
        media::DrawTestPattern(picture, 1, number);
        return picture;
    }
    media::Vp8Settings settings{160, 120, 15, 400000, 10};
};

TEST_F(Vp8RoundTrip, DecodedTestPatternIsCloseToTheGenerated) {
    media::Vp8Encoder encoder(settings);
    media::Vp8Decoder decoder;
    ASSERT_TRUE(encoder.Valid());
    ASSERT_TRUE(decoder.Valid());
    for (int64_t number = 0; number < 15; ++number) {
        const media::I420Picture original = Pattern(number);
        const auto frame = encoder.Encode(original, false);
        ASSERT_TRUE(frame) << number;
        EXPECT_EQ(frame->keyFrame, number % 10 == 0) << number;
        const auto decoded = decoder.Decode(frame->data);
        ASSERT_TRUE(decoded) << number;
        ASSERT_EQ(decoded->width, 160);
        ASSERT_EQ(decoded->height, 120);
        // Above 30 dB, the decoded picture counts as close to the one generated.
        EXPECT_GT(Psnr(*decoded, original), 30.0) << number;
    }
    // The pictures really differ, so the comparison above can tell them apart.
    EXPECT_LT(Psnr(Pattern(0), Pattern(7)), 30.0);
}

TEST_F(Vp8RoundTrip, ForcedKeyFrameStartsAFreshDecoder) {
    media::Vp8Encoder encoder(settings);
    for (int64_t number = 0; number < 3; ++number)
        ASSERT_TRUE(encoder.Encode(Pattern(number), false));
    const auto delta = encoder.Encode(Pattern(3), false);
    ASSERT_TRUE(delta);
    EXPECT_FALSE(delta->keyFrame);
    media::Vp8Decoder late;
    // A decoder that missed the earlier frames must refuse a delta frame.
    EXPECT_FALSE(late.Decode(delta->data)) << "a delta frame needs what came before";

    // Forcing a key frame works even off the interval, since 4 % 10 is not 0. That lets the late
    // decoder start cleanly.
    const auto key = encoder.Encode(Pattern(4), true);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->keyFrame);
    const auto decoded = late.Decode(key->data);
    ASSERT_TRUE(decoded);
    EXPECT_GT(Psnr(*decoded, Pattern(4)), 30.0);
}

TEST_F(Vp8RoundTrip, UnusableSettingsPicturesAndFramesAreRefused) {
    // Each entry breaks one field: zero width, odd width 161, zero frame rate, zero fourth field,
    // negative interval, or width 8192.
    const media::Vp8Settings bad[] = {
        {0, 120, 15, 400000, 10}, {161, 120, 15, 400000, 10}, {160, 120, 0, 400000, 10},
        {160, 120, 15, 0, 10},    {160, 120, 15, 400000, -1}, {8192, 120, 15, 400000, 10},
    };
    for (const auto& s : bad)
        EXPECT_FALSE(media::Vp8Encoder(s).Valid())
            << s.width << "x" << s.height << " " << s.frameRate;

    media::Vp8Encoder encoder(settings);
    media::I420Picture other;
    other.Resize(320, 240);
    // The encoder refuses a picture whose size differs from its settings.
    EXPECT_FALSE(encoder.Encode(other, false)) << "another size";
    media::Vp8Decoder decoder;
    const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_FALSE(decoder.Decode(garbage));
    // Both random bytes and an empty frame yield no picture.
    EXPECT_FALSE(decoder.Decode({}));
}

}  // namespace
