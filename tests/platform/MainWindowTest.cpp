/*
 * Checks MainWindow as a thread's message queue. Post queues messages from any thread in order,
 * and Send from another thread blocks until the owner handles it inside GetMessage. Timers repeat
 * while the queue is empty, PostQuit ends GetMessage after the messages already waiting, and
 * Destroy releases blocked senders and refuses later posts. Messages reach the procedure given to
 * Create through Dispatch. PumpThreadUntilDestroyed serves every window of the calling thread
 * until a chosen one is destroyed or a quit arrives, and ThreadOwnsWindow asks by window name.
 */
#include "platform/MainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The procedure records each message and answers wParam + 1, so a send with 41 answers 42.
        ASSERT_TRUE(window.Create([this](uint32_t msg, uintptr_t w, intptr_t l) {
            handled.push_back({msg, w, l});
            return static_cast<intptr_t>(w + 1);
        }));
    }
    // Takes and dispatches messages until `count` have been handled or the queue says quit.
    bool Pump(std::size_t count) {
        WindowMessage message;
        while (handled.size() < count) {
            if (!window.GetMessage(message)) {
                return false;
            }
            window.Dispatch(message);
        }
        return true;
    }

    MainWindow window;
    std::vector<WindowMessage> handled;
};

TEST_F(MainWindowTest, PostedMessagesArriveInOrderFromAnyThread) {
    std::thread poster([&] {
        for (uintptr_t i = 0; i < 50; ++i) {
            window.Post(3024, i, 0);
        }
    });
    // The poster finishes before any message is taken, so all 50 wait in the queue and come out in
    // posting order.
    poster.join();
    ASSERT_TRUE(Pump(50));
    for (uintptr_t i = 0; i < 50; ++i) {
        EXPECT_EQ(handled[i].wParam, i);
    }
}

TEST_F(MainWindowTest, ASentMessageIsHandledOnTheOwnerThreadAndAnswers) {
    std::atomic<intptr_t> answer{-1};
    std::thread sender([&] { answer = window.Send(4024, 41, 7); });
    // The owner handles it inside its wait for messages; a timer ends each wait.
    ASSERT_TRUE(window.SetTimer(9, 5));
    WindowMessage message;
    // The loop ends once the answer is set; the deadline only bounds a wait that never delivers
    // the send.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (answer.load() < 0 && std::chrono::steady_clock::now() < deadline &&
           window.GetMessage(message)) {
        window.Dispatch(message);
    }
    sender.join();
    EXPECT_EQ(answer.load(), 42);
    // A timer may be handled before the sender's thread has even started.
    const auto sent =
        std::find_if(handled.begin(), handled.end(), [](const auto& m) { return m.id == 4024u; });
    ASSERT_NE(sent, handled.end());
    EXPECT_EQ(sent->lParam, 7);
    // From the owner thread the procedure is called at once.
    EXPECT_EQ(window.Send(4024, 1, 0), 2);
}

TEST_F(MainWindowTest, DestroyReleasesASenderThatNobodyServes) {
    std::atomic<intptr_t> answer{-1};
    std::thread sender([&] { answer = window.Send(4024, 41, 7); });
    // The pause lets the sender block in Send before the window goes, and Destroy then returns 0
    // to it.
    std::this_thread::sleep_for(20ms);
    window.Destroy();
    sender.join();
    EXPECT_EQ(answer.load(), 0);
    EXPECT_FALSE(window.Post(1, 0, 0));
}

TEST_F(MainWindowTest, TimersRepeatUntilKilledAndWaitForAnEmptyQueue) {
    ASSERT_TRUE(window.SetTimer(0xF001, 10));
    // The posted message is handled before the first tick, since a timer fires only on an empty
    // queue. The next two handled messages are both ticks of the same timer.
    window.Post(2024, 5, 0);
    ASSERT_TRUE(Pump(3));
    EXPECT_EQ(handled[0].id, 2024u);
    EXPECT_EQ(handled[1].id, kMsgTimer);
    EXPECT_EQ(handled[1].wParam, 0xF001u);
    EXPECT_EQ(handled[2].wParam, 0xF001u);
    EXPECT_TRUE(window.KillTimer(0xF001));
    EXPECT_FALSE(window.HasTimer(0xF001));
    // Timer id 0 is refused.
    EXPECT_FALSE(window.SetTimer(0, 10));
}

TEST_F(MainWindowTest, QuitEndsTheLoopAfterTheWaitingMessages) {
    window.Post(1, 0, 0);
    // The quit follows message 1, so GetMessage first returns message 1, then returns false with
    // kMsgQuit in the message.
    window.PostQuit(0);
    WindowMessage message;
    ASSERT_TRUE(window.GetMessage(message));
    EXPECT_EQ(message.id, 1u);
    EXPECT_FALSE(window.GetMessage(message));
    EXPECT_EQ(message.id, kMsgQuit);
}

