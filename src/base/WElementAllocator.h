#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace WBASELIB {

// A pool of T objects linked through their `next` member. It grows by whole blocks of
// growCount elements when its free list runs dry and gives nothing back until it is destroyed,
// so producers and consumers of a queue never allocate in the steady state.
template <class T>
class WElementAllocator {
public:
    explicit WElementAllocator(std::size_t growCount = 100) : growCount_(growCount) {}
    WElementAllocator(const WElementAllocator&) = delete;
    WElementAllocator& operator=(const WElementAllocator&) = delete;
    virtual ~WElementAllocator() = default;

    // A free element, or none when the pool cannot grow.
    T* Alloc() {
        std::lock_guard lock(mutex_);
        if (!head_ && !Grow()) {
            return nullptr;
        }
        T* item = head_;
        head_ = item->next;
        if (!head_) {
            tail_ = nullptr;
        }
        item->next = nullptr;
        return item;
    }

    // Gives an element back to the end of the free list.
    void Free(T* item) {
        if (!item) {
            return;
        }
        std::lock_guard lock(mutex_);
        item->next = nullptr;
        if (tail_) {
            tail_->next = item;
        } else {
            head_ = item;
        }
        tail_ = item;
    }

    std::size_t TotalAllocated() const {
        std::lock_guard lock(mutex_);
        return total_;
    }

protected:
    // One block of `count` constructed elements, or none when memory is short.
    virtual std::unique_ptr<T[]> AllocateBlock(std::size_t count) {
        return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
    }

private:
    bool Grow() {
        if (growCount_ == 0) {
            return false;
        }
        std::unique_ptr<T[]> block = AllocateBlock(growCount_);
        if (!block) {
            return false;
        }
        for (std::size_t i = 0; i < growCount_; ++i) {
            block[i].next = i + 1 < growCount_ ? &block[i + 1] : nullptr;
        }
        head_ = &block[0];
        tail_ = &block[growCount_ - 1];
        blocks_.push_back(std::move(block));
        total_ += growCount_;
        return true;
    }

    std::vector<std::unique_ptr<T[]>> blocks_;
    const std::size_t growCount_;
    std::size_t total_ = 0;
    mutable std::mutex mutex_;
    T* head_ = nullptr;
    T* tail_ = nullptr;
};

}  // namespace WBASELIB
