/*
 * Provides screen pictures in ARGB from one of two sources: an X11 window read into an XImage, and
 * a desktop drawn in memory. The X11 source reads through a shared-memory segment when the server
 * offers MIT-SHM, and with a fresh XGetImage on each capture otherwise. OpenScreen tries X11 first
 * when a display is named and falls back to the generated desktop. Xlib is prepared once per
 * process, with thread support and an error handler that records the error code instead of ending
 * the process, before any display is opened. The generated desktop draws its fixed parts once into
 * a still picture; each capture then restores only the box's last place from that still and paints
 * the box at its new place.
 */
#include "ScreenCapture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "TextMask.h"
#include "base/Trace.h"

// Last: Xlib defines macros (None, Status, Bool) that other headers do not expect.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace media {
namespace {

// Pixel sizes: the editor's title bar height, the text height given to RenderTextMask, the largest
// side of the moving box and how far the box moves per picture.
constexpr int kTitleHeight = 24;
constexpr int kTextPixels = 22;
constexpr int kBoxSide = 64;
constexpr int kBoxStep = 8;

// X errors are answered on whichever thread reads the connection; the default handler ends the
// process, which a shared window that closes must not do.
std::atomic<int> lastXError{0};

// Each caller clears lastXError before an X request and reads it afterwards; a nonzero value then
// means that request failed.
int RecordXError(Display*, XErrorEvent* event) {
    lastXError = event->error_code;
    return 0;
}

// XInitThreads must run before other Xlib calls to take effect; call_once makes it and the handler
// install happen once, however many screens are opened.
void PrepareXlib() {
    static std::once_flag once;
    std::call_once(once, [] {
        XInitThreads();
        XSetErrorHandler(RecordXError);
    });
}

// Sets the fourth byte of each of `width` 4-byte pixels, the alpha in B G R A order, to 0xFF.
void SetOpaque(uint8_t* row, int width) {
    for (int x = 0; x < width; ++x)
        row[x * 4 + 3] = 0xFF;
}

// The root window or a window of a display, read into an XImage.
class X11Screen final : public ScreenSource {
public:
    // The server is told to detach the segment before it is unmapped here; the display is closed
    // last because the detach and the image calls use it.
    ~X11Screen() override {
        if (shm_) {
            XShmDetach(display_, &segment_);
            shmdt(segment_.shmaddr);
        }
        if (image_)
            XDestroyImage(image_);
        if (display_)
            XCloseDisplay(display_);
    }

    // False when the display or the window cannot be read.
    bool Open(const std::string& name, uint64_t window) {
        name_ = name;
        display_ = XOpenDisplay(name.c_str());
        if (!display_)
            return false;
        // A window of 0 means the whole root window.
        drawable_ = window ? static_cast<Window>(window) : DefaultRootWindow(display_);
        XWindowAttributes attributes{};
        // Cleared first so that an error raised by this request, such as a window id that no
        // longer exists, is seen as well as a zero return.
        lastXError = 0;
        if (!XGetWindowAttributes(display_, drawable_, &attributes) || lastXError != 0)
            return false;
        // Only these depths give the 4-byte pixels that SetOpaque and ArgbView assume.
        if (attributes.depth != 24 && attributes.depth != 32) {
            KX_TRACE("ScreenCapture depth %d of %s is not read.\n", attributes.depth, name.c_str());
            return false;
        }
        // Rounded down to even for the I420 pictures made from them: a 1921×1081 window is read as
        // 1920×1080.
        width_ = attributes.width & ~1;
        height_ = attributes.height & ~1;
        if (width_ < 2 || height_ < 2)
            return false;
        // A failed shared-memory setup is not fatal: image_ stays null and shm_ false, so Capture
        // fetches a new image each time.
        if (XShmQueryExtension(display_) && AttachShared(attributes))
            return true;
        KX_TRACE("ScreenCapture %s without MIT-SHM.\n", name.c_str());
        return true;
    }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    std::string Describe() const override { return "X11 " + name_; }

