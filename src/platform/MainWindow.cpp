/*
 * Emulates a per-thread message window. Each MainWindow holds a shared WindowState with queues of
 * posted and sent messages, a quit flag and timers, all behind that state's mutex. Any thread may
 * Post, Send or PostQuit. A Send from another thread queues the call and blocks until the owner
 * thread handles it; the owner takes messages with GetMessage or PumpThreadUntilDestroyed. Each
 * thread keeps weak references to the windows it created, plus one ThreadWake, so a pump can serve
 * them all and sleep until any of them receives something. Sent messages are handled first, then
 * posted ones, then quit, then timers.
 */
#include "platform/MainWindow.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Wakes a thread that waits for any of its windows: every window of the thread bumps the
// generation when something arrives for it, so a waiter that noted the generation before looking
// at its windows cannot miss a message that came while it looked.
class ThreadWake {
public:
    void Notify() {
        std::lock_guard lock(mutex_);
        ++generation_;
        changed_.notify_all();
    }
    uint64_t Generation() const {
        std::lock_guard lock(mutex_);
        return generation_;
    }
    // Waits until the generation passes `seen`, or until `deadline` when there is one.
    void WaitPast(uint64_t seen, std::optional<Clock::time_point> deadline) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups. A Notify that comes before the wait
        // starts still counts, because the generation has already moved.
        auto changed = [&] { return generation_ != seen; };
        if (deadline) {
            changed_.wait_until(lock, *deadline, changed);
        } else {
            changed_.wait(lock, changed);
        }
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t generation_ = 0;
};

}  // namespace

struct WindowState {
    using Procedure = MainWindow::Procedure;

    // Message also covers timer ticks, Gone means the window was destroyed, and Idle means nothing
    // is ready yet.
    enum class Taken { Message, Quit, Gone, Idle };

    struct Sent {
        WindowMessage message;
        intptr_t result = 0;
        // Set once the message is handled, or by Destroy with the result left at 0; either way the
        // waiting sender is released.
        bool done = false;
    };
    struct Timer {
        std::chrono::milliseconds interval{0};
        Clock::time_point due;
    };

    // Wakes both a GetMessage on this window and a thread-wide wait of its owner.
    void WakeOwnerLocked() {
        wake.notify_all();
        if (threadWake) {
            threadWake->Notify();
        }
    }

    bool OnOwnerThread() const { return std::this_thread::get_id() == owner; }

    // A window counts for pumping only on the thread that created it.
    bool ExistsForCaller() const {
        std::lock_guard lock(mutex);
        return exists && OnOwnerThread();
    }

    // Handles the sent messages waiting; the lock is released around each call.
    void HandleSentLocked(std::unique_lock<std::mutex>& lock) {
        while (!sent.empty()) {
            std::shared_ptr<Sent> next = sent.front();
            sent.pop_front();
            // The procedure is copied so that it can run without the lock, which lets it post,
            // send or destroy on this window.
            Procedure call = procedure;
            lock.unlock();
            const intptr_t result =
                call(next->message.id, next->message.wParam, next->message.lParam);
            lock.lock();
            next->result = result;
            next->done = true;
            sentDone.notify_all();
        }
    }

