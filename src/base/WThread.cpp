#include "base/WThread.h"

#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

namespace WBASELIB {

WThread::~WThread() {
    // A thread that still runs its body on this object would touch freed memory; a deleting
    // owner must Stop first. Joining here keeps a forgotten Stop from becoming a crash.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        SignalStop();
        thread_.join();
    } else if (thread_.joinable()) {
        thread_.detach();
    }
}

bool WThread::Start(bool waitUntilReady, WThread* runner) {
    if (thread_.joinable()) {
        return true;
    }
    stopRequested_ = false;
    finished_ = false;
    stopEvent_.Reset();
    launched_.Reset();
    std::unique_ptr<WEvent> ready = waitUntilReady ? std::make_unique<WEvent>() : nullptr;
    try {
        thread_ = std::thread(&WThread::Entry, this, runner ? runner : this, ready.get());
    } catch (...) {
        return false;
    }
    const bool autoDelete = autoDelete_;
    if (autoDelete) {
        // The object deletes itself when its body returns: nobody may join it any more.
        thread_.detach();
    }
    launched_.Set();  // from here the body may run, and an auto-deleting object may be gone
    if (ready) {
        ready->Wait(kReadyWait);
    }
    return autoDelete || thread_.joinable();
}

void WThread::Entry(WThread* owner, WThread* runner, WEvent* ready) {
    owner->launched_.Wait();
    owner->threadId_ = static_cast<unsigned>(::syscall(SYS_gettid));
    if (ready) {
        ready->Set();  // the starter may return (and free `ready`) from here on
    }
    unsigned result = runner->ThreadProcEx();
    owner->exitCode_ = result;
    owner->finished_ = true;
    if (owner->autoDelete_) {
        delete owner;
    }
}

void WThread::SetAutoDelete(bool autoDelete) { autoDelete_ = autoDelete; }

bool WThread::GetExitCode(unsigned* exitCode) const {
    if (!exitCode || !finished_) {
        return false;
    }
    *exitCode = exitCode_;
    return true;
}

void WThread::Stop() {
    SignalStop();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // a thread cannot wait for itself
        } else {
            thread_.join();
        }
    }
    threadId_ = 0;
}

void WThread::SignalStop() {
    if (!thread_.joinable()) {
        return;
    }
    stopRequested_ = true;
    stopEvent_.Set();
}

}  // namespace WBASELIB
