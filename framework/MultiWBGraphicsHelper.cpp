/*
 * Draws whiteboard strokes with cairo into a caller's ARGB32 pixel buffer. The whole picture is
 * painted white first, and the context is scaled from page coordinates to the picture's size. Each
 * stroke that passes Drawable is then coloured and either outlined as a line, rectangle or
 * ellipse, or stamped as a text mask rendered at pixel scale. The surface and context are held by
 * unique_ptrs, so both are released on every return.
 */
#include "MultiWBGraphicsHelper.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "base/TextConv.h"
#include "media/TextMask.h"

namespace kx::framework {
namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Alpha is the top byte, then red, green and blue. For example, 0x80FF0000 gives red 1, green 0,
// blue 0 and alpha 128/255, about 0.5.
void SetColour(cairo_t* cr, uint32_t argb) {
    const auto channel = [argb](int shift) { return ((argb >> shift) & 0xFF) / 255.0; };
    cairo_set_source_rgba(cr, channel(16), channel(8), channel(0), channel(24));
}

// Whether the stroke can be drawn: enough points for its kind, text where text belongs.
bool Drawable(const whiteboard::Stroke& s) {
    if (!s.points || s.pointCount < 1 || s.pointCount > whiteboard::kMaxStrokePoints ||
        s.width < 1) {
        return false;
    }
    switch (s.kind) {
        case whiteboard::kStrokeLine:
        case whiteboard::kStrokeRectangle:
        case whiteboard::kStrokeEllipse:
            // A single-point line is skipped, as are text strokes with empty text and any unknown
            // kind.
            return s.pointCount >= 2;
        case whiteboard::kStrokeText:
            return s.text && s.text[0] != u'\0';
        default:
            return false;
    }
}

void Polyline(cairo_t* cr, const whiteboard::Stroke& s) {
    cairo_move_to(cr, s.points[0].x, s.points[0].y);
    for (int32_t i = 1; i < s.pointCount; ++i) {
        cairo_line_to(cr, s.points[i].x, s.points[i].y);
    }
}

void Ellipse(cairo_t* cr, const whiteboard::Stroke& s) {
    // Only the first two points count. Corners (10, 20) and (30, 60) give centre (20, 40) and
    // radii 10 and 20.
    const double cx = (s.points[0].x + s.points[1].x) / 2.0;
    const double cy = (s.points[0].y + s.points[1].y) / 2.0;
    const double rx = std::abs(s.points[1].x - s.points[0].x) / 2.0;
    const double ry = std::abs(s.points[1].y - s.points[0].y) / 2.0;
    if (rx == 0 || ry == 0) {
        // A flat box: a scale of zero would break the context; the ellipse is its line.
        Polyline(cr, s);
        return;
    }
    // The path is scaled, the pen (applied by the caller) is not.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
    cairo_restore(cr);
}

void Outline(cairo_t* cr, const whiteboard::Stroke& s) {
    switch (s.kind) {
        case whiteboard::kStrokeLine:
            Polyline(cr, s);
            break;
        case whiteboard::kStrokeRectangle:
            // Using min and abs lets the two corners come in either order.
            cairo_rectangle(
                cr, std::min(s.points[0].x, s.points[1].x), std::min(s.points[0].y, s.points[1].y),
                std::abs(s.points[1].x - s.points[0].x), std::abs(s.points[1].y - s.points[0].y));
            break;
        default:
            Ellipse(cr, s);
            break;
    }
    // The width is in page units and is scaled with the context. On a picture stretched unevenly
    // from the page, the pen is wider in one direction than the other.
    cairo_set_line_width(cr, s.width);
    cairo_stroke(cr);
}

// Text is drawn at the picture's own scale (its size scaled by the page's height), so that it
// is as sharp as the picture allows.
void Text(cairo_t* cr, const whiteboard::Stroke& s, double sx, double sy) {
    std::u16string text(s.text);
    if (text.size() > static_cast<std::size_t>(whiteboard::kMaxTextLength)) {
        text.resize(whiteboard::kMaxTextLength);
    }
    // A width of 20 on a picture at half the page's height gives 10-pixel text.
    const int pixelSize = static_cast<int>(std::lround(s.width * sy));
    const media::AlphaMask mask = media::RenderTextMask(WBASELIB::ToUtf8(text), pixelSize);
    if (mask.Empty()) {
        return;
    }
    // cairo pads each A8 row to 4 bytes, so a mask 13 pixels wide gets a stride of 16. That is why
    // the mask is copied row by row rather than in one piece.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask.width);
    std::vector<unsigned char> rows(static_cast<std::size_t>(stride) * mask.height);
    for (int row = 0; row < mask.height; ++row) {
        std::memcpy(&rows[static_cast<std::size_t>(row) * stride],
                    &mask.alpha[static_cast<std::size_t>(row) * mask.width], mask.width);
    }
    // The surface only borrows rows, and being declared after it, it is destroyed first.
    Surface alpha(cairo_image_surface_create_for_data(rows.data(), CAIRO_FORMAT_A8, mask.width,
                                                      mask.height, stride));
    // Subtracting the pen column and the baseline puts the text's origin on the stroke's first
    // point, in device pixels.
    const double left = std::round(s.points[0].x * sx) - mask.penColumn;
    const double top = std::round(s.points[0].y * sy - mask.baseline);
    cairo_save(cr);
    // The page scale is dropped while the mask is placed and restored afterwards. The colour
    // painted through the mask is the source that the caller set.
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, alpha.get(), left, top);
    cairo_restore(cr);
}

}  // namespace

int RenderWhiteboardStrokes(const whiteboard::Stroke* strokes, int count, int32_t width,
                            int32_t height, uint8_t* argb, int32_t stride) {
    // The stride must be a whole number of pixels and hold at least one row of the given width.
    // With count 0, strokes may be null and only the white background is drawn.
    if (!argb || width <= 0 || height <= 0 || width > kMaxWhiteboardPicture ||
        height > kMaxWhiteboardPicture || stride % 4 != 0 ||
        stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) ||
        (count > 0 && !strokes)) {
        return KX_E_INVALIDARG;
    }
    Surface surface(
        cairo_image_surface_create_for_data(argb, CAIRO_FORMAT_ARGB32, width, height, stride));
    Context cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());

    const double sx = static_cast<double>(width) / whiteboard::kPageWidth;
    const double sy = static_cast<double>(height) / whiteboard::kPageHeight;
    cairo_scale(cr.get(), sx, sy);
    cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
    for (int i = 0; i < count; ++i) {
        const whiteboard::Stroke& s = strokes[i];
        if (!Drawable(s)) {
            continue;
        }
        SetColour(cr.get(), s.argb);
        if (s.kind == whiteboard::kStrokeText) {
            Text(cr.get(), s, sx, sy);
        } else {
            Outline(cr.get(), s);
        }
    }
    // Flushing completes the drawing into argb before the caller reads it. Any error left in the
    // context turns the result into KX_E_FAIL.
    cairo_surface_flush(surface.get());
    return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS ? KX_OK : KX_E_FAIL;
}

}  // namespace kx::framework
