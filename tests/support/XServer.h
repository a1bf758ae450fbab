#pragma once

// Xlib defines macros (Status, None, Bool...) that clash with names of other headers: include
// this header after them.

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// An X server of its own for one test, on loopback's Unix socket only.
class XServer {
public:
    ~XServer() {
        if (display_) {
            XCloseDisplay(display_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    static bool Available() { return ::access("/usr/bin/Xvfb", X_OK) == 0; }

    bool Start(int width, int height) {
        for (int number = 60 + ::getpid() % 200; number < 400; ++number) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) {
                continue;
            }
            name_ = ":" + std::to_string(number);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            std::vector<std::string> words = {"Xvfb", name_, "-screen", "0", screen, "-nolisten",
                                              "tcp"};
            std::vector<char*> argv;
            for (std::string& word : words) {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            if (::posix_spawn(&pid_, "/usr/bin/Xvfb", nullptr, nullptr, argv.data(), environ) != 0) {
                return false;
            }
            for (int wait = 0; wait < 100 && !display_; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                display_ = XOpenDisplay(name_.c_str());
            }
            return display_ != nullptr;
        }
        return false;
    }
    const std::string& Name() const { return name_; }

    // Fills a rectangle of the root window with an RGB colour.
    void Fill(int x, int y, int width, int height, unsigned long rgb) {
        const int screen = DefaultScreen(display_);
        GC gc = XCreateGC(display_, RootWindow(display_, screen), 0, nullptr);
        XSetForeground(display_, gc, rgb);
        XFillRectangle(display_, RootWindow(display_, screen), gc, x, y, width, height);
        XFreeGC(display_, gc);
        XSync(display_, False);
    }

    // A mapped window of one colour (its background), its id.
    unsigned long Window(int x, int y, int width, int height, unsigned long rgb) {
        const int screen = DefaultScreen(display_);
        const ::Window window = XCreateSimpleWindow(display_, RootWindow(display_, screen), x, y,
                                                    width, height, 0, 0, rgb);
        XMapWindow(display_, window);
        XSync(display_, False);
        return window;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

}  // namespace testsupport
