#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/TestPattern.h"

namespace media {

// What a media file holds, as the reader delivers it.
struct MediaFileInfo {
    bool hasAudio = false;
    bool hasVideo = false;
    int64_t durationMs = 0;  // 0 when the file does not say
    int width = 0;           // the pictures' size (even), 0 without video
    int height = 0;
    int frameRate = 0;  // pictures per second, rounded; 0 when the file does not say
};

// One decoded piece of the file: a picture or a run of sound.
struct MediaItem {
    enum class Kind { Picture, Sound };
    Kind kind = Kind::Picture;
    int64_t timestampMs = 0;       // from the start of the file
    I420Picture picture;           // a picture's planes
    std::vector<int16_t> samples;  // a sound's samples: 48 kHz mono

    // How long the item lasts (sound only; a picture's length is the frame rate's business).
    int64_t DurationMs() const;
};

// Reads a media file with FFmpeg's libraries: the best audio and the best video stream,
// decoded; pictures come as I420 at the stream's size rounded down to even, sound as 48 kHz mono
// 16-bit. Items come in presentation order.
class MediaFileReader {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kMaxSide = 4096;

    // The reader of `file`, or none with the reason in *error (a file that cannot be opened,
    // holds neither audio nor video, or has pictures of an absurd size).
    static std::unique_ptr<MediaFileReader> Open(const std::filesystem::path& file,
                                                 std::string* error);
    ~MediaFileReader();
    MediaFileReader(const MediaFileReader&) = delete;
    MediaFileReader& operator=(const MediaFileReader&) = delete;

    const MediaFileInfo& Info() const { return info_; }
    // The next item; none at the end of the file (a damaged packet is skipped, not an end).
    std::optional<MediaItem> Next();

private:
    struct State;
    explicit MediaFileReader(std::unique_ptr<State> state);

    std::unique_ptr<State> state_;
    MediaFileInfo info_;
};

}  // namespace media
