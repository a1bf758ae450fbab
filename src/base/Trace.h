#pragma once

#include <string_view>

namespace WBASELIB {

// Where trace lines go. The framework's log object plugs in here once it is loaded; tests
// install their own sink to see the exact lines.
class ITraceSink {
public:
    virtual ~ITraceSink() = default;
    // The category's level; a line is written only when it is at most kTraceLevel.
    virtual int Level() = 0;
    // One finished line (its text ends with the format's own "\n", when it has one).
    virtual void WriteLine(int level, const char* file, int line, std::string_view text) = 0;
};

inline constexpr int kTraceLevel = 2;

// Installs a sink; none restores the default sink, which writes to standard error only after
// SetTraceEcho(true) (or with KX_TRACE_STDERR=1 in the environment) and is silent otherwise.
// The caller keeps the sink alive until it is replaced; SetTraceSink returns once no line is
// being written any more, so the replaced sink may be destroyed then. Never call it from a
// sink's own WriteLine.
void SetTraceSink(ITraceSink* sink);
ITraceSink* GetTraceSink();
void SetTraceEcho(bool echo);

// Whether a trace line would be written now; lets callers skip building costly arguments.
bool TraceEnabled();

// Checks the level, then formats one printf-style line and hands it to the sink with the
// source file's name (without folders) and line number.
void TraceLine(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace WBASELIB

#define KX_TRACE(...) ::WBASELIB::TraceLine(__FILE__, __LINE__, __VA_ARGS__)
