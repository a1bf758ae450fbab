// The ring's lock across processes: a child opens the ring as the helper does and takes the lock
// in the middle of a write; whether it dies there or lives on, the client's next write must come
// back within its bound.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

#include "RingTestData.h"
#include "stream/StreamRing.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using namespace std::chrono_literals;

// Far beyond the write's 50 ms bound: only a write that blocks misses it.
constexpr auto kDeadline = 10s;

class RingMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        key_ = streamtest::UniqueRingKey();
        ring_ = StreamRing::Create(1, key_);
        ASSERT_NE(ring_, nullptr);
    }
    void TearDown() override {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
    }

    // A child that opens the ring as the helper, locks it, scribbles half an entry and tells
    // the parent; then it holds the lock until it is killed (a minute at most).
    void StartHolder() {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            alarm(60);
            close(ready[0]);
            auto reader = StreamRingReader::Open(1, key_);
            if (!reader || reader->Mutex().Lock(1s) != RingMutex::LockResult::kLocked) {
                _exit(1);
            }
            auto raw = SharedSection::Open(StreamRingLayout::SectionName(1, key_),
                                           StreamRingLayout::SectionSize(1));
            raw->Data()[StreamRingLayout::EntryOffset(0)] = 0xEE;
            const char byte = 1;
            (void)!write(ready[1], &byte, 1);
            for (;;) {
                pause();
            }
        }
        close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        ASSERT_EQ(poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kDeadline).count())),
                  1);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child could not take the lock";
        close(ready[0]);
    }

    // The write runs on a thread of its own so that a write that blocks fails the test instead
    // of hanging it.
    RingWrite WriteWithinDeadline(const std::vector<uint8_t>& block) {
        auto write = std::async(std::launch::async, [&] {
            return ring_->Write(1, 9, 0, block.data(), static_cast<uint32_t>(block.size()), 0);
        });
        if (write.wait_for(kDeadline) != std::future_status::ready) {
            ADD_FAILURE() << "the write blocked";
            std::abort();  // the thread cannot be abandoned safely
        }
        return write.get();
    }

    testsupport::TraceCapture traces_;
    uint32_t key_ = 0;
    std::unique_ptr<StreamRing> ring_;
    pid_t child_ = -1;
};

TEST_F(RingMutexTest, AHolderKilledMidWriteLeavesALockTheNextWriteRecovers) {
    ASSERT_NO_FATAL_FAILURE(StartHolder());
    ASSERT_EQ(kill(child_, SIGKILL), 0);
    ASSERT_EQ(waitpid(child_, nullptr, 0), child_);
    child_ = -1;

    const std::vector<uint8_t> block(32, 7);
    EXPECT_EQ(WriteWithinDeadline(block), RingWrite::kWritten);
    EXPECT_FALSE(traces_.Matching("died; made consistent").empty());
    EXPECT_EQ(WriteWithinDeadline(block), RingWrite::kWritten) << "the lock stays usable";

    auto reader = StreamRingReader::Open(1, key_);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->NextIndex(), 2u);
    EXPECT_EQ(reader->Entry(0).mediaType, 1) << "the half-written entry was written over";
    EXPECT_EQ(reader->Entry(0).mediaId, 9);
    EXPECT_EQ(reader->SemaphoreCount(), 2);
}

TEST_F(RingMutexTest, ALiveHolderGetsTheWriteDroppedInsteadOfBlocked) {
    ASSERT_NO_FATAL_FAILURE(StartHolder());
    const std::vector<uint8_t> block(32, 7);
    EXPECT_EQ(WriteWithinDeadline(block), RingWrite::kDropped);
    EXPECT_EQ(ring_->Reset(), RingWrite::kDropped);
    EXPECT_EQ(traces_.Matching("dropped: the ring stayed locked for 50 ms").size(), 2u);

    auto reader = StreamRingReader::Open(1, key_);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->NextIndex(), 0u);
    EXPECT_EQ(reader->SemaphoreCount(), 0);
    EXPECT_EQ(ring_->DataPosition(), 0u);
}

}  // namespace
}  // namespace meetingcore
