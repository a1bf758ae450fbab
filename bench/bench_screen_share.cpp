// A shared 1920×1080 screen on loopback: the VNC host captures the generated desktop at 30
// pictures a second, its stand-alone media processor encodes them (VP8, screen content) and
// sends them through the tests' loopback relay to a stand-alone VNC view, which decodes each
// and hands it as ARGB to its picture callback. A picture is recognised on both sides by where
// the desktop's moving box stands in it.
//
//   scripts/bench bench_screen_share
//
// The floor does the same work per picture in one thread without the framework and the relay:
// ARGB to I420, VP8 encode, VP8 decode, I420 to ARGB, on the same pictures.
//
// Counters:
//   sent_fps, shown_fps            pictures a second the host took and the view showed
//   latency_us, latency_p99_us     capture to the view's picture callback (median, p99)
//   floor_us                       the floor's time per picture (median)
//   ratio_to_floor                 latency_us over floor_us
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "LoopbackRelay.h"
#include "VncHost.h"
#include "VncTestSupport.h"
#include "VncView.h"
#include "kx/IVncComponents.h"
#include "media/ScreenCapture.h"
#include "media/Vp8Codec.h"

namespace {

using namespace kx;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrameRate = 30;
constexpr auto kMeasured = std::chrono::seconds(6);

double Percentile(std::vector<double> values, double at) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(at * (values.size() - 1))];
}

double Microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

// The left edge of the moving box in a picture, found on the row through its middle; -1 when
// it is not seen.
int BoxLeft(const media::GeneratedDesktop& layout, const VncPicture& picture) {
    const auto box = layout.MovingBox(0);
    const int row = box.top + box.height / 2;
    const auto player = layout.Player();
    const uint8_t* line = picture.data + static_cast<std::size_t>(row) * picture.width * 4;
    for (int x = player.left; x < player.left + player.width; ++x) {
        const uint8_t* pixel = line + x * 4;  // B G R A
        if (pixel[2] > 170 && pixel[1] < 110 && pixel[0] < 110)
            return x;
    }
    return -1;
}

// What the two picture callbacks saw: when each picture was taken, by its number, and when
// each shown picture arrived with the number it was taken as.
class Timeline {
public:
    explicit Timeline(const media::GeneratedDesktop& layout) : layout_(layout) {}

    static void Taken(void* context, const VncPicture&) {
        auto* timeline = static_cast<Timeline*>(context);
        std::lock_guard lock(timeline->mutex_);
        timeline->taken_.push_back(Clock::now());
    }
    static void Shown(void* context, const VncPicture& picture) {
        auto* timeline = static_cast<Timeline*>(context);
        const auto now = Clock::now();
        const int left = BoxLeft(timeline->layout_, picture);
        std::lock_guard lock(timeline->mutex_);
        timeline->shown_++;
        // The latest picture taken with the box there.
        for (std::size_t n = timeline->taken_.size(); n-- > 0;) {
            if (left >= 0 &&
                std::abs(timeline->layout_.MovingBox(static_cast<int64_t>(n)).left - left) <= 3) {
                timeline->latencies_.push_back(Microseconds(now - timeline->taken_[n]));
                return;
            }
        }
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        takenBefore_ = taken_.size();
        shown_ = 0;
        latencies_.clear();
    }
    std::size_t Taken() {
        std::lock_guard lock(mutex_);
        return taken_.size() - takenBefore_;
    }
    std::size_t Shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::vector<double> Latencies() {
        std::lock_guard lock(mutex_);
        return latencies_;
    }

private:
    const media::GeneratedDesktop& layout_;
    std::mutex mutex_;
    std::vector<Clock::time_point> taken_;
    std::size_t takenBefore_ = 0;
    std::size_t shown_ = 0;
    std::vector<double> latencies_;
};

// The floor's time per picture: the codec work of the path on the same pictures.
double FloorMicroseconds(int pictures) {
    media::GeneratedDesktop desktop(kWidth, kHeight);
    media::I420Picture i420;
    i420.Resize(kWidth, kHeight);
    media::Vp8Settings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.frameRate = kFrameRate;
    settings.bitRate = 2500000;
    settings.screenContent = true;
    media::Vp8Encoder encoder(settings);
    media::Vp8Decoder decoder;
    std::vector<uint8_t> argb(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::vector<double> times;
    for (int n = 0; n < pictures; ++n) {
        const media::ArgbView* picture = desktop.Capture();
        const auto start = Clock::now();
        libyuv::ARGBToI420(picture->data, picture->stride, i420.y.data(), kWidth, i420.u.data(),
                           kWidth / 2, i420.v.data(), kWidth / 2, kWidth, kHeight);
        const auto frame = encoder.Encode(i420, n == 0);
        if (!frame)
            continue;
        const auto decoded = decoder.DecodeView(frame->data);
        if (!decoded)
            continue;
        libyuv::I420ToARGB(decoded->y, decoded->strideY, decoded->u, decoded->strideU, decoded->v,
                           decoded->strideV, argb.data(), kWidth * 4, kWidth, kHeight);
        benchmark::DoNotOptimize(argb.data());
        times.push_back(Microseconds(Clock::now() - start));
    }
    return Percentile(times, 0.5);
}

void BM_ScreenShare(benchmark::State& state) {
    const media::GeneratedDesktop layout(kWidth, kHeight);
    for (auto _ : state) {
        testsupport::LoopbackRelay relay;
        Timeline timeline(layout);
        auto host =
            KXPtr<framework::VncHost>::Attach(new framework::VncHost([](const VncHostParam&) {
                return std::make_unique<media::GeneratedDesktop>(kWidth, kHeight);
            }));
        auto view = KXPtr<framework::VncView>::Attach(new framework::VncView());
        host->SetPictureCallback(&timeline, &Timeline::Taken);
        view->SetPictureCallback(&timeline, &Timeline::Shown);
        VncStartData data;
        data.frameRate = kFrameRate;
        if (host->StartStandalone(vnctest::RelayConnection(relay.Link(), 1001, 0), data) != 0 ||
            view->Start(vnctest::RelayConnection(relay.Link(), 1002, 1001), {}) != 0) {
            state.SkipWithError("the host or the view did not start");
            return;
        }
        // Until the first pictures come through, then measured afresh.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (timeline.Shown() < 5 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (timeline.Shown() < 5) {
            state.SkipWithError("no picture reached the view");
            return;
        }
        timeline.Clear();
        const auto start = Clock::now();
        std::this_thread::sleep_for(kMeasured);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const std::size_t taken = timeline.Taken();
        const std::size_t shown = timeline.Shown();
        const std::vector<double> latencies = timeline.Latencies();
        view->Stop();
        host->Stop();
        host->SetPictureCallback(nullptr, nullptr);
        view->SetPictureCallback(nullptr, nullptr);

        state.counters["sent_fps"] = static_cast<double>(taken) / seconds;
        state.counters["shown_fps"] = static_cast<double>(shown) / seconds;
        state.counters["latency_us"] = Percentile(latencies, 0.5);
        state.counters["latency_p99_us"] = Percentile(latencies, 0.99);
        state.counters["matched"] = static_cast<double>(latencies.size());
    }
    const double floor = FloorMicroseconds(60);
    state.counters["floor_us"] = floor;
    state.counters["ratio_to_floor"] = floor > 0 ? state.counters["latency_us"] / floor : 0;
}

BENCHMARK(BM_ScreenShare)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
