/*
 * Prints, frames and unframes the XML messages of one server session, using buffers that Init
 * allocates once and Release drops. Encode and Decode both take the codec's lock, so only one
 * caller at a time touches the shared output string and the two byte buffers. Before Init or after
 * Release, both answer failure because their buffer checks fail.
 */
#include "session/ServerMsgCodec.h"

#include "base/XmlUtil.h"
#include "platform/net/SessionFrame.h"

namespace meetingcore {

void ServerMsgCodec::Init() {
    WBASELIB::WAutoLock guard(&lock_);
    output_.reserve(kBufferSize);
    sendBuffer_ = std::make_unique<uint8_t[]>(kBufferSize);
    receiveBuffer_ = std::make_unique<char[]>(kBufferSize);
    compress_ = true;
}

void ServerMsgCodec::Release() {
    WBASELIB::WAutoLock guard(&lock_);
    output_ = std::string();
    sendBuffer_.reset();
    receiveBuffer_.reset();
}

std::size_t ServerMsgCodec::EncodeLocked(const TiXmlElement& cmd) {
    if (!sendBuffer_) {
        return 0;
    }
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    cmd.Accept(&printer);
    output_.assign(printer.CStr(), printer.Size());
    return platform::net::EncodeFrameInto(output_, compress_,
                                          std::span<uint8_t>(sendBuffer_.get(), kBufferSize));
}

bool ServerMsgCodec::Decode(std::span<const uint8_t> frame, TiXmlElement* cmd) {
    WBASELIB::WAutoLock guard(&lock_);
    if (!receiveBuffer_ || !cmd) {
        return false;
    }
    // The last byte of the buffer stays free for the terminator.
    const std::optional<std::size_t> length = platform::net::DecodeFrameInto(
        frame, std::span<char>(receiveBuffer_.get(), kBufferSize - 1));
    if (!length || *length == 0) {
        return false;
    }
    // DecodeFrameInto got one byte less than the buffer, so index *length is always inside it. The
    // terminator lets the parser read the text as a C string.
    receiveBuffer_[*length] = '\0';
    return WBASELIB::XmlParseCmd(cmd, receiveBuffer_.get(), static_cast<int>(*length));
}

}  // namespace meetingcore
