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

// Last: Xlib's macros (None, Status) clash with other headers.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using namespace kx;
using namespace std::chrono_literals;

std::optional<std::string> FindProgram(const char* name) {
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

// An Xvfb server of 1280×720×24 that picks a free display number and writes it to a pipe once
// it accepts connections.
class XvfbServer {
public:
    // `sharedMemory` false: the server runs without the MIT-SHM extension.
    XvfbServer(const std::string& program, bool sharedMemory) {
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
                                         "-screen",       "0",          "1280x720x24",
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
        const auto deadline = std::chrono::steady_clock::now() + 20s;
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

// Sets DISPLAY for the test's lifetime.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::string& display) {
        if (const char* old = std::getenv("DISPLAY"))
            old_ = old;
        ::setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayVariable() {
        if (old_)
            ::setenv("DISPLAY", old_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }

private:
    std::optional<std::string> old_;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> argb;
    uint32_t At(int x, int y) const {
        uint32_t pixel = 0;
        std::memcpy(&pixel, argb.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4);
        return pixel;
    }
};

void TakePicture(void* context, const VncPicture& picture) {
    static_cast<testsupport::Inbox<Picture>*>(context)->Push(
        {picture.width, picture.height,
         std::vector<uint8_t>(picture.data, picture.data + picture.size)});
}

// The first picture a host takes of the display with these parameters.
std::optional<Picture> FirstPicture(const VncHostParam& param) {
    testsupport::Inbox<Picture> pictures;
    auto host = KXPtr<framework::VncHost>::Attach(new framework::VncHost());
    host->SetPictureCallback(&pictures, &TakePicture);
    host->SetHostParam(param);
    if (host->Start({}) != 0)
        return std::nullopt;
    auto picture = pictures.Pop(10s);
    host->Stop();
    host->SetPictureCallback(nullptr, nullptr);
    return picture;
}

// Run with the MIT-SHM extension (the host reads through shared memory) and without it (the
// host falls back to XGetImage).
class X11CaptureTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const auto program = FindProgram("Xvfb");
        if (!program)
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the X11 capture is "
                            "not tried";
        XInitThreads();
        server_.emplace(*program, GetParam());
        ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not come up";
        display_ = XOpenDisplay(server_->Display().c_str());
        ASSERT_TRUE(display_);
        variable_.emplace(server_->Display());
    }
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
    XSync(display_, False);

    testsupport::TraceCapture traces;
    const auto picture = FirstPicture({});
    ASSERT_TRUE(picture) << "no picture of the screen";
    EXPECT_EQ(traces.Matching("without MIT-SHM").size(), GetParam() ? 0u : 1u);
    EXPECT_EQ(picture->width, 1280);
    EXPECT_EQ(picture->height, 720);
    for (int y = 120; y < 200; y += 7)
        for (int x = 100; x < 300; x += 11)
            ASSERT_EQ(picture->At(x, y), 0xFFC08020u) << x << "," << y;
    EXPECT_NE(picture->At(99, 119), 0xFFC08020u) << "only the rectangle";
    EXPECT_NE(picture->At(300, 200), 0xFFC08020u);
}

TEST_P(X11CaptureTest, ShareModeOneReadsOneWindow) {
    const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 400, 300, 160,
                                              90, 0, 0, 0x2050E0);
    XMapWindow(display_, window);
    XSync(display_, False);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    XWindowAttributes attributes{};
    while (XGetWindowAttributes(display_, window, &attributes) &&
           attributes.map_state != IsViewable && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(attributes.map_state, IsViewable);

    VncHostParam param;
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
                             return run.param ? "Shm" : "GetImage";
                         });

}  // namespace
