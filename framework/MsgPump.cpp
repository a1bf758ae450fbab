/*
 * Runs one worker thread that takes messages from the queue and hands each, by its id, to the
 * handler set with RegisterMsg. A message is kept by a handler whose HandleProcess returns true;
 * otherwise it goes back to the pool. One mutex guards the thread handle, the routes and the
 * handler being dispatched, so that UnregisterHandler can wait for that handler.
 */
#include "MsgPump.h"

namespace kx::framework {

MsgPump::MsgPump(int kind) : kind_(kind) {}

MsgPump::~MsgPump() {
    Stop();
}

void MsgPump::SetMsgPool(MsgPool* pool) {
    pool_ = pool;
}

bool MsgPump::Start(intptr_t target) {
    std::lock_guard lock(mutex_);
    // An already started pump reports success and keeps its first target.
    if (thread_.joinable()) {
        return true;
    }
    if (stopping_) {
        return false;  // a stopped pump's queue refuses everything; make a new pump
    }
    target_ = target;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        return false;
    }
    threadId_ = thread_.get_id();
    return true;
}

bool MsgPump::IsRunning() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && !stopping_;
}

void MsgPump::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        // Set before the queue is woken, so the loop ends instead of dispatching what it takes
        // next.
        stopping_ = true;
        queue_.SignalStop();
        if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
            return;  // the loop ends after the current message; the owner joins later
        }
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        thread.join();
    }
    // No thread takes from the queue any more, so whatever is still queued goes back to the pool
    // here.
    DrainToPool();
}

void MsgPump::DrainToPool() {
    commonutil::Message* msg = nullptr;
    while (queue_.TryTake(msg)) {
        FreeMsg(msg);
    }
}

bool MsgPump::RegisterHandler(commonutil::IMsgHandler* handler) {
    if (!handler)
        return false;
    std::lock_guard lock(mutex_);
    handlers_.insert(handler);
    return true;
}

void MsgPump::UnregisterHandler(commonutil::IMsgHandler* handler) {
    std::unique_lock lock(mutex_);
    handlers_.erase(handler);
    std::erase_if(routes_, [handler](const auto& route) { return route.second == handler; });
    // On the pump's own thread, for example a handler unregistering itself inside HandleProcess,
    // the wait would never end. dispatching_ is cleared only after that call returns.
    if (std::this_thread::get_id() != threadId_) {
        idle_.wait(lock, [&] { return dispatching_ != handler; });
    }
}

bool MsgPump::RegisterMsg(uint32_t msgId, commonutil::IMsgHandler* handler) {
    if (!handler)
        return false;
    std::lock_guard lock(mutex_);
    routes_[msgId] = handler;
    return true;
}

void MsgPump::UnregisterMsg(uint32_t msgId) {
    std::lock_guard lock(mutex_);
    routes_.erase(msgId);
}

bool MsgPump::PostMsg(commonutil::Message* msg) {
    if (!msg || stopping_) {
        return false;
    }
    return queue_.PushMsg(msg);
}

void MsgPump::FreeMsg(commonutil::Message* msg) {
    if (!msg)
        return;
    // A message goes back only to a pool set by SetMsgPool; with none set, nothing is done with
    // it.
    if (MsgPool* pool = pool_.load()) {
        pool->Free(msg);
    }
}

void MsgPump::Run() {
    for (;;) {
        commonutil::Message* msg = nullptr;
        if (queue_.WaitAndTake(msg) != WBASELIB::WMsgQueue<commonutil::Message>::WaitResult::Item ||
            stopping_) {
            FreeMsg(msg);
            return;
        }
        if (!msg) {
            continue;
        }
        commonutil::IMsgHandler* handler = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (auto it = routes_.find(msg->msgId); it != routes_.end()) {
                handler = it->second;
                // This is recorded under the same lock as the route lookup. A handler unregistered
                // after this point is waited for, and one unregistered before it is never called.
                dispatching_ = handler;
            }
        }
        const bool taken = handler && handler->HandleProcess(msg);
        if (handler) {
            std::lock_guard lock(mutex_);
            dispatching_ = nullptr;
            idle_.notify_all();
        }
        if (!taken) {
            FreeMsg(msg);
        }
    }
}

}  // namespace kx::framework
