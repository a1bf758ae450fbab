/*
 * Wraps an eventfd counter that one thread signals to wake another blocked in WaitReadable, plus
 * the poll loop that reports which descriptors became readable.
 */
#include "platform/WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

// Non-blocking, so Clear on an unsignalled event returns at once. If eventfd fails, fd_ is -1 and
// Valid is false.
WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void WakeEvent::Signal() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof(one));
}

void WakeEvent::Clear() {
    uint64_t count = 0;
    // One read returns the whole counter and resets it to zero, so three Signals are cleared by a
    // single Clear.
    [[maybe_unused]] const ssize_t taken = read(fd_, &count, sizeof(count));
}

uint32_t WaitReadable(std::initializer_list<int> fds) {
    std::vector<pollfd> polled;
    for (int fd : fds) {
        polled.push_back({fd, POLLIN, 0});
    }
    for (;;) {
        if (poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        uint32_t ready = 0;
        for (std::size_t i = 0; i < polled.size(); ++i) {
            // Any returned event counts, including POLLHUP and POLLERR. Negative descriptors are
            // ignored by poll and keep their bit at zero; bit i stands for the i-th entry.
            if (polled[i].revents != 0) {
                ready |= 1u << i;
            }
        }
        return ready;
    }
}

}  // namespace platform
