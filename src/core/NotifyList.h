#pragma once

#include <list>
#include <mutex>
#include <vector>

namespace meetingcore {

// The observers of an action or a listener list, in registration order. Removing only marks an
// entry inactive; a notification first purges the inactive entries under the mutex and then
// calls the remaining observers with the mutex released, so an observer may call back into its
// notifier (even AddNotify or RemoveNotify) without deadlock.
template <class Observer>
class NotifyList {
public:
    // An observer already present is re-activated in place; a new one is appended.
    void Add(Observer* observer) {
        if (!observer) {
            return;
        }
        std::lock_guard lock(mutex_);
        for (Entry& entry : entries_) {
            if (entry.observer == observer) {
                entry.active = true;
                return;
            }
        }
        entries_.push_back({true, observer});
    }

    void Remove(Observer* observer) {
        if (!observer) {
            return;
        }
        std::lock_guard lock(mutex_);
        for (Entry& entry : entries_) {
            if (entry.observer == observer) {
                entry.active = false;
            }
        }
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

    // Calls `call(observer)` for every active observer, in list order.
    template <class Call>
    void Notify(Call&& call) {
        if (!enabled_) {
            return;
        }
        std::vector<Observer*> targets;
        {
            std::lock_guard lock(mutex_);
            entries_.remove_if([](const Entry& e) { return !e.active || !e.observer; });
            targets.reserve(entries_.size());
            for (const Entry& entry : entries_) {
                targets.push_back(entry.observer);
            }
        }
        for (Observer* observer : targets) {
            call(observer);
        }
    }

    // Calls one operation of the observer interface on every active observer.
    template <class... Params, class... Args>
    void Notify(void (Observer::*operation)(Params...), Args&&... args) {
        Notify([&](Observer* observer) { (observer->*operation)(args...); });
    }

    // Entries still held, active or not (for inspection).
    std::size_t EntryCount() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        bool active;
        Observer* observer;
    };

    bool enabled_ = true;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;
};

}  // namespace meetingcore
