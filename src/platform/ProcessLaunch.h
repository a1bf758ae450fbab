#pragma once

#include <sys/types.h>

#include <chrono>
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

// A child process this process keeps an eye on: started without a shell, asked to end with
// SIGTERM and, when it does not, ended with SIGKILL; always reaped. Used from one thread.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Ends the child (Terminate).
    ~ChildProcess();

    // A running child is ended first. False when the program could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& arguments, bool hidden);
    // Whether the child still runs (a child that ended is reaped here).
    bool Running();
    // SIGTERM, up to `grace` for it to end, then SIGKILL; the child is reaped.
    void Terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace platform
