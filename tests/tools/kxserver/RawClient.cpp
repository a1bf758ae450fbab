/*
 * A test client for the server that talks raw TCP over loopback. Each connection starts with an
 * 8-byte hello and its 8-byte answer, then exchanges packets that carry a 4-byte big-endian
 * length. Packet bodies are XML turned into frames by EncodeFrame and DecodeFrame and parsed with
 * TinyXML. Reads share absolute deadlines, and ended_ records when the peer has closed the
 * connection. JoinAnonymously chains these calls into a login on one connection and a room entry
 * on a second one.
 */
#include "RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "platform/net/SessionFrame.h"

namespace kxserver::test {
namespace {

// Writes v big-endian into the four bytes at p, so 0x00000105 becomes 00 00 01 05; the caller must
// provide room for four bytes.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

RawClient::~RawClient() {
    Close();
}

// Safe to call repeatedly, because fd_ of -1 marks the socket as closed. The send and read loops
// check that marker before each step.
void RawClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Closes any earlier socket and clears ended_, so one object can be reconnected. On failure it
// returns false and leaves fd_ at -1.
bool RawClient::Connect(uint16_t port, bool smallWindow) {
    Close();
    ended_ = false;
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) {
        return false;
    }
    if (smallWindow) {
        // Before connecting: the window and the segment size are agreed on in the handshake.
        // The server's send buffer grows with the segment size (loopback's is 64 KiB).
        const int receiveBuffer = 4096;
        const int segment = 536;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    // Set after connect so small packets leave at once instead of being held back; a failure here
    // is ignored.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

// The hello is the magic KXS1, appId as two big-endian bytes, then two zero bytes. The result is
// -1 on connect, send, timeout or magic failure.
int RawClient::Open(uint16_t port, uint16_t appId, bool smallWindow) {
    if (!Connect(port, smallWindow)) {
        return -1;
    }
    const std::vector<uint8_t> hello = {
        'K', 'X', 'S', '1', static_cast<uint8_t>(appId >> 8), static_cast<uint8_t>(appId), 0, 0};
    uint8_t answer[8];
    if (!SendBytes(hello) ||
        !ReadExact(answer, sizeof answer, std::chrono::steady_clock::now() + kWait) ||
        std::memcmp(answer, "KXA1", 4) != 0) {
        return -1;
    }
    // Bytes 4 and 5 of the answer form a big-endian value, so KXA1 00 00 yields 0, which the
    // callers below treat as success.
    return (answer[4] << 8) | answer[5];
}

// Loops because send may accept only part of the buffer. MSG_NOSIGNAL makes a closed peer produce
// an error instead of SIGPIPE. An empty buffer succeeds whenever the socket is open.
bool RawClient::SendBytes(const std::vector<uint8_t>& bytes) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

bool RawClient::SendPacket(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> packet(4 + body.size());
    PutU32(packet.data(), static_cast<uint32_t>(body.size()));
    std::copy(body.begin(), body.end(), packet.begin() + 4);
    return SendBytes(packet);
}

// If EncodeFrame gives no frame, nothing is sent and the result is false.
bool RawClient::Send(const std::string& xml) {
    auto frame = platform::net::EncodeFrame(xml);
    return frame && SendPacket(*frame);
}

// The deadline is absolute, and the remaining time is recomputed before every poll. A poll timeout
// or error returns false without touching ended_. Only a recv of 0 or an error marks the peer as
// gone. Bytes already read stay in data but count as a failure.
bool RawClient::ReadExact(uint8_t* data, std::size_t size,
                          std::chrono::steady_clock::time_point until) {
    std::size_t got = 0;
    while (got < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (fd_ < 0 || left.count() <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        const ssize_t n = ::recv(fd_, data + got, size - got, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Returns false at once when no socket is open.
bool RawClient::Readable(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

// One deadline covers the header, the body and any skipped zero-length keep-alives. The length is
// taken as sent and allocated without a bound.
std::optional<std::vector<uint8_t>> RawClient::NextPacket(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        uint8_t header[4];
        if (!ReadExact(header, sizeof header, until)) {
            return std::nullopt;
        }
        const uint32_t length = (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) |
                                (uint32_t{header[2]} << 8) | header[3];
        if (length == 0) {
            continue;  // keep-alive
        }
        std::vector<uint8_t> body(length);
        if (!ReadExact(body.data(), body.size(), until)) {
            return std::nullopt;
        }
        return body;
    }
}

// Returns nullptr on timeout, frame-decoding failure, parse error or a missing root. The root is
// copied because doc is destroyed on return.
std::unique_ptr<TiXmlElement> RawClient::Next(std::chrono::milliseconds wait) {
    const std::optional<std::vector<uint8_t>> body = NextPacket(wait);
    auto text = body ? platform::net::DecodeFrame(*body) : std::nullopt;
    if (!text) {
        return nullptr;
    }
    TiXmlDocument doc;
    doc.Parse(text->c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error() || !doc.RootElement()) {
        return nullptr;
    }
    return std::make_unique<TiXmlElement>(*doc.RootElement());
}

// Drops messages whose id differs and keeps reading with the time left. It returns the first
// match, or nullptr as soon as Next fails or the deadline passes.
std::unique_ptr<TiXmlElement> RawClient::WaitFor(uint16_t id, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return nullptr;
        }
        auto message = Next(left);
        if (!message || CmdOf(*message) == id) {
            return message;
        }
    }
}

// Reads and discards single bytes until recv reports a close or the deadline passes. A poll
// timeout simply loops until the clock reaches until.
bool RawClient::WaitClosed(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!ended_ && std::chrono::steady_clock::now() < until) {
        uint8_t byte;
        ReadExact(&byte, 1, until);
    }
    return ended_;
}

// Logs in on an app-20 connection, takes a seat, then enters with RealRoomID, RoomUserID and Token
// on an app-11 connection. Any failed step returns an empty JoinedMember. front closes when this
// returns, and only meeting is kept.
JoinedMember JoinAnonymously(uint16_t port, int room, const std::string& name, bool smallWindow) {
    RawClient front;
    if (front.Open(port, 20) != 0) {
        return {};
    }
    front.Send(
        "<cmd id=\"30000\" ver=\"2.0\"><UserType val=\"0\" /><UserLoginType val=\"0\" />"
        "<UserName val=\"" +
        name + "\" /></cmd>");
    auto login = front.WaitFor(30001);
    if (!login || Int(*login, "Result") != 0) {
        return {};
    }
    front.Send("<cmd id=\"30004\" ver=\"2.0\"><RoomID val=\"" + std::to_string(room) +
               "\" /><RoomPassword val=\"\" /></cmd>");
    auto seat = front.WaitFor(30005);
    if (!seat || Int(*seat, "Result") != 0) {
        return {};
    }
    auto meeting = std::make_unique<RawClient>();
    if (meeting->Open(port, 11, smallWindow) != 0) {
        return {};
    }
    meeting->Send("<cmd id=\"6501\" ver=\"3.0\"><RoomID val=\"" + Text(*seat, "RealRoomID") +
                  "\" /><UserID val=\"" + Text(*seat, "RoomUserID") + "\" /><Token val=\"" +
                  Text(*seat, "Token") + "\" /><RoomPassword val=\"\" /></cmd>");
    auto entered = meeting->WaitFor(6601);
    // Entry counts only when reply 6601 has Result 0 and a 6641 message follows it.
    if (!entered || Int(*entered, "Result") != 0 || !meeting->WaitFor(6641)) {
        return {};
    }
    // Sent without waiting for any reply.
    meeting->Send("<cmd id=\"6517\" />");
    const TiXmlElement* av = entered->FirstChildElement("AVServer");
    JoinedMember member;
    member.meeting = std::move(meeting);
    member.userId = Int(*seat, "RoomUserID");
    member.roomId = Int(*seat, "RealRoomID");
    // Without an AVServer child, the media fields keep their defaults, and the same holds for
    // FilesServer below.
    if (av) {
        member.mediaGuid = Text(*av, "Guid");
        member.mediaLink = Text(*av, "Addr");
        member.mediaAppId = Int(*av, "AppID");
    }
    if (const TiXmlElement* files = entered->FirstChildElement("FilesServer")) {
        member.filesGuid = Text(*files, "Guid");
        member.filesLink = Text(*files, "Addr");
        member.filesAppId = Int(*files, "AppID");
    }
    return member;
}

// Reads the VmHWM line of /proc/<pid>/status. stol skips the leading spaces, so "VmHWM:    1234
// kB" gives 1234. The result is -1 if the file or the line is missing.
long PeakResidentKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Reads the integer val attribute of the first child with this name, and returns fallback when
// there is no such child.
int Int(const TiXmlElement& parent, const char* name, int fallback) {
    const TiXmlElement* child = parent.FirstChildElement(name);
    int value = fallback;
    if (child) {
        child->QueryIntAttribute("val", &value);
    }
    return value;
}

// Returns an empty string when the child or its val attribute is missing.
std::string Text(const TiXmlElement& parent, const char* name) {
    const TiXmlElement* child = parent.FirstChildElement(name);
    const char* val = child ? child->Attribute("val") : nullptr;
    return val ? val : "";
}

// Returns -1 when the element has no id attribute.
int CmdOf(const TiXmlElement& cmd) {
    int id = -1;
    cmd.QueryIntAttribute("id", &id);
    return id;
}

}  // namespace kxserver::test
