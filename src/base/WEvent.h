#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace WBASELIB {

// A manual-reset event: once set it stays set, and every wait returns at once, until Reset.
class WEvent {
public:
    explicit WEvent(bool initiallySet = false) : set_(initiallySet) {}
    WEvent(const WEvent&) = delete;
    WEvent& operator=(const WEvent&) = delete;
    virtual ~WEvent() = default;

    // Notifies under the lock: a waiter that owns the event may destroy it as soon as it wakes.
    void Set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        cv_.notify_all();
    }
    void Reset() {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    bool IsSet() const {
        std::lock_guard lock(mutex_);
        return set_;
    }
    // Waits until the event is set; no timeout waits without limit. Answers whether it is set.
    bool Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        std::unique_lock lock(mutex_);
        if (!timeout) {
            cv_.wait(lock, [this] { return set_; });
            return true;
        }
        return cv_.wait_for(lock, *timeout, [this] { return set_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool set_;
};

}  // namespace WBASELIB
