#pragma once

// The kxserver program started by a benchmark as a process of its own, so that its peak memory
// (VmHWM) and its processor time are its own.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RawClient.h"

extern char** environ;

namespace benchsupport {

class KxServerProcess {
public:
    // Starts KXSERVER_PATH on a free loopback port with `args` added; Ok tells whether it listens.
    explicit KxServerProcess(std::vector<std::string> args = {}) {
        log_ = "/tmp/bench_kxserver." + std::to_string(::getpid()) + ".log";
        args.insert(args.begin(), {KXSERVER_PATH, "--port", "0"});
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        const std::string marker = "listening on 127.0.0.1:";
        for (int i = 0; pid_ > 0 && i < 500 && port_ == 0; ++i) {
            std::ifstream in(log_);
            std::stringstream text;
            text << in.rdbuf();
            if (auto at = text.str().find(marker); at != std::string::npos) {
                port_ = static_cast<uint16_t>(std::stoi(text.str().substr(at + marker.size())));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    ~KxServerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::remove(log_.c_str());
    }
    KxServerProcess(const KxServerProcess&) = delete;
    KxServerProcess& operator=(const KxServerProcess&) = delete;

    uint16_t Port() const { return port_; }
    bool Ok() const { return port_ != 0; }
    // Peak resident memory of the server so far, in kB.
    long PeakKb() const { return kxserver::test::PeakResidentKb(pid_); }
    // Processor time the server has used so far (user and system, all its threads), in seconds.
    double CpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14) {
                ticks += std::stod(field);
            }
        }
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::string log_;
};

}  // namespace benchsupport
