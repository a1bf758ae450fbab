#pragma once

#include <cstdint>

#include "RefCounted.h"
#include "kx/IMultiWhiteBoard.h"

namespace kx::framework {

// The largest picture a page is drawn into, each way.
inline constexpr int32_t kMaxWhiteboardPicture = 8192;

// Draws strokes on a white page scaled from the page canvas to width x height, into ARGB32
// pixels (cairo's: premultiplied, native-endian 32-bit words) with `stride` bytes a row. Lines
// have round caps and joins, rectangles and ellipses are outlines, text stands on its first
// point's baseline in the media toolkit's face. A stroke whose values are out of bounds is left
// out. The same strokes always give the same bytes. KX_OK, or KX_E_INVALIDARG for a picture
// that cannot be drawn into (no pixels, a size beyond the bound, a stride too small or not a
// multiple of four).
int RenderWhiteboardStrokes(const whiteboard::Stroke* strokes, int count, int32_t width,
                            int32_t height, uint8_t* argb, int32_t stride);

class MultiWBGraphicsHelper final : public RefCounted<IMultiWBGraphicsHelper> {
public:
    KXRESULT QueryInterface(const Guid& iid, void** out) override {
        return Offer<IMultiWBGraphicsHelper>(this, IID_IMultiWBGraphicsHelper, iid, out);
    }
    int RenderStrokes(const whiteboard::Stroke* strokes, int count, int32_t width, int32_t height,
                      uint8_t* argb, int32_t stride) override {
        return RenderWhiteboardStrokes(strokes, count, width, height, argb, stride);
    }
};

}  // namespace kx::framework
