#pragma once

#include "kx/ILogLineWriter.h"

namespace kx {

// A named log category, made by the log manager and valid while the manager lives.
struct LogCategory;

// The framework's log: per-category levels and line writers. A category's level is the lowest
// line level it writes; the system writes its traces at level 2, so it checks
// GetLevel(category) <= 2 before it formats a line.
class ILogObject {
public:
    // The category's level (the threshold compared with a line's level); a large value for an
    // unknown category.
    virtual int GetLevel(const LogCategory* category) = 0;
    virtual void SetLevel(LogCategory* category, int level) = 0;
    // A writer for one line of `category` at `level`, from source file `file` at `line`;
    // none when the category is unknown.
    virtual ILogLineWriter* OpenLine(const LogCategory* category, int level, const char* file,
                                     int line) = 0;
    // Writes what is buffered to the log's files.
    virtual void Flush() = 0;

protected:
    ~ILogObject() = default;
};

}  // namespace kx
