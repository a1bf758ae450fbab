#pragma once

#include <tinyxml.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kxserver::test {

// A protocol client written by hand for the tests: plain blocking socket, the hello and answer,
// length-prefixed packets and session-layer frames. XML goes in and comes out as text, so the
// service is checked against the wire, not against the client's own writers and readers.
class RawClient {
public:
    static constexpr std::chrono::milliseconds kWait{5000};

    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Connects, sends the hello and reads the answer: its status, or -1 when the connection
    // failed or closed before answering. With `smallWindow` the kernels on both sides buffer
    // little for the connection (a small fixed receive buffer here, small segments, so that the
    // server's send buffer stays small too): once such a client stops reading, what the server
    // sends it soon waits in the server's own queue.
    int Open(uint16_t port, uint16_t appId, bool smallWindow = false);
    // Only connects: the server waits for the hello. False when the connection failed.
    bool Connect(uint16_t port, bool smallWindow = false);
    // Sends one message as a frame (compressed above 256 bytes, as the client does).
    bool Send(const std::string& xml);
    // Sends bytes as one packet body, exactly as given.
    bool SendPacket(const std::vector<uint8_t>& body);
    // Sends raw bytes on the socket.
    bool SendBytes(const std::vector<uint8_t>& bytes);

    // Whether bytes (or the end) wait to be read, within the wait. Unlike a short Next, it
    // never leaves a message read in part.
    bool Readable(std::chrono::milliseconds wait);
    // The next message, or none when nothing came within the wait or the session ended.
    std::unique_ptr<TiXmlElement> Next(std::chrono::milliseconds wait = kWait);
    // The next packet body as it came (keep-alives skipped), for sessions that carry no frames.
    std::optional<std::vector<uint8_t>> NextPacket(std::chrono::milliseconds wait = kWait);
    // The next message with this command id; earlier ones are dropped. None when it did not come.
    std::unique_ptr<TiXmlElement> WaitFor(uint16_t id, std::chrono::milliseconds wait = kWait);
    // Whether the server ends the session within the wait (packets before the end are dropped).
    bool WaitClosed(std::chrono::milliseconds wait = kWait);
    void Close();

private:
    bool ReadExact(uint8_t* data, std::size_t size, std::chrono::steady_clock::time_point until);

    int fd_ = -1;
    bool ended_ = false;
};

// A member of a room, joined anonymously through the front server's seat.
struct JoinedMember {
    std::unique_ptr<RawClient> meeting;  // none when a step of the join failed
    int userId = 0;
    int roomId = 0;
    std::string mediaGuid;  // the media relay's credential from the login answer, if it named one
    std::string mediaLink;  // ... and the relay's address and application id
    int mediaAppId = 0;
    std::string filesGuid;  // the file server's credential, address and application id
    std::string filesLink;
    int filesAppId = 0;
};

// Logs in anonymously as `name`, takes a seat in `room` and logs into the meeting room; answers
// once the room's data has come and the meeting is started (6517 sent). The meeting session is
// opened with `smallWindow` (see RawClient::Open).
JoinedMember JoinAnonymously(uint16_t port, int room, const std::string& name,
                             bool smallWindow = false);

// The peak resident memory (VmHWM) of process `pid` so far, in kB; -1 when it cannot be read.
// For tests that run kxserver as a process of its own.
long PeakResidentKb(int pid);

// Field helpers over the received XML.
int Int(const TiXmlElement& parent, const char* name, int fallback = -999);
std::string Text(const TiXmlElement& parent, const char* name);
int CmdOf(const TiXmlElement& cmd);

}  // namespace kxserver::test
