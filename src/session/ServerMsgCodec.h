#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <tinyxml.h>

#include "base/WLock.h"

namespace meetingcore {

// The frame codec of one server session: the printed request, the frame sent and the text
// received each live in a buffer of 65536 bytes that is reused for every message. One lock
// serialises the three buffers, so a send on the owner's thread and a decode on the session
// pump never interleave.
class ServerMsgCodec {
public:
    static constexpr std::size_t kBufferSize = 65536;

    // Allocates the three buffers and turns compression on.
    void Init();
    bool IsReady() const { return sendBuffer_ != nullptr; }

    // Prints `cmd` compactly, frames it (flag 1 and zlib above 256 bytes when that fits, flag 0
    // otherwise) and hands the frame to `send` under the lock. False when the text is over
    // 65535 bytes or the codec is not initialised; otherwise what `send` answered.
    template <class Send>
    bool Encode(const TiXmlElement& cmd, Send&& send) {
        WBASELIB::WAutoLock guard(&lock_);
        const std::size_t length = EncodeLocked(cmd);
        return length != 0 && send(sendBuffer_.get(), length);
    }

    // Decodes one received frame into `cmd`: false for a frame of one byte or less, an unknown
    // flag, a body that does not inflate, more than 65535 bytes of text, text that is not
    // well-formed XML or a root other than "cmd".
    bool Decode(std::span<const uint8_t> frame, TiXmlElement* cmd);

    // Drops the buffers.
    void Release();

private:
    std::size_t EncodeLocked(const TiXmlElement& cmd);

    WBASELIB::WLock lock_;
    std::string output_;
    std::unique_ptr<uint8_t[]> sendBuffer_;
    std::unique_ptr<char[]> receiveBuffer_;
    bool compress_ = false;
};

}  // namespace meetingcore
