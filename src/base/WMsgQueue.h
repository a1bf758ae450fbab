#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "base/WElementAllocator.h"

namespace WBASELIB {

// A bounded first-in-first-out queue of T pointers with any number of producers and exactly one
// consumer. A null pointer is a legal item (consumers use it as a wake-up). Once its stop event
// is signalled the queue refuses every push. Items still waiting when the queue is destroyed go
// back to the owning pool, when there is one.
template <class T>
class WMsgQueue {
public:
    static constexpr unsigned kDefaultCapacity = 1000;

    enum class WaitResult { Item, Stopped, Timeout };

    explicit WMsgQueue(WElementAllocator<T>* owner = nullptr, unsigned capacity = kDefaultCapacity)
        : capacity_(capacity), owner_(owner), ring_(capacity + 1, nullptr) {}
    WMsgQueue(const WMsgQueue&) = delete;
    WMsgQueue& operator=(const WMsgQueue&) = delete;

    virtual ~WMsgQueue() {
        SignalStop();
        std::lock_guard lock(mutex_);
        stopped_ = true;
        while (count_ > 0) {
            T* item = TakeLocked();
            if (owner_ && item) {
                owner_->Free(item);
            }
        }
        readIndex_ = writeIndex_ = 0;
    }

    // Refused when the stop event is signalled or `capacity` items are already waiting.
    bool PushMsg(T* item) {
        {
            std::lock_guard lock(mutex_);
            if (stopEvent_ || count_ >= capacity_) {
                return false;
            }
            ring_[writeIndex_] = item;
            writeIndex_ = Next(writeIndex_);
            ++count_;
        }
        cv_.notify_one();
        return true;
    }

    // The consumer's one wait: for either an item or the stop event. An item wins when both are
    // there; the stop event takes nothing. No timeout waits without limit.
    WaitResult WaitAndTake(T*& out, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        std::unique_lock lock(mutex_);
        auto ready = [this] { return count_ > 0 || stopEvent_; };
        if (!timeout) {
            cv_.wait(lock, ready);
        } else if (!cv_.wait_for(lock, *timeout, ready)) {
            return WaitResult::Timeout;
        }
        if (count_ == 0 || stopped_) {
            return WaitResult::Stopped;
        }
        out = TakeLocked();
        return WaitResult::Item;
    }

    // Takes the oldest item without waiting; false when none is waiting.
    bool TryTake(T*& out) {
        std::lock_guard lock(mutex_);
        if (count_ == 0 || stopped_) {
            return false;
        }
        out = TakeLocked();
        return true;
    }

    // Signals the stop event: from now on pushes are refused and waits return at once.
    void SignalStop() {
        {
            std::lock_guard lock(mutex_);
            stopEvent_ = true;
        }
        cv_.notify_all();
    }

    bool IsStopSignalled() const {
        std::lock_guard lock(mutex_);
        return stopEvent_;
    }

    unsigned Count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

    unsigned Capacity() const { return capacity_; }

private:
    // Indexes run from 0 to capacity inclusive and wrap to 0 after capacity.
    unsigned Next(unsigned index) const { return index == capacity_ ? 0 : index + 1; }

    T* TakeLocked() {
        T* item = ring_[readIndex_];
        ring_[readIndex_] = nullptr;
        readIndex_ = Next(readIndex_);
        --count_;
        return item;
    }

    bool stopped_ = false;
    bool stopEvent_ = false;
    const unsigned capacity_;
    unsigned count_ = 0;
    unsigned writeIndex_ = 0;
    unsigned readIndex_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    WElementAllocator<T>* owner_;
    std::vector<T*> ring_;
};

}  // namespace WBASELIB
