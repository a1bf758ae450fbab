#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/WakeEvent.h"

namespace platform {

// Watches folders with inotify on a thread of its own and reports each entry that appears,
// disappears or is rewritten there. A watch may be narrowed to names that start with a prefix
// (the camera nodes "video*" in /dev) or to one file name (a profile file).
class FileWatch {
public:
    struct Watch {
        std::filesystem::path folder;
        std::string prefix;  // empty: every name
        bool exactName = false;
    };
    // Called on the watch thread with the folder of the watch and the entry's name.
    using Callback = std::function<void(const std::filesystem::path& folder, const std::string& name)>;

    FileWatch() = default;
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;
    ~FileWatch();

    // Starts watching; folders that do not exist are skipped. False when inotify cannot be used
    // or no folder could be watched.
    bool Start(const std::vector<Watch>& watches, Callback callback);
    // Ends the thread and closes the watches; harmless when not started.
    void Stop();
    bool IsRunning() const;

private:
    struct Active {
        int descriptor = -1;
        Watch watch;
    };
    void Run();
    bool Matches(const Watch& watch, const std::string& name) const;

    mutable std::mutex mutex_;
    int inotify_ = -1;
    WakeEvent wake_;
    std::vector<Active> active_;
    Callback callback_;
    std::thread thread_;
};

}  // namespace platform
