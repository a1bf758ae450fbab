#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace WBASELIB {

// A counting semaphore with an initial and a maximum count.
class WSemaphore {
public:
    WSemaphore(long initial, long maximum) : count_(initial), maximum_(maximum) {}
    WSemaphore(const WSemaphore&) = delete;
    WSemaphore& operator=(const WSemaphore&) = delete;
    virtual ~WSemaphore() = default;

    // Adds count; refused (false, nothing added) when that would pass the maximum.
    bool Release(long count = 1) {
        {
            std::lock_guard lock(mutex_);
            if (count <= 0 || count > maximum_ - count_) {
                return false;
            }
            count_ += count;
        }
        if (count == 1) {
            cv_.notify_one();
        } else {
            cv_.notify_all();
        }
        return true;
    }

    // Takes one unit; no timeout waits without limit. Answers whether a unit was taken.
    bool Wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
        std::unique_lock lock(mutex_);
        auto available = [this] { return count_ > 0; };
        if (!timeout) {
            cv_.wait(lock, available);
        } else if (!cv_.wait_for(lock, *timeout, available)) {
            return false;
        }
        --count_;
        return true;
    }

    long Count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    long count_;
    const long maximum_;
};

}  // namespace WBASELIB
