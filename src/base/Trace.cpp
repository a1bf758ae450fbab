/*
 * Routes formatted trace lines to the installed sink, or to a default sink that writes to standard
 * error only while echo is on. Every level check and write holds a Writing guard on a shared
 * counter while it uses the sink. SetTraceSink stores the new sink and then spins until that
 * counter is zero, so no line is still inside the replaced sink. TraceLine formats into a stack
 * buffer and allocates only for longer lines.
 */
#include "base/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace WBASELIB {
namespace {

class StderrSink final : public ITraceSink {
public:
    StderrSink() {
        const char* env = std::getenv("KX_TRACE_STDERR");
        // Echo is on when the variable is set, non-empty and not exactly "0".
        echo_ = env && *env && std::strcmp(env, "0") != 0;
    }
    // With echo on it reports kTraceLevel, so lines pass; with echo off it reports one above, so
    // TraceLine drops them.
    int Level() override { return echo_ ? kTraceLevel : kTraceLevel + 1; }
    void WriteLine(int, const char* file, int line, std::string_view text) override {
        // The lock keeps lines from concurrent threads from interleaving on standard error.
        std::lock_guard lock(mutex_);
        std::fprintf(stderr, "[%s:%d] %.*s", file, line, static_cast<int>(text.size()),
                     text.data());
        if (text.empty() || text.back() != '\n') {
            std::fputc('\n', stderr);
        }
    }
    void SetEcho(bool echo) { echo_ = echo; }

private:
    std::atomic<bool> echo_{false};
    std::mutex mutex_;
};

StderrSink& DefaultSink() {
    static StderrSink sink;
    return sink;
}

std::atomic<ITraceSink*> g_sink{nullptr};
// Lines being written right now: a sink that is replaced is not left while one of them may
// still be inside it, so its owner may destroy it as soon as SetTraceSink returns.
std::atomic<int> g_writing{0};

class Writing {
public:
    Writing() { g_writing.fetch_add(1); }
    ~Writing() { g_writing.fetch_sub(1); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
};

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

void SetTraceSink(ITraceSink* sink) {
    g_sink.store(sink);
    while (g_writing.load() != 0) {
        std::this_thread::yield();
    }
}

ITraceSink* GetTraceSink() {
    ITraceSink* sink = g_sink.load();
    return sink ? sink : &DefaultSink();
}

void SetTraceEcho(bool echo) { DefaultSink().SetEcho(echo); }

bool TraceEnabled() {
    // The guard is taken before the sink is loaded, so a concurrent SetTraceSink waits for this
    // call to finish.
    const Writing writing;
    return GetTraceSink()->Level() <= kTraceLevel;
}

void TraceLine(const char* file, int line, const char* format, ...) {
    const Writing writing;
    ITraceSink* sink = GetTraceSink();
    if (sink->Level() > kTraceLevel) {
        return;
    }
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so a copy is kept for a second pass.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        sink->WriteLine(kTraceLevel, BaseName(file), line, std::string_view(small, length));
        return;
    }
    // length excludes the terminator: a 600-character line gets 601 bytes for vsnprintf, and the
    // resize then drops the terminator.
    std::string big(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    big.resize(static_cast<std::size_t>(length));
    sink->WriteLine(kTraceLevel, BaseName(file), line, big);
}

}  // namespace WBASELIB
