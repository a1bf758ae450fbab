/*
 * Tests the lifecycle of WThread. The cases are Stop on an unstarted thread, Start on a running
 * one, restarting after Stop, and the base body. They also cover a runner object whose
 * ThreadProcEx runs on another WThread, and a self-deleting thread. After Stop the exit code is
 * readable and the thread id is back to 0.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "base/WThread.h"

namespace {

using namespace std::chrono_literals;

// Runs until asked to stop, then answers 7.
class LoopThread : public WBASELIB::WThread {
public:
    std::atomic<int> runs{0};
    // Blocks until Stop signals the stop event, then answers 7 when a stop was requested.
    unsigned ThreadProcEx() override {
        ++runs;
        StopEvent().Wait();
        return StopRequested() ? 7u : 0u;
    }
};

TEST(WThread, StopOnANeverStartedThreadReturnsAtOnce) {
    LoopThread thread;
    thread.Stop();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetThreadId(), 0u);
    unsigned code = 99;
    // No run has ended, so there is no exit code to give.
    EXPECT_FALSE(thread.GetExitCode(&code));
}

TEST(WThread, StartOnARunningThreadStartsNothingAndAnswersTrue) {
    LoopThread thread;
    ASSERT_TRUE(thread.Start(true));
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_NE(thread.GetThreadId(), 0u);
    // A second Start while running answers true but starts no second body, as runs stays 1.
    EXPECT_TRUE(thread.Start(true));
    thread.Stop();
    EXPECT_EQ(thread.runs.load(), 1);
    unsigned code = 0;
    ASSERT_TRUE(thread.GetExitCode(&code));
    EXPECT_EQ(code, 7u);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetThreadId(), 0u);
}

TEST(WThread, RestartsAfterStopWithTheStopEventReset) {
    LoopThread thread;
    for (int round = 1; round <= 3; ++round) {
        // Three start-stop rounds on one object each run the body once more.
        ASSERT_TRUE(thread.Start());
        thread.Stop();
        EXPECT_EQ(thread.runs.load(), round);
    }
}

TEST(WThread, TheBaseBodyEndsAtOnceWithZero) {
    WBASELIB::WThread thread;
    ASSERT_TRUE(thread.Start(true));
    thread.Stop();
    unsigned code = 1;
    ASSERT_TRUE(thread.GetExitCode(&code));
    EXPECT_EQ(code, 0u);
}

class Answer42 : public WBASELIB::WThread {
public:
    std::atomic<int> runs{0};
    unsigned ThreadProcEx() override {
        ++runs;
        return 42;
    }
};

TEST(WThread, ARunnerLendsItsBodyToTheStartedThread) {
    Answer42 runner;
    WBASELIB::WThread owner;
    // The started thread runs the runner's ThreadProcEx, but the exit code is kept by owner; the
    // runner, never started itself, has none.
    ASSERT_TRUE(owner.Start(true, &runner));
    owner.Stop();
    EXPECT_EQ(runner.runs.load(), 1);
    unsigned code = 0;
    ASSERT_TRUE(owner.GetExitCode(&code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(runner.GetExitCode(&code));
}

// Deletes itself when done and says so through a flag that outlives it.
class SelfDeleting : public WBASELIB::WThread {
public:
    explicit SelfDeleting(std::atomic<bool>* gone) : gone_(gone) {}
    ~SelfDeleting() override { gone_->store(true); }
    unsigned ThreadProcEx() override { return 3; }

private:
    std::atomic<bool>* gone_;
};

TEST(WThread, AnAutoDeletingThreadFreesItselfAfterItsBody) {
    std::atomic<bool> gone{false};
    auto* thread = new SelfDeleting(&gone);
    // The thread deletes itself after its body, so the test never deletes it and only watches the
    // flag the destructor sets.
    thread->SetAutoDelete(true);
    ASSERT_TRUE(thread->Start());
    // Polls for up to about two seconds.
    for (int i = 0; i < 2000 && !gone.load(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(gone.load());
}

}  // namespace