    // One look at the queue without waiting: sent messages are handled, then the oldest posted
    // message, the quit message or a due timer is taken. When nothing is there, `nextDue` tells
    // when the next timer falls due.
    Taken TakeNextLocked(std::unique_lock<std::mutex>& lock, WindowMessage& out,
                         std::optional<Clock::time_point>& nextDue) {
        if (!exists) {
            return Taken::Gone;
        }
        HandleSentLocked(lock);
        // Checked again, because a handled sent message may have destroyed the window.
        if (!exists) {
            return Taken::Gone;
        }
        if (!posted.empty()) {
            out = posted.front();
            posted.pop_front();
            return Taken::Message;
        }
        if (quit) {
            quit = false;
            // The quit message carries the exit code in wParam. It is reported once, and only
            // after all posted messages have been taken.
            out = {kMsgQuit, static_cast<uintptr_t>(exitCode), 0};
            return Taken::Quit;
        }
        auto next = std::min_element(
            timers.begin(), timers.end(),
            [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
        if (next == timers.end()) {
            return Taken::Idle;
        }
        const Clock::time_point now = Clock::now();
        if (next->second.due <= now) {
            // The next tick is counted from now, not from the old due time, so ticks missed while
            // busy collapse into one. For example, a 100 ms timer handled 350 ms late fires once
            // and is then due 100 ms later.
            next->second.due = now + next->second.interval;
            out = {kMsgTimer, next->first, 0};
            return Taken::Message;
        }
        nextDue = next->second.due;
        return Taken::Idle;
    }

    intptr_t Dispatch(const WindowMessage& message) {
        Procedure call;
        {
            std::lock_guard lock(mutex);
            // A message for a destroyed window is dropped, with result 0.
            if (!exists) {
                return 0;
            }
            call = procedure;
        }
        return call(message.id, message.wParam, message.lParam);
    }

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable sentDone;
    Procedure procedure;
    std::string className;
    std::thread::id owner;
    std::shared_ptr<ThreadWake> threadWake;
    bool exists = false;
    bool quit = false;
    int exitCode = 0;
    std::deque<WindowMessage> posted;
    std::deque<std::shared_ptr<Sent>> sent;
    std::map<uintptr_t, Timer> timers;
};

namespace {

// The windows a thread created, seen only by that thread. Other threads reach a window through
// its own object and wake its owner through the shared ThreadWake.
struct ThreadWindows {
    // Shared with every window made on this thread, so other threads can wake its pump.
    std::shared_ptr<ThreadWake> wake = std::make_shared<ThreadWake>();
    std::vector<std::weak_ptr<WindowState>> windows;
};

ThreadWindows& CallingThreadWindows() {
    thread_local ThreadWindows windows;
    return windows;
}

// The calling thread's windows that exist now; forgets the ones that are gone.
std::vector<std::shared_ptr<WindowState>> ExistingThreadWindows() {
    std::vector<std::weak_ptr<WindowState>>& known = CallingThreadWindows().windows;
    std::vector<std::shared_ptr<WindowState>> existing;
    // Entries whose window object is freed are removed. Windows that are destroyed but still alive
    // stay listed, but they are not returned.
    std::erase_if(known, [&](const std::weak_ptr<WindowState>& entry) {
        std::shared_ptr<WindowState> window = entry.lock();
        if (!window) {
            return true;
        }
        if (window->ExistsForCaller()) {
            existing.push_back(std::move(window));
        }
        return false;
    });
    return existing;
}

void AddToCallingThread(const std::shared_ptr<WindowState>& window) {
    std::vector<std::weak_ptr<WindowState>>& known = CallingThreadWindows().windows;
    std::erase_if(known,
                  [&](const auto& entry) { return entry.expired() || entry.lock() == window; });
    known.push_back(window);
}

}  // namespace

MainWindow::MainWindow() : state_(std::make_shared<WindowState>()) {}

MainWindow::~MainWindow() {
    Destroy();
}

bool MainWindow::Create(Procedure procedure, std::string className) {
    {
        std::lock_guard lock(state_->mutex);
        // Fails on a window that exists already, or without a procedure. A destroyed window can be
        // created again, possibly on another thread.
        if (state_->exists || !procedure) {
            return false;
        }
        state_->procedure = std::move(procedure);
        state_->className = std::move(className);
        state_->owner = std::this_thread::get_id();
        state_->threadWake = CallingThreadWindows().wake;
        state_->exists = true;
        state_->quit = false;
        state_->exitCode = 0;
    }
    AddToCallingThread(state_);
    return true;
}

void MainWindow::Destroy() {
    std::lock_guard lock(state_->mutex);
    // Pending senders are released with result 0 and timers are dropped; posted messages stay
    // queued, where TakePosted can still take them.
    state_->exists = false;
    state_->timers.clear();
    for (auto& sent : state_->sent) {
        sent->done = true;
    }
    state_->sent.clear();
    state_->sentDone.notify_all();
    // Wakes a waiting GetMessage so that it returns false, and wakes the owner's pump so that it
    // sees the change.
    state_->WakeOwnerLocked();
}

bool MainWindow::IsWindow() const {
    std::lock_guard lock(state_->mutex);
    return state_->exists;
}

bool MainWindow::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard lock(state_->mutex);
    if (!state_->exists) {
        return false;
    }
    state_->posted.push_back({msg, wParam, lParam});
    state_->WakeOwnerLocked();
    return true;
}

intptr_t MainWindow::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::unique_lock lock(state_->mutex);
    if (!state_->exists) {
        return 0;
    }
    // On the owner thread, the procedure is called directly as a nested call. Waiting here would
    // never end, since only this thread handles the queue.
    if (state_->OnOwnerThread()) {
        Procedure procedure = state_->procedure;
        lock.unlock();
        return procedure(msg, wParam, lParam);
    }
    auto sent = std::make_shared<WindowState::Sent>();
    sent->message = {msg, wParam, lParam};
    state_->sent.push_back(sent);
    state_->WakeOwnerLocked();
    // Waits until the owner handles the message or Destroy releases it; a window destroyed
    // meanwhile yields 0.
    state_->sentDone.wait(lock, [&] { return sent->done; });
    return sent->result;
}

