#include "core/PointerReleaseUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/WEvent.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 10s;

unsigned CallingThreadId() {
    return static_cast<unsigned>(gettid());
}

// A component that counts its Release calls and notes where and in which order they ran.
class FakeComponent final : public kx::IKXUnknown {
public:
    kx::KXRESULT QueryInterface(const kx::Guid&, void** out) override {
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override {
        ++releases;
        releaseThread = CallingThreadId();
        return 1;
    }

    std::atomic<int> releases{0};
    std::atomic<unsigned> releaseThread{0};
};

// Notes the order in which releases ran and the threads they ran on.
class ReleaseLog {
public:
    void Add(int index) {
        std::lock_guard lock(mutex_);
        order_.push_back(index);
        threads_.push_back(CallingThreadId());
    }
    std::vector<int> Order() const {
        std::lock_guard lock(mutex_);
        return order_;
    }
    std::vector<unsigned> Threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> order_;
    std::vector<unsigned> threads_;
};

class PointerReleaseUtilTest : public testing::Test {
protected:
    void SetUp() override { util = PointerReleaseUtil::Instance(); }
    void TearDown() override { PointerReleaseUtil::Destroy(); }

    void StartWorker() {
        ASSERT_FALSE(util->IsRunning());
        ASSERT_TRUE(util->Start(true, nullptr));
        workerThread = util->GetThreadId();
        ASSERT_NE(workerThread, 0u);
    }

    // Index of the first trace that contains `part`; the number of traces when none does.
    std::size_t TraceIndex(const std::string& part) const {
        const std::vector<std::string> texts = traces.Texts();
        const auto found = std::find_if(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(part) != std::string::npos;
        });
        return static_cast<std::size_t>(found - texts.begin());
    }

    static std::string ComPointerTrace(const void* pointer, int useFunction) {
        return "Com Pointer(0x" +
               std::to_string(static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer))) +
               ") use func(" + std::to_string(useFunction) + ")";
    }

    testsupport::TraceCapture traces;
    PointerReleaseUtil* util = nullptr;
    unsigned workerThread = 0;
};

TEST_F(PointerReleaseUtilTest, ReleasesRunOnTheWorkerInPostingOrderByTheirFunctionOrRelease) {
    StartWorker();
    constexpr int kCount = 40;
    std::vector<FakeComponent> components(kCount);
    ReleaseLog log;
    for (int i = 0; i < kCount; ++i) {
        // Every other pointer has a function of its own; the rest go by their Release.
        PointerReleaseUtil::ComReleaseFunction function;
        if (i % 2 == 0) {
            function = [&log, i](kx::IKXUnknown*) { log.Add(i); };
        }
        ASSERT_TRUE(util->ReleaseComoponentPointerLater(&components[i], std::move(function)));
    }
    PointerReleaseUtil::Destroy();

    std::vector<int> expectedOrder;
    for (int i = 0; i < kCount; i += 2)
        expectedOrder.push_back(i);
    EXPECT_EQ(log.Order(), expectedOrder);
    for (unsigned thread : log.Threads())
        EXPECT_EQ(thread, workerThread);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(components[i].releases, i % 2 == 0 ? 0 : 1);
        if (i % 2 == 1) {
            EXPECT_EQ(components[i].releaseThread, workerThread);
        }
    }
    // The traces keep the posting order too, the functions' and the Release ones alike.
    for (int i = 1; i < kCount; ++i) {
        EXPECT_LT(TraceIndex(ComPointerTrace(&components[i - 1], (i - 1) % 2 == 0 ? 1 : 0)),
                  TraceIndex(ComPointerTrace(&components[i], i % 2 == 0 ? 1 : 0)));
    }
    EXPECT_EQ(
        traces.Matching("ThreadProcEx thread(" + std::to_string(workerThread) + ") exited").size(),
        1u);
}

// A window of the test thread, the thread that destroys the util. A release that sends to it
// can only finish while the destruction serves this thread's windows. After a generous deadline
// a watchdog ends what may hang, so that the test fails instead: it posts the quit message to a
// second window of the thread (which ends a wait that serves the thread's windows) and destroys
// the first (which releases a sender nobody serves).
class DestroyingThreadWindowTest : public PointerReleaseUtilTest {
protected:
    static constexpr uint32_t kMsgProbe = 0x0400;

