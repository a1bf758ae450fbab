/*
 * Writes a core file of the running process by forking a child that becomes gdb, attaches to its
 * parent and runs generate-core-file. WriteCoreDump builds the debugger's arguments in static
 * buffers before the fork and opens a pipe as a gate. Only after prctl has named the child as an
 * allowed tracer does the parent write the byte that lets the child exec the debugger. The child's
 * file size limit comes from DumpLimit, and the parent polls the child with WaitForDebugger,
 * killing it after the timeout. The debugger path, timeout and size limit are process-wide
 * settings shared by every call.
 */
#include "platform/CoreDump.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/SafeText.h"

extern char** environ;

namespace platform {

namespace {

constexpr std::size_t kPathBytes = 1024;

// Empty means no debugger; HasDebugger tests only the first byte.
char g_debugger[kPathBytes] = {};
std::atomic<int> g_timeoutSeconds{120};
std::atomic<unsigned long long> g_limitBytes{4ULL << 30};

// The size limit for a dump at `path`: the configured one, at most half the folder's free space.
unsigned long long DumpLimit(const char* path) {
    static char folder[kPathBytes];
    const std::size_t length = SafeCopy(folder, kPathBytes, path);
    std::size_t cut = length;
    // Cuts back to just after the last '/', keeping the slash: "/var/tmp/core" gives "/var/tmp/",
    // while a bare "core" has no slash and becomes ".".
    while (cut > 0 && folder[cut - 1] != '/') {
        --cut;
    }
    if (cut == 0) {
        folder[cut++] = '.';
    }
    folder[cut] = '\0';
    unsigned long long limit = g_limitBytes.load();
    struct statvfs space {};
    // When statvfs fails, the configured limit is used unchanged.
    if (statvfs(folder, &space) == 0) {
        // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. For
        // example, 1,000,000 free blocks of 4096 bytes give half = 2,048,000,000 bytes, which is
        // below the 4 GiB default and so becomes the limit.
        const unsigned long long half =
            static_cast<unsigned long long>(space.f_bavail) * space.f_frsize / 2;
        limit = half < limit ? half : limit;
    }
    return limit;
}

// Waits for `child`, stopping it when the time runs out; true when it exited with status 0.
bool WaitForDebugger(pid_t child) {
    // Polls every 10 ms instead of blocking, so the time limit is counted in ticks: the default
    // 120 s allows 12,000 polls.
    const long limitMs = static_cast<long>(g_timeoutSeconds.load()) * 1000;
    for (long waitedMs = 0;; waitedMs += 10) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        // EINTR is retried on the next tick; any other waitpid error ends the wait as a failure.
        if (done < 0 && errno != EINTR) {
            return false;
        }
        if (waitedMs >= limitMs) {
            // SIGKILL followed by a blocking waitpid reaps the child, so no zombie is left behind.
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        const timespec tick{0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
}

}  // namespace

// Takes the first PATH folder that holds an executable gdb; empty entries are skipped rather than
// read as the current folder. With PATH unset, it searches /usr/bin and /bin; with no match, the
// debugger is cleared.
void FindDebugger() {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "gdb";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            SetDebuggerPath(candidate.c_str());
            return;
        }
    }
    SetDebuggerPath("");
}

void SetDebuggerPath(const char* path) {
    SafeCopy(g_debugger, kPathBytes, path ? path : "");
}

bool HasDebugger() {
    return g_debugger[0] != '\0';
}

void SetCoreDumpLimit(unsigned long long bytes) {
    g_limitBytes.store(bytes);
}

void SetCoreDumpTimeout(int seconds) {
    // Values of zero or below become 1 second.
    g_timeoutSeconds.store(seconds > 0 ? seconds : 1);
}

bool WriteCoreDump(const char* path) {
    // Fails at once without a debugger, or with a null or empty path.
    if (!HasDebugger() || !path || !path[0]) {
        return false;
    }
    // The pid text and the debugger command are built before the fork, so the child only needs to
    // exec.
    static SafeText<32> pidText;
    static SafeText<kPathBytes + 32> command;
    pidText.Clear();
    pidText.AppendDec(getpid());
    command.Clear();
    command.Append("generate-core-file ").Append(path);

    int gate[2];
    if (pipe2(gate, O_CLOEXEC) != 0) {
        return false;
    }
    // Any old file is removed first, so that a file found after the debugger ends can only be this
    // run's dump.
    unlink(path);
    const unsigned long long limit = DumpLimit(path);
    // _Fork, unlike fork, runs no atfork handlers.
    const pid_t child = _Fork();
    if (child < 0) {
        close(gate[0]);
        close(gate[1]);
        return false;
    }
    if (child == 0) {
        // Wait until the parent allows this process to trace it, then become the debugger.
        close(gate[1]);
        char go = 0;
        // The read returns with the parent's byte, or with end of file if the parent's end is
        // closed; either way the child goes on.
        while (read(gate[0], &go, 1) < 0 && errno == EINTR) {
        }
        // The debugger's terminal input and output go to /dev/null.
        const int quiet = open("/dev/null", O_RDWR);
        if (quiet >= 0) {
            dup2(quiet, STDIN_FILENO);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
        }
        // The debugger dies (SIGXFSZ) rather than fill the disk.
        const rlimit size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
        char* const argv[] = {g_debugger,
                              const_cast<char*>("-nx"),
                              const_cast<char*>("-batch"),
                              const_cast<char*>("-p"),
                              const_cast<char*>(pidText.CStr()),
                              const_cast<char*>("-ex"),
                              const_cast<char*>(command.CStr()),
                              nullptr};
        execve(g_debugger, argv, environ);
        // Exit status 127 when exec fails, which WaitForDebugger counts as a failure.
        _exit(127);
    }
    close(gate[0]);
    // Kernels with a restricted ptrace scope let only named processes attach.
    prctl(PR_SET_PTRACER, static_cast<unsigned long>(child), 0, 0, 0);
    const char go = 1;
    while (write(gate[1], &go, 1) < 0 && errno == EINTR) {
    }
    close(gate[1]);
    // Success needs both a zero exit status and the dump file existing afterwards.
    if (WaitForDebugger(child) && access(path, F_OK) == 0) {
        return true;
    }
    unlink(path);  // no half-written dump
    return false;
}

}  // namespace platform
