#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts `program` with the argument vector `arguments` (argv[1]...) and does not wait for it.
// No shell is involved: a value can never change what runs. `hidden` starts it detached from
// the terminal's standard input. False when it cannot be started.
bool LaunchProcess(const std::string& program, const std::vector<std::string>& arguments,
                   bool hidden);

// Starts `program` and waits for it; its exit status, or -1 when it could not be started or did
// not end normally.
int RunProcess(const std::string& program, const std::vector<std::string>& arguments);

// Async-signal-safe form for a prepared vector (argv[0] first, null-terminated): starts it and
// does not wait. False when the process could not be made.
bool LaunchPrepared(const char* program, char* const argv[]);

}  // namespace platform
