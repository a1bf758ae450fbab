/*
 * Converts between PNG files and I420 pictures, using cairo to read and write PNG and libyuv to
 * convert colours. Writing makes an RGB24 image surface, fills its pixels (from I420 through
 * libyuv, or by copying ARGB rows) and saves it through SavePng. Reading checks the file's size,
 * loads it with cairo, paints it into an RGB24 surface of even size and converts that to I420.
 * Picture sides are checked against kMaxPngSide before any surface is made. Every failure puts a
 * text into *error, so error must not be null.
 */
#include "media/PngFile.h"

#include <cairo.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

#include <cstring>
#include <memory>
#include <system_error>

namespace media {

namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// An RGB surface of the size for pixels to be written into; none (with the reason) without
// memory.
std::optional<Surface> RgbSurface(int width, int height, std::string* error) {
    // cairo answers a surface in an error state instead of null when it cannot make one, so the
    // status is what tells.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                    &cairo_surface_destroy);
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        *error = "out of memory for the picture";
        return std::nullopt;
    }
    // cairo requires a flush before its pixel data is touched directly.
    cairo_surface_flush(surface.get());
    return surface;
}

bool SavePng(cairo_surface_t* surface, const std::filesystem::path& file, std::string* error) {
    // After direct writes into the data, cairo must be told the pixels changed before it reads
    // them.
    cairo_surface_mark_dirty(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

}  // namespace

bool WritePng(const std::filesystem::path& file, const I420Picture& picture, std::string* error) {
    // The limit bounds the surface: at most 8192 × 8192 × 4 bytes, 256 MiB.
    if (picture.width <= 0 || picture.height <= 0 || picture.width > kMaxPngSide ||
        picture.height > kMaxPngSide) {
        *error = "no picture to write";
        return false;
    }
    std::optional<Surface> surface = RgbSurface(picture.width, picture.height, error);
    if (!surface) {
        return false;
    }
    // Cairo's RGB24 is a native-endian 32-bit word per pixel, libyuv's ARGB on little endian.
    libyuv::I420ToARGB(
        picture.y.data(), picture.width, picture.u.data(), picture.ChromaWidth(), picture.v.data(),
        picture.ChromaWidth(), cairo_image_surface_get_data(surface->get()),
        cairo_image_surface_get_stride(surface->get()), picture.width, picture.height);
    return SavePng(surface->get(), file, error);
}

bool WriteArgbPng(const std::filesystem::path& file, int width, int height, int stride,
                  const uint8_t* argb, std::string* error) {
    // Each source row needs four bytes a pixel; for example, a width of 100 needs a stride of at
    // least 400.
    if (!argb || width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide ||
        stride < width * 4) {
        *error = "no picture to write";
        return false;
    }
    std::optional<Surface> surface = RgbSurface(width, height, error);
    if (!surface) {
        return false;
    }
    uint8_t* rows = cairo_image_surface_get_data(surface->get());
    const int rowStride = cairo_image_surface_get_stride(surface->get());
    // Copied row by row because cairo's stride may differ from the caller's; only width × 4 bytes
    // of each row are taken.
    for (int y = 0; y < height; ++y) {
        std::memcpy(rows + static_cast<std::ptrdiff_t>(y) * rowStride,
                    argb + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(width) * 4);
    }
    return SavePng(surface->get(), file, error);
}

std::optional<I420Picture> ReadPng(const std::filesystem::path& file, std::string* error) {
    std::error_code code;
    // The size is checked before cairo decodes anything, so an oversized file is refused without
    // being read.
    const std::uintmax_t size = std::filesystem::file_size(file, code);
    if (code) {
        *error = code.message();
        return std::nullopt;
    }
    if (size > kMaxPngFileBytes) {
        *error = "the file is larger than " + std::to_string(kMaxPngFileBytes) + " bytes";
        return std::nullopt;
    }
    Surface png(cairo_image_surface_create_from_png(file.c_str()), &cairo_surface_destroy);
    if (const cairo_status_t status = cairo_surface_status(png.get());
        status != CAIRO_STATUS_SUCCESS) {
        *error = cairo_status_to_string(status);
        return std::nullopt;
    }
    // Clearing the low bit rounds odd sides down for I420's half-size chroma; for example, 641 ×
    // 481 becomes 640 × 480, and a side of 1 becomes 0 and is refused below.
    const int width = cairo_image_surface_get_width(png.get()) & ~1;
    const int height = cairo_image_surface_get_height(png.get()) & ~1;
    if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide) {
        *error = "the picture's size is not usable";
        return std::nullopt;
    }
    // Whatever the PNG's own format, the pixels are read as one RGB24 surface.
    Surface rgb(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                &cairo_surface_destroy);
    // Painting at the origin onto the smaller surface drops an odd last column or row; the default
    // OVER operator composites translucent pixels onto the new surface's initial black.
    cairo_t* cairo = cairo_create(rgb.get());
    cairo_set_source_surface(cairo, png.get(), 0, 0);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    // Pixels drawn by cairo must be flushed before libyuv reads the data directly.
    cairo_surface_flush(rgb.get());
    I420Picture picture;
    picture.Resize(width, height);
    libyuv::ARGBToI420(cairo_image_surface_get_data(rgb.get()),
                       cairo_image_surface_get_stride(rgb.get()), picture.y.data(), width,
                       picture.u.data(), picture.ChromaWidth(), picture.v.data(),
                       picture.ChromaWidth(), width, height);
    return picture;
}

}  // namespace media
