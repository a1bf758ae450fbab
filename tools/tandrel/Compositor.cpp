/*
 * Composes input pictures onto one I420 canvas, which is sized to even dimensions and starts
 * black. Each input's rectangle is clipped to even coordinates, and the picture is cropped to fill
 * it or fitted inside it with background bars, then scaled in through a cached swscale context
 * kept per slot, with the border drawn on top. SourcePicture::FromBlock turns a ring block into an
 * owned copy after checking it against the byte count its format needs, and SourcePicture::View
 * describes that copy to the scaler. Because every rectangle has an even origin and size, each 2×2
 * luma block maps to exactly one chroma sample, and Fill and Place rely on this. Compositor::View
 * points at the canvas planes themselves, so later draws show through it.
 */
#include "Compositor.h"

#include <algorithm>
#include <cstring>

namespace tandrel {
namespace {

// Upper limit for each side of the canvas and of source pictures.
constexpr int kMaxSide = 8192;

// Rounds down to even by clearing the lowest bit. For example, 7 gives 6 and -3 gives -4.
int Even(int value) {
    return value & ~1;
}

}  // namespace

std::optional<SourcePicture> SourcePicture::FromBlock(media::PictureFormat format, uint32_t value,
                                                      const uint8_t* data, std::size_t size) {
    // The block's value packs the width in its low 16 bits and the height in its high 16 bits. For
    // example, 0x02D00500 gives 1280×720.
    const int width = static_cast<int>(value & 0xFFFF);
    const int height = static_cast<int>(value >> 16);
    if (width < 2 || height < 2 || width > kMaxSide || height > kMaxSide || !data)
        return std::nullopt;
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // BGRA needs 4 bytes per pixel. I420 needs the luma plane plus two chroma planes of rounded-up
    // half size; for example, 5×3 needs 15 + 2·3·2 = 27 bytes.
    const std::size_t need =
        format == media::PictureFormat::Bgra
            ? pixels * 4
            : pixels + 2 * static_cast<std::size_t>((width + 1) / 2) * ((height + 1) / 2);
    if (size < need)
        return std::nullopt;
    SourcePicture picture;
    picture.format = format;
    picture.width = width;
    picture.height = height;
    // Only `need` bytes are copied, so any extra bytes at the end of the block are dropped and the
    // picture owns its data.
    picture.data.assign(data, data + need);
    return picture;
}

media::PictureView SourcePicture::View() const {
    return format == media::PictureFormat::Bgra
               ? media::PictureView::Bgra(data.data(), width, height, width * 4)
               : media::PictureView::PackedI420(data.data(), width, height);
}

Compositor::Compositor(int width, int height) {
    // Both sides are made even and clamped to [2, kMaxSide]. For example, 1281 by -5 gives 1280×2.
    canvas_.Resize(std::clamp(Even(width), 2, kMaxSide), std::clamp(Even(height), 2, kMaxSide));
    Clear();
}

void Compositor::Clear() {
    // Black goes through the same RGB-to-YUV conversion as every other fill.
    Fill({0, 0, canvas_.width, canvas_.height}, {0, 0, 0});
}

std::optional<Rect> Compositor::Clip(const Rect& rect) const {
    // The origin is clamped and rounded down to even, and the far edge is clamped before the size
    // is made even. For example, x 3 and width 10 on a 640-wide canvas give x 2 and width 10: the
    // right edge 13 minus 2 is 11, which rounds down to 10.
    const int left = Even(std::clamp(rect.x, 0, canvas_.width));
    const int top = Even(std::clamp(rect.y, 0, canvas_.height));
    const int right = std::clamp(rect.x + std::max(rect.width, 0), 0, canvas_.width);
    const int bottom = std::clamp(rect.y + std::max(rect.height, 0), 0, canvas_.height);
    const Rect clipped{left, top, Even(right - left), Even(bottom - top)};
    // Rectangles narrower than 2 pixels after clipping are not drawn, including ones wholly off
    // the canvas or with a negative size.
    if (clipped.width < 2 || clipped.height < 2)
        return std::nullopt;
    return clipped;
}

void Compositor::Fill(const Rect& rect, const Colour& colour) {
    const media::YuvColour yuv = media::ToYuv(colour.red, colour.green, colour.blue);
    // Fill does no clipping of its own: it expects a rectangle on even coordinates inside the
    // canvas.
    for (int row = rect.y; row < rect.y + rect.height; ++row)
        std::memset(&canvas_.y[static_cast<std::size_t>(row) * canvas_.width + rect.x], yuv.y,
                    static_cast<std::size_t>(rect.width));
    const int chromaWidth = canvas_.ChromaWidth();
    // Chroma rows and columns are halved. With an even y and height this covers exactly the 2×2
    // blocks of the luma rectangle.
    for (int row = rect.y / 2; row < (rect.y + rect.height) / 2; ++row) {
        const std::size_t at = static_cast<std::size_t>(row) * chromaWidth + rect.x / 2;
        std::memset(&canvas_.u[at], yuv.u, static_cast<std::size_t>(rect.width / 2));
        std::memset(&canvas_.v[at], yuv.v, static_cast<std::size_t>(rect.width / 2));
    }
}

void Compositor::Border(const Rect& rect, int width, const Colour& colour) {
    // The border is capped at half the shorter side, so a very wide border fills the rectangle
    // instead of drawing past it.
    width = std::min(width, std::min(rect.width, rect.height) / 2);
    if (width <= 0)
        return;
    // Luma takes the border to the pixel; chroma covers the 2×2 blocks it touches.
    const media::YuvColour yuv = media::ToYuv(colour.red, colour.green, colour.blue);
    auto luma = [&](int x, int y) {
        canvas_.y[static_cast<std::size_t>(y) * canvas_.width + x] = yuv.y;
    };
    auto chroma = [&](int x, int y) {
        const std::size_t at = static_cast<std::size_t>(y / 2) * canvas_.ChromaWidth() + x / 2;
        canvas_.u[at] = yuv.u;
        canvas_.v[at] = yuv.v;
    };
    const int right = rect.x + rect.width;
    const int bottom = rect.y + rect.height;
    for (int y = rect.y; y < bottom; ++y) {
        const bool edgeRow = y < rect.y + width || y >= bottom - width;
        for (int x = rect.x; x < right; ++x) {
            if (edgeRow || x < rect.x + width || x >= right - width) {
                luma(x, y);
                chroma(x, y);
            } else {
                // Jumps to the last inside column, so the loop's ++x lands on the first pixel of
                // the right border band.
                x = right - width - 1;  // past the inside of this row
            }
        }
    }
}

void Compositor::PlaceEmpty(const InputLayout& layout) {
    const auto rect = Clip(layout.rect);
    if (!rect)
        return;
    Fill(*rect, layout.background);
    // The border is drawn after the fill, so its colour is on top.
    Border(*rect, layout.borderWidth, layout.borderColour);
}

void Compositor::Place(int slot, const SourcePicture& picture, const InputLayout& layout) {
    const auto rect = Clip(layout.rect);
    if (!rect || picture.width < 2 || picture.height < 2)
        return;
    // The part of the source that is shown and where it goes.
    int cropX = 0;
    int cropY = 0;
    int cropWidth = picture.width;
    int cropHeight = picture.height;
    Rect target = *rect;
    // Aspect ratios are compared by cross-multiplying in 64 bits, which needs no division and
    // cannot overflow for sides up to kMaxSide.
    const int64_t sourceWide = int64_t{picture.width} * rect->height;
    const int64_t targetWide = int64_t{rect->width} * picture.height;
    if (layout.cropMode == InputLayout::kCropFill) {
        if (sourceWide > targetWide) {  // the source is wider: its sides are cut off
            // The source keeps its full height and is cropped at the sides, centred. For example,
            // 1920×1080 into 400×400 gives cropWidth 1080 and cropX 420.
            cropWidth = std::max(2, Even(static_cast<int>(targetWide / rect->height)));
            cropX = Even((picture.width - cropWidth) / 2);
        } else if (sourceWide < targetWide) {
            // The source keeps its full width and is cropped at top and bottom, centred.
            cropHeight = std::max(2, Even(static_cast<int>(sourceWide / rect->width)));
            cropY = Even((picture.height - cropHeight) / 2);
        }
    } else if (layout.cropMode == InputLayout::kCropFit) {
        // The whole rectangle is painted in the background colour first, so the bars around the
        // fitted picture take that colour.
        Fill(*rect, layout.background);
        if (sourceWide > targetWide) {
            // For example, 1920×1080 into 400×400 gives a target height of 400·1080/1920 = 225,
            // rounded down to 224, placed 88 rows below the rectangle's top.
            target.height = std::max(
                2, Even(static_cast<int>(int64_t{rect->width} * picture.height / picture.width)));
            target.y = rect->y + Even((rect->height - target.height) / 2);
        } else if (sourceWide < targetWide) {
            target.width = std::max(
                2, Even(static_cast<int>(int64_t{rect->height} * picture.width / picture.height)));
            target.x = rect->x + Even((rect->width - target.width) / 2);
        }
    }

    const media::PictureView view = picture.View();
    const uint8_t* source[4] = {};
    int sourceStrides[4] = {};
    AVPixelFormat sourceFormat = AV_PIX_FMT_YUV420P;
    if (picture.format == media::PictureFormat::Bgra) {
        sourceFormat = AV_PIX_FMT_BGRA;
        // BGRA has a single plane, offset by whole rows and by 4 bytes per pixel.
        source[0] = view.planes[0] + static_cast<std::size_t>(cropY) * view.strides[0] + cropX * 4;
        sourceStrides[0] = view.strides[0];
    } else {
        for (int plane = 0; plane < 3; ++plane) {
            // The chroma offsets are halved. cropX and cropY are even, so the crop starts exactly
            // on a chroma sample.
            const int shift = plane == 0 ? 0 : 1;
            source[plane] = view.planes[plane] +
                            static_cast<std::size_t>(cropY >> shift) * view.strides[plane] +
                            (cropX >> shift);
            sourceStrides[plane] = view.strides[plane];
        }
    }
    auto& scaler = scalers_[slot];
    // The context is released into sws_getCachedContext and the result is put back into the slot,
    // so the map keeps ownership. A null result leaves the slot empty and nothing is drawn.
    scaler.reset(sws_getCachedContext(scaler.release(), cropWidth, cropHeight, sourceFormat,
                                      target.width, target.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr));
    if (!scaler)
        return;
    const int chromaWidth = canvas_.ChromaWidth();
    // Each destination pointer starts at the target's corner in its plane. The target's even
    // origin makes the halved chroma coordinates exact.
    uint8_t* destination[4] = {
        &canvas_.y[static_cast<std::size_t>(target.y) * canvas_.width + target.x],
        &canvas_.u[static_cast<std::size_t>(target.y / 2) * chromaWidth + target.x / 2],
        &canvas_.v[static_cast<std::size_t>(target.y / 2) * chromaWidth + target.x / 2], nullptr};
    const int destinationStrides[4] = {canvas_.width, chromaWidth, chromaWidth, 0};
    // Scales rows 0 to cropHeight of the crop window into target.height rows of the canvas.
    sws_scale(scaler.get(), source, sourceStrides, 0, cropHeight, destination, destinationStrides);
    // The border is drawn on the clipped rectangle, not on the fitted target, and over the
    // picture.
    Border(*rect, layout.borderWidth, layout.borderColour);
}

media::PictureView Compositor::View() const {
    media::PictureView view;
    view.format = media::PictureFormat::I420;
    view.width = canvas_.width;
    view.height = canvas_.height;
    view.planes[0] = canvas_.y.data();
    view.planes[1] = canvas_.u.data();
    view.planes[2] = canvas_.v.data();
    // Each stride equals its plane's width because the canvas planes are tightly packed.
    view.strides[0] = canvas_.width;
    view.strides[1] = canvas_.ChromaWidth();
    view.strides[2] = canvas_.ChromaWidth();
    return view;
}

}  // namespace tandrel
