#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace meetingcore {

// A screen picture as the screen-sharing component hands it over: ARGB pixels, four bytes each,
// rows of `width` pixels one after the other.
struct ScreenPicture {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* argb = nullptr;
    uint32_t bytes = 0;
};

// An I420 picture (planes Y, U and V packed one after the other) for the AV share component's
// picture input. It points into the converter's buffers and holds until the next conversion.
struct I420Picture {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* data = nullptr;
    uint32_t bytes = 0;
};

// Turns the screen pictures the meeting records and pushes live into I420: the size rounded down
// to even numbers, and a picture over 1920 x 1080 scaled without filtering to exactly that size.
class ScreenPictureConverter {
public:
    static constexpr int32_t kMaxWidth = 1920;
    static constexpr int32_t kMaxHeight = 1080;
    static constexpr std::size_t kScaledBytes = 3110400;  // 1920 x 1080 in I420

    // None for a picture that is smaller than 2 x 2 or whose data is shorter than its size says.
    std::optional<I420Picture> Convert(const ScreenPicture& picture);

private:
    // Reallocated whenever a picture's I420 size differs from the previous one.
    std::vector<uint8_t> converted_;
    std::vector<uint8_t> scaled_;
};

}  // namespace meetingcore
