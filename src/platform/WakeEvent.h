#pragma once

#include <cstdint>
#include <initializer_list>

namespace platform {

// An event a thread waiting on descriptors can be woken by (an eventfd).
class WakeEvent {
public:
    WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;
    ~WakeEvent();

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Signal();
    // Takes back every signal given so far.
    void Clear();

private:
    int fd_;
};

// Waits without a time limit until one of the descriptors can be read (or has hung up); -1
// entries are left out. Answers one bit per entry in order, or 0 on a failure other than an
// interruption (which waits again).
uint32_t WaitReadable(std::initializer_list<int> fds);

}  // namespace platform
