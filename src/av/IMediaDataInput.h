#pragma once

#include <cstdint>

namespace meetingcore {

// Takes the pictures and data the meeting's shared content produces for recording and live push
// (the stream manager): media type, media id, the size packed as width in the low 16 bits and
// height in the high 16 bits, and the bytes. Called on the producer's thread.
class IMediaDataInput {
public:
    virtual int InputMediaData(int mediaType, uint8_t mediaId, uint32_t size, uint32_t byteCount,
                               const uint8_t* data) = 0;

protected:
    ~IMediaDataInput() = default;
};

// Told to switch the screen pictures on or off: on while someone takes them.
class IVNCDataSinkNotify {
public:
    virtual void OnVNCDataSink(bool on) = 0;

protected:
    ~IVNCDataSinkNotify() = default;
};

}  // namespace meetingcore
