/*
 * Captures trace output for a test by becoming the process-wide trace sink from construction to
 * destruction. WriteLine appends each line under the mutex, and Lines, Texts and Matching each
 * return a copy taken under that lock, so a test can read while other threads still write.
 * SetLevel changes only what Level reports to the tracing code. The destructor installs no sink
 * rather than restoring an earlier one, so two captures alive at once leave none after the inner
 * one ends.
 */
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/Trace.h"

namespace testsupport {

// Installs itself as the trace sink for its lifetime and keeps every line written.
class TraceCapture final : public WBASELIB::ITraceSink {
public:
    struct Line {
        std::string file;
        int line;
        std::string text;
    };

    TraceCapture() { WBASELIB::SetTraceSink(this); }
    ~TraceCapture() override { WBASELIB::SetTraceSink(nullptr); }

    int Level() override { return level_; }
    // The level argument is ignored; every line handed over is kept, whatever its level.
    void WriteLine(int, const char* file, int line, std::string_view text) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({file, line, std::string(text)});
    }

    void SetLevel(int level) { level_ = level; }

    std::vector<Line> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> Texts() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const Line& l : lines_) texts.push_back(l.text);
        return texts;
    }
    // Lines whose text contains `part`.
    std::vector<std::string> Matching(std::string_view part) const {
        std::vector<std::string> found;
        // Texts() takes and releases the lock and returns a copy, so Matching holds no lock itself
        // and can move strings out of that copy.
        for (std::string& t : Texts()) {
            if (t.find(part) != std::string::npos) found.push_back(std::move(t));
        }
        return found;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    // level_ is read and set without the mutex.
    int level_ = WBASELIB::kTraceLevel;
};

}  // namespace testsupport
