#pragma once

#include <tinyxml.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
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
    // failed or closed before answering.
    int Open(uint16_t port, uint16_t appId);
    // Sends one message as a frame (compressed above 256 bytes, as the client does).
    bool Send(const std::string& xml);
    // Sends bytes as one packet body, exactly as given.
    bool SendPacket(const std::vector<uint8_t>& body);
    // Sends raw bytes on the socket.
    bool SendBytes(const std::vector<uint8_t>& bytes);

    // The next message, or none when nothing came within the wait or the session ended.
    std::unique_ptr<TiXmlElement> Next(std::chrono::milliseconds wait = kWait);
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

// Field helpers over the received XML.
int Int(const TiXmlElement& parent, const char* name, int fallback = -999);
std::string Text(const TiXmlElement& parent, const char* name);
int CmdOf(const TiXmlElement& cmd);

}  // namespace kxserver::test
