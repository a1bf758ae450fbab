/*
 * Moves work onto a message pump's thread. Each instance registers itself under its own message
 * id. Run posts a message pointing at a local wrapper and blocks until the pump has run it. Post
 * queues the work in a deque and posts a marker message. HandleProcess tells the two apart by
 * param1 and returns each message to the pool before running its work.
 */
#include "PumpCall.h"

#include <atomic>
#include <future>

namespace uiframework {

namespace {
// Shared by all instances; each constructor takes the next id, so the third PumpCall built gets
// kFirstRunMsg + 2.
std::atomic<uint32_t> g_nextMsg{PumpCall::kFirstRunMsg};
// param1 of a posted message; Run's messages carry 0.
constexpr intptr_t kPosted = 1;
}  // namespace

PumpCall::PumpCall(kx::IMsgPump* pump) : pump_(pump), msgId_(g_nextMsg++) {
    if (pump_) {
        pump_->RegisterMsg(msgId_, this);
    }
}

PumpCall::~PumpCall() {
    if (pump_) {
        pump_->UnregisterMsg(msgId_);
    }
}

bool PumpCall::Run(const std::function<void()>& work) {
    if (!pump_) {
        return false;
    }
    commonutil::Message* msg = pool_.Alloc();
    if (!msg) {
        return false;
    }
    std::promise<void> done;
    // The wrapper and the promise live on this stack, which works only because Run waits on the
    // future below until the pump has called them.
    std::function<void()> call = [&] {
        work();
        done.set_value();
    };
    msg->msgId = msgId_;
    msg->param1 = 0;
    msg->param2 = 0;
    msg->extra = &call;
    if (!pump_->PostMsg(msg)) {
        pool_.Free(msg);
        return false;
    }
    done.get_future().wait();
    return true;
}

bool PumpCall::Post(std::function<void()> work) {
    if (!pump_) {
        return false;
    }
    commonutil::Message* msg = pool_.Alloc();
    if (!msg) {
        return false;
    }
    // The lock is held across PostMsg, so a failed post pops exactly the work just pushed and the
    // deque keeps posting order.
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(work));
    msg->msgId = msgId_;
    msg->param1 = kPosted;
    msg->param2 = 0;
    msg->extra = nullptr;
    if (!pump_->PostMsg(msg)) {
        posted_.pop_back();
        pool_.Free(msg);
        return false;
    }
    return true;
}

bool PumpCall::HandleProcess(commonutil::Message* msg) {
    if (msg->param1 == kPosted) {
        pool_.Free(msg);
        std::function<void()> work;
        {
            std::lock_guard lock(postedMutex_);
            if (posted_.empty()) {
                return true;
            }
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        // The work runs after the lock is released, so it may itself call Post.
        work();
        return true;
    }
    auto* call = static_cast<std::function<void()>*>(msg->extra);
    pool_.Free(msg);
    (*call)();
    return true;
}

}  // namespace uiframework
