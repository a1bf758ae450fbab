/*
 * Stopping a pump is final: its queue refuses new messages and Start fails, so a stopped pump is
 * replaced rather than restarted. The pool is read atomically at each free, so SetMsgPool may be
 * called while the thread runs.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/WMsgQueue.h"
#include "kx/IMsgPump.h"

namespace kx::framework {

// A pump: one thread taking messages from a bounded queue and handing each to the handler
// registered for its id.
class MsgPump final : public IMsgPump {
public:
    static constexpr unsigned kQueueCapacity = 10000;

    explicit MsgPump(int kind);
    MsgPump(const MsgPump&) = delete;
    MsgPump& operator=(const MsgPump&) = delete;
    virtual ~MsgPump();

    void SetMsgPool(MsgPool* pool) override;
    int GetKind() const override { return kind_; }
    bool Start(intptr_t target) override;
    void Stop() override;
    bool IsRunning() const override;
    intptr_t GetTarget() const override { return target_.load(); }
    bool RegisterHandler(commonutil::IMsgHandler* handler) override;
    void UnregisterHandler(commonutil::IMsgHandler* handler) override;
    bool RegisterMsg(uint32_t msgId, commonutil::IMsgHandler* handler) override;
    void UnregisterMsg(uint32_t msgId) override;
    bool PostMsg(commonutil::Message* msg) override;
    void FreeMsg(commonutil::Message* msg) override;

private:
    void Run();
    void DrainToPool();

    const int kind_;
    std::atomic<intptr_t> target_{0};
    std::atomic<MsgPool*> pool_{nullptr};
    WBASELIB::WMsgQueue<commonutil::Message> queue_{nullptr, kQueueCapacity};
    // Atomic because PostMsg and the loop read it without taking the mutex.
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;  // guards the thread handle and the registrations
    std::condition_variable idle_;
    std::thread thread_;
    // The pump thread's id, which UnregisterHandler compares with the caller's so that it never
    // waits on itself.
    std::thread::id threadId_;
    std::set<commonutil::IMsgHandler*> handlers_;
    std::map<uint32_t, commonutil::IMsgHandler*> routes_;
    // The handler currently inside HandleProcess, or null. idle_ is notified each time this is
    // cleared.
    commonutil::IMsgHandler* dispatching_ = nullptr;
};

}  // namespace kx::framework
