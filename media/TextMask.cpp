#include "TextMask.h"

#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace media {
namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Cairo's font caches and the font configuration it loads live until the process ends; they
// are handed back at exit so that a leak check sees only what was really lost. Every text is
// drawn by then: the components that draw join their threads when they are released.
void ReleaseFontCachesAtExit() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] {
            cairo_debug_reset_static_data();
            FcFini();
        });
    });
}

// pixman, under cairo, builds its tables when it is loaded and keeps them for the life of the
// process. A program that loads the framework (and with it cairo and pixman) and unloads it
// again would leave those tables unreachable, and leak checkers would report them: pixman stays
// loaded once it is in.
__attribute__((constructor)) void KeepPixmanLoaded() {
    dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void SelectFace(cairo_t* context, int pixelSize) {
    cairo_select_font_face(context, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(context, pixelSize);
}

// Cuts UTF-8 text at a character boundary no later than `limit` bytes.
std::string CutUtf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return std::string(text);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

}  // namespace

AlphaMask RenderTextMask(std::string_view utf8, int pixelSize) {
    const std::string text = CutUtf8(utf8, kMaxMaskText);
    if (text.empty())
        return {};
    pixelSize = std::clamp(pixelSize, 6, kMaxTextPixelSize);
    ReleaseFontCachesAtExit();

    // Measure on a scratch surface, then draw on one of the text's own size.
    Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
    Context measure(cairo_create(scratch.get()));
    SelectFace(measure.get(), pixelSize);
    cairo_font_extents_t font;
    cairo_text_extents_t extents;
    cairo_font_extents(measure.get(), &font);
    cairo_text_extents(measure.get(), text.c_str(), &extents);
    if (cairo_status(measure.get()) != CAIRO_STATUS_SUCCESS)
        return {};

    constexpr int kMaxWidth = 8192;
    const int width = std::clamp(static_cast<int>(std::ceil(extents.x_advance)) + 2, 1, kMaxWidth);
    const int height = std::max(1, static_cast<int>(std::ceil(font.ascent + font.descent)));
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
    Context context(cairo_create(surface.get()));
    SelectFace(context.get(), pixelSize);
    cairo_set_source_rgba(context.get(), 0, 0, 0, 1);
    constexpr int kPenColumn = 1;
    cairo_move_to(context.get(), kPenColumn, font.ascent);
    cairo_show_text(context.get(), text.c_str());
    cairo_surface_flush(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return {};

    AlphaMask mask;
    mask.width = width;
    mask.height = height;
    mask.baseline = font.ascent;
    mask.penColumn = kPenColumn;
    mask.alpha.resize(static_cast<size_t>(width) * height);
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    for (int row = 0; row < height; ++row) {
        std::memcpy(&mask.alpha[static_cast<size_t>(row) * width], data + row * stride, width);
    }
    return mask;
}

void BlendMask(uint8_t* plane, int stride, int planeWidth, int planeHeight, const AlphaMask& mask,
               int left, int top, uint8_t value) {
    if (mask.Empty())
        return;
    const int firstRow = std::max(0, -top);
    const int lastRow = std::min(mask.height, planeHeight - top);
    const int firstColumn = std::max(0, -left);
    const int lastColumn = std::min(mask.width, planeWidth - left);
    for (int row = firstRow; row < lastRow; ++row) {
        uint8_t* out = plane + static_cast<ptrdiff_t>(top + row) * stride + left;
        const uint8_t* alpha = &mask.alpha[static_cast<size_t>(row) * mask.width];
        for (int column = firstColumn; column < lastColumn; ++column) {
            const int a = alpha[column];
            out[column] = static_cast<uint8_t>((value * a + out[column] * (255 - a) + 127) / 255);
        }
    }
}

}  // namespace media
