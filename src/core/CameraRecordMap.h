#pragma once

#include <cstdint>
#include <map>

#include "base/WLock.h"

namespace meetingcore {

// Records kept per camera id (or another small key), guarded by their owner's lock. Get answers a
// pointer into the map (valid until the entry is removed); Copy is the form for other threads.
template <typename Record, typename Key = uint8_t>
class CameraRecordMap {
public:
    explicit CameraRecordMap(WBASELIB::WLock& lock) : lock_(lock) {}

    bool Copy(Key cameraId, Record& out) const {
        WBASELIB::WAutoLock guard(&lock_);
        const auto found = records_.find(cameraId);
        if (found == records_.end()) {
            return false;
        }
        out = found->second;
        return true;
    }

    const Record* Get(Key cameraId) const {
        WBASELIB::WAutoLock guard(&lock_);
        const auto found = records_.find(cameraId);
        return found == records_.end() ? nullptr : &found->second;
    }

    void Set(Key cameraId, const Record& record) {
        WBASELIB::WAutoLock guard(&lock_);
        records_[cameraId] = record;
    }

    void Remove(Key cameraId) {
        WBASELIB::WAutoLock guard(&lock_);
        records_.erase(cameraId);
    }

    void Clear() {
        WBASELIB::WAutoLock guard(&lock_);
        records_.clear();
    }

private:
    WBASELIB::WLock& lock_;
    std::map<Key, Record> records_;
};

}  // namespace meetingcore
