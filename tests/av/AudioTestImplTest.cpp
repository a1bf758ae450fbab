/*
 * Tests AudioTestImpl against a fake audio component. SetUp starts a pump and then wires the pump,
 * the component and a notify listener into the object before any test call. The microphone test is
 * checked by reading back, byte by byte, the wave file it writes. The speaker test is checked by
 * what the fake records and by the events that reach the listener through the pump.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "av/AudioTestImpl.h"
#include "core/AppConfig.h"
#include "support/FakeAVComponents.h"
#include "support/Inbox.h"
#include "support/OwnerPump.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::AudioTestImpl;

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    // Reads a little-endian 32-bit value at a byte offset. The top byte is widened to uint32_t
    // before the 24-bit shift, so a set high bit does not shift into a signed int.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

class TestEvents final : public meetingcore::IAudioTestNotify {
public:
    // One inbox holds both kinds of event, -1 for play end and the level for howling, so their
    // order can be checked.
    void OnPlayFinished() override { events.Push(-1); }
    void OnHowling(int level) override { events.Push(level); }
    testsupport::Inbox<int> events;
};

class AudioTestImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pump.Start());
        test.SetPumpHandler(&pump.owner);
        test.SetAudioComponent(&audio);
        test.SetNotify(&events);
    }

    testsupport::TraceCapture traces;
    testsupport::TempDir dir;
    testsupport::OwnerPump pump;
    testsupport::FakeAudioComponent audio;
    meetingcore::AppConfig config;
    TestEvents events;
    // Declared last, so config is already constructed when the object receives its address.
    AudioTestImpl test{&config};
};

TEST_F(AudioTestImplTest, TheMicrophoneTestWritesAWaveFileOfWhatWasCaptured) {
    // These two format values reappear in the header at offsets 24 and 28.
    audio.waveFormat.samplesPerSec = 16000;
    audio.waveFormat.avgBytesPerSec = 32000;
    const auto file = dir.Path() / "mic test.wav";
    ASSERT_TRUE(test.StartMicTest(1, file.u16string().c_str()));
    EXPECT_TRUE(test.IsMicTesting());
    // Device 1 was requested, but capture starts on the system default.
    EXPECT_EQ(audio.captureStarts, std::vector<int>{kx::kSystemDefaultAudioDevice})
        << "capture follows the system default";
    audio.Capture(std::vector<uint8_t>(1920, 0x11));
    audio.Capture(std::vector<uint8_t>(1000, 0x22));
    test.StopMicTest();
    EXPECT_FALSE(test.IsMicTesting());
    audio.Capture(std::vector<uint8_t>(500, 0x33));  // after the stop: not written

    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // A 44-byte header plus the 1920 + 1000 bytes captured before the stop; the 500 bytes captured
    // afterwards are absent.
    ASSERT_EQ(bytes.size(), 44u + 2920u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size field is 36 plus the data size: 36 + 2920 = 2956.
    EXPECT_EQ(Le32(bytes, 4), 36u + 2920u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(bytes, 24), 16000u);
    EXPECT_EQ(Le32(bytes, 28), 32000u);
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(Le32(bytes, 40), 2920u);
    EXPECT_EQ(bytes[44], 0x11);
    EXPECT_EQ(bytes.back(), 0x22);
}

TEST_F(AudioTestImplTest, AMicrophoneTestThatCannotWriteIsStopped) {
    // The folder does not exist, so the file cannot be opened. Start fails and the component is
    // left without a sink.
    EXPECT_FALSE(test.StartMicTest(0, (dir.Path() / "no/such/folder.wav").u16string().c_str()));
    EXPECT_FALSE(test.IsMicTesting());
    EXPECT_EQ(audio.sink, nullptr);
}

TEST_F(AudioTestImplTest, PlayEndAndHowlingReachTheListenerOnlyWhileDetectionIsOn) {
    meetingcore::AVDeviceDefaults defaults = config.CopyDeviceDefaults();
    // With PlayFollowSystem at 0, playback uses the requested device 3.
    defaults.PlayFollowSystem = 0;
    config.SetDeviceDefaults(defaults);
    ASSERT_TRUE(test.StartSpeakerTest(u"/tmp/ring.wav", 2, 3));
    EXPECT_TRUE(test.IsSpeakerTesting());
    EXPECT_EQ(audio.playStarts, std::vector<int>{3});
    EXPECT_EQ(audio.playedFiles, std::vector<std::string>{"/tmp/ring.wav"});

    ASSERT_NE(audio.callback, nullptr);
    audio.callback->OnHowling(4);
    EXPECT_EQ(events.events.Pop(), 4);

    // Once detection is off, howling callbacks are not forwarded, but the play-end event still is.
    test.EnableHowlDetect(false);
    EXPECT_EQ(traces.Matching("meetingcore::AudioTestImpl::EnableHowlDetect(), enable=0.\n").size(),
              1u);
    audio.callback->OnHowling(5);
    audio.callback->OnAudioDeviceEvent(kx::kAudioEventPlayFileEnd, 7);
    // The pump keeps order: had the howling been posted, it would come first.
    EXPECT_EQ(events.events.Pop(), -1);

    test.StopSpeakerTest(7);
    EXPECT_FALSE(test.IsSpeakerTesting());
    EXPECT_EQ(audio.stoppedPlays, std::vector<int>{7});
}

}  // namespace
