// Throughput of the notification center and of WMsgQueue, each beside a floor measured in the
// same run: a plain mutex + condition-variable queue carrying the same items.
//
//   scripts/bench bench_notification
//
// Compare the per-item times (or items_per_second) of each pair: Center/Floor and
// WMsgQueue/FloorQueue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/KXAppNotificationCenter.h"
#include "base/Message.h"
#include "base/WMsgQueue.h"

namespace {

using uiframework::IKXNotificationObserver;
using uiframework::KXNotice;
using uiframework::KXVariableParam;

// Each timed iteration posts this many items and then waits until all of them are delivered, so
// one iteration's time covers a whole batch.
constexpr int kBatch = 500;  // below the center's queue capacity, so nothing is dropped

// Counts deliveries and lets the producer wait for a number of them.
class CountingObserver : public IKXNotificationObserver {
public:
    void OnNotification(KXNotice* notice) override {
        sum_ += notice->paramSize;
        // Only the delivery that brings the count exactly to the target wakes the waiter; the
        // mutex is taken before notifying so the wake-up cannot fall between Wait's check of its
        // predicate and its sleep.
        if (delivered_.fetch_add(1) + 1 == target_.load()) {
            std::lock_guard lock(mutex_);
            cv_.notify_all();
        }
    }
    // Targets add up over iterations (500, then 1000, and so on) and are set before the batch is
    // posted, so the delivery that reaches the target is the one that notifies; if deliveries
    // already passed it, Wait returns at once on its predicate.
    void Expect(long long target) { target_ = target; }
    void Wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return delivered_.load() >= target_.load(); });
    }
    long long Delivered() const { return delivered_.load(); }

private:
    std::atomic<long long> delivered_{0};
    std::atomic<long long> target_{0};
    std::atomic<long long> sum_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
};

void BM_Center_PostAndDeliver(benchmark::State& state) {
    meetingcore::KXAppNotificationCenter center;
    // Poster and receiver are separate module interfaces of one center, and only the receiver is
    // activated and subscribed.
    auto* poster = center.CreateModuleInterface(meetingcore::kModuleFrontFrame);
    auto* receiver = center.CreateModuleInterface(meetingcore::kModuleShell);
    receiver->Activate();
    CountingObserver observer;
    receiver->AddObserver(&observer, u"KXNotify.User.Login");
    receiver->AddObserver(&observer, u"KXNotify.Other");  // a second name in the map
    KXVariableParam<int> param(7);
    long long target = 0;
    for (auto _ : state) {
        target += kBatch;
        observer.Expect(target);
        // Every post uses the same name and the same parameter object; the observer checks only
        // the count of deliveries.
        for (int i = 0; i < kBatch; ++i) poster->PostNotification(u"KXNotify.User.Login", &param);
        observer.Wait();
    }
    // With this, items_per_second counts single notices, not batches.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Center_PostAndDeliver)->UseRealTime();

// The floor: what a bare queue of the same notices costs (name copied, parameter cloned, one
// observer called on a consumer thread), with no pool, no subscriptions and no interfaces.
void BM_Floor_PostAndDeliver(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<KXNotice> queue;
    bool stop = false;
    CountingObserver observer;
    std::thread consumer([&] {
        for (;;) {
            KXNotice notice;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [&] { return stop || !queue.empty(); });
                // The consumer leaves only when the queue is empty, so after stop is set it still
                // drains whatever was queued.
                if (queue.empty()) return;
                notice = std::move(queue.front());
                queue.pop_front();
            }
            observer.OnNotification(&notice);
        }
    });
    KXVariableParam<int> param(7);
    const std::u16string_view name = u"KXNotify.User.Login";
    long long target = 0;
    for (auto _ : state) {
        target += kBatch;
        observer.Expect(target);
        for (int i = 0; i < kBatch; ++i) {
            // The notice is built outside the lock, so the lock covers only the push.
            KXNotice notice;
            notice.process = 3;
            notice.notify.assign(name);
            notice.paramSize = param.Size();
            notice.param.reset(param.Clone());
            {
                std::lock_guard lock(mutex);
                queue.push_back(std::move(notice));
            }
            // The notify comes after the lock is released, so the woken consumer does not block on
            // it at once.
            cv.notify_one();
        }
        observer.Wait();
    }
    {
        std::lock_guard lock(mutex);
        // Stop is set under the lock so the consumer cannot check its predicate and then sleep
        // past the change.
        stop = true;
    }
    cv.notify_one();
    consumer.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Floor_PostAndDeliver)->UseRealTime();

// Push/take pairs between a producer and a consumer thread through WMsgQueue.
void BM_WMsgQueue_PushTake(benchmark::State& state) {
    WBASELIB::WMsgQueue<commonutil::Message> queue;
    std::atomic<long long> taken{0};
    // The same kBatch messages are pushed by pointer in every iteration, so a batch must be fully
    // taken before the next one reuses them; the wait on taken below ensures that.
    std::vector<commonutil::Message> items(kBatch);
    std::thread consumer([&] {
        commonutil::Message* m = nullptr;
        // A null message ends the loop; it is pushed after the timed loop.
        while (queue.WaitAndTake(m) == WBASELIB::WMsgQueue<commonutil::Message>::WaitResult::Item) {
            if (!m) return;
            // This release pairs with the producer's acquire load, so the producer sees each take
            // only after the consumer is done with that message.
            taken.fetch_add(1, std::memory_order_release);
        }
    });
    long long pushed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // The loop below retries with a yield whenever PushMsg refuses an item, so each item
            // goes in before the batch counts as pushed.
            items[i].msgId = 1;
            while (!queue.PushMsg(&items[i])) std::this_thread::yield();
        }
        pushed += kBatch;
        while (taken.load(std::memory_order_acquire) < pushed) std::this_thread::yield();
    }
    // The consumer returns on this null once the items before it are taken.
    queue.PushMsg(nullptr);
    consumer.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_WMsgQueue_PushTake)->UseRealTime();

void BM_FloorQueue_PushTake(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<commonutil::Message*> queue;
    std::atomic<long long> taken{0};
    std::vector<commonutil::Message> items(kBatch);
    std::thread consumer([&] {
        for (;;) {
            commonutil::Message* m = nullptr;
            {
                std::unique_lock lock(mutex);
                // There is no stop flag here: a null pointer queued last is what ends the
                // consumer.
                cv.wait(lock, [&] { return !queue.empty(); });
                m = queue.front();
                queue.pop_front();
            }
            if (!m) return;
            taken.fetch_add(1, std::memory_order_release);
        }
    });
    long long pushed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            items[i].msgId = 1;
            {
                std::lock_guard lock(mutex);
                queue.push_back(&items[i]);
            }
            cv.notify_one();
        }
        pushed += kBatch;
        while (taken.load(std::memory_order_acquire) < pushed) std::this_thread::yield();
    }
    {
        std::lock_guard lock(mutex);
        // The null is queued under the same lock as the items, so it comes after everything pushed
        // before it.
        queue.push_back(nullptr);
    }
    cv.notify_one();
    consumer.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_FloorQueue_PushTake)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
