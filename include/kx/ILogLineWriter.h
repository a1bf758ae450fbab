#pragma once

#include <cstdarg>

namespace kx {

// One log line being written: formatted pieces are appended, End writes the line and frees
// the writer.
class ILogLineWriter {
public:
    // Appends text formatted from a UTF-16 printf format. The format is converted to UTF-8
    // first; its arguments are taken as for a narrow format (text arguments as UTF-8).
    virtual void FormatW(const char16_t* format, va_list args) = 0;
    // Appends text formatted from a narrow printf format.
    virtual void Format(const char* format, va_list args) = 0;
    // Ends the line: with `write` non-zero the line goes to the log, with 0 it is dropped. The
    // writer is freed either way and must not be used again.
    virtual void End(int write) = 0;

protected:
    ~ILogLineWriter() = default;
};

}  // namespace kx
