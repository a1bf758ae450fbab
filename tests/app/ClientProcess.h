#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// Whether a program's standard error is free of what a sanitizer prints when it finds something.
inline bool Clean(const std::string& errors) {
    return errors.find("Sanitizer") == std::string::npos &&
           errors.find("runtime error") == std::string::npos;
}

// The client as another program drives it: its standard input is a pipe the test writes lines
// into, its standard output a pipe the test reads, its standard error a file.
class ClientProcess {
public:
    ClientProcess() = default;
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;
    ~ClientProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        CloseInput();
        if (output_ >= 0) {
            close(output_);
        }
    }

    // `environment`: variables to set (an empty value removes the variable).
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment,
               const std::filesystem::path& errorFile) {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return false;
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (!environment.count(name)) {
                env.push_back(entry);
            }
        }
        for (const auto& [name, value] : environment) {
            if (!value.empty()) {
                env.push_back(name + "=" + value);
            }
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        const int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(error, 2);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(error);
        input_ = in[1];
        output_ = out[0];
        errorFile_ = errorFile;
        return pid_ > 0;
    }

    void Send(const std::string& line) {
        const std::string text = line + "\n";
        [[maybe_unused]] const ssize_t written = write(input_, text.data(), text.size());
    }
    void CloseInput() {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
    }

    // Reads standard output until a line contains `text`; false at the end of the output or
    // after the time limit.
    bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) {
        return WaitForAny({text}, limit) == 0;
    }
    // Reads standard output until it contains one of `texts`: the index of the one that comes
    // first, -1 at the end of the output or after the time limit.
    int WaitForAny(const std::vector<std::string>& texts,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const int found = FindFirst(texts); found >= 0) {
                return found;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return -1;
            }
            pollfd fd{output_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(output_, buffer, sizeof(buffer));
            if (got <= 0) {
                return FindFirst(texts);
            }
            output_text_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // The exit code after the process ends by itself (-1: killed after the limit or by a
    // signal).
    int Wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
            char buffer[4096];
            pollfd fd{output_, POLLIN, 0};
            if (poll(&fd, 1, 20) > 0) {
                const ssize_t got = read(output_, buffer, sizeof(buffer));
                if (got > 0) {
                    output_text_.append(buffer, static_cast<std::size_t>(got));
                }
            }
        }
        pid_ = -1;
        char buffer[4096];
        ssize_t got = 0;
        while ((got = read(output_, buffer, sizeof(buffer))) > 0) {
            output_text_.append(buffer, static_cast<std::size_t>(got));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Ends the client at once, as a crash or a power cut would.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    pid_t Pid() const { return pid_; }
    const std::string& Output() const { return output_text_; }
    std::string Errors() const {
        std::ifstream in(errorFile_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // The text of `texts` found first after what was already found, moving past it; -1 none.
    int FindFirst(const std::vector<std::string>& texts) {
        std::size_t first = std::string::npos;
        int index = -1;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::size_t at = output_text_.find(texts[i], searched_);
            if (at < first) {
                first = at;
                index = static_cast<int>(i);
            }
        }
        if (index >= 0) {
            searched_ = first + texts[static_cast<std::size_t>(index)].size();
        }
        return index;
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string output_text_;
    std::size_t searched_ = 0;
    std::filesystem::path errorFile_;
};

}  // namespace testsupport
