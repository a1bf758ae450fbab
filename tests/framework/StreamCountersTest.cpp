/*
 * Checks the receive-side counters of a media stream. Arrived takes a sequence number, a sender
 * timestamp and an arrival time, and yields loss and jitter. Count takes a frame's byte size and
 * level, and yields totals, per-second rates and an audio level. Each check reads the counters
 * through Fill at a chosen time, so rates can be read both while data flows and after it stops.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MediaProcessor.h"

namespace {

using kx::MediaStreamStats;
using kx::framework::StreamCounters;
using namespace std::chrono_literals;

// One origin shared by every check, so arrival and reading times are plain offsets from it.
const StreamCounters::Clock::time_point kStart = StreamCounters::Clock::now();

// Fill is const, so the same counters can be read at several times without changing them.
MediaStreamStats StatsAt(const StreamCounters& counters, std::chrono::milliseconds when) {
    MediaStreamStats stats;
    counters.Fill(stats, kStart + when);
    return stats;
}

TEST(StreamCounters, LossesComeFromSequenceGaps) {
    struct Case {
        const char* what;
        std::vector<uint32_t> sequences;
        uint32_t lost;
    };
    // Losses are the numbers skipped past the highest sequence seen. In {0, 1, 4, 5, 7}, the gaps
    // 2, 3 and 6 give 3. Across the wrap, 0xFFFFFFFF followed by 0 is no gap, and 0 to 2 skips
    // only 1. In {10, 13, 12, 14}, 11 and 12 are skipped, and the late 12 does not lower the
    // count.
    const Case cases[] = {
        {"in order", {0, 1, 2, 3}, 0},
        {"two gaps", {0, 1, 4, 5, 7}, 3},
        {"repeated and late packets are no losses", {0, 1, 1, 0, 2}, 0},
        {"across the wrap", {0xFFFFFFFEu, 0xFFFFFFFFu, 0, 2}, 1},
        {"a late packet after a gap is not counted again", {10, 13, 12, 14}, 2},
    };
    for (const Case& c : cases) {
        StreamCounters counters;
        auto at = 0ms;
        for (uint32_t sequence : c.sequences) {
            // The sender timestamp equals the send offset in milliseconds, so packets are 20 ms
            // apart on both clocks.
            counters.Arrived(sequence, static_cast<uint32_t>(at.count()), kStart + at);
            at += 20ms;
        }
        EXPECT_EQ(StatsAt(counters, at).lostPackets, c.lost) << c.what;
    }
}

TEST(StreamCounters, JitterFollowsTheChangeOfTransitTimes) {
    StreamCounters steady;
    StreamCounters uneven;
    for (uint32_t i = 0; i < 200; ++i) {
        const auto sent = std::chrono::milliseconds(20 * i);
        steady.Arrived(i, static_cast<uint32_t>(sent.count()), kStart + sent + 5ms);
        // Every other packet 30 ms late.
        uneven.Arrived(i, static_cast<uint32_t>(sent.count()),
                       kStart + sent + (i % 2 ? 35ms : 5ms));
    }
    EXPECT_EQ(StatsAt(steady, 4s).jitterMs, 0u);
    // Transit alternates between 5 and 35 ms, a 30 ms change at every packet, so after 200 packets
    // the smoothed jitter sits near 30.
    EXPECT_NEAR(StatsAt(uneven, 4s).jitterMs, 30, 2);
}

TEST(StreamCounters, RatesAndLevelCoverTheLastSecondAndFadeWhenNothingComes) {
    StreamCounters counters;
    // 50 frames of 100 bytes a second, peaks rising to 5000, for two seconds.
    for (int i = 0; i <= 100; ++i)
        counters.Count(100, (i % 50) * 100, kStart + std::chrono::milliseconds(20 * i));
    // The second before 2010 ms holds the 50 frames i = 51 to 100. That is 5000 bytes, or 40 kbit
    // per second, and their peaks (i % 50) × 100 reach 4900.
    const MediaStreamStats stats = StatsAt(counters, 2010ms);
    EXPECT_EQ(stats.frames, 101u);
    EXPECT_EQ(stats.bytes, 10100u);
    EXPECT_EQ(stats.framesPerSecond, 50u);
    EXPECT_EQ(stats.kbitPerSecond, 40u);
    EXPECT_EQ(stats.audioLevel, 4900);
    // Three seconds after the last frame nothing is left in the window, while the totals keep all
    // 101 frames.
    const MediaStreamStats later = StatsAt(counters, 5s);
    EXPECT_EQ(later.framesPerSecond, 0u);
    EXPECT_EQ(later.kbitPerSecond, 0u);
    EXPECT_EQ(later.audioLevel, 0);
    EXPECT_EQ(later.frames, 101u) << "the totals stay";
}

}  // namespace