    void SetUp() override {
        PointerReleaseUtilTest::SetUp();
        ASSERT_TRUE(window.Create([this](uint32_t msg, uintptr_t wParam, intptr_t) -> intptr_t {
            if (msg != kMsgProbe) {
                return 0;
            }
            handledOnThread = CallingThreadId();
            waitWindowSeen = platform::MainWindow::ThreadOwnsWindow("_ASC_Util_");
            // The main thread drops a pointer while the util goes: it must keep it.
            refusedWhileStopping = !util->ReleaseComoponentPointerLater(&lateComponent, nullptr);
            return static_cast<intptr_t>(wParam + 1);
        }));
        ASSERT_TRUE(rescue.Create([](uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; }));
        watchdog = std::thread([this] {
            if (finished.get_future().wait_for(kDeadline) == std::future_status::timeout) {
                timedOut = true;
                rescue.PostQuit(0);
                window.Destroy();
            }
        });
    }
    void TearDown() override {
        finished.set_value();
        watchdog.join();
        PointerReleaseUtilTest::TearDown();
    }

    platform::MainWindow window;
    platform::MainWindow rescue;
    FakeComponent lateComponent;
    std::atomic<unsigned> handledOnThread{0};
    std::atomic<bool> waitWindowSeen{false};
    std::atomic<bool> refusedWhileStopping{false};
    std::promise<void> finished;
    std::atomic<bool> timedOut{false};
    std::thread watchdog;
};

TEST_F(DestroyingThreadWindowTest, AReleaseThatSendsToTheDestroyingThreadFinishesDuringTheWait) {
    StartWorker();
    FakeComponent sending;
    std::atomic<intptr_t> answer{-1};
    ASSERT_TRUE(util->ReleaseComoponentPointerLater(
        &sending, [&](kx::IKXUnknown*) { answer = window.Send(kMsgProbe, 41, 0); }));
    PointerReleaseUtil::Destroy();

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(handledOnThread.load(), CallingThreadId());
    EXPECT_TRUE(waitWindowSeen);
    EXPECT_FALSE(platform::MainWindow::ThreadOwnsWindow("_ASC_Util_"));
    EXPECT_TRUE(refusedWhileStopping);
    EXPECT_EQ(lateComponent.releases, 0);
    EXPECT_EQ(sending.releases, 0);
}

TEST_F(DestroyingThreadWindowTest, AReleasePostedBeforeDestructionRunsBeforeTheQuitMessage) {
    StartWorker();
    // The first release holds the worker until the destruction serves this thread, so the second
    // one is surely still queued when the destruction begins.
    FakeComponent holding;
    FakeComponent queued;
    ASSERT_TRUE(util->ReleaseComoponentPointerLater(
        &holding, [&](kx::IKXUnknown*) { window.Send(kMsgProbe, 0, 0); }));
    ASSERT_TRUE(util->ReleaseComoponentPointerLater(&queued, nullptr));
    PointerReleaseUtil::Destroy();

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(queued.releases, 1);
    const std::size_t queuedRelease = TraceIndex(ComPointerTrace(&queued, 0));
    const std::size_t quit = TraceIndex("OnReleaseInstance start type:0");
    ASSERT_LT(quit, traces.Texts().size());
    EXPECT_LT(TraceIndex("OnDestroy Ready stop thread"), queuedRelease);
    EXPECT_LT(queuedRelease, quit);
    EXPECT_LT(quit, TraceIndex("ThreadProcEx thread(" + std::to_string(workerThread) + ") exited"));
}

// When its queue is full the util cannot take a pointer: it must say so, so that the caller
// releases the pointer itself instead of losing the release. (The fixture's watchdog ends the
// destruction should the quit message find the queue still full and nothing else end it.)
TEST_F(DestroyingThreadWindowTest, AFullQueueRefusesTheReleaseAndLeavesThePointerToTheCaller) {
    StartWorker();
    WBASELIB::WEvent workerHeld;
    WBASELIB::WEvent letGo;
    FakeComponent holding;
    ASSERT_TRUE(util->ReleaseComoponentPointerLater(&holding, [&](kx::IKXUnknown*) {
        workerHeld.Set();
        letGo.Wait(kDeadline);
    }));
    ASSERT_TRUE(workerHeld.Wait(kDeadline));  // taken: the queue is empty now

    std::vector<FakeComponent> queued(PointerReleaseUtil::kQueueCapacity);
    for (FakeComponent& component : queued) {
        ASSERT_TRUE(util->ReleaseComoponentPointerLater(&component, nullptr));
    }
    FakeComponent refused;
    EXPECT_FALSE(util->ReleaseComoponentPointerLater(&refused, nullptr));

    letGo.Set();
    PointerReleaseUtil::Destroy();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(refused.releases, 0);
    for (const FakeComponent& component : queued) {
        ASSERT_EQ(component.releases, 1);
    }
}

