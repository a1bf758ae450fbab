// The screen-picture path of recording and live push: an ARGB screen picture turned into I420
// (and a 3840 x 2160 one scaled without filtering to 1920 x 1080) by ScreenPictureConverter,
// beside libyuv's own ConvertToI420 and I420Scale on the same pictures into buffers made once.
//
//   scripts/bench bench_screen_picture
//
// Read ratio_to_libyuv of BM_Converter: its time per picture over BM_Libyuv's for the same size,
// measured right before it in the same run (goal: at most 1.1).
#include <benchmark/benchmark.h>
#include <libyuv/convert.h>
#include <libyuv/scale.h>
#include <libyuv/video_common.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "room/ScreenPicture.h"

namespace {

std::vector<uint8_t> Screen(int width, int height) {
    std::vector<uint8_t> argb(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        argb[i] = static_cast<uint8_t>(i * 31 / 7);
    }
    return argb;
}

// The floor's time per picture by size, in seconds.
std::map<int, double>& FloorSeconds() {
    static std::map<int, double> floor;
    return floor;
}

void BM_Libyuv(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::vector<uint8_t> argb = Screen(width, height);
    std::vector<uint8_t> i420(static_cast<std::size_t>(width) * height * 3 / 2);
    std::vector<uint8_t> scaled(meetingcore::ScreenPictureConverter::kScaledBytes);
    const bool scale = width > 1920 || height > 1080;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        uint8_t* y = i420.data();
        uint8_t* u = y + width * height;
        uint8_t* v = u + width * height / 4;
        libyuv::ConvertToI420(argb.data(), argb.size(), y, width, u, width / 2, v, width / 2, 0, 0,
                              width, height, width, height, libyuv::kRotate0, libyuv::FOURCC_ARGB);
        if (scale) {
            uint8_t* sy = scaled.data();
            uint8_t* su = sy + 1920 * 1080;
            uint8_t* sv = su + 1920 * 1080 / 4;
            libyuv::I420Scale(y, width, u, width / 2, v, width / 2, width, height, sy, 1920, su,
                              960, sv, 960, 1920, 1080, libyuv::kFilterNone);
        }
        benchmark::DoNotOptimize(scaled.data());
        benchmark::DoNotOptimize(i420.data());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FloorSeconds()[width] = seconds / static_cast<double>(state.iterations());
}

void BM_Converter(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const std::vector<uint8_t> argb = Screen(width, height);
    meetingcore::ScreenPictureConverter converter;
    const meetingcore::ScreenPicture picture{width, height, argb.data(),
                                             static_cast<uint32_t>(argb.size())};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.Convert(picture));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["ms_per_picture"] = seconds * 1e3;
    if (const double floor = FloorSeconds()[width]; floor > 0) {
        state.counters["ratio_to_libyuv"] = seconds / floor;
    }
}

// The floor of a size runs right before the converter on the same size.
BENCHMARK(BM_Libyuv)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Converter)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libyuv)->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Converter)->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
