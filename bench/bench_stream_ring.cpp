// Writing a stream ring (the client's side of live push and helper-mode recording): blocks of
// 2 KiB, 64 KiB and 1 MiB into a video ring's 64 MiB data area, beside two floors that copy the
// same blocks into 64 MiB the same way, wrapping at its end: memcpy into an ordinary buffer, and
// memcpy into a shared section laid out like the ring's (whose pages the system maps
// differently from a private buffer's).
//
//   scripts/bench bench_stream_ring
//
// Read the counters of BM_StreamRingWrite, both over floors measured right before it in the same
// run for the same block size: throughput_ratio, its bytes per second over BM_Memcpy's (goal: at
// least 0.8), and shared_ratio, the same over BM_MemcpyShared's (what the lock, the entry and the
// semaphore cost beyond the copy itself).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "stream/StreamRing.h"

namespace {

using meetingcore::RingWrite;
using meetingcore::SharedSection;
using meetingcore::StreamRing;
using meetingcore::StreamRingLayout;

constexpr uint8_t kVideo = 2;
const std::size_t kAreaSize = StreamRingLayout::DataAreaSize(kVideo);

// A floor's seconds per block by block size.
using Floor = std::map<int64_t, double>;
Floor& PrivateFloor() {
    static Floor floor;
    return floor;
}
Floor& SharedFloor() {
    static Floor floor;
    return floor;
}

// Copies blocks of `size` one behind the other into `area`, starting again at 0 where the next
// would pass the end, as the ring does with its data area.
class WrappingCopy {
public:
    WrappingCopy(uint8_t* area, std::size_t size) : area_(area), block_(size, 0x5A) {}
    void Copy() {
        if (block_.size() > kAreaSize - position_) {
            position_ = 0;
        }
        std::memcpy(area_ + position_, block_.data(), block_.size());
        position_ += block_.size();
    }

private:
    uint8_t* area_;
    std::vector<uint8_t> block_;
    std::size_t position_ = 0;
};

// Runs `step` once per iteration after one warm-up pass through the whole area (so that every
// page is mapped, as in a ring that has run a while); answers the seconds per step.
template <typename Step>
double Measure(benchmark::State& state, Step step) {
    for (std::size_t done = 0; done < kAreaSize; done += static_cast<std::size_t>(state.range(0))) {
        step();
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        step();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    return seconds.count() / static_cast<double>(state.iterations());
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> area(kAreaSize);
    WrappingCopy copy(area.data(), static_cast<std::size_t>(state.range(0)));
    PrivateFloor()[state.range(0)] = Measure(state, [&] { copy.Copy(); });
}

void BM_MemcpyShared(benchmark::State& state) {
    auto section = SharedSection::Create("MemStreamBench" + std::to_string(getpid()),
                                         StreamRingLayout::SectionSize(kVideo));
    if (!section) {
        state.SkipWithError("the section cannot be created");
        return;
    }
    WrappingCopy copy(section->Data() + StreamRingLayout::kDataOffset,
                      static_cast<std::size_t>(state.range(0)));
    SharedFloor()[state.range(0)] = Measure(state, [&] { copy.Copy(); });
}

void BM_StreamRingWrite(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> block(size, 0x5A);
    auto ring = StreamRing::Create(kVideo, static_cast<uint32_t>(getpid()));
    if (!ring) {
        state.SkipWithError("the ring cannot be created");
        return;
    }
    bool written = true;
    const double seconds = Measure(state, [&] {
        written =
            ring->Write(kVideo, 0, 0, block.data(), size, 0) == RingWrite::kWritten && written;
    });
    if (!written) {
        state.SkipWithError("a write did not go through");
        return;
    }
    for (auto [name, floor] : {std::pair{"throughput_ratio", &PrivateFloor()},
                               std::pair{"shared_ratio", &SharedFloor()}}) {
        if (const double floorSeconds = (*floor)[state.range(0)]; floorSeconds > 0) {
            state.counters[name] = floorSeconds / seconds;
        }
    }
}

// The floors of a size run right before the ring on the same size.
BENCHMARK(BM_Memcpy)->Arg(2 << 10);
BENCHMARK(BM_MemcpyShared)->Arg(2 << 10);
BENCHMARK(BM_StreamRingWrite)->Arg(2 << 10);
BENCHMARK(BM_Memcpy)->Arg(64 << 10);
BENCHMARK(BM_MemcpyShared)->Arg(64 << 10);
BENCHMARK(BM_StreamRingWrite)->Arg(64 << 10);
BENCHMARK(BM_Memcpy)->Arg(1 << 20);
BENCHMARK(BM_MemcpyShared)->Arg(1 << 20);
BENCHMARK(BM_StreamRingWrite)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
