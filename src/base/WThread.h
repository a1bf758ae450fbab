#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "base/WEvent.h"

namespace WBASELIB {

// Base class of the system's worker threads. Derived classes put their body in ThreadProcEx and
// watch StopRequested() or the stop event (or their own queue) to end it.
class WThread {
public:
    static constexpr std::chrono::milliseconds kReadyWait{15000};

    WThread() = default;
    WThread(const WThread&) = delete;
    WThread& operator=(const WThread&) = delete;
    virtual ~WThread();

    // Starts the thread when it is not running; a running thread is left alone. With
    // waitUntilReady the call returns once the new thread runs (or after 15 s). The body is the
    // runner's ThreadProcEx, this object's when no runner is given. Answers whether a thread
    // exists.
    virtual bool Start(bool waitUntilReady = false, WThread* runner = nullptr);
    // When set, the object deletes itself after its body returns; such a thread is not joined.
    virtual void SetAutoDelete(bool autoDelete);
    // The body's result once it has returned; false while it runs or before it ever ran.
    virtual bool GetExitCode(unsigned* exitCode) const;
    // Signals the stop, waits without limit for the thread to end and forgets it.
    virtual void Stop();
    // When running: sets the stop request and signals the stop event.
    virtual void SignalStop();
    // The body; the base returns 0 at once.
    virtual unsigned ThreadProcEx() { return 0; }

    // Id of the running thread, 0 when none.
    unsigned GetThreadId() const { return threadId_.load(); }
    bool IsRunning() const { return thread_.joinable(); }

protected:
    bool StopRequested() const { return stopRequested_.load(); }
    WEvent& StopEvent() { return stopEvent_; }

private:
    static void Entry(WThread* owner, WThread* runner, WEvent* ready);

    std::atomic<bool> autoDelete_{false};
    std::atomic<unsigned> exitCode_{0};
    std::atomic<bool> finished_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<unsigned> threadId_{0};
    std::thread thread_;
    WEvent stopEvent_;
    WEvent launched_;  // set once Start has stored the thread, before the body may run
};

}  // namespace WBASELIB
