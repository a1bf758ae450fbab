/*
 * Runs one inotify instance on a background thread and passes each event in a watched folder whose
 * name passes the watch's filter to the callback. Start resets any earlier run, adds a watch for
 * each folder, keeps the ones that succeeded in active_ and then starts Run. Stop signals wake_,
 * joins the thread and closes the inotify descriptor. mutex_ guards the descriptor and the lists
 * during setup and teardown.
 */
#include "platform/FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace platform {

FileWatch::~FileWatch() {
    Stop();
}

bool FileWatch::Start(const std::vector<Watch>& watches, Callback callback) {
    Stop();
    std::lock_guard lock(mutex_);
    // Non-blocking, so a read after a wake with nothing queued returns at once instead of hanging
    // the thread.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
        return false;
    }
    constexpr uint32_t kEvents =
        IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;
    for (const Watch& watch : watches) {
        const int descriptor = inotify_add_watch(inotify_, watch.folder.c_str(), kEvents);
        if (descriptor >= 0) {
            active_.push_back({descriptor, watch});
        }
    }
    // With no folder watched, or no usable wake event, nothing is started and the state is reset.
    if (active_.empty() || !wake_.Valid()) {
        close(inotify_);
        inotify_ = -1;
        active_.clear();
        return false;
    }
    callback_ = std::move(callback);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void FileWatch::Stop() {
    if (thread_.joinable()) {
        wake_.Signal();
        thread_.join();
        wake_.Clear();
    }
    std::lock_guard lock(mutex_);
    if (inotify_ >= 0) {
        close(inotify_);
    }
    inotify_ = -1;
    active_.clear();
    callback_ = nullptr;
}

bool FileWatch::IsRunning() const {
    std::lock_guard lock(mutex_);
    return inotify_ >= 0;
}

bool FileWatch::Matches(const Watch& watch, const std::string& name) const {
    if (watch.exactName) {
        return name == watch.prefix;
    }
    // Prefix test: "video0" matches the prefix "video". An empty prefix matches every name,
    // including the empty name of an event on the watched folder itself.
    return name.compare(0, watch.prefix.size(), watch.prefix) == 0;
}

void FileWatch::Run() {
    int inotify = -1;
    {
        std::lock_guard lock(mutex_);
        inotify = inotify_;
    }
    alignas(inotify_event) std::array<char, 8192> buffer{};
    for (;;) {
        const uint32_t ready = platform::WaitReadable({inotify, wake_.Fd()});
        // The thread ends on a result of 0, or when bit value 2 is set, with the wake event listed
        // second.
        if (ready == 0 || (ready & 2) != 0) {
            return;
        }
        const ssize_t length = read(inotify, buffer.data(), buffer.size());
        if (length <= 0) {
            continue;
        }
        for (ssize_t offset = 0; offset < length;) {
            inotify_event event{};
            // memcpy copies only the fixed header. The name follows it, NUL-padded within len
            // bytes, so building the string from the pointer stops at its first NUL.
            std::memcpy(&event, buffer.data() + offset, sizeof(event));
            const std::string name =
                event.len > 0 ? std::string(buffer.data() + offset + sizeof(inotify_event))
                              : std::string();
            // Each record is a header plus len bytes; for example, a 16-byte header with len 16
            // advances the offset by 32.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            for (const Active& active : active_) {
                if (active.descriptor == event.wd && Matches(active.watch, name)) {
                    callback_(active.watch.folder, name);
                }
            }
        }
    }
}

}  // namespace platform
