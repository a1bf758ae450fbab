#pragma once

namespace platform {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// Without a display the screen is the generated desktop of the framework's screen components.
inline constexpr ScreenSize kGeneratedDesktopSize{1280, 720};

// The size of the primary screen: the default screen of the X11 display named by DISPLAY,
// or kGeneratedDesktopSize when there is none (no DISPLAY, no X11 library, no server).
ScreenSize PrimaryScreenSize();

}  // namespace platform
