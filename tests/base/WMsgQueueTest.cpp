/*
 * Tests WMsgQueue, a bounded queue of message pointers. It covers the capacity of 1000,
 * wrap-around of the indexes, and a stop signal that refuses pushes yet lets waiting items be
 * taken first. It also covers null items, timed waits, return of leftover items to an owning pool
 * on destruction, and many producers with one consumer. WaitAndTake reports Item, Stopped or
 * Timeout.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/Message.h"
#include "base/WMsgQueue.h"

namespace {

using commonutil::Message;
using WBASELIB::WElementAllocator;
using Queue = WBASELIB::WMsgQueue<Message>;

TEST(WMsgQueue, RefusesTheItemPastCapacityAndTakesOneAfterATake) {
    Queue queue;
    std::vector<Message> items(1001);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(queue.PushMsg(&items[i])) << i;
    }
    // The 1001st push is refused while the queue is full.
    EXPECT_FALSE(queue.PushMsg(&items[1000]));
    EXPECT_EQ(queue.Count(), 1000u);

    Message* taken = nullptr;
    ASSERT_EQ(queue.WaitAndTake(taken), Queue::WaitResult::Item);
    EXPECT_EQ(taken, &items[0]);
    // One take frees one slot: this push fits and the next is refused again.
    EXPECT_TRUE(queue.PushMsg(&items[1000]));
    EXPECT_FALSE(queue.PushMsg(&items[0]));
}

TEST(WMsgQueue, IndexesWrapAndOrderIsKeptAcrossTheWrap) {
    Queue queue;
    std::vector<Message> items(3);
    // 2000 turns of push-and-take move both indexes across the wrap point twice.
    for (int i = 0; i < 2000; ++i) {
        // One push then one take each turn, so the queue never holds more than one item while its
        // indexes advance.
        ASSERT_TRUE(queue.PushMsg(&items[i % 3]));
        Message* taken = nullptr;
        ASSERT_TRUE(queue.TryTake(taken));
        ASSERT_EQ(taken, &items[i % 3]);
    }
    EXPECT_EQ(queue.Count(), 0u);
    // Still working: fill it to capacity and drain in order across the wrap.
    std::vector<Message> many(1000);
    for (auto& m : many) ASSERT_TRUE(queue.PushMsg(&m));
    for (auto& m : many) {
        Message* taken = nullptr;
        ASSERT_TRUE(queue.TryTake(taken));
        ASSERT_EQ(taken, &m);
    }
    Message* none = nullptr;
    EXPECT_FALSE(queue.TryTake(none));
}

TEST(WMsgQueue, StopEventRefusesPushesEvenWithRoomAndEndsWaits) {
    Queue queue;
    Message m;
    // Signalled before any push, so the queue still has all its room when the push is refused.
    queue.SignalStop();
    EXPECT_TRUE(queue.IsStopSignalled());
    EXPECT_FALSE(queue.PushMsg(&m));
    Message* taken = nullptr;
    EXPECT_EQ(queue.WaitAndTake(taken), Queue::WaitResult::Stopped);
    EXPECT_EQ(taken, nullptr);
}

TEST(WMsgQueue, AWaitingItemWinsOverTheStopEvent) {
    Queue queue;
    Message m;
    ASSERT_TRUE(queue.PushMsg(&m));
    queue.SignalStop();
    Message* taken = nullptr;
    // The queued item is delivered despite the stop; only once the queue is empty does the wait
    // report Stopped.
    EXPECT_EQ(queue.WaitAndTake(taken), Queue::WaitResult::Item);
    EXPECT_EQ(taken, &m);
    EXPECT_EQ(queue.WaitAndTake(taken), Queue::WaitResult::Stopped);
}

TEST(WMsgQueue, NullIsALegalItem) {
    Queue queue;
    ASSERT_TRUE(queue.PushMsg(nullptr));
    // Pre-set to a non-null value so the test proves the take writes the null item.
    Message* taken = reinterpret_cast<Message*>(0x1);
    EXPECT_EQ(queue.WaitAndTake(taken), Queue::WaitResult::Item);
    EXPECT_EQ(taken, nullptr);
}

TEST(WMsgQueue, TimedWaitOnAnEmptyQueueTimesOut) {
    Queue queue;
    Message* taken = nullptr;
    EXPECT_EQ(queue.WaitAndTake(taken, std::chrono::milliseconds(1)), Queue::WaitResult::Timeout);
}

TEST(WMsgQueue, DestructionGivesWaitingItemsBackToTheOwningPool) {
    WElementAllocator<Message> pool(100);
    std::vector<Message*> handedOut;
    {
        // The queue is given the pool, so destroying it with 100 items still queued hands them
        // back to that pool.
        Queue queue(&pool);
        for (int i = 0; i < 100; ++i) {
            Message* m = pool.Alloc();
            ASSERT_NE(m, nullptr);
            handedOut.push_back(m);
            ASSERT_TRUE(queue.PushMsg(m));
        }
    }
    // All 100 came back: taking 100 more does not make the pool grow.
    for (int i = 0; i < 100; ++i) ASSERT_NE(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.TotalAllocated(), 100u);
}

TEST(WMsgQueue, ManyProducersOneConsumerLoseNothing) {
    WElementAllocator<Message> pool(100);
    Queue queue(&pool);
    constexpr int kProducers = 4;
    constexpr int kEach = 5000;
    std::atomic<long long> sum{0};
    std::thread consumer([&] {
        int seen = 0;
        while (seen < kProducers * kEach) {
            Message* m = nullptr;
            // Counts only real items; any other result or a null pointer is skipped, and the loop
            // waits again.
            if (queue.WaitAndTake(m) != Queue::WaitResult::Item || !m) continue;
            sum += m->param1;
            // Returned to the pool while producers keep allocating from it, so the pool is used
            // from several threads at once.
            pool.Free(m);
            ++seen;
        }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&] {
            // Each producer sends 1 to 5000 and, when a full queue refuses a push, yields and
            // retries, so nothing is dropped.
            for (int i = 1; i <= kEach; ++i) {
                Message* m = pool.Alloc();
                m->param1 = i;
                while (!queue.PushMsg(m)) std::this_thread::yield();
            }
        });
    }
    for (auto& t : producers) t.join();
    consumer.join();
    // Four producers each summing 1 to 5000 give 4 × 5000 × 5001 / 2 = 50,010,000; any lost or
    // doubled message changes the total.
    EXPECT_EQ(sum.load(), static_cast<long long>(kProducers) * kEach * (kEach + 1) / 2);
}

}  // namespace
