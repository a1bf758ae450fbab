#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace kx::framework {

// The listeners a component's own threads call (data sinks, device callbacks, monitor sinks).
// Calls run one at a time with no other lock of the component held. Removing a listener waits
// until no call is running, so that once Remove returns the listener is never called again
// and may be destroyed; a listener that removes itself from inside its call does not wait for
// itself, and a listener may start a nested round on its own thread.
template <class Listener>
class ListenerSet {
public:
    // False for none or one already in the set.
    bool Add(Listener* listener) {
        if (!listener)
            return false;
        std::lock_guard lock(listMutex_);
        if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
            return false;
        listeners_.push_back(listener);
        return true;
    }

    // False when the listener was not in the set.
    bool Remove(Listener* listener) {
        bool found = false;
        {
            std::lock_guard lock(listMutex_);
            auto it = std::find(listeners_.begin(), listeners_.end(), listener);
            if (it != listeners_.end()) {
                listeners_.erase(it);
                found = true;
            }
        }
        WaitForCalls();
        return found;
    }

    // Makes `listener` (or none) the only one.
    void Replace(Listener* listener) {
        {
            std::lock_guard lock(listMutex_);
            listeners_.clear();
            if (listener)
                listeners_.push_back(listener);
        }
        WaitForCalls();
    }

    bool Empty() const {
        std::lock_guard lock(listMutex_);
        return listeners_.empty();
    }

    // Calls `call(listener)` for every listener present when the round starts and still
    // present when its turn comes.
    template <class Call>
    void ForEach(Call&& call) {
        std::lock_guard calling(callMutex_);
        const std::thread::id outer = caller_.exchange(std::this_thread::get_id());
        std::vector<Listener*> round;
        {
            std::lock_guard lock(listMutex_);
            round = listeners_;
        }
        for (Listener* listener : round) {
            if (Contains(listener))
                call(listener);
        }
        caller_.store(outer);
    }

private:
    bool Contains(Listener* listener) const {
        std::lock_guard lock(listMutex_);
        return std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end();
    }

    void WaitForCalls() {
        if (caller_.load() == std::this_thread::get_id())
            return;  // called from inside a call: that call is the caller's own
        std::lock_guard wait(callMutex_);
    }

    mutable std::mutex listMutex_;
    std::vector<Listener*> listeners_;
    std::recursive_mutex callMutex_;  // held while listeners are called
    std::atomic<std::thread::id> caller_{};
};

}  // namespace kx::framework
