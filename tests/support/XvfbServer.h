// An X server for the tests that need one: Xvfb on a display number of its own choosing.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// The program `name` on the PATH, or none.
inline std::optional<std::string> FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// An Xvfb server (1280×720×24 unless told otherwise) that picks a free display number and writes it
// to a pipe once it accepts connections.
class XvfbServer {
public:
    // `sharedMemory` false: the server runs without the MIT-SHM extension.
    XvfbServer(const std::string& program, bool sharedMemory,
               const std::string& screen = "1280x720x24") {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const int readEnd = fds[0];
        // The child's copy of the write end is the descriptor Xvfb is told to write to.
        const int childFd = 9;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], childFd);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fdText = std::to_string(childFd);
        std::vector<const char*> argv = {program.c_str(), "-displayfd", fdText.c_str(),
                                         "-screen",       "0",          screen.c_str(),
                                         "-nolisten",     "tcp"};
        if (!sharedMemory) {
            argv.push_back("-extension");
            argv.push_back("MIT-SHM");
        }
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr,
                                        const_cast<char* const*>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            pid_ = 0;
            ::close(readEnd);
            return;
        }
        display_ = ReadDisplay(readEnd);
        ::close(readEnd);
    }
    ~XvfbServer() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // ":N", or empty when the server did not come up.
    const std::string& Display() const { return display_; }

private:
    static std::string ReadDisplay(int fd) {
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 1000) <= 0)
                continue;
            char c = 0;
            if (::read(fd, &c, 1) != 1)
                return "";
            if (c == '\n')
                return number.empty() ? "" : ":" + number;
            number += c;
        }
        return "";
    }

    pid_t pid_ = 0;
    std::string display_;
};

}  // namespace testsupport
