// Screen sharing end to end on loopback: the VNC host sends the generated desktop, stand-alone
// or through the meeting's media processor, and a VNC view or a receiving processor shows it.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "LoopbackRelay.h"
#include "MediaCall.h"
#include "MediaTestSupport.h"
#include "PacedThread.h"
#include "VncHost.h"
#include "VncTestSupport.h"
#include "VncView.h"
#include "kx/IVncComponents.h"
#include "media/ScreenCapture.h"
#include "media/SineTone.h"
#include "support/Inbox.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;
using mediatest::WaitUntil;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// A host of the generated desktop that is stopped when the test ends, however it ends, so that
// it calls nothing of the test's afterwards.
class GeneratedHost {
public:
    ~GeneratedHost() {
        host_->Stop();
        host_->SetPictureCallback(nullptr, nullptr);
    }
    framework::VncHost* operator->() const { return host_.Get(); }
    framework::VncHost* Get() const { return host_.Get(); }

private:
    KXPtr<framework::VncHost> host_ =
        KXPtr<framework::VncHost>::Attach(new framework::VncHost([](const VncHostParam&) {
            return std::make_unique<media::GeneratedDesktop>(kWidth, kHeight);
        }));
};

TEST(ScreenShareTest, AStandAloneViewShowsTheHostsPicturesAndAsksToReconnectWhenCut) {
    // What the components call outlives them, even when the test stops half-way.
    vnctest::Events hostEvents;
    vnctest::PictureLog sent;
    vnctest::Events viewEvents;
    vnctest::PictureLog shown;
    auto relay = std::make_unique<testsupport::LoopbackRelay>();
    GeneratedHost host;
    ASSERT_EQ(host->Initialize("<config/>", &hostEvents, nullptr, nullptr), 0);
    ASSERT_EQ(host->SetPictureCallback(&sent, &vnctest::PictureLog::Take), 0);
    VncStartData data;
    data.frameRate = 15;
    ASSERT_EQ(host->StartStandalone(vnctest::RelayConnection(relay->Link(), 1001), data), 0);
    EXPECT_TRUE(hostEvents.Saw(kVncEventStarted));

    auto view = KXPtr<framework::VncView>::Attach(new framework::VncView());
    ASSERT_EQ(view->Initialize(&viewEvents), 0);
    ASSERT_EQ(view->SetPictureCallback(&shown, &vnctest::PictureLog::Take), 0);
    VncViewParam param;
    param.right = kWidth;
    param.bottom = kHeight;
    ASSERT_EQ(view->Start(vnctest::RelayConnection(relay->Link(), 1002, 1001), param), 0);
    ASSERT_TRUE(WaitUntil([&] { return shown.Count() >= 5; })) << "no picture reached the view";
    EXPECT_TRUE(viewEvents.Saw(kVncEventFirstPicture));
    EXPECT_EQ(shown.Size(), std::make_pair(kWidth, kHeight));
    EXPECT_GT(sent.BestLikeness(shown.Last()), 30.0) << "the view shows what the host took";

    // The view's last picture, asked for under any render id.
    std::vector<uint8_t> last(kWidth * kHeight * 3 / 2);
    int32_t width = 0, height = 0;
    uint64_t count = 0;
    ASSERT_EQ(view->GetLastFrame(77, last.data(), static_cast<uint32_t>(last.size()), &width,
                                 &height, &count),
              0);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(kWidth, kHeight));
    EXPECT_GE(count, 5u);

    // Cleared: the callback is no longer called.
    ASSERT_EQ(view->SetPictureCallback(nullptr, nullptr), 0);
    const uint64_t before = shown.Count();
    ASSERT_TRUE(WaitUntil([&] {
        uint64_t now = 0;
        view->GetLastFrame(0, nullptr, 0, nullptr, nullptr, &now);
        return now >= count + 3;
    }));
    EXPECT_EQ(shown.Count(), before);

    // The relay goes away: the view asks to be started again, the host says it failed.
    relay.reset();
    EXPECT_TRUE(viewEvents.Saw(kVncEventReconnect));
    EXPECT_TRUE(hostEvents.Saw(kVncEventFailed));
    ASSERT_EQ(view->Stop(), 0);
    ASSERT_EQ(host->Stop(), 0);
    EXPECT_TRUE(hostEvents.Saw(kVncEventStopped));
}

