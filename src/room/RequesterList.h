#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace meetingcore {

// The users who asked for the local device settings, in asking order, each once: a later
// device change is pushed to them. Read by the device-change thread, written by the message
// thread.
class RequesterList {
public:
    void Add(uint32_t userId) {
        std::lock_guard lock(mutex_);
        if (std::find(users_.begin(), users_.end(), userId) == users_.end()) {
            users_.push_back(userId);
        }
    }
    void Remove(uint32_t userId) {
        std::lock_guard lock(mutex_);
        std::erase(users_, userId);
    }
    std::vector<uint32_t> Copy() const {
        std::lock_guard lock(mutex_);
        return users_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<uint32_t> users_;
};

}  // namespace meetingcore