// The quit message finds no room behind a full queue; the destruction must still end, after
// every queued release.
TEST_F(DestroyingThreadWindowTest, DestroyingWithAFullQueueReleasesEverythingAndEnds) {
    StartWorker();
    FakeComponent holding;
    ASSERT_TRUE(util->ReleaseComoponentPointerLater(
        &holding, [&](kx::IKXUnknown*) { window.Send(kMsgProbe, 0, 0); }));
    std::vector<FakeComponent> queued(PointerReleaseUtil::kQueueCapacity);
    // The worker may not have taken the holding release yet: fill up to the refusal.
    std::size_t accepted = 0;
    while (accepted < queued.size() &&
           util->ReleaseComoponentPointerLater(&queued[accepted], nullptr)) {
        ++accepted;
    }
    ASSERT_GE(accepted, queued.size() - 1);
    PointerReleaseUtil::Destroy();

    EXPECT_FALSE(timedOut);
    for (std::size_t i = 0; i < queued.size(); ++i) {
        ASSERT_EQ(queued[i].releases, i < accepted ? 1 : 0) << i;
    }
}

TEST_F(PointerReleaseUtilTest, DestroyingAWorkerThatNeverStartedNeitherMakesTheWindowNorWaits) {
    std::promise<void> destroyed;
    std::thread destroyer([&] {
        PointerReleaseUtil::Destroy();
        destroyed.set_value();
    });
    const bool returned = destroyed.get_future().wait_for(kDeadline) == std::future_status::ready;
    if (!returned) {
        destroyer.detach();  // stuck in a wait nobody ends
        FAIL() << "the destruction waited";
    }
    destroyer.join();
    EXPECT_EQ(traces.Texts(),
              (std::vector<std::string>{"meetingcore::PointerReleaseUtil::OnDestroy()\n"}));
}

TEST_F(PointerReleaseUtilTest, RefusedRequestsAnswerFalseWithTheirTrace) {
    FakeComponent component;
    EXPECT_FALSE(util->ReleaseComoponentPointerLater(&component, nullptr));
    EXPECT_EQ(traces.Texts(),
              (std::vector<std::string>{
                  "PointerReleaseUtil::ReleaseComoponentPointerLater thread did not start.\n"}));

    StartWorker();
    traces.Clear();
    EXPECT_FALSE(util->ReleaseComoponentPointerLater(nullptr, nullptr));
    // The worker's own start trace may come at any time.
    EXPECT_EQ(traces.Matching("ReleaseComoponentPointerLater"),
              (std::vector<std::string>{
                  "PointerReleaseUtil::ReleaseComoponentPointerLater instance invalid.\n"}));

    PointerReleaseUtil::Destroy();
    EXPECT_EQ(component.releases, 0);
}

// Calls the worker's handler directly with an info it takes over, as a queued message would.
TEST_F(PointerReleaseUtilTest, AnUntypedPointerIsReleasedOnlyByItsFunction) {
    int object = 0;
    std::vector<void*> released;
    auto info = std::make_unique<PointerReleaseUtil::ReleaseInfo<void>>();
    info->pointer = &object;
    util->OnReleaseInstance(PointerReleaseUtil::kUntypedPointer, info.release());
    EXPECT_EQ(traces.Matching("Unknown Pointer(0x").size(), 1u);

    info = std::make_unique<PointerReleaseUtil::ReleaseInfo<void>>();
    info->pointer = &object;
    info->release = [&](void* pointer) { released.push_back(pointer); };
    util->OnReleaseInstance(PointerReleaseUtil::kUntypedPointer, info.release());
    EXPECT_EQ(released, (std::vector<void*>{&object}));
    EXPECT_EQ(traces.Matching("OnReleaseInstance exit type:1").size(), 2u);
}

TEST_F(PointerReleaseUtilTest, ACloseMessageClosesTheWindowItNames) {
    platform::MainWindow target;
    ASSERT_TRUE(target.Create([](uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; }));
    util->OnReleaseInstance(PointerReleaseUtil::kCloseWindow, &target);
    const auto posted = target.TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].id, platform::kMsgClose);
}

}  // namespace
}  // namespace meetingcore
