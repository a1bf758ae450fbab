/*
 * Tests the audio component against a device profile written to a temporary folder. Capture
 * devices produce a steady tone of their listed frequency, delivered to registered data sinks in
 * blocks of 20 ms of 48 kHz 16-bit mono, and device events and howling alarms go to the one
 * callback set. Helper sinks queue what they receive in inboxes so the test thread can wait on
 * them with timeouts, and the frequency and peak helpers measure the samples. Further cases cover
 * the device list, volume and mute, wave file playback and its refusals, listeners that leave or
 * stop capture from inside their own call, shutdown on last release, and the journal of calls
 * passed through.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "ComponentFactory.h"
#include "DeviceTestSupport.h"
#include "kx/IAudioComponent.h"
#include "media/WavFile.h"
#include "support/Inbox.h"
#include "support/TraceCapture.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;
using Block = std::vector<int16_t>;

// The profile the devices are listed from: each capture device's frequency is the tone it
// produces, and in these tests only the device marked with howl raises howling alarms.
constexpr const char* kProfile = R"({
  "capture":  [{"name": "Built-in Microphone", "frequency": 440},
               {"name": "USB Headset", "frequency": 1000},
               {"name": "Conference Speakerphone", "frequency": 250, "howl": true}],
  "playback": [{"name": "Built-in Speakers"}, {"name": "USB Headset"}],
  "defaultCapture": "USB Headset", "defaultPlayback": "USB Headset"})";

// Keeps every captured block, and checks that each has the size of 20 ms.
class BlockSink final : public IAudioDataSink {
public:
    void OnAudioData(const uint8_t* data, uint32_t size) override {
        // 1920 bytes is 960 samples of two bytes, 20 ms at 48 kHz; a block of another size is
        // counted but still kept.
        if (size != 1920)
            wrongSizes_++;
        // The block holds size / 2 samples, so an odd trailing byte is not copied.
        Block block(size / 2);
        std::memcpy(block.data(), data, block.size() * 2);
        blocks_.Push(std::move(block));
    }
    // The next `count` blocks joined (fewer when they stop coming).
    Block Take(int count) {
        Block samples;
        for (int i = 0; i < count; ++i) {
            // Waits up to ten seconds for each block, so a stalled capture ends the loop early and
            // the caller sees a short result.
            auto block = blocks_.Pop(10s);
            if (!block)
                break;
            samples.insert(samples.end(), block->begin(), block->end());
        }
        return samples;
    }
    // Drops the blocks that came so far (those of a device or a volume before).
    void Drain() {
        while (blocks_.Pop(0ms)) {
        }
    }
    int WrongSizes() const { return wrongSizes_; }

private:
    testsupport::Inbox<Block> blocks_;
    std::atomic<int> wrongSizes_{0};
};

class EventRecorder final : public IAudioDeviceCallback {
public:
    // Queues each event as an (event, value) pair, in the order the calls arrive.
    void OnAudioDeviceEvent(int event, int value) override { events.Push({event, value}); }
    void OnHowling(int level) override { howls.Push(level); }

    testsupport::Inbox<std::pair<int, int>> events;
    testsupport::Inbox<int> howls;
};

// The frequency of a tone, from the zero crossings of its samples (48 kHz).
double Frequency(const Block& samples) {
    // A full period crosses zero twice, so the count is halved and divided by the duration in
    // seconds: a 440 Hz tone over 48000 samples gives about 880 crossings, and 880 / 2 / 1.0 =
    // 440.
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    }
    return crossings / 2.0 / (samples.size() / 48000.0);
}

int Peak(const Block& samples) {
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

std::u16string NameAt(IAudioComponent* audio, bool capture, int index, int length = 256) {
    // The buffer starts filled with '#' so that a refused call that leaves it untouched reads
    // differently from one that empties it.
    std::vector<char16_t> name(length, u'#');
    const int result = capture ? audio->GetCaptureDeviceName(index, name.data(), length)
                               : audio->GetPlayDeviceName(index, name.data(), length);
    if (result < 0)
        return name[0] == 0 ? u"<none>" : u"<none, buffer not emptied>";
    return name.data();
}

class AudioComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own factory pointed at its own profile's folder, so components read
        // that test's profile.
        factory_ = KXPtr<IComponentFactory>::Attach(
            new framework::ComponentFactory({0, "", profile.Folder()}));
        audio = Create();
        ASSERT_TRUE(audio);
    }

    // Returns an empty pointer if the factory refuses, since the result of CreateComponent is not
    // checked here.
    KXPtr<IAudioComponent> Create() {
        KXPtr<IAudioComponent> made;
        factory_->CreateComponent(CLSID_AudioComponent, IID_IAudioComponent, nullptr,
                                  made.PutVoid());
        return made;
    }

    std::filesystem::path WriteWav(const char* name, int milliseconds) {
        // 48 samples per millisecond at 48 kHz, all of value 1000, so 200 ms is 9600 samples.
        std::vector<int16_t> samples(48 * milliseconds, 1000);
        const auto bytes = media::MakeWav(1, 48000, samples);
        const auto path = profile.Folder() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path;
    }

    devicetest::ProfileFile profile{kProfile};
    KXPtr<IComponentFactory> factory_;
    KXPtr<IAudioComponent> audio;
};

TEST_F(AudioComponentTest, ListsTheProfilesDevicesAndFollowsItsEdits) {
    EXPECT_EQ(audio->GetCaptureDeviceCount(), 3);
    EXPECT_EQ(audio->GetPlayDeviceCount(), 2);
    struct Case {
        bool capture;
        int index;
        int length;
        std::u16string name;
    };
    // Index 255 asks for the default device named in the profile. A buffer of 9 holds the 8
    // characters of "Built-in" and its zero, a buffer of 1 holds only the zero, and indexes
    // outside the list fail with the buffer emptied.
    const Case cases[] = {
        {true, 0, 256, u"Built-in Microphone"},
        {true, 2, 256, u"Conference Speakerphone"},
        {true, 255, 256, u"USB Headset"},  // the system's default device
        {true, 0, 9, u"Built-in"},         // cut to the buffer, with its zero
        {true, 0, 1, u""},
        {true, 3, 256, u"<none>"},
        {true, -1, 256, u"<none>"},
        {false, 0, 256, u"Built-in Speakers"},
        {false, 255, 256, u"USB Headset"},
        {false, 2, 256, u"<none>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameAt(audio.Get(), c.capture, c.index, c.length), c.name)
            << (c.capture ? "capture " : "play ") << c.index << " into " << c.length;
    }
    // A null buffer is refused.
    EXPECT_LT(audio->GetCaptureDeviceName(0, nullptr, 256), 0);

    // Rewriting the profile file changes what the component already created reports, without
    // creating it again.
    profile.Write(R"({"capture": [{"name": "Plugged In"}], "playback": []})");
    EXPECT_EQ(audio->GetCaptureDeviceCount(), 1);
    EXPECT_EQ(audio->GetPlayDeviceCount(), 0);
    EXPECT_EQ(NameAt(audio.Get(), true, 0), u"Plugged In");
    EXPECT_EQ(NameAt(audio.Get(), true, 255), u"Plugged In");
    EXPECT_LT(audio->StartPlay(255), 0) << "no loudspeaker left";
}

TEST_F(AudioComponentTest, CaptureDeliversTheDevicesToneInTwentyMillisecondBlocks) {
    BlockSink sink;
    // The sink stays registered across all the restarts below, until it is removed at the end.
    ASSERT_EQ(audio->AddDataSink(&sink), 0);
    struct Case {
        int index;
        double frequency;
    };
    // Starting a running capture restarts it on the new device.
    for (const Case& c : {Case{0, 440}, Case{1, 1000}, Case{255, 1000}, Case{2, 250}}) {
        ASSERT_EQ(audio->StartCapture(c.index), 0) << c.index;
        sink.Drain();  // the device before has stopped: what came is its
        // Fifty blocks of 960 samples make 48000 samples, one second, and the measured frequency
        // must lie within 2% of the device's tone.
        const Block second = sink.Take(50);
        ASSERT_EQ(second.size(), 48000u) << c.index;
        EXPECT_NEAR(Frequency(second), c.frequency, c.frequency * 0.02) << c.index;
    }
    EXPECT_EQ(sink.WrongSizes(), 0);
    // Index 3 is past the three capture devices.
    EXPECT_LT(audio->StartCapture(3), 0);
    EXPECT_LT(audio->StartCapture(-1), 0);
    EXPECT_EQ(audio->RemoveDataSink(&sink), 0);
}

TEST_F(AudioComponentTest, ToneFollowsTheVolumeAndMuteGivesSilence) {
    BlockSink sink;
    audio->AddDataSink(&sink);
    ASSERT_EQ(audio->StartCapture(0), 0);
    for (int volume : {100, 50, 10, 0}) {
        ASSERT_EQ(audio->SetCaptureVolume(volume), 0);
        sink.Drain();
        sink.Take(1);  // made while the volume changed
        // The peak is half of full scale times the volume: at 50 that is 0.5 × 0.5 × 32767 ≈ 8192,
        // with a tolerance of about 328.
        const double expected = volume / 100.0 * 0.5 * 32767;
        EXPECT_NEAR(Peak(sink.Take(10)), expected, 0.01 * 32767) << "volume " << volume;
    }
    audio->SetCaptureVolume(80);
    ASSERT_EQ(audio->SetCaptureMute(true), 0);
    sink.Drain();
    sink.Take(1);
    EXPECT_EQ(Peak(sink.Take(10)), 0) << "muted";
    audio->SetCaptureMute(false);
    sink.Drain();
    sink.Take(1);
    // Unmuting brings back the level of the volume 80 set before the mute: 0.8 × 0.5 × 32767 ≈
    // 13107.
    EXPECT_NEAR(Peak(sink.Take(10)), 0.4 * 32767, 0.01 * 32767);

    // Out of range volumes are refused and change nothing.
    EXPECT_LT(audio->SetCaptureVolume(101), 0);
    EXPECT_LT(audio->SetPlayVolume(-1), 0);
    int volume = -1;
    EXPECT_EQ(audio->GetCaptureVolume(&volume), 0);
    // Still 80 from before, so the refused calls changed nothing.
    EXPECT_EQ(volume, 80);
    audio->RemoveDataSink(&sink);
}

TEST_F(AudioComponentTest, BlocksKeepRealTimePace) {
    BlockSink sink;
    audio->AddDataSink(&sink);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(audio->StartCapture(0), 0);
    ASSERT_EQ(sink.Take(100).size(), 100u * 960);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Block n is due n × 20 ms after the start, so 100 blocks cannot come before two seconds
    // have passed, however late the thread wakes.
    EXPECT_LE(100, elapsed / 20ms + 1);
    audio->RemoveDataSink(&sink);
}

TEST_F(AudioComponentTest, HowlingMicrophoneRaisesAlarmsOthersDoNot) {
    EventRecorder recorder;
    BlockSink sink;
    ASSERT_EQ(audio->SetDeviceCallback(&recorder), 0);
    audio->AddDataSink(&sink);
    audio->SetCaptureVolume(70);

    ASSERT_EQ(audio->StartCapture(0), 0);
    // 120 blocks are 2.4 seconds of the quiet device, long enough to show that it raises no alarm.
    sink.Take(120);  // more than two seconds of a quiet device
    EXPECT_EQ(recorder.howls.Size(), 0u);

    // Switching to the howling device must raise alarms within ten seconds each.
    ASSERT_EQ(audio->StartCapture(2), 0);
    for (int alarm = 0; alarm < 2; ++alarm) {
        const auto level = recorder.howls.Pop(10s);
        ASSERT_TRUE(level) << "alarm " << alarm;
        // Each alarm carries the capture volume set above, 70.
        EXPECT_EQ(*level, 70);
    }
    // Capture stops and the listeners are taken off before the locals go out of scope at the end
    // of the test.
    audio->StopCapture();
    audio->SetDeviceCallback(nullptr);
    audio->RemoveDataSink(&sink);
}

TEST_F(AudioComponentTest, PlayFileReportsItsEndUnlessStopped) {
    testsupport::TraceCapture traces;
    EventRecorder recorder;
    audio->SetDeviceCallback(&recorder);

    const int first = audio->PlayFile(WriteWav("short.wav", 200).c_str());
    // A started play is given a positive id.
    ASSERT_GT(first, 0);
    const auto ended = recorder.events.Pop(10s);
    ASSERT_TRUE(ended);
    // The end event carries the play's id as its value.
    EXPECT_EQ(*ended, std::make_pair(kAudioEventPlayFileEnd, first));

    const int second = audio->PlayFile(WriteWav("long.wav", 30000).c_str());
    // Ids grow from one play to the next.
    ASSERT_GT(second, first);
    // An id that belongs to no current play is refused.
    EXPECT_LT(audio->StopPlayFile(second + 1), 0) << "another play's id";
    EXPECT_EQ(audio->StopPlayFile(second), 0);
    // Stopping joined the playing thread: no end event can come any more.
    EXPECT_EQ(recorder.events.Size(), 0u);

    const int third = audio->PlayFile(WriteWav("long.wav", 30000).c_str());
    ASSERT_GT(third, 0);
    EXPECT_EQ(audio->StopAll(), 0);
    EXPECT_EQ(recorder.events.Size(), 0u);
    // None of the accepted files traced a refusal.
    EXPECT_TRUE(traces.Matching("cannot be played").empty());
    audio->SetDeviceCallback(nullptr);
}

TEST_F(AudioComponentTest, BadWaveFilesAreRefusedWithATrace) {
    testsupport::TraceCapture traces;
    auto wav = media::MakeWav(1, 48000, std::vector<int16_t>(480, 5));
    // Copies the valid file and overwrites bytes at one header offset, so each case breaks a
    // single field.
    auto with = [&](std::size_t at, std::initializer_list<uint8_t> bytes) {
        auto changed = wav;
        std::copy(bytes.begin(), bytes.end(), changed.begin() + at);
        return changed;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* why;
    };
    const Case cases[] = {
        {"text.wav", {'h', 'e', 'l', 'l', 'o'}, "not a RIFF/WAVE file"},
        {"float.wav", with(20, {3, 0}), "not 16-bit PCM"},
        {"8bit.wav", with(34, {8, 0}), "not 16-bit PCM"},
        {"nine.wav", with(22, {9, 0}), "channel count"},
        {"rate.wav", with(24, {0x40, 0x1F - 1, 0, 0}), "sample rate"},
        {"align.wav", with(32, {4, 0}), "block size"},
        {"long.wav", with(40, {0xFF, 0xFF, 0xFF, 0x7F}), "runs past the end"},
        {"nodata.wav", std::vector<uint8_t>(wav.begin(), wav.begin() + 36), "no data chunk"},
    };
    for (const Case& c : cases) {
        const auto path = profile.Folder() / c.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
        traces.Clear();
        EXPECT_LT(audio->PlayFile(path.c_str()), 0) << c.name;
        const auto lines = traces.Matching("AudioComponent::PlayFile ");
        // Each refusal must leave exactly one trace line from PlayFile, naming the path and then
        // the reason.
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(path.string() + " cannot be played: "), std::string::npos)
            << lines[0];
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
    }

    // A file beyond the size bound is refused before it is read.
    const auto huge = profile.Folder() / "huge.wav";
    // Writes only the 44 bytes of the header, then grows the file so that its size alone exceeds
    // kMaxWavFileBytes.
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), 44);
    std::filesystem::resize_file(huge, media::kMaxWavFileBytes + 1);
    EXPECT_LT(audio->PlayFile(huge.c_str()), 0);
    EXPECT_FALSE(traces.Matching("larger than 64 MiB").empty());
    // A missing file and a null path are refused as well.
    EXPECT_LT(audio->PlayFile((profile.Folder() / "missing.wav").c_str()), 0);
    EXPECT_LT(audio->PlayFile(nullptr), 0);
}

// A sink that, inside one of its calls, has another thread remove it and watches whether the
// removal returns while the call is still running.
class RemovedWhileCalled final : public IAudioDataSink {
public:
    explicit RemovedWhileCalled(IAudioComponent* audio) : audio_(audio) {}
    void OnAudioData(const uint8_t*, uint32_t) override {
        calls_++;
        // Only the first call starts the remover; later calls only count, so removedAtCall_ can be
        // compared with calls_ afterwards.
        if (remover_.joinable())
            return;
        remover_ = std::thread([this] {
            audio_->RemoveDataSink(this);
            // Records how many calls had begun when the removal returned; a call after that would
            // raise calls_ above it.
            removedAtCall_ = calls_.load();
            removed_.Push(true);
        });
        // The removal must wait for this call: it cannot have returned while we are here.
        if (removed_.Pop(300ms)) {
            returnedInsideCall_ = true;
            removed_.Push(true);
        }
    }
    void Join() { remover_.join(); }

    std::atomic<int> calls_{0};
    std::atomic<int> removedAtCall_{-1};
    std::atomic<bool> returnedInsideCall_{false};
    testsupport::Inbox<bool> removed_;

private:
    IAudioComponent* audio_;
    std::thread remover_;
};

TEST_F(AudioComponentTest, RemovingASinkWaitsForItsCallAndEndsTheCalls) {
    RemovedWhileCalled removed(audio.Get());
    BlockSink witness;
    audio->AddDataSink(&removed);
    audio->AddDataSink(&witness);
    ASSERT_EQ(audio->StartCapture(0), 0);
    // The removal's message also shows the remover thread is done with its work, so joining it
    // cannot hang.
    ASSERT_TRUE(removed.removed_.Pop(10s)) << "the removal never returned";
    removed.Join();
    // The removal did not return while the first call sat in its 300 ms wait.
    EXPECT_FALSE(removed.returnedInsideCall_);
    witness.Take(5);
    // The witness's five further blocks give the capture time to call the removed sink again, had
    // it still been registered.
    EXPECT_EQ(removed.calls_.load(), removed.removedAtCall_.load()) << "called after removal";
    audio->RemoveDataSink(&witness);
}

// A sink that removes itself, and a callback that clears itself, from inside their calls.
class SelfRemoving final : public IAudioDataSink, public IAudioDeviceCallback {
public:
    explicit SelfRemoving(IAudioComponent* audio) : audio_(audio) {}
    void OnAudioData(const uint8_t*, uint32_t) override {
        // Queues the removal's result, which must be zero although it is made from inside this
        // sink's own call.
        calls.Push(audio_->RemoveDataSink(this));
    }
    void OnAudioDeviceEvent(int, int) override { events.Push(audio_->SetDeviceCallback(nullptr)); }
    void OnHowling(int) override {}

    testsupport::Inbox<int> calls;
    testsupport::Inbox<int> events;

private:
    IAudioComponent* audio_;
};

TEST_F(AudioComponentTest, ListenersMayLeaveFromInsideTheirOwnCall) {
    SelfRemoving listener(audio.Get());
    BlockSink witness;
    audio->AddDataSink(&listener);
    audio->AddDataSink(&witness);
    audio->SetDeviceCallback(&listener);
    ASSERT_EQ(audio->StartCapture(0), 0);
    // The sink's first call removed it and got zero.
    ASSERT_EQ(listener.calls.Pop(10s), 0);
    // The 40 ms file's end event reaches the listener, which clears itself as the callback from
    // inside that call.
    ASSERT_GT(audio->PlayFile(WriteWav("short.wav", 40).c_str()), 0);
    ASSERT_EQ(listener.events.Pop(10s), 0);
    witness.Take(5);
    // Another call after the self-removal would have queued a second result.
    EXPECT_EQ(listener.calls.Size(), 0u) << "called again after it removed itself";
    audio->RemoveDataSink(&witness);
}

// A sink that stops the capture from inside its first call.
class StoppingSink final : public IAudioDataSink {
public:
    explicit StoppingSink(IAudioComponent* audio) : audio_(audio) {}
    void OnAudioData(const uint8_t*, uint32_t) override {
        // exchange lets only the first call stop the capture; calls that still arrive after it do
        // nothing.
        if (!stopped_.exchange(true))
            results.Push(audio_->StopCapture());
    }

    testsupport::Inbox<int> results;

private:
    IAudioComponent* audio_;
    std::atomic<bool> stopped_{false};
};

TEST_F(AudioComponentTest, CaptureMayBeStoppedFromItsOwnSinkAndStartedAgain) {
    StoppingSink stopper(audio.Get());
    BlockSink witness;
    audio->AddDataSink(&stopper);
    ASSERT_EQ(audio->StartCapture(0), 0);
    // StopCapture made from inside the sink returns, with zero, within the wait.
    ASSERT_EQ(stopper.results.Pop(10s), 0);
    audio->AddDataSink(&witness);
    // Capture starts again after being stopped from its own sink; the witness is added first so it
    // hears the new device's tone.
    ASSERT_EQ(audio->StartCapture(1), 0);
    witness.Drain();
    EXPECT_NEAR(Frequency(witness.Take(50)), 1000, 20);
    audio->RemoveDataSink(&witness);
    audio->RemoveDataSink(&stopper);
}

TEST_F(AudioComponentTest, LastReleaseStopsEveryThread) {
    auto sink = std::make_unique<BlockSink>();
    auto recorder = std::make_unique<EventRecorder>();
    audio->AddDataSink(sink.get());
    audio->SetDeviceCallback(recorder.get());
    // Capture on the howling device and a 30 second play keep two threads busy when the component
    // is released.
    ASSERT_EQ(audio->StartCapture(2), 0);
    ASSERT_GT(audio->PlayFile(WriteWav("long.wav", 30000).c_str()), 0);
    sink->Take(2);
    audio.Reset();
    // Were a thread left running, it would call into freed listeners (AddressSanitizer).
    sink.reset();
    recorder.reset();
    // A new component from the same factory still lists the profile's three capture devices.
    EXPECT_EQ(Create()->GetCaptureDeviceCount(), 3);
}

TEST_F(AudioComponentTest, JournalRecordsWhatTheCoreAsked) {
    const int32_t on = 1;
    const int32_t encoder = 6;
    bool mute = false;
    int volume = 0;
    AudioWaveFormat format;
    format.samplesPerSec = 0;
    audio->SelectAudioEngine(1);
    audio->SetCaptureInput(2);
    audio->SetOption(kAudioOptionAEC, &on, 4);
    audio->SetOption(kAudioOptionEncoder, &encoder, 4);
    // A 2-byte option is refused, yet the journal still records the call, with its size.
    EXPECT_LT(audio->SetOption(kAudioOptionVAD, &on, 2), 0) << "options are 32-bit values";
    audio->SetPlayMute(true);
    audio->GetPlayMute(&mute);
    audio->SetPlaySoftMute(true);
    audio->SetPlayVolume(35);
    audio->GetPlayVolume(&volume);
    audio->StartPlay(1);
    audio->StopPlay();
    EXPECT_EQ(audio->CaptureQuery(1, 2, 3), 0);
    EXPECT_EQ(audio->PlayQuery(4, 5, 6), 0);
    EXPECT_EQ(audio->Call(7, 8, 9, 10), 0);
    ASSERT_EQ(audio->GetCaptureFormat(&format), 0);
    EXPECT_TRUE(mute);
    EXPECT_EQ(volume, 35);
    const uint32_t rate = format.samplesPerSec;
    const uint16_t bits = format.bitsPerSample;
    const uint16_t channels = format.channels;
    // The capture format is 48 kHz, 16-bit mono, the same as the blocks the sinks receive.
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(channels, 1);

    // Every call above appears once, in the order made and with its arguments, the refused
    // SetOption and the getters included.
    const std::vector<std::string> expected = {
        "SelectAudioEngine(1)",   "SetCaptureInput(2)", "SetOption(4097,1)", "SetOption(4102,6)",
        "SetOption(4099,size 2)", "SetPlayMute(1)",     "GetPlayMute()",     "SetPlaySoftMute(1)",
        "SetPlayVolume(35)",      "GetPlayVolume()",    "StartPlay(1)",      "StopPlay()",
        "CaptureQuery(1,2,3)",    "PlayQuery(4,5,6)",   "Call(7,8,9,10)",    "GetCaptureFormat()"};
    EXPECT_EQ(devicetest::JournalOf(audio.Get()), expected);
}

}  // namespace