    const ArgbView* Capture() override {
        lastXError = 0;
        if (shm_) {
            // The shared path reuses one image whose pixels land in the segment.
            if (!XShmGetImage(display_, drawable_, image_, 0, 0, AllPlanes) || lastXError != 0)
                return nullptr;
        } else {
            // The previous image is freed before the next is fetched, so at most one is held.
            if (image_)
                XDestroyImage(image_);
            image_ = XGetImage(display_, drawable_, 0, 0, width_, height_, AllPlanes, ZPixmap);
            if (!image_ || lastXError != 0)
                return nullptr;
        }
        // Only 32 bits per pixel fits the 4-byte layout of ArgbView; any other layout gives no
        // picture.
        if (image_->bits_per_pixel != 32)
            return nullptr;
        // The X server leaves the fourth byte undefined: the picture is opaque.
        auto* data = reinterpret_cast<uint8_t*>(image_->data);
        for (int y = 0; y < height_; ++y)
            SetOpaque(data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line, width_);
        view_ = {data, width_, height_, image_->bytes_per_line};
        return &view_;
    }

private:
    // The steps run in order: create the image without pixels, get a segment as large as its rows,
    // map it and point the image at it, then ask the server to attach. Each failure unmaps what
    // was mapped and leaves image_ null and shm_ false.
    bool AttachShared(const XWindowAttributes& attributes) {
        image_ = XShmCreateImage(display_, attributes.visual, attributes.depth, ZPixmap, nullptr,
                                 &segment_, width_, height_);
        if (!image_)
            return false;
        segment_.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                   IPC_CREAT | 0600);
        if (segment_.shmid < 0)
            return Unshare();
        segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        // Removed now, freed when both sides have detached.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
            image_->data = nullptr;
            return Unshare();
        }
        segment_.readOnly = False;
        lastXError = 0;
        // XSync makes the server process the attach, so an error from it reaches lastXError before
        // the check.
        if (!XShmAttach(display_, &segment_) || (XSync(display_, False), lastXError != 0)) {
            shmdt(segment_.shmaddr);
            image_->data = nullptr;
            return Unshare();
        }
        shm_ = true;
        return true;
    }

    // Returns false so that each failure path can end with `return Unshare()`.
    bool Unshare() {
        XDestroyImage(image_);
        image_ = nullptr;
        return false;
    }

    std::string name_;
    Display* display_ = nullptr;
    Drawable drawable_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool shm_ = false;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    ArgbView view_;
};

// Writes one 32-bit word per pixel, so 0xAARRGGBB lands as B G R A on a little-endian machine.
// There is no clipping: rect must lie inside the picture.
void FillRect(uint8_t* picture, int stride, const GeneratedDesktop::Rect& rect, uint32_t colour) {
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(picture + static_cast<std::ptrdiff_t>(y) * stride);
        std::fill(row + rect.left, row + rect.left + rect.width, colour);
    }
}

// Blends black ink through the mask at (left, top) into an ARGB picture.
void DrawInk(uint8_t* picture, int stride, const media::AlphaMask& mask, int left, int top) {
    for (int y = 0; y < mask.height; ++y) {
        uint8_t* row = picture + static_cast<std::ptrdiff_t>(top + y) * stride + left * 4;
        for (int x = 0; x < mask.width; ++x) {
            // keep is the share of the old colour that stays: alpha 255 gives black, alpha 0
            // leaves the pixel, and a channel of 240 under alpha 128 becomes 240*127/255 = 119.
            // Alpha is not touched.
            const int keep = 255 - mask.alpha[static_cast<std::size_t>(y) * mask.width + x];
            for (int channel = 0; channel < 3; ++channel)
                row[x * 4 + channel] = static_cast<uint8_t>(row[x * 4 + channel] * keep / 255);
        }
    }
}

}  // namespace

std::unique_ptr<ScreenSource> OpenX11Screen(const std::string& display, uint64_t window) {
    PrepareXlib();
    auto screen = std::make_unique<X11Screen>();
    if (!screen->Open(display, window)) {
        KX_TRACE("ScreenCapture cannot read display %s window %llu.\n", display.c_str(),
                 static_cast<unsigned long long>(window));
        return nullptr;
    }
    return screen;
}

// An empty name skips X11; a named display that fails also ends in the generated desktop, so the
// result is never null.
std::unique_ptr<ScreenSource> OpenScreen(const std::string& display, uint64_t window) {
    if (!display.empty()) {
        if (auto screen = OpenX11Screen(display, window))
            return screen;
    }
    return std::make_unique<GeneratedDesktop>();
}

