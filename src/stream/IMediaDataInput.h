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
    // A whiteboard page (ARGB), the size packed as above; kept only while a live push runs.
    virtual int InputWhiteBoardData(uint32_t size, uint32_t byteCount, const uint8_t* data) = 0;
    // Switches the whiteboard stream (kind 6) of the live push on or off, at the given size.
    virtual bool SetWhiteBoardStream(bool on, int width, int height) = 0;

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