TEST_F(MainWindowTest, PostedMessagesLeftAtTheEndCanBeTakenBackByTheirOwner) {
    window.Post(3024, 1, 100);
    window.Post(3024, 2, 200);
    window.Destroy();
    // Posted messages that were never dispatched before Destroy come back in posting order.
    const auto left = window.TakePosted();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].lParam, 200);
}

// A second window of the test thread that destroys itself on kMsgClose, the window a thread
// waits for with PumpThreadUntilDestroyed. A watchdog destroys it after a generous deadline, so
// that a wait that does not serve the thread's windows fails the test instead of hanging it.
class ThreadPumpTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(awaited.Create(
            [this](uint32_t msg, uintptr_t, intptr_t) {
                if (msg == kMsgClose) {
                    awaited.Destroy();
                }
                return intptr_t{0};
            },
            "_Awaited_"));
        // The watchdog waits for the promise that TearDown sets. Past 10 s it marks timedOut and
        // destroys awaited so that the pump returns.
        watchdog = std::thread([this] {
            if (finished.get_future().wait_for(10s) == std::future_status::timeout) {
                timedOut = true;
                awaited.Destroy();
            }
        });
    }
    void TearDown() override {
        // Setting the promise before join lets the watchdog end at once instead of waiting out its
        // deadline.
        finished.set_value();
        watchdog.join();
    }

    MainWindow awaited;
    std::promise<void> finished;
    std::atomic<bool> timedOut{false};
    std::thread watchdog;
};

TEST_F(ThreadPumpTest, ServesTheThreadsOtherWindowsUntilTheAwaitedOneIsGone) {
    std::atomic<intptr_t> answer{-1};
    std::thread other([&] {
        window.Post(3024, 1, 0);
        answer = window.Send(4024, 41, 7);  // answered only by a wait that serves `window`
        awaited.Post(kMsgClose, 0, 0);
    });
    // True means awaited was destroyed, here by its own procedure on kMsgClose.
    EXPECT_TRUE(MainWindow::PumpThreadUntilDestroyed(awaited));
    other.join();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(answer.load(), 42);
    // The posted message came before the send; the send was answered before the close.
    std::vector<uint32_t> ids;
    for (const WindowMessage& m : handled)
        ids.push_back(m.id);
    // Sorting means only the set of ids is compared; kMsgClose went to awaited, whose procedure
    // records nothing.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{3024, 4024}));
    EXPECT_FALSE(MainWindow::ThreadOwnsWindow("_Awaited_"));
}

TEST_F(ThreadPumpTest, TimersOfTheThreadsWindowsKeepFiringDuringTheWait) {
    MainWindow ticking;
    int ticks = 0;
    ASSERT_TRUE(ticking.Create([&](uint32_t msg, uintptr_t, intptr_t) {
        // The third tick of a window other than awaited closes awaited, which shows the wait
        // served that window's timer.
        if (msg == kMsgTimer && ++ticks == 3) {
            awaited.Post(kMsgClose, 0, 0);
        }
        return intptr_t{0};
    }));
    ASSERT_TRUE(ticking.SetTimer(5, 5));
    EXPECT_TRUE(MainWindow::PumpThreadUntilDestroyed(awaited));
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(ticks, 3);
}

TEST_F(ThreadPumpTest, AQuitMessageEndsTheWaitWhileTheWindowStays) {
    std::thread other([&] { window.PostQuit(3); });
    // A quit posted to the thread's window ends the wait with false and leaves awaited in place.
    EXPECT_FALSE(MainWindow::PumpThreadUntilDestroyed(awaited));
    other.join();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(awaited.IsWindow());
}

TEST_F(ThreadPumpTest, AWindowThatDoesNotExistEndsTheWaitAtOnce) {
    MainWindow never;
    // A window never created, or one already destroyed, ends the wait at once with true.
    EXPECT_TRUE(MainWindow::PumpThreadUntilDestroyed(never));
    awaited.Destroy();
    EXPECT_TRUE(MainWindow::PumpThreadUntilDestroyed(awaited));
    EXPECT_FALSE(timedOut);
}

TEST(ThreadWindows, AThreadOwnsOnlyTheWindowsItCreatedAndThatStillExist) {
    MainWindow window;
    auto procedure = [](uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; };
    ASSERT_TRUE(window.Create(procedure, "_Mine_"));
    EXPECT_TRUE(MainWindow::ThreadOwnsWindow("_Mine_"));
    EXPECT_FALSE(MainWindow::ThreadOwnsWindow("_Other_"));
    bool seenElsewhere = true;
    // Another thread does not own the window, and after Destroy neither does the thread that
    // created it.
    std::thread([&] { seenElsewhere = MainWindow::ThreadOwnsWindow("_Mine_"); }).join();
    EXPECT_FALSE(seenElsewhere);
    window.Destroy();
    EXPECT_FALSE(MainWindow::ThreadOwnsWindow("_Mine_"));
}

}  // namespace
}  // namespace platform
