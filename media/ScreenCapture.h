#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

// A captured screen picture: 32-bit ARGB (B G R A in memory), opaque, rows of `stride` bytes.
// It stays valid until the next capture of the same source.
struct ArgbView {
    const uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Where the pictures of a shared screen come from. Widths and heights are even, as the I420
// pictures made of them must be. A source is used on one thread at a time.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // The current picture; none when it cannot be taken (a shared window that went away).
    virtual const ArgbView* Capture() = 0;
    // For the traces: "X11 :1" or "generated".
    virtual std::string Describe() const = 0;
};

// The X11 screen of `display` (its root window, or `window` when not 0), read through MIT-SHM,
// or with XGetImage when the server does not offer the extension. None when the display cannot
// be opened or the window cannot be read.
std::unique_ptr<ScreenSource> OpenX11Screen(const std::string& display, uint64_t window);

// A desktop drawn in memory for machines without a display: a plain background, an editor
// window with a title bar and a line of text, a player window in which a box moves one step to
// the right per picture (so consecutive pictures differ there and only there) and a task bar.
// Drawn the same way for the same size, so that tests can check what they get.
class GeneratedDesktop final : public ScreenSource {
public:
    struct Rect {
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
        bool Contains(int x, int y) const {
            return x >= left && x < left + width && y >= top && y < top + height;
        }
    };
    // Colours as 0xAARRGGBB.
    static constexpr uint32_t kBackground = 0xFF2D5F8A;
    static constexpr uint32_t kWindowBody = 0xFFF0F0F0;
    static constexpr uint32_t kTitleBar = 0xFF3C78D8;
    static constexpr uint32_t kPlayerBody = 0xFF101010;
    static constexpr uint32_t kMovingBox = 0xFFE04040;
    static constexpr uint32_t kTaskBar = 0xFF202020;
    static constexpr const char* kText = "Orvanta shared screen";
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 720;

    // Sizes are made even and at least 64×64.
    GeneratedDesktop(int width = kDefaultWidth, int height = kDefaultHeight);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    const ArgbView* Capture() override;
    std::string Describe() const override { return "generated"; }

    Rect Editor() const;
    Rect EditorText() const;  // where the line of text is drawn (its box)
    Rect Player() const;
    Rect TaskBar() const;
    // The moving box in picture `number` (counting from 0).
    Rect MovingBox(int64_t number) const;

private:
    void DrawStill();

    int width_;
    int height_;
    std::vector<uint8_t> still_;    // everything but the moving box
    std::vector<uint8_t> picture_;  // the last picture
    ArgbView view_;
    int64_t number_ = 0;
};

// The X11 screen when `display` names one that can be opened, the generated desktop otherwise.
std::unique_ptr<ScreenSource> OpenScreen(const std::string& display, uint64_t window);

}  // namespace media
