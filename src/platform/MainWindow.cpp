#include "platform/MainWindow.h"

namespace platform {

MainWindow::~MainWindow() {
    Destroy();
}

bool MainWindow::Create(Procedure procedure) {
    std::lock_guard lock(mutex_);
    if (exists_ || !procedure) {
        return false;
    }
    procedure_ = std::move(procedure);
    owner_ = std::this_thread::get_id();
    exists_ = true;
    quit_ = false;
    exitCode_ = 0;
    return true;
}

void MainWindow::Destroy() {
    std::lock_guard lock(mutex_);
    exists_ = false;
    timers_.clear();
    for (auto& sent : sent_) {
        sent->done = true;
    }
    sent_.clear();
    sentDone_.notify_all();
    wake_.notify_all();
}

bool MainWindow::IsWindow() const {
    std::lock_guard lock(mutex_);
    return exists_;
}

bool MainWindow::OnOwnerThread() const {
    return std::this_thread::get_id() == owner_;
}

bool MainWindow::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard lock(mutex_);
    if (!exists_) {
        return false;
    }
    posted_.push_back({msg, wParam, lParam});
    wake_.notify_one();
    return true;
}

intptr_t MainWindow::Send(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    std::unique_lock lock(mutex_);
    if (!exists_) {
        return 0;
    }
    if (OnOwnerThread()) {
        Procedure procedure = procedure_;
        lock.unlock();
        return procedure(msg, wParam, lParam);
    }
    auto sent = std::make_shared<Sent>();
    sent->message = {msg, wParam, lParam};
    sent_.push_back(sent);
    wake_.notify_one();
    sentDone_.wait(lock, [&] { return sent->done; });
    return sent->result;
}

void MainWindow::PostQuit(int exitCode) {
    std::lock_guard lock(mutex_);
    quit_ = true;
    exitCode_ = exitCode;
    wake_.notify_one();
}

bool MainWindow::SetTimer(uintptr_t id, unsigned milliseconds) {
    std::lock_guard lock(mutex_);
    if (!exists_ || id == 0) {
        return false;
    }
    const std::chrono::milliseconds interval(milliseconds);
    timers_[id] = Timer{interval, Clock::now() + interval};
    wake_.notify_one();
    return true;
}

bool MainWindow::KillTimer(uintptr_t id) {
    std::lock_guard lock(mutex_);
    return timers_.erase(id) > 0;
}

bool MainWindow::HasTimer(uintptr_t id) const {
    std::lock_guard lock(mutex_);
    return timers_.count(id) > 0;
}

void MainWindow::HandleSentLocked(std::unique_lock<std::mutex>& lock) {
    while (!sent_.empty()) {
        std::shared_ptr<Sent> sent = sent_.front();
        sent_.pop_front();
        Procedure procedure = procedure_;
        lock.unlock();
        const intptr_t result =
            procedure(sent->message.id, sent->message.wParam, sent->message.lParam);
        lock.lock();
        sent->result = result;
        sent->done = true;
        sentDone_.notify_all();
    }
}

bool MainWindow::GetMessage(WindowMessage& out) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!exists_) {
            return false;
        }
        HandleSentLocked(lock);
        if (!exists_) {
            return false;
        }
        if (!posted_.empty()) {
            out = posted_.front();
            posted_.pop_front();
            return true;
        }
        if (quit_) {
            quit_ = false;
            out = {kMsgQuit, static_cast<uintptr_t>(exitCode_), 0};
            return false;
        }
        const Clock::time_point now = Clock::now();
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (next == timers_.end() || it->second.due < next->second.due) {
                next = it;
            }
        }
        if (next != timers_.end() && next->second.due <= now) {
            next->second.due = now + next->second.interval;
            out = {kMsgTimer, next->first, 0};
            return true;
        }
        if (next != timers_.end()) {
            wake_.wait_until(lock, next->second.due);
        } else {
            wake_.wait(lock);
        }
    }
}

intptr_t MainWindow::Dispatch(const WindowMessage& message) {
    Procedure procedure;
    {
        std::lock_guard lock(mutex_);
        if (!exists_) {
            return 0;
        }
        procedure = procedure_;
    }
    return procedure(message.id, message.wParam, message.lParam);
}

std::deque<WindowMessage> MainWindow::TakePosted() {
    std::lock_guard lock(mutex_);
    std::deque<WindowMessage> taken;
    taken.swap(posted_);
    return taken;
}

int MainWindow::ExitCode() const {
    std::lock_guard lock(mutex_);
    return exitCode_;
}

}  // namespace platform
