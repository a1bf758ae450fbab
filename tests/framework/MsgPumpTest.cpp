/*
 * Tests a message pump made by the framework's pump factory. Messages come from a shared pool of
 * 100, are posted to the pump, dispatched on the pump's own thread to the handler registered for
 * their id, and given back to the pool by whoever ends up holding them. Recorder notes each
 * message's id, parameter and thread, can block on a gate, frees the message and pushes its
 * parameter to Done so a test can wait for it. The pool's TotalAllocated shows whether any message
 * went unreturned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ComponentFactory.h"
#include "kx/IMsgPumpFactory.h"
#include "kx/KXPtr.h"
#include "support/Inbox.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;

// Records what it handles and gives each message back to the pump's pool.
class Recorder final : public commonutil::IMsgHandler {
public:
    explicit Recorder(IMsgPump* pump) : pump_(pump) {}
    // The lock is released before the gate wait, so Seen and Threads stay readable while the
    // handler is blocked. The parameter is copied before FreeMsg because a freed message can be
    // reused.
    bool HandleProcess(commonutil::Message* msg) override {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back({msg->msgId, msg->param1});
            threads_.push_back(std::this_thread::get_id());
        }
        // gate_ is not synchronised, so SetGate has to be called before any message is posted.
        if (gate_)
            gate_->wait();
        const intptr_t param = msg->param1;
        pump_->FreeMsg(msg);
        done_.Push(param);
        return true;
    }
    std::vector<std::pair<uint32_t, intptr_t>> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    testsupport::Inbox<intptr_t>& Done() { return done_; }
    void SetGate(std::shared_future<void> gate) { gate_ = std::move(gate); }

private:
    IMsgPump* pump_;
    std::mutex mutex_;
    std::vector<std::pair<uint32_t, intptr_t>> seen_;
    std::vector<std::thread::id> threads_;
    testsupport::Inbox<intptr_t> done_;
    std::optional<std::shared_future<void>> gate_;
};

class MsgPumpTest : public testing::Test {
protected:
    void SetUp() override {
        factory_ = KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({}));
        ASSERT_GE(factory_->CreateComponent(CLSID_MsgPumpFactory, IID_IMsgPumpFactory, nullptr,
                                            pumps_.PutVoid()),
                  0);
        ASSERT_TRUE(pumps_->CreatePump(kPumpKindSession, &pump_));
        // The pump frees messages into pool_, the same pool Post allocates from, so unhandled or
        // dropped messages return there.
        pump_->SetMsgPool(&pool_);
    }
    // ReleasePump also nulls pump_, as ReleasePumpClearsTheVariable checks.
    void TearDown() override { pumps_->ReleasePump(&pump_); }

    // When PostMsg refuses a message, it goes back to the pool here, so refusals do not affect the
    // pool count.
    bool Post(uint32_t id, intptr_t param) {
        commonutil::Message* msg = pool_.Alloc();
        msg->msgId = id;
        msg->param1 = param;
        if (pump_->PostMsg(msg))
            return true;
        pool_.Free(msg);
        return false;
    }

    // If any of the 100 messages were not returned, allocating 100 again would make the pool grow
    // past 100.
    MsgPool pool_{100};
    KXPtr<IComponentFactory> factory_;
    KXPtr<IMsgPumpFactory> pumps_;
    IMsgPump* pump_ = nullptr;
};

TEST_F(MsgPumpTest, DispatchesInPostingOrderToEachIdsHandlerOnOneThread) {
    Recorder a(pump_), b(pump_);
    ASSERT_TRUE(pump_->RegisterHandler(&a));
    ASSERT_TRUE(pump_->RegisterMsg(1, &a));
    ASSERT_TRUE(pump_->RegisterMsg(2, &b));
    ASSERT_TRUE(pump_->Start(77));
    EXPECT_EQ(pump_->GetTarget(), 77);
    EXPECT_EQ(pump_->GetKind(), kPumpKindSession);
    constexpr int kCount = 600;
    std::vector<std::pair<uint32_t, intptr_t>> wantA, wantB;
    for (int i = 0; i < kCount; ++i) {
        // Every third message, i = 0, 3, 6 and so on, has id 2. That gives b 200 messages and a
        // 400.
        const uint32_t id = i % 3 == 0 ? 2 : 1;
        ASSERT_TRUE(Post(id, i));
        (id == 1 ? wantA : wantB).push_back({id, i});
    }
    // Each pass waits for a handled message from a, or else from b, and the loop stops once all
    // 600 are recorded.
    while (a.Seen().size() + b.Seen().size() < kCount) {
        ASSERT_TRUE(a.Done().Pop() || b.Done().Pop());
    }
    EXPECT_EQ(a.Seen(), wantA);
    EXPECT_EQ(b.Seen(), wantB);
    std::vector<std::thread::id> threads = a.Threads();
    for (auto t : b.Threads())
        threads.push_back(t);
    // Every handler call ran on one thread, and it was not the test's thread.
    for (auto t : threads) {
        EXPECT_EQ(t, threads.front());
        EXPECT_NE(t, std::this_thread::get_id());
    }
    // The recorders go with this test: the pump's thread, which may still be finishing the last
    // message, ends first.
    pump_->Stop();
}

TEST_F(MsgPumpTest, MessagesNobodyTakesGoBackToThePool) {
    Recorder sentinel(pump_);
    pump_->RegisterMsg(99, &sentinel);
    ASSERT_TRUE(pump_->Start(0));
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(Post(5, i));  // no handler for 5
    ASSERT_TRUE(Post(99, 0));
    // Dispatch follows posting order, so once the sentinel's message is handled, the 50 messages
    // with no handler have been passed over.
    ASSERT_TRUE(sentinel.Done().Pop());
    std::vector<commonutil::Message*> again;
    for (int i = 0; i < 100; ++i)
        again.push_back(pool_.Alloc());
    // All 51 posted messages came back.
    EXPECT_EQ(pool_.TotalAllocated(), 100u) << "every message came back: the pool did not grow";
    for (auto* m : again)
        pool_.Free(m);
}

TEST_F(MsgPumpTest, UnregisterWaitsForTheRunningCallAndEndsDelivery) {
    Recorder handler(pump_);
    std::promise<void> open;
    handler.SetGate(open.get_future().share());
    pump_->RegisterHandler(&handler);
    pump_->RegisterMsg(1, &handler);
    ASSERT_TRUE(pump_->Start(0));
    ASSERT_TRUE(Post(1, 1));
    // This waits until the handler is blocked inside its call before unregistering.
    while (handler.Seen().empty())
        std::this_thread::sleep_for(1ms);
    std::atomic<bool> returned{false};
    std::thread unregister([&] {
        pump_->UnregisterHandler(&handler);
        returned = true;
    });
    // The 50 ms gives UnregisterHandler time to return, which it must not do while the call is
    // running.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned) << "the handler is still running";
    open.set_value();
    unregister.join();
    // This post is accepted, but the handler must not receive it. The sentinel message posted
    // after it marks when it has been passed over.
    ASSERT_TRUE(Post(1, 2));
    Recorder sentinel(pump_);
    pump_->RegisterMsg(99, &sentinel);
    ASSERT_TRUE(Post(99, 0));
    ASSERT_TRUE(sentinel.Done().Pop());
    EXPECT_EQ(handler.Seen().size(), 1u);
}

TEST_F(MsgPumpTest, StopHandsWaitingMessagesBackAndRefusesMore) {
    Recorder handler(pump_);
    std::promise<void> open;
    handler.SetGate(open.get_future().share());
    pump_->RegisterMsg(1, &handler);
    ASSERT_TRUE(pump_->Start(0));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Post(1, i));
    while (handler.Seen().empty())
        std::this_thread::sleep_for(1ms);
    // Stop runs on another thread because it waits for the blocked handler call to finish.
    std::thread stopper([&] { pump_->Stop(); });
    std::this_thread::sleep_for(20ms);
    open.set_value();
    stopper.join();
    // Only the first message was handled; the pool count below shows the other 19 were handed
    // back.
    EXPECT_EQ(handler.Seen().size(), 1u);
    EXPECT_FALSE(pump_->IsRunning());
    // Post frees the refused message itself, so this refusal does not disturb the pool check.
    EXPECT_FALSE(Post(1, 99));
    std::vector<commonutil::Message*> again;
    for (int i = 0; i < 100; ++i)
        again.push_back(pool_.Alloc());
    EXPECT_EQ(pool_.TotalAllocated(), 100u);
    for (auto* m : again)
        pool_.Free(m);
}

TEST_F(MsgPumpTest, ReleasePumpClearsTheVariable) {
    IMsgPump* other = nullptr;
    ASSERT_TRUE(pumps_->CreatePump(kPumpKindWork, &other));
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->Start(0));
    pumps_->ReleasePump(&other);
    EXPECT_EQ(other, nullptr);
    pumps_->ReleasePump(&other);  // none is harmless
}

}  // namespace
