// The VNC host on a real X server: Xvfb on a display number of its own choosing, a rectangle
// and a window drawn with Xlib, and the host's pictures read back from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VncHost.h"
#include "kx/IVncComponents.h"
#include "support/Inbox.h"
#include "support/TraceCapture.h"
#include "support/XvfbServer.h"

// Last: Xlib's macros (None, Status) clash with other headers.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using namespace kx;
using namespace std::chrono_literals;

using testsupport::FindProgram;
using testsupport::XvfbServer;

// Sets DISPLAY for the test's lifetime.
class DisplayVariable {
public:
    // Saves any earlier DISPLAY value so the destructor can put it back. The final argument 1
    // makes setenv overwrite a value that is already set.
    explicit DisplayVariable(const std::string& display) {
        if (const char* old = std::getenv("DISPLAY"))
            old_ = old;
        ::setenv("DISPLAY", display.c_str(), 1);
    }
    // Puts DISPLAY back as it was, or removes it if it was unset, so later tests in the same
    // process see the old environment.
    ~DisplayVariable() {
        if (old_)
            ::setenv("DISPLAY", old_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }

private:
    // Left empty when DISPLAY was unset, which keeps "unset" apart from "set to an empty string".
    std::optional<std::string> old_;
};

// A copy of one host picture: width * height pixels of four bytes each, rows packed with no
// padding.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> argb;
    // At reads the four bytes at (y * width + x) * 4 as one 32-bit word in host byte order, and
    // the tests compare that word with 0xFFRRGGBB values. For example, (100, 120) at width 1280 is
    // byte (120 * 1280 + 100) * 4 = 614800. There is no bounds check, so callers keep x and y
    // inside the picture.
    uint32_t At(int x, int y) const {
        uint32_t pixel = 0;
        std::memcpy(&pixel, argb.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4);
        return pixel;
    }
};

// The host calls this with the Inbox as its context. The bytes are copied into a vector, so the
// queued Picture owns them.
void TakePicture(void* context, const VncPicture& picture) {
    static_cast<testsupport::Inbox<Picture>*>(context)->Push(
        {picture.width, picture.height,
         std::vector<uint8_t>(picture.data, picture.data + picture.size)});
}

// The first picture a host takes of the display with these parameters.
std::optional<Picture> FirstPicture(const VncHostParam& param) {
    // The inbox is declared before the host, so it outlives it. The callback is also cleared
    // before either one goes away.
    testsupport::Inbox<Picture> pictures;
    auto host = KXPtr<framework::VncHost>::Attach(new framework::VncHost());
    host->SetPictureCallback(&pictures, &TakePicture);
    host->SetHostParam(param);
    // A nonzero result from Start counts as failure, and the function returns at once without
    // waiting for a picture.
    if (host->Start({}) != 0)
        return std::nullopt;
    // Waits at most 10 s. If nothing arrives, the empty result becomes this function's empty
    // result.
    auto picture = pictures.Pop(10s);
    host->Stop();
    host->SetPictureCallback(nullptr, nullptr);
    return picture;
}

// Run with the MIT-SHM extension (the host reads through shared memory) and without it (the
// host falls back to XGetImage).
class X11CaptureTest : public ::testing::TestWithParam<bool> {
protected:
    // Skips rather than fails when Xvfb is absent. XInitThreads comes before XOpenDisplay because
    // Xlib requires it to be the first Xlib call when Xlib is used from more than one thread.
    void SetUp() override {
        const auto program = FindProgram("Xvfb");
        if (!program)
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the X11 capture is "
                            "not tried";
        XInitThreads();
        // The test parameter tells the server whether to offer MIT-SHM.
        server_.emplace(*program, GetParam());
        // An empty display name means the server did not come up.
        ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not come up";
        display_ = XOpenDisplay(server_->Display().c_str());
        ASSERT_TRUE(display_);
        variable_.emplace(server_->Display());
    }
    // Members are destroyed after this in reverse order, so the X connection closes here first and
    // the Xvfb server goes last.
    void TearDown() override {
        variable_.reset();
        if (display_)
            XCloseDisplay(display_);
    }

    std::optional<XvfbServer> server_;
    std::optional<DisplayVariable> variable_;
    ::Display* display_ = nullptr;
};

TEST_P(X11CaptureTest, TheHostReadsWhatWasDrawnOnTheScreen) {
    const Window root = DefaultRootWindow(display_);
    GC gc = XCreateGC(display_, root, 0, nullptr);
    XSetForeground(display_, gc, 0xC08020);  // red C0, green 80, blue 20
    XFillRectangle(display_, root, gc, 100, 120, 200, 80);
    XFreeGC(display_, gc);
    // XSync waits until the server has applied the fill, so the host cannot read the screen before
    // the rectangle is there.
    XSync(display_, False);

    // The capture is made before the host starts, so it sees the host's fallback message. There is
    // exactly one message without MIT-SHM and none with it.
    testsupport::TraceCapture traces;
    const auto picture = FirstPicture({});
    ASSERT_TRUE(picture) << "no picture of the screen";
    EXPECT_EQ(traces.Matching("without MIT-SHM").size(), GetParam() ? 0u : 1u);
    EXPECT_EQ(picture->width, 1280);
    EXPECT_EQ(picture->height, 720);
    // Samples x = 100, 111, …, 298 and y = 120, 127, …, 197, all inside the filled area 100..299
    // by 120..199. ASSERT stops at the first wrong pixel instead of reporting every one.
    for (int y = 120; y < 200; y += 7)
        for (int x = 100; x < 300; x += 11)
            ASSERT_EQ(picture->At(x, y), 0xFFC08020u) << x << "," << y;
    // (99, 119) and (300, 200) lie just outside the rectangle's opposite corners.
    EXPECT_NE(picture->At(99, 119), 0xFFC08020u) << "only the rectangle";
    EXPECT_NE(picture->At(300, 200), 0xFFC08020u);
}

TEST_P(X11CaptureTest, ShareModeOneReadsOneWindow) {
    // The border width is 0 and the background is 0x2050E0, so the whole 160x90 area shows that
    // colour without any drawing.
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 400, 300, 160,
                                              90, 0, 0, 0x2050E0);
    XMapWindow(display_, window);
    XSync(display_, False);
    // Mapping is asynchronous, so the attributes are polled every 10 ms for up to 10 s. The loop
    // also ends if XGetWindowAttributes fails.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    XWindowAttributes attributes{};
    while (XGetWindowAttributes(display_, window, &attributes) &&
           attributes.map_state != IsViewable && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(attributes.map_state, IsViewable);

    VncHostParam param;
    // Share mode 1 with a window id makes the picture the window's size, not the screen's.
    param.nShareMode = 1;
    param.window = static_cast<int64_t>(window);
    const auto picture = FirstPicture(param);
    ASSERT_TRUE(picture);
    EXPECT_EQ(std::make_pair(picture->width, picture->height), std::make_pair(160, 90));
    for (int y = 0; y < 90; y += 9)
        for (int x = 0; x < 160; x += 13)
            ASSERT_EQ(picture->At(x, y), 0xFF2050E0u) << x << "," << y;
}

// (Xlib makes "Bool" a macro: the values are written out.)
INSTANTIATE_TEST_SUITE_P(SharedMemory, X11CaptureTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& run) {
                             // Names the runs "Shm" and "GetImage" instead of by the bool value.
                             return run.param ? "Shm" : "GetImage";
                         });

}  // namespace
