#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace media {

// What a writer produces:
//   Mp4  H.264 (libx264) and AAC in MP4
//   Wmv  Windows Media Video 8 (wmv2) and Windows Media Audio 2 (wmav2) in ASF
//   Wma  Windows Media Audio 2 alone in ASF
//   Flv  H.264 and AAC in FLV, to a file or to an rtmp:// address
enum class Container { Mp4, Wmv, Wma, Flv };

const char* ContainerName(Container container);

// The container of a recording: a ".wma" name, or no video without the MP4 flag, is sound only;
// the MP4 flag (or a ".mp4" name) is MP4; any other recording with video is WMV.
Container RecordingContainer(bool mp4, bool hasVideo, std::string_view path);

struct WriterSettings {
    Container container = Container::Mp4;
    std::string target;  // a file name, or for Flv an rtmp:// address too

    bool video = true;  // ignored for Wma
    int width = 0;      // of the encoded pictures; odd sizes are rounded down to even
    int height = 0;
    int frameRate = 25;
    int videoBitrate = 1000000;  // bit/s

    bool audio = true;
    int sampleRate = 48000;  // of the encoded sound
    int channels = 1;
    int audioBitrate = 64000;  // bit/s

    // Live: pictures leave the encoder as soon as they are encoded (no frame reordering, no
    // look-ahead), at the price of some size.
    bool lowLatency = false;
    int encoderThreads = 1;
};

enum class PictureFormat {
    I420,  // planes Y, U, V
    Bgra,  // 32-bit pixels, B G R A in memory
};

// A picture handed to the writer; the writer copies what it needs before the call returns.
struct PictureView {
    PictureFormat format = PictureFormat::I420;
    const uint8_t* planes[3] = {};
    int strides[3] = {};
    int width = 0;
    int height = 0;

    // Planes one after the other without padding (Y width×height, U and V half size each).
    static PictureView PackedI420(const uint8_t* data, int width, int height);
    static PictureView Bgra(const uint8_t* data, int width, int height, int stride);
};

// One FFmpeg writer for recordings and live pushes. Pictures of any size are scaled to the
// settings' size; sound of any rate and channel count is converted to the encoder's. The
// caller's clock sets the pictures' times, so a pause (a clock that stands still) leaves no gap;
// sound runs on without gaps, its time being the number of samples written before it.
//
// Errors come back as texts; the writer does not throw. Any thread may call it (one call at a
// time goes through). A writer destroyed without Finish still finishes and closes its output.
class MediaWriter {
public:
    // Opens the output and writes its header. None, with the reason in *error, when a codec is
    // missing, the settings cannot be encoded or the output cannot be opened.
    static std::unique_ptr<MediaWriter> Open(const WriterSettings& settings, std::string* error);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // The picture shown from `ms` (the writer's time line, in milliseconds) on. A picture whose
    // time falls into the frame slot of the one before is dropped (true all the same).
    bool WritePicture(const PictureView& picture, int64_t ms, std::string* error = nullptr);
    // Interleaved 16-bit samples: `frames` per channel.
    bool WriteSound(const int16_t* samples, int frames, int sampleRate, int channels,
                    std::string* error = nullptr);
    // Encodes what waits, writes the trailer and closes the output. Idempotent.
    bool Finish(std::string* error = nullptr);

    // Called after each packet is handed to the output: video or sound, its time in ms.
    using PacketObserver = std::function<void(bool video, int64_t ms)>;
    void SetPacketObserver(PacketObserver observer);

    const WriterSettings& Settings() const { return settings_; }
    int64_t PicturesWritten() const;
    // The time the sound written so far lasts.
    int64_t SoundMs() const;

private:
    struct State;
    MediaWriter(WriterSettings settings, std::unique_ptr<State> state);
    bool FinishLocked(std::string* error);

    WriterSettings settings_;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

}  // namespace media
