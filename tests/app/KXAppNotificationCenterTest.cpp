/*
 * Exercises KXAppNotificationCenter from outside. Module interfaces are created and activated,
 * observers subscribe to notice names, and a post from one interface is delivered on the center's
 * worker thread to the observers of active interfaces. Observer records each delivery under a
 * mutex and lets the test block until a given number has arrived. Flush relies on in-order
 * delivery to prove that earlier notices were handled. TraceCapture collects the center's trace
 * lines so tests can check the exact post and processing text. The tests also cover the
 * 1000-notice queue limit, subscribing from inside a delivery, module-state forwarding and the
 * freeing of queued copies on shutdown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/KXAppNotificationCenter.h"
#include "base/TextConv.h"
#include "support/Gate.h"
#include "support/TraceCapture.h"

namespace {

using namespace std::chrono_literals;
using meetingcore::KXAppNotificationCenter;
using meetingcore::ModuleNotificationInterface;
using uiframework::IKXNotificationObserver;
using uiframework::KXNotice;
using uiframework::KXVariableParam;

// Keeps what it was given and lets the test wait for a number of deliveries. An optional hook
// runs inside OnNotification, on the worker.
class Observer : public IKXNotificationObserver {
public:
    // Copies the notice's fields while still inside the delivery, so the assertions made after a
    // wait read plain values and never touch the notice.
    struct Seen {
        int process;
        int id;
        std::u16string name;
        int paramSize;
        int value;  // the int of a KXVariableParam<int>, or -1
    };

    void OnNotification(KXNotice* notice) override {
        // The hook runs before the delivery is recorded, so a hook that blocks holds the worker
        // before WaitFor can count this notice.
        if (hook) hook(notice);
        int value = -1;
        // The value stays -1 for a null parameter or for any parameter type other than
        // KXVariableParam<int>, because dynamic_cast yields null in both cases.
        if (auto* p = dynamic_cast<KXVariableParam<int>*>(notice->param.get())) value = p->Get<0>();
        std::lock_guard lock(mutex_);
        seen_.push_back({notice->process, notice->id, notice->notify, notice->paramSize, value});
        // Notifying while holding the lock wakes any WaitFor, whose predicate then rechecks the
        // total count.
        cv_.notify_all();
    }

    // The count is the total since subscription, not a delta: after WaitFor(2) has passed,
    // WaitFor(3) waits for one more delivery. Returns false if the limit (10 seconds by default)
    // passes first; the predicate form also absorbs spurious wakeups.
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return seen_.size() >= count; });
    }
    // Returns a copy taken under the lock, so the caller can iterate it while the worker keeps
    // appending.
    std::vector<Seen> Seen_() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The names come back in delivery order, which the subscription tests compare against.
    std::vector<std::u16string> Names() {
        std::vector<std::u16string> names;
        for (auto& s : Seen_()) names.push_back(s.name);
        return names;
    }

    // Set by the test before the observer is subscribed; it is called on the worker thread.
    std::function<void(KXNotice*)> hook;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Seen> seen_;
};

using testsupport::Gate;

class NotificationCenterTest : public testing::Test {
protected:
    // Both interfaces are activated here because observers of an inactive interface are skipped,
    // as InactiveInterfacesAreSkippedButTheNoticeIsTraced shows.
    void SetUp() override {
        shell = center.CreateModuleInterface(meetingcore::kModuleShell);
        front = center.CreateModuleInterface(meetingcore::kModuleFrontFrame);
        shell->Activate();
        front->Activate();
    }
    // A marker notice that a second observer waits for: once it arrives, everything posted
    // before it has been delivered.
    void Flush() {
        Observer marker;
        // Subscribes through the center with shell as the interface, the same effect as
        // shell->AddObserver.
        center.AddObserver(shell, &marker, u"test.flush");
        shell->PostNotification(u"test.flush", nullptr);
        ASSERT_TRUE(marker.WaitFor(1));
        // Unsubscribes before marker goes out of scope, so the center keeps no pointer to a
        // destroyed observer.
        center.RemoveObserver(&marker);
    }

    // Declared before center, so the capture is already running when the center is built and
    // members are destroyed in reverse order, leaving it alive while the center tears down.
    testsupport::TraceCapture trace;
    KXAppNotificationCenter center;
    ModuleNotificationInterface* shell = nullptr;
    ModuleNotificationInterface* front = nullptr;
};

// Three notices are posted but only two names are subscribed. Flush after WaitFor(2) makes sure a
// late third delivery would already be counted before the size check. process and id identify the
// sender (front), not the receiver, and paramSize is sizeof the parameter class, or 0 without one.
TEST_F(NotificationCenterTest, DeliversInPostingOrderWithTheSendersKindIdAndACopiedParam) {
    Observer o;
    ASSERT_TRUE(shell->AddObserver(&o, u"KXNotify.User.Login"));
    ASSERT_TRUE(shell->AddObserver(&o, u"KXNotify.Meeting.End"));
    KXVariableParam<int> param(8);
    front->PostNotification(u"KXNotify.User.Login", &param);
    front->PostNotification(u"KXNotify.Other", nullptr);
    front->PostNotification(u"KXNotify.Meeting.End", nullptr);
    ASSERT_TRUE(o.WaitFor(2));
    Flush();
    auto seen = o.Seen_();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].process, meetingcore::kModuleFrontFrame);
    EXPECT_EQ(seen[0].id, front->GetModuleId());
    EXPECT_EQ(seen[0].name, u"KXNotify.User.Login");
    EXPECT_EQ(seen[0].paramSize, static_cast<int>(sizeof(KXVariableParam<int>)));
    EXPECT_EQ(seen[0].value, 8);
    EXPECT_EQ(seen[1].name, u"KXNotify.Meeting.End");
    EXPECT_EQ(seen[1].paramSize, 0);
}

// The hook writes 99 into the delivered parameter. The caller's object still holding 1 afterwards,
// at another address, shows the center delivers its own copy.
TEST_F(NotificationCenterTest, TheReceiverSeesACopyOfTheParameter) {
    Observer o;
    KXVariableParam<int> param(1);
    o.hook = [&](KXNotice* n) {
        auto* p = dynamic_cast<KXVariableParam<int>*>(n->param.get());
        ASSERT_NE(p, nullptr);
        EXPECT_NE(static_cast<void*>(p), static_cast<void*>(&param));
        p->Get<0>() = 99;
    };
    shell->AddObserver(&o, u"n");
    front->PostNotification(u"n", &param);
    ASSERT_TRUE(o.WaitFor(1));
    EXPECT_EQ(param.Get<0>(), 1);
}

// A literal empty string and a default-constructed string_view are both rejected before queueing,
// so neither adds a pending notice or a PostNotification trace line.
TEST_F(NotificationCenterTest, AnEmptyNameIsNotQueuedAndNotTraced) {
    Observer o;
    shell->AddObserver(&o, u"");
    front->PostNotification(u"", nullptr);
    front->PostNotification(std::u16string_view(), nullptr);
    EXPECT_EQ(center.PendingCount(), 0u);
    EXPECT_TRUE(trace.Matching("PostNotification").empty());
}

TEST_F(NotificationCenterTest, TracesEachPostAndEachProcessing) {
    Observer o;
    shell->AddObserver(&o, u"KXNotify.App.Started");
    KXVariableParam<int> param(3);
    front->PostNotification(u"KXNotify.App.Started", &param);
    ASSERT_TRUE(o.WaitFor(1));
    const std::string size = std::to_string(sizeof(KXVariableParam<int>));
    auto posts = trace.Matching("KXAppNotificationCenter::PostNotification");
    ASSERT_EQ(posts.size(), 1u);
    // The prefix check is rfind(..., 0) == 0. The line must start with front's kind as process:3,
    // the name and the parameter size, then the copy's address after 0x, which changes from run to
    // run, and end with ".\n".
    EXPECT_EQ(posts[0].rfind("KXAppNotificationCenter::PostNotification process:3, "
                             "notify:KXNotify.App.Started, paramSize:" + size + ", param:0x",
                             0),
              0u)
        << posts[0];
    EXPECT_EQ(posts[0].substr(posts[0].size() - 2), ".\n");
    auto processed = trace.Matching("KXAppNotificationCenter::OnNoticeProcess");
    ASSERT_EQ(processed.size(), 1u);
    // Both lines name the same parameter copy.
    EXPECT_EQ(processed[0].substr(processed[0].find("paramSize")),
              posts[0].substr(posts[0].find("paramSize")));
}

// The meeting interface was never activated: its observer receives nothing, yet the notice is
// still traced as processed once, with the shell's kind printed as process:1.
TEST_F(NotificationCenterTest, InactiveInterfacesAreSkippedButTheNoticeIsTraced) {
    Observer o;
    auto* meeting = center.CreateModuleInterface(meetingcore::kModuleMeetingFrame);
    meeting->AddObserver(&o, u"n");  // never activated
    shell->PostNotification(u"n", nullptr);
    Flush();
    EXPECT_TRUE(o.Seen_().empty());
    EXPECT_EQ(trace.Matching("OnNoticeProcess process:1, notify:n,").size(), 1u);

    // Activate and Deactivate report the state before the call. The first Activate returns false,
    // a repeated one returns true, and Deactivate of an active interface returns true.
    EXPECT_FALSE(meeting->Activate());
    EXPECT_TRUE(meeting->Activate());
    shell->PostNotification(u"n", nullptr);
    ASSERT_TRUE(o.WaitFor(1));
    EXPECT_TRUE(meeting->Deactivate());
    EXPECT_FALSE(meeting->IsActive());
    shell->PostNotification(u"n", nullptr);
    Flush();
    EXPECT_EQ(o.Seen_().size(), 1u);
}

// An empty-name subscription is expanded to the names already subscribed on that interface at that
// moment. It succeeds even when there are none, and names added later (here "c") are not covered.
TEST_F(NotificationCenterTest, EmptyNameSubscriptionCoversOnlyNamesThatExistNow) {
    Observer early, late, named;
    // Subscribing "early" succeeds even though no names exist yet.
    ASSERT_TRUE(shell->AddObserver(&early, u""));  // nothing exists yet
    shell->AddObserver(&named, u"a");
    shell->AddObserver(&named, u"b");
    shell->AddObserver(&late, u"a");
    shell->AddObserver(&late, u"");  // joins "b"; already on "a", so not added twice
    shell->AddObserver(&named, u"c");
    for (auto n : {u"a", u"b", u"c"}) front->PostNotification(n, nullptr);
    Flush();
    EXPECT_TRUE(early.Seen_().empty());
    // late gets "a" once despite two routes to it, and never gets "c", which was subscribed after
    // its empty-name join.
    EXPECT_EQ(late.Names(), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(named.Names(), (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

// all joined "a" and "b" through one empty-name subscription, and a single RemoveObserver takes it
// off both.
TEST_F(NotificationCenterTest, RemovingAnEmptyNameSubscriberTakesItOffEveryNameItJoined) {
    Observer all, named;
    shell->AddObserver(&named, u"a");
    shell->AddObserver(&named, u"b");
    shell->AddObserver(&all, u"");
    shell->RemoveObserver(&all);
    front->PostNotification(u"a", nullptr);
    front->PostNotification(u"b", nullptr);
    Flush();
    EXPECT_TRUE(all.Seen_().empty());
    EXPECT_EQ(named.Seen_().size(), 2u);
}

// Subscribing the same name twice stores two entries, so one post yields two calls. A removal
// drops one entry, so the next post adds one call: 2 + 1 = 3.
TEST_F(NotificationCenterTest, ATwiceSubscribedObserverGetsTwoCallsAndOneRemovalTakesOne) {
    Observer o;
    shell->AddObserver(&o, u"n");
    shell->AddObserver(&o, u"n");
    front->PostNotification(u"n", nullptr);
    ASSERT_TRUE(o.WaitFor(2));
    shell->RemoveObserver(&o);
    front->PostNotification(u"n", nullptr);
    ASSERT_TRUE(o.WaitFor(3));
    Flush();
    EXPECT_EQ(o.Seen_().size(), 3u);
    shell->RemoveObserver(&o);  // the reverse index keeps the name: the second pair goes too
    front->PostNotification(u"n", nullptr);
    Flush();
    EXPECT_EQ(o.Seen_().size(), 3u);
}

// A null observer is refused on add. Removing null or an observer that never subscribed must
// simply return.
TEST_F(NotificationCenterTest, AMissingObserverIsRefusedOrIgnored) {
    EXPECT_FALSE(shell->AddObserver(nullptr, u"n"));
    shell->RemoveObserver(nullptr);
    Observer never;
    shell->RemoveObserver(&never);
}

// The blocker's hook parks the worker inside a delivery, and WaitEntered makes sure it is parked
// before the flood. Of 1001 posts, 1000 wait in the queue and the last is dropped. The notice
// being delivered is not counted as pending.
TEST_F(NotificationCenterTest, TheThousandAndFirstWaitingNoticeIsDroppedWhileTheWorkerIsBusy) {
    Gate gate;
    Observer blocker, counter;
    blocker.hook = [&](KXNotice*) { gate.Block(); };
    shell->AddObserver(&blocker, u"block");
    shell->AddObserver(&counter, u"count");
    front->PostNotification(u"block", nullptr);
    ASSERT_TRUE(gate.WaitEntered());
    for (int i = 0; i < 1001; ++i) front->PostNotification(u"count", nullptr);
    EXPECT_EQ(center.PendingCount(), 1000u);
    gate.Open();
    // Once the gate opens, all 1000 queued notices are delivered, and Flush confirms no 1001st
    // arrives.
    ASSERT_TRUE(counter.WaitFor(1000));
    Flush();
    EXPECT_EQ(counter.Seen_().size(), 1000u);
    // Every post was traced, the dropped one too.
    EXPECT_EQ(trace.Matching("PostNotification process:3, notify:count,").size(), 1001u);
}

// The hooks change subscriptions from inside a delivery on the worker: "first" adds joiner to
// "second", and the first "second" removes o.
TEST_F(NotificationCenterTest, ObserversMaySubscribeFromInsideADelivery) {
    Observer o, joiner;
    o.hook = [&](KXNotice* n) {
        if (n->notify == u"first") shell->AddObserver(&joiner, u"second");
        if (n->notify == u"second") shell->RemoveObserver(&o);
    };
    shell->AddObserver(&o, u"first");
    shell->AddObserver(&o, u"second");
    front->PostNotification(u"first", nullptr);
    front->PostNotification(u"second", nullptr);
    front->PostNotification(u"second", nullptr);
    // joiner receives both "second" notices, so an addition made while "first" is being delivered
    // applies from the next notice on.
    ASSERT_TRUE(joiner.WaitFor(2));
    Flush();
    // o removed itself during the first "second", whose copy still included joiner after it.
    EXPECT_EQ(o.Names(), (std::vector<std::u16string>{u"first", u"second"}));
}

class RecordingOwner : public meetingcore::IModuleStateOwner {
public:
    // Records the raw parameter pointer; the test compares it with the caller's to see the state
    // is forwarded without copying.
    void UpdateModuleState(int kind, int id, int state, uiframework::KXParam* param) override {
        calls.push_back({kind, id, state, param});
    }
    struct Call {
        int kind, id, state;
        uiframework::KXParam* param;
    };
    std::vector<Call> calls;
};

// A state reported before SetOwner is dropped, not replayed later. The forwarded call happens on
// the caller's thread, since the count is asserted without waiting. It carries the sender's kind,
// its id, the state and the caller's own parameter pointer.
TEST_F(NotificationCenterTest, ModuleStatesReachTheOwnerOnceThereIsOne) {
    KXVariableParam<int> param(1);
    front->UpdateModuleState(1, &param);  // no owner yet: nothing
    RecordingOwner owner;
    center.SetOwner(&owner);
    front->UpdateModuleState(2, &param);
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].kind, meetingcore::kModuleFrontFrame);
    EXPECT_EQ(owner.calls[0].id, front->GetModuleId());
    EXPECT_EQ(owner.calls[0].state, 2);
    EXPECT_EQ(owner.calls[0].param, &param);
}

// Ids follow creation order, each one above the last: shell, then front, then next. A new
// interface stays inactive until Activate.
TEST_F(NotificationCenterTest, InterfaceIdsIncreaseByOneAndStartInactive) {
    auto* next = center.CreateModuleInterface(meetingcore::kModuleExtension);
    EXPECT_EQ(next->GetModuleId(), front->GetModuleId() + 1);
    EXPECT_EQ(front->GetModuleId(), shell->GetModuleId() + 1);
    EXPECT_EQ(next->GetModuleType(), meetingcore::kModuleExtension);
    EXPECT_FALSE(next->IsActive());
}

// Counts its live copies, so a test can see that every parameter copy is freed.
struct Tracked {
    // Counts live objects: each constructor, copy constructor included, adds one and each
    // destructor subtracts one.
    static inline std::atomic<int> live{0};
    Tracked() { ++live; }
    Tracked(const Tracked&) { ++live; }
    ~Tracked() { --live; }
};

TEST(NotificationCenterShutdown, StopsJoinsAndFreesWhatWasNotDelivered) {
    Gate gate;
    Observer blocker, counter;
    blocker.hook = [&](KXNotice*) { gate.Block(); };
    {
        KXAppNotificationCenter center;
        auto* shell = center.CreateModuleInterface(meetingcore::kModuleShell);
        shell->Activate();
        shell->AddObserver(&blocker, u"block");
        shell->AddObserver(&counter, u"count");
        shell->PostNotification(u"block", nullptr);
        ASSERT_TRUE(gate.WaitEntered());
        // The temporary Tracked is created and destroyed within this statement, leaving one live
        // object inside param.
        KXVariableParam<Tracked> param{Tracked{}};
        for (int i = 0; i < 250; ++i) shell->PostNotification(u"count", &param);
        EXPECT_EQ(Tracked::live.load(), 251);  // the caller's own and 250 queued copies
        // Opens the gate after a delay, so Shutdown is already waiting on the running delivery
        // when it finishes.
        std::thread opener([&] {
            std::this_thread::sleep_for(20ms);
            gate.Open();
        });
        center.Shutdown();  // waits for the running delivery, then the worker ends
        opener.join();
        center.Shutdown();  // harmless twice
        // The worker stopped without draining the queue, so at least the 250 count notices are
        // still pending.
        EXPECT_GE(center.PendingCount(), 250u);
        // Shutdown alone frees none of the queued copies; only the center's destructor does, as
        // checked after the block.
        EXPECT_EQ(Tracked::live.load(), 251);
    }
    EXPECT_EQ(Tracked::live.load(), 0) << "the destructor frees the copies still queued";
    // None of the count notices were delivered, because the worker ended right after the blocked
    // delivery.
    EXPECT_TRUE(counter.Seen_().empty());
}

}  // namespace
