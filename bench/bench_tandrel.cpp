// The recording and live-push helper's media path.
//
//   scripts/bench bench_tandrel
//
// BM_EncodeRealtime writes 1280x720 pictures at 25 per second (a moving test pattern) and 48 kHz
// sound through MediaWriter as H.264 and AAC into an MP4 file, the encoder on one thread.
// Counter realtime_multiple: seconds of media written per second of work (goal: at least 1.5).
//
// BM_PushLatency runs a live push inside this process as the helper runs it: a stream ring the
// bench writes camera pictures into, the push's ring reader, the compositor laying the picture
// on a 1280x720 canvas and the writer encoding it (low-latency H.264) into an FLV file. Each
// picture is timed from the ring write to the packet that carries it leaving the writer.
// Counters latency_median_ms and latency_p99_ms; the composing thread works at 25 pictures a
// second, so up to 40 ms of a latency is the wait for its next turn.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "LivePush.h"
#include "media/MediaWriter.h"
#include "media/SineTone.h"
#include "media/TestPattern.h"
#include "stream/StreamRing.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrameRate = 25;

fs::path Scratch(const std::string& name) {
    return fs::temp_directory_path() / ("bench-tandrel-" + std::to_string(::getpid()) + name);
}

void BM_EncodeRealtime(benchmark::State& state) {
    const int frames = kFrameRate * 4;
    media::I420Picture picture;
    picture.Resize(kWidth, kHeight);
    std::vector<media::I420Picture> pattern(kFrameRate);
    for (int i = 0; i < kFrameRate; ++i) {
        pattern[i].Resize(kWidth, kHeight);
        media::DrawTestPattern(pattern[i], 3, i);
    }
    media::SineTone tone(440, 48000);
    std::vector<int16_t> sound(48000 / kFrameRate);
    const fs::path file = Scratch(".mp4");
    double mediaSeconds = 0;
    double workSeconds = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        media::WriterSettings settings;
        settings.container = media::Container::Mp4;
        settings.target = file.string();
        settings.width = kWidth;
        settings.height = kHeight;
        settings.frameRate = kFrameRate;
        settings.videoBitrate = 1500000;
        std::string error;
        auto writer = media::MediaWriter::Open(settings, &error);
        if (!writer) {
            state.SkipWithError(error.c_str());
            return;
        }
        for (int i = 0; i < frames; ++i) {
            const media::I420Picture& p = pattern[i % kFrameRate];
            media::PictureView view;
            view.width = kWidth;
            view.height = kHeight;
            view.planes[0] = p.y.data();
            view.planes[1] = p.u.data();
            view.planes[2] = p.v.data();
            view.strides[0] = kWidth;
            view.strides[1] = view.strides[2] = kWidth / 2;
            writer->WritePicture(view, int64_t{i} * 1000 / kFrameRate);
            tone.Fill(sound, 0.3);
            writer->WriteSound(sound.data(), static_cast<int>(sound.size()), 48000, 1);
        }
        if (!writer->Finish(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        workSeconds += std::chrono::duration<double>(Clock::now() - begin).count();
        mediaSeconds += double(frames) / kFrameRate;
    }
    fs::remove(file);
    state.counters["realtime_multiple"] = workSeconds > 0 ? mediaSeconds / workSeconds : 0;
    state.counters["pictures_per_s"] =
        workSeconds > 0 ? mediaSeconds * kFrameRate / workSeconds : 0;
}
BENCHMARK(BM_EncodeRealtime)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the push's hooks saw, shared with the bench's thread.
struct PushWatch {
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point lastPacket;
    uint64_t packets = 0;
    uint64_t packetsAtLastCanvas = 0;
    uint64_t seenSerial = 0;
    // A new picture went out in a packet at this time.
    std::optional<Clock::time_point> shipped;
};

void BM_PushLatency(benchmark::State& state) {
    const uint32_t instance = 50000 + static_cast<uint32_t>(::getpid() % 10000);
    auto ring = meetingcore::StreamRing::Create(tandrel::kKeyCamera, instance);
    if (!ring) {
        state.SkipWithError("no stream ring");
        return;
    }
    PushWatch watch;
    tandrel::LivePush::Hooks hooks;
    hooks.packet = [&](bool video, int64_t) {
        if (!video)
            return;
        std::lock_guard lock(watch.mutex);
        watch.lastPacket = Clock::now();
        ++watch.packets;
    };
    hooks.composed = [&](int64_t, const std::vector<uint64_t>& serials) {
        std::lock_guard lock(watch.mutex);
        const bool packetOut = watch.packets > watch.packetsAtLastCanvas;
        watch.packetsAtLastCanvas = watch.packets;
        if (!serials.empty() && serials[0] > watch.seenSerial && packetOut) {
            watch.seenSerial = serials[0];
            watch.shipped = watch.lastPacket;
            watch.changed.notify_all();
        }
    };
    tandrel::PushRequest request;
    request.contextId = 1;
    request.frameRate = kFrameRate;
    request.url = Scratch(".flv").string();
    request.width = kWidth;
    request.height = kHeight;
    request.audio = false;
    request.videoInputs.push_back({1, {}});
    request.videoInputs.back().layout.rect = {0, 0, kWidth, kHeight};
    std::string error;
    auto push = tandrel::LivePush::Start(request, instance, &error, hooks);
    if (!push) {
        state.SkipWithError(error.c_str());
        return;
    }
    push->SetSources({{1, tandrel::InputSource{7, 2, 0}}});

    std::vector<media::I420Picture> pattern(8);
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 8; ++i) {
        pattern[i].Resize(640, 360);
        media::DrawTestPattern(pattern[i], 5, i);
        std::vector<uint8_t> block(pattern[i].y);
        block.insert(block.end(), pattern[i].u.begin(), pattern[i].u.end());
        block.insert(block.end(), pattern[i].v.begin(), pattern[i].v.end());
        blocks.push_back(std::move(block));
    }
    std::mt19937 random(7);
    std::vector<double> latencies;
    int number = 0;
    for (auto _ : state) {
        // Pictures come at any moment of the composing thread's period.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
        {
            std::lock_guard lock(watch.mutex);
            watch.shipped.reset();
        }
        const auto& block = blocks[number++ % blocks.size()];
        const auto written = Clock::now();
        ring->Write(2, 0, (360 << 16) | 640, block.data(), static_cast<uint32_t>(block.size()), 7);
        std::unique_lock lock(watch.mutex);
        if (!watch.changed.wait_for(lock, std::chrono::seconds(2),
                                    [&] { return watch.shipped.has_value(); })) {
            state.SkipWithError("a picture did not leave the writer within 2 s");
            break;
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(*watch.shipped - written).count());
    }
    push->Stop();
    fs::remove(request.url);
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["latency_median_ms"] = latencies[latencies.size() / 2];
    state.counters["latency_p99_ms"] =
        latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}
BENCHMARK(BM_PushLatency)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
