/*
 * Asks the view for its latest I420 frame and resizes the picture to any size the view reports
 * until the copy succeeds. It then writes the picture as a PNG and builds the line the console
 * prints.
 */
#include "ViewSnapshot.h"

#include <algorithm>
#include <vector>

#include "media/PngFile.h"

namespace uiframework {

bool WriteViewSnapshot(kx::IVideoViewFrames* frames, uint32_t renderId, const std::string& file,
                       const std::string& who, std::string& line) {
    media::I420Picture picture;
    int32_t width = 0;
    int32_t height = 0;
    uint64_t count = 0;
    // The first answer tells the size when the buffer is short.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // I420 holds width*height luma bytes plus a quarter of that for each chroma plane: 640x480
        // gives 307200 + 2*76800 = 460800.
        const std::size_t bytes = static_cast<std::size_t>(picture.y.size()) * 3 / 2;
        std::vector<uint8_t> buffer(bytes);
        if (frames->GetLastFrame(renderId, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                 &width, &height, &count) >= 0) {
            // On success the buffer is split back into the Y, U and V planes in that order.
            std::copy_n(buffer.begin(), picture.y.size(), picture.y.begin());
            std::copy_n(buffer.begin() + picture.y.size(), picture.u.size(), picture.u.begin());
            std::copy_n(buffer.begin() + picture.y.size() + picture.u.size(), picture.v.size(),
                        picture.v.begin());
            break;
        }
        // A failed call that reports no usable size, or a side over kMaxPngSide, ends without a
        // file.
        if (width <= 0 || height <= 0 || width > media::kMaxPngSide ||
            height > media::kMaxPngSide) {
            line = "No picture from " + who + " yet.";
            return false;
        }
        picture.Resize(width, height);
    }
    std::string error;
    // A picture still 0 wide is never passed to WritePng; with `error` left empty, the line falls
    // back to the changed-picture text.
    if (picture.width == 0 || !media::WritePng(file, picture, &error)) {
        line = "The snapshot could not be written to " + file + ": " +
               (error.empty() ? "the picture changed while it was taken" : error) + ".";
        return false;
    }
    line = "Wrote " + who + " (" + std::to_string(picture.width) + "x" +
           std::to_string(picture.height) + ", picture " + std::to_string(count) + ") to " + file +
           ".";
    return true;
}

}  // namespace uiframework
