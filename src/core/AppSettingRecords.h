#pragma once

#include <array>
#include <cstdint>

#include "base/WString.h"

// Settings records that the application configuration keeps and hands to each meeting's
// configuration; their values belong to the device, sharing and recording parts and to the user
// interface.
namespace meetingcore {

// Local recording: sixteen values, the recording folder and a closing value.
struct RecordSettings {
    std::array<int32_t, 16> Values{};
    WBASELIB::WString Folder;
    int32_t Last = 0;

    friend bool operator==(const RecordSettings&, const RecordSettings&) = default;
};

// The media-file share: eleven values.
struct MediaShareSettings {
    std::array<int32_t, 11> Values{};

    friend bool operator==(const MediaShareSettings&, const MediaShareSettings&) = default;
};

struct TwoValueSettings {
    std::array<int32_t, 2> Values{};

    friend bool operator==(const TwoValueSettings&, const TwoValueSettings&) = default;
};

struct SevenValueSettings {
    std::array<int32_t, 7> Values{};
    WBASELIB::WString Text;

    friend bool operator==(const SevenValueSettings&, const SevenValueSettings&) = default;
};

// Five values kept per camera id.
struct CameraValueSettings {
    std::array<int32_t, 5> Values{};

    friend bool operator==(const CameraValueSettings&, const CameraValueSettings&) = default;
};

}  // namespace meetingcore
