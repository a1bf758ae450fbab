#pragma once

// Xlib defines macros (Status, None, Bool...) that clash with names of other headers: include
// this header after them.
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/XvfbServer.h"

namespace testsupport {

// An X server of its own for one test (Xvfb on a free display, Unix socket only), with a
// connection to draw on its screen.
class XServer {
public:
    ~XServer() {
        if (display_) {
            XCloseDisplay(display_);
        }
    }
    static bool Available() { return FindProgram("Xvfb").has_value(); }

    bool Start(int width, int height) {
        const auto program = FindProgram("Xvfb");
        if (!program) {
            return false;
        }
        server_ = std::make_unique<XvfbServer>(
            *program, true, std::to_string(width) + "x" + std::to_string(height) + "x24");
        if (server_->Display().empty()) {
            return false;
        }
        for (int wait = 0; wait < 100 && !display_; ++wait) {
            display_ = XOpenDisplay(server_->Display().c_str());
            if (!display_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        return display_ != nullptr;
    }
    const std::string& Name() const { return server_->Display(); }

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
    std::unique_ptr<XvfbServer> server_;
    Display* display_ = nullptr;
};

}  // namespace testsupport
