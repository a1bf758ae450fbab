#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kx::framework {

// A component's worker thread that keeps real time: it sleeps until each piece of work is due
// on the steady clock and wakes at once when told to stop.
class PacedThread {
public:
    using Clock = std::chrono::steady_clock;
    using Body = std::function<void(PacedThread&)>;

    explicit PacedThread(Body body) : thread_([this, run = std::move(body)] { run(*this); }) {}
    PacedThread(const PacedThread&) = delete;
    PacedThread& operator=(const PacedThread&) = delete;
    // Stops and joins; never run on the thread itself (ThreadSlot sees to that).
    ~PacedThread() {
        RequestStop();
        thread_.join();
    }

    void RequestStop() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
    }
    // On the thread: sleeps until `due`; false when told to stop.
    bool SleepUntil(Clock::time_point due) {
        std::unique_lock lock(mutex_);
        return !wake_.wait_until(lock, due, [this] { return stop_; });
    }
    bool OnThisThread() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;  // last: the body starts once everything else is made
};

// The one thread of a kind a component runs (capture, file playback, monitor). Stop joins it,
// so a listener is never called after it returns, except when the thread stops itself from
// inside its own work: it is then joined by the next Start, Stop or the slot's end.
class ThreadSlot {
public:
    ThreadSlot() = default;
    ThreadSlot(const ThreadSlot&) = delete;
    ThreadSlot& operator=(const ThreadSlot&) = delete;
    ~ThreadSlot() { Stop(); }

    // Stops the running thread, then starts `body` on a new one.
    void Start(PacedThread::Body body) {
        Stop();
        auto started = std::make_unique<PacedThread>(std::move(body));
        std::unique_ptr<PacedThread> previous;
        {
            std::lock_guard lock(mutex_);
            previous = std::exchange(current_, std::move(started));
        }
        Finish(std::move(previous));
    }

    void Stop() {
        std::unique_ptr<PacedThread> running;
        std::vector<std::unique_ptr<PacedThread>> retired;
        {
            std::lock_guard lock(mutex_);
            running = std::move(current_);
            retired.swap(retired_);
        }
        Finish(std::move(running));
        for (auto& thread : retired)
            Finish(std::move(thread));
    }

private:
    void Finish(std::unique_ptr<PacedThread> thread) {
        if (!thread)
            return;
        thread->RequestStop();
        if (thread->OnThisThread()) {
            std::lock_guard lock(mutex_);
            retired_.push_back(std::move(thread));
        }
        // Otherwise the end of `thread` joins it here.
    }

    std::mutex mutex_;
    std::unique_ptr<PacedThread> current_;
    std::vector<std::unique_ptr<PacedThread>> retired_;  // stopped from inside themselves
};

}  // namespace kx::framework
