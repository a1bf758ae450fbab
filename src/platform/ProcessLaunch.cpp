/*
 * Starts programs without a shell through posix_spawn in several ways: detached through a
 * short-lived watcher process, waited for, as a bare fork and execve for signal handlers, or kept
 * as a ChildProcess that is polled, terminated and reaped. PreparedStart builds the argument
 * vector and file actions before any fork. Its argv points into its own copy of the program and
 * into the caller's argument strings, so those strings must outlive it.
 */
#include "platform/ProcessLaunch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

// Handed to every spawned program, so children inherit this process's environment.
extern char** environ;

namespace platform {

namespace {

std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // Two extra slots hold the program as argv[0] and the closing null pointer.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// The argument vector and file actions of one start, prepared before any fork.
class PreparedStart {
public:
    // program_ is declared before argv_, so it is built first and argv[0] can point into the copy.
    PreparedStart(const std::string& program, const std::vector<std::string>& arguments,
                  bool hidden)
        : program_(program), argv_(ArgumentVector(program_, arguments)) {
        posix_spawn_file_actions_init(&actions_);
        if (hidden) {
            // The child's standard input reads /dev/null and never takes terminal input.
            posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
    }
    ~PreparedStart() { posix_spawn_file_actions_destroy(&actions_); }
    PreparedStart(const PreparedStart&) = delete;
    PreparedStart& operator=(const PreparedStart&) = delete;

    // posix_spawn does no PATH search, so program must be a path; any spawn error gives -1.
    pid_t Spawn() {
        pid_t child = -1;
        return posix_spawn(&child, program_.c_str(), &actions_, nullptr, argv_.data(), environ) == 0
                   ? child
                   : -1;
    }

private:
    std::string program_;
    std::vector<char*> argv_;
    posix_spawn_file_actions_t actions_;
};

// Retries only on EINTR; a child ended by a signal, or a failed wait, gives -1.
int WaitExit(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool LaunchProcess(const std::string& program, const std::vector<std::string>& arguments,
                   bool hidden) {
    if (program.empty()) {
        return false;
    }
    // A watcher child starts the program and reports whether it could; the program itself is
    // left to the init process, so that no zombie stays behind.
    PreparedStart start(program, arguments, hidden);
    int report[2];
    // Close-on-exec keeps the spawned program from holding the write end, so the parent's read
    // ends when the watcher exits rather than when the program exits.
    if (pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t watcher = fork();
    if (watcher < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (watcher == 0) {
        close(report[0]);
        // One byte tells the parent whether posix_spawn succeeded.
        const char started = start.Spawn() > 0 ? 1 : 0;
        (void)!write(report[1], &started, 1);
        // _exit skips the atexit handlers and stream flushes the watcher copied from the parent.
        _exit(0);
    }
    close(report[1]);
    char started = 0;
    // If the watcher dies before writing, read returns 0 and started stays 0, so the launch counts
    // as failed.
    while (read(report[0], &started, 1) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // Reaps the watcher; the grandchild is reparented once the watcher ends.
    WaitExit(watcher);
    return started == 1;
}

int RunProcess(const std::string& program, const std::vector<std::string>& arguments) {
    PreparedStart start(program, arguments, false);
    const pid_t child = start.Spawn();
    return child > 0 ? WaitExit(child) : -1;
}

bool LaunchPrepared(const char* program, char* const argv[]) {
    if (!program || !program[0]) {
        return false;
    }
    // _Fork runs no fork handlers, which keeps this path usable from a signal handler.
    const pid_t child = _Fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_RDONLY);
        if (quiet >= 0) {
            dup2(quiet, STDIN_FILENO);
        }
        execve(program, argv, environ);
        // 127 is the status the child exits with when execve fails.
        _exit(127);
    }
    return child > 0;
}

ChildProcess::~ChildProcess() {
    Terminate();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         bool hidden) {
    // A previous child is ended and reaped before pid_ is overwritten.
    Terminate();
    if (program.empty()) {
        return false;
    }
    PreparedStart start(program, arguments, hidden);
    pid_ = start.Spawn();
    return pid_ > 0;
}

bool ChildProcess::Running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    // With WNOHANG, 0 means the child still runs; ECHILD means there is nothing left to reap, so
    // the child is forgotten.
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
        pid_ = -1;
        return false;
    }
    return true;
}

void ChildProcess::Terminate(std::chrono::milliseconds grace) {
    if (!Running()) {
        return;
    }
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Polls every 10 ms, so the default one-second grace gives the child about 100 chances to exit
    // after SIGTERM.
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Running()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait returns and reaps the child.
    WaitExit(pid_);
    pid_ = -1;
}

}  // namespace platform
