#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kx/IKXUnknown.h"

namespace kx::framework {

// The framework's own window into its generated devices: the calls a component received, in
// order, as "Operation(arguments)" (for example "StartCapture(255)"). Offered by the audio
// component, the video capture components and the render managers.
inline constexpr Guid IID_IDeviceJournal = MakeGuid("{5B0C6E1D-7A43-4F2E-9C61-2E8D4B7A90C3}");

class IDeviceJournal : public IKXUnknown {
public:
    virtual std::vector<std::string> JournalEntries() = 0;

protected:
    ~IDeviceJournal() = default;
};

// The calls recorded by one component. Only the latest kMaxEntries are kept, so a client that
// polls a volume for hours holds a bounded journal.
class Journal {
public:
    static constexpr std::size_t kMaxEntries = 4096;

    void Record(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        std::lock_guard lock(mutex_);
        if (entries_.size() == kMaxEntries)
            entries_.pop_front();
        entries_.emplace_back(text);
    }

    std::vector<std::string> Entries() const {
        std::lock_guard lock(mutex_);
        return {entries_.begin(), entries_.end()};
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::string> entries_;
};

}  // namespace kx::framework
