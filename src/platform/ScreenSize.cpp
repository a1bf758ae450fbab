/*
 * Asks the X server named by DISPLAY for the size of its default screen, loading libX11 at run
 * time. Each step that fails (no DISPLAY, no library, a missing symbol, no connection, a zero
 * size) answers kGeneratedDesktopSize.
 */
#include "platform/ScreenSize.h"

#include <cstdlib>

#include "platform/DynamicLibrary.h"

namespace platform {

ScreenSize PrimaryScreenSize() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !display[0]) {
        return kGeneratedDesktopSize;
    }
    // X11 is looked up at run time so that the core does not need it to start.
    DynamicLibrary x11;
    if (!x11.Load("libX11.so.6")) {
        return kGeneratedDesktopSize;
    }
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using DefaultScreen = int (*)(void*);
    using ScreenDimension = int (*)(void*, int);
    auto open = reinterpret_cast<OpenDisplay>(x11.Symbol("XOpenDisplay"));
    auto close = reinterpret_cast<CloseDisplay>(x11.Symbol("XCloseDisplay"));
    auto screenOf = reinterpret_cast<DefaultScreen>(x11.Symbol("XDefaultScreen"));
    auto width = reinterpret_cast<ScreenDimension>(x11.Symbol("XDisplayWidth"));
    auto height = reinterpret_cast<ScreenDimension>(x11.Symbol("XDisplayHeight"));
    // Any missing symbol falls back before a null function pointer could be called.
    if (!open || !close || !screenOf || !width || !height) {
        return kGeneratedDesktopSize;
    }
    // The connection is opened with the DISPLAY value read above, not a default display.
    void* connection = open(display);
    if (!connection) {
        return kGeneratedDesktopSize;
    }
    const int screen = screenOf(connection);
    const ScreenSize size{width(connection, screen), height(connection, screen)};
    // The connection is closed before the size is checked, so no path that gets a connection
    // leaves it open.
    close(connection);
    // A dimension of zero or less also falls back; for example 1920 by 0 answers 1280 by 720.
    return size.width > 0 && size.height > 0 ? size : kGeneratedDesktopSize;
}

}  // namespace platform
