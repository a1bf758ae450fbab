#pragma once

#include <mutex>

namespace WBASELIB {

// A re-entrant lock: the owning thread may lock it again; each Lock needs one Unlock.
class WLock {
public:
    WLock() = default;
    WLock(const WLock&) = delete;
    WLock& operator=(const WLock&) = delete;
    virtual ~WLock() = default;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

    // Lets std::lock_guard / std::unique_lock take a WLock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Scope guard over a WLock that may be absent.
class WAutoLock {
public:
    explicit WAutoLock(WLock* lock) : lock_(lock) {
        if (lock_) {
            lock_->Lock();
        }
    }
    WAutoLock(const WAutoLock&) = delete;
    WAutoLock& operator=(const WAutoLock&) = delete;
    virtual ~WAutoLock() {
        if (lock_) {
            lock_->Unlock();
        }
    }

private:
    WLock* lock_;
};

}  // namespace WBASELIB