// For example, 1281×50 becomes 1280×64. The still is drawn first and copied, and view_ points into
// picture_.
GeneratedDesktop::GeneratedDesktop(int width, int height)
    : width_(std::max(64, width) & ~1), height_(std::max(64, height) & ~1) {
    DrawStill();
    picture_ = still_;
    view_ = {picture_.data(), width_, height_, width_ * 4};
}

// The layout is in fractions of the desktop: at 1280×720 the editor is at (64, 60) and 576×432.
GeneratedDesktop::Rect GeneratedDesktop::Editor() const {
    return {width_ / 20, height_ / 12, width_ * 9 / 20, height_ * 3 / 5};
}

GeneratedDesktop::Rect GeneratedDesktop::Player() const {
    // At 1280×720 the player is at (704, 90) and 512×360.
    return {width_ * 11 / 20, height_ / 8, width_ * 2 / 5, height_ / 2};
}

GeneratedDesktop::Rect GeneratedDesktop::TaskBar() const {
    // At least 8 pixels high; 30 at a height of 720.
    const int height = std::max(8, height_ / 24);
    return {0, height_ - height, width_, height};
}

GeneratedDesktop::Rect GeneratedDesktop::EditorText() const {
    const Rect editor = Editor();
    // The text box is 16 pixels inside the editor and under its title bar, two text heights tall.
    return {editor.left + 16, editor.top + kTitleHeight + 16, std::min(editor.width - 32, width_),
            kTextPixels * 2};
}

GeneratedDesktop::Rect GeneratedDesktop::MovingBox(int64_t number) const {
    const Rect player = Player();
    // travel is at least 1 so the modulo never divides by zero. At 1280×720 the side is 64 and
    // travel 448: picture 60 has x = 480 % 448 = 32, so the box is at (736, 238).
    const int side = std::min({kBoxSide, player.width / 2, player.height / 2});
    const int travel = std::max(1, player.width - side);
    const int x = static_cast<int>((number * kBoxStep) % travel);
    return {player.left + x, player.top + (player.height - side) / 2, side, side};
}

void GeneratedDesktop::DrawStill() {
    const int stride = width_ * 4;
    still_.assign(static_cast<std::size_t>(stride) * height_, 0);
    uint8_t* picture = still_.data();
    // The drawing order matters: the background first, the windows over it, the title bar over the
    // editor's top, and the ink last over the editor's body.
    FillRect(picture, stride, {0, 0, width_, height_}, kBackground);
    const Rect editor = Editor();
    FillRect(picture, stride, editor, kWindowBody);
    FillRect(picture, stride, {editor.left, editor.top, editor.width, kTitleHeight}, kTitleBar);
    FillRect(picture, stride, Player(), kPlayerBody);
    FillRect(picture, stride, TaskBar(), kTaskBar);
    const Rect box = EditorText();
    const media::AlphaMask text = media::RenderTextMask(kText, kTextPixels);
    // Cut to the box: a small desktop shows the start of the line.
    media::AlphaMask cut{std::min(text.width, box.width), std::min(text.height, box.height), {}};
    for (int y = 0; y < cut.height; ++y) {
        const auto row = text.alpha.begin() + static_cast<std::ptrdiff_t>(y) * text.width;
        cut.alpha.insert(cut.alpha.end(), row, row + cut.width);
    }
    // An empty mask is skipped.
    if (!cut.Empty())
        DrawInk(picture, stride, cut, box.left, box.top);
}

const ArgbView* GeneratedDesktop::Capture() {
    const int stride = width_ * 4;
    // Only the box's old and new places change: the rest of the picture is left as it is.
    const Rect previous = MovingBox(number_ > 0 ? number_ - 1 : 0);
    for (int y = previous.top; y < previous.top + previous.height; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * stride + previous.left * 4;
        std::memcpy(picture_.data() + at, still_.data() + at, previous.width * 4);
    }
    FillRect(picture_.data(), stride, MovingBox(number_), kMovingBox);
    // number_ counts the pictures taken, so the next capture moves the box one step on.
    number_++;
    return &view_;
}

}  // namespace media