TEST(ScreenShareTest, AHostRefusedByTheRelayTellsItsSink) {
    // Nobody listens on the link: the session fails.
    vnctest::Events events;
    GeneratedHost host;
    ASSERT_EQ(host->Initialize("", &events, nullptr, nullptr), 0);
    VncConnection connection = vnctest::RelayConnection("tcp:127.0.0.1:1;", 1001);
    ASSERT_EQ(host->StartStandalone(connection, {}), 0);
    EXPECT_TRUE(events.Saw(kVncEventFailed));
    ASSERT_EQ(host->Stop(), 0);
}

// The meeting's processors: the host as the sender's screen source, the receiver's data render
// manager showing it, and the played sound shared as audio 253.
class HostOverKspTest : public mediatest::MediaCall {
protected:
    HostOverKspTest() : MediaCall(CLSID_VNCRenderManager) {}

    void SetUp() override {
        MediaCall::SetUp();
        auto renders = QueryAs<IVNCRenderManager>(data.Get(), IID_IVNCRenderManager);
        ASSERT_EQ(renders->AddRender2({}, &render), 0);
    }

    uint32_t render = 0;
};

TEST_F(HostOverKspTest, TheMeetingsProcessorSendsTheHostUntilItStops) {
    vnctest::Events events;
    GeneratedHost host;
    ASSERT_EQ(host->Initialize("", &events, sender.processor.Get(), nullptr), 0);
    ASSERT_EQ(sender.processor->SetScreenSource("0", host.Get()), 0);
    ASSERT_EQ(host->Start({}), 0);
    ASSERT_EQ(receiver.processor->StartRecvMedia2("1001", kMediaTypeScreen, "0", render, 1), 0);
    ASSERT_TRUE(WaitUntil([&] { return DataFrames(render) >= 3; }));
    EXPECT_TRUE(events.Saw(kVncEventStarted));

    ASSERT_EQ(host->Stop(), 0);
    EXPECT_TRUE(events.Saw(kVncEventStopped));
    EXPECT_FALSE(sender.Stream(kMediaTypeScreen, 0, true)) << "the processor let go of the host";
}

// A tone written into a play source of the sender's loudspeaker, block after block.
class PlayedTone {
public:
    explicit PlayedTone(IAudioComponent* audio)
        : sources_(QueryAs<IAudioPlaySources>(audio, IID_IAudioPlaySources)) {
        sources_->CreatePlaySource(&source_);
        thread_.Start([this](framework::PacedThread& thread) {
            media::SineTone tone(1200, 48000);
            std::array<int16_t, 960> block{};
            const auto start = framework::PacedThread::Clock::now();
            for (int64_t n = 0; thread.SleepUntil(start + n * 20ms); ++n) {
                tone.Fill(block, 0.4);
                sources_->WritePlaySource(source_, block.data(), block.size());
            }
        });
    }

private:
    KXPtr<IAudioPlaySources> sources_;
    uint32_t source_ = 0;
    framework::ThreadSlot thread_;
};

TEST_F(HostOverKspTest, SharedSoundGoesAsAudio253WhileSwitchedOn) {
    ASSERT_EQ(sender.audio->StartPlay(0), 0);
    PlayedTone tone(sender.audio.Get());
    GeneratedHost host;
    ASSERT_EQ(host->Initialize("", nullptr, sender.processor.Get(), sender.audio.Get()), 0);
    ASSERT_EQ(sender.processor->SetScreenSource("0", host.Get()), 0);
    VncHostParam param;
    param.bShareSound = 1;
    ASSERT_EQ(host->SetHostParam(param), 0);
    ASSERT_EQ(host->Start({}), 0);

    const std::vector<int16_t> audio = ReceivedAudio("1001", "253", 48000);
    ASSERT_FALSE(audio.empty()) << "the shared sound stopped coming";
    const std::vector<int16_t> later(audio.begin() + 9600, audio.end());
    EXPECT_GT(mediatest::PowerAt(later, 1200), 0.5);

    param.bShareSound = 0;
    ASSERT_EQ(host->SetHostParam(param), 0);
    EXPECT_FALSE(sender.Stream(kMediaTypeAudio, 253, true)) << "taken back";
    ASSERT_EQ(host->Stop(), 0);
}

}  // namespace
