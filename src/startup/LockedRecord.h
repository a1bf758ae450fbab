#pragma once

#include "base/WLock.h"

namespace meetingcore {

// One record of a store that is copied out and replaced whole under its owner's lock, and read
// in place (without the lock) on the owner's pump.
template <typename Record>
class LockedRecord {
public:
    explicit LockedRecord(WBASELIB::WLock& lock, Record initial = Record())
        : lock_(lock), record_(std::move(initial)) {}

    Record Copy() const {
        WBASELIB::WAutoLock guard(&lock_);
        return record_;
    }
    const Record* Read() const { return &record_; }
    void Replace(const Record& record) {
        WBASELIB::WAutoLock guard(&lock_);
        record_ = record;
    }

private:
    WBASELIB::WLock& lock_;
    Record record_;
};

}  // namespace meetingcore
