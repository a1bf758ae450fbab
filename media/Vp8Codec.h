#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "media/TestPattern.h"

namespace media {

// The settings of a VP8 stream.
struct Vp8Settings {
    int width = 0;  // even, 16 to 4096
    int height = 0;
    int frameRate = 15;
    int bitRate = 256000;      // bit/s
    int keyFrameInterval = 0;  // frames between key frames; 0 leaves it to the encoder
    // A shared screen: large, mostly still pictures with sharp edges. The encoder is told so
    // and uses two threads.
    bool screenContent = false;
};

// A decoded picture's planes as the decoder holds them, valid until its next Decode.
struct I420View {
    int width = 0;
    int height = 0;
    const uint8_t* y = nullptr;
    const uint8_t* u = nullptr;
    const uint8_t* v = nullptr;
    int strideY = 0;
    int strideU = 0;
    int strideV = 0;
};

// One encoded picture.
struct Vp8Frame {
    std::vector<uint8_t> data;
    bool keyFrame = false;
};

// VP8 (libvpx) for real-time calls: no look-ahead, one frame out per picture in. Pictures of
// another size than the settings' are refused.
class Vp8Encoder {
public:
    explicit Vp8Encoder(const Vp8Settings& settings);
    ~Vp8Encoder();
    Vp8Encoder(const Vp8Encoder&) = delete;
    Vp8Encoder& operator=(const Vp8Encoder&) = delete;

    bool Valid() const { return state_ != nullptr; }
    const Vp8Settings& Settings() const { return settings_; }
    // The frame of one picture (planes Y, U, V with their strides); none when it was refused
    // or the encoder dropped the picture. `forceKeyFrame` makes it a key frame.
    std::optional<Vp8Frame> Encode(const uint8_t* y, int strideY, const uint8_t* u, int strideU,
                                   const uint8_t* v, int strideV, int width, int height,
                                   bool forceKeyFrame);
    std::optional<Vp8Frame> Encode(const I420Picture& picture, bool forceKeyFrame);

private:
    struct State;
    Vp8Settings settings_;
    std::unique_ptr<State> state_;
    int64_t pts_ = 0;
};

class Vp8Decoder {
public:
    Vp8Decoder();
    ~Vp8Decoder();
    Vp8Decoder(const Vp8Decoder&) = delete;
    Vp8Decoder& operator=(const Vp8Decoder&) = delete;

    bool Valid() const { return state_ != nullptr; }
    // The picture of one frame; none when the frame cannot be decoded.
    std::optional<I420Picture> Decode(std::span<const uint8_t> frame);
    // The same without copying the planes out of the decoder (large pictures).
    std::optional<I420View> DecodeView(std::span<const uint8_t> frame);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace media
