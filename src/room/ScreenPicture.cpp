/*
 * Converts an ARGB screen picture into packed I420 with libyuv and keeps two reusable buffers on
 * the converter. The size is first rounded down to even numbers, and the picture is converted at
 * that size into the first buffer. A picture over either limit is then scaled into the second
 * buffer at exactly the maximum size. The returned picture points into whichever buffer holds the
 * final result.
 */
#include "room/ScreenPicture.h"

#include <libyuv/convert.h>
#include <libyuv/scale.h>
#include <libyuv/video_common.h>

namespace meetingcore {

namespace {

// The planes of an I420 picture of an even size packed in `buffer`.
struct Planes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
};

Planes PlanesOf(uint8_t* buffer, int32_t width, int32_t height) {
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    // U follows Y after width*height bytes, and V follows U after a quarter of that; for example,
    // 4 x 2 puts U at 8 and V at 10.
    return {buffer, buffer + luma, buffer + luma + luma / 4};
}

}  // namespace

std::optional<I420Picture> ScreenPictureConverter::Convert(const ScreenPicture& picture) {
    // Clearing the low bit rounds down to even, so 1281 becomes 1280 and the half-width chroma
    // planes cover whole pixel pairs.
    const int32_t width = picture.width & ~1;
    const int32_t height = picture.height & ~1;
    // The size checks come first, so the division never sees a width of 0. The length check uses
    // the original size: 100 x 50 needs bytes/4/100 >= 50, that is at least 20000 bytes.
    if (width < 2 || height < 2 || !picture.argb ||
        picture.bytes / 4 / static_cast<uint32_t>(picture.width) <
            static_cast<uint32_t>(picture.height)) {
        return std::nullopt;
    }
    const std::size_t total = static_cast<std::size_t>(width) * height * 3 / 2;
    if (converted_.size() != total) {
        converted_.assign(total, 0);
    }
    const Planes out = PlanesOf(converted_.data(), width, height);
    // Crop offsets 0,0 with the even size drop an odd last column or row, while the source layout
    // uses the original width and height.
    libyuv::ConvertToI420(picture.argb, picture.bytes, out.y, width, out.u, width / 2, out.v,
                          width / 2, 0, 0, picture.width, picture.height, width, height,
                          libyuv::kRotate0, libyuv::FOURCC_ARGB);
    // A picture within both limits is returned from the first buffer; for example, 1280 x 720
    // gives 1382400 bytes.
    if (width <= kMaxWidth && height <= kMaxHeight) {
        return I420Picture{width, height, converted_.data(), static_cast<uint32_t>(total)};
    }
    if (scaled_.size() != kScaledBytes) {
        scaled_.assign(kScaledBytes, 0);
    }
    const Planes scaled = PlanesOf(scaled_.data(), kMaxWidth, kMaxHeight);
    // The scale does not keep the aspect ratio, so 2560 x 1440 and 1920 x 1200 both end at 1920 x
    // 1080.
    libyuv::I420Scale(out.y, width, out.u, width / 2, out.v, width / 2, width, height, scaled.y,
                      kMaxWidth, scaled.u, kMaxWidth / 2, scaled.v, kMaxWidth / 2, kMaxWidth,
                      kMaxHeight, libyuv::kFilterNone);
    return I420Picture{kMaxWidth, kMaxHeight, scaled_.data(), static_cast<uint32_t>(kScaledBytes)};
}

}  // namespace meetingcore