void MainWindow::PostQuit(int exitCode) {
    std::lock_guard lock(state_->mutex);
    // Unlike Post, this does not check that the window exists.
    state_->quit = true;
    state_->exitCode = exitCode;
    state_->WakeOwnerLocked();
}

bool MainWindow::SetTimer(uintptr_t id, unsigned milliseconds) {
    std::lock_guard lock(state_->mutex);
    // Id 0 is refused. Setting an existing id replaces its interval and restarts its count from
    // now.
    if (!state_->exists || id == 0) {
        return false;
    }
    const std::chrono::milliseconds interval(milliseconds);
    state_->timers[id] = WindowState::Timer{interval, Clock::now() + interval};
    state_->WakeOwnerLocked();
    return true;
}

bool MainWindow::KillTimer(uintptr_t id) {
    std::lock_guard lock(state_->mutex);
    return state_->timers.erase(id) > 0;
}

bool MainWindow::HasTimer(uintptr_t id) const {
    std::lock_guard lock(state_->mutex);
    return state_->timers.count(id) > 0;
}

bool MainWindow::GetMessage(WindowMessage& out) {
    std::unique_lock lock(state_->mutex);
    for (;;) {
        std::optional<Clock::time_point> nextDue;
        switch (state_->TakeNextLocked(lock, out, nextDue)) {
            case WindowState::Taken::Message:
                return true;
            case WindowState::Taken::Quit:
            case WindowState::Taken::Gone:
                return false;
            case WindowState::Taken::Idle:
                break;
        }
        if (nextDue) {
            // Sleeps until the next timer is due or something arrives; after a timeout, the loop
            // looks again and takes the timer.
            state_->wake.wait_until(lock, *nextDue);
        } else {
            state_->wake.wait(lock);
        }
    }
}

intptr_t MainWindow::Dispatch(const WindowMessage& message) {
    return state_->Dispatch(message);
}

std::deque<WindowMessage> MainWindow::TakePosted() {
    std::lock_guard lock(state_->mutex);
    std::deque<WindowMessage> taken;
    // The swap empties the queue in one step under the lock.
    taken.swap(state_->posted);
    return taken;
}

int MainWindow::ExitCode() const {
    std::lock_guard lock(state_->mutex);
    return state_->exitCode;
}

bool MainWindow::PumpThreadUntilDestroyed(const MainWindow& awaited) {
    ThreadWake& wake = *CallingThreadWindows().wake;
    // Returns true once the awaited window is gone, and false as soon as any of the thread's
    // windows delivers a quit message.
    while (awaited.IsWindow()) {
        // The generation is noted before the windows are looked at, so a message that arrives
        // during the pass makes WaitPast return at once.
        const uint64_t seen = wake.Generation();
        std::optional<Clock::time_point> earliestDue;
        bool tookAny = false;
        for (const std::shared_ptr<WindowState>& window : ExistingThreadWindows()) {
            WindowMessage message;
            std::optional<Clock::time_point> nextDue;
            WindowState::Taken taken;
            {
                std::unique_lock lock(window->mutex);
                // The lock is dropped before Dispatch, which locks again and calls the procedure
                // with the lock released.
                taken = window->TakeNextLocked(lock, message, nextDue);
            }
            if (taken == WindowState::Taken::Quit) {
                return false;
            }
            if (taken == WindowState::Taken::Message) {
                window->Dispatch(message);
                tookAny = true;
            }
            if (nextDue && (!earliestDue || *nextDue < *earliestDue)) {
                earliestDue = nextDue;
            }
        }
        // Sleeps only after a pass that dispatched nothing, until the earliest timer across the
        // windows or the next notification.
        if (!tookAny && awaited.IsWindow()) {
            wake.WaitPast(seen, earliestDue);
        }
    }
    return true;
}

bool MainWindow::ThreadOwnsWindow(std::string_view className) {
    // Looks only among the existing windows created on the calling thread.
    for (const std::shared_ptr<WindowState>& window : ExistingThreadWindows()) {
        std::lock_guard lock(window->mutex);
        if (window->className == className) {
            return true;
        }
    }
    return false;
}

}  // namespace platform
