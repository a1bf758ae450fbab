#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "HelperXml.h"
#include "LivePush.h"
#include "Recording.h"

namespace platform::net {
class Connection;
}

namespace tandrel {

// The helper's life: one session to the client on 127.0.0.1:port (application 2025), its
// commands carried out one at a time on the calling thread, the record time sent every second.
// It ends when the session closes or cannot be made.
class Helper {
public:
    // `display`: the X11 display whose screen is recorded ("" records the generated desktop).
    Helper(uint16_t port, std::string display);
    ~Helper();

    // 0 when the session ended (or could not be made); the helper's work is finished then.
    int Run();

    // One command's text; public for the tests of the dispatch.
    void Handle(std::string_view text);

private:
    void Send(const Answer& answer);
    void StartRecord(const TiXmlElement& cmd);
    void RecordOperation(const TiXmlElement& cmd);
    void StartPush(const TiXmlElement& cmd);
    void AddInput(const TiXmlElement& cmd);
    void RemoveInput(const TiXmlElement& cmd);
    void StopPush(const TiXmlElement& cmd);
    void StopAll();

    const uint16_t port_;
    const std::string display_;

    std::mutex mutex_;  // guards the inbox and the session's state
    std::condition_variable wake_;
    std::deque<std::string> inbox_;
    bool ended_ = false;
    std::shared_ptr<platform::net::Connection> connection_;

    std::optional<AudioFormat> audioFormat_;
    std::unique_ptr<Recording> recording_;
    int64_t recordedMs_ = 0;  // of the last recording, once it stopped
    std::unique_ptr<LivePush> push_;
    std::map<int, InputSource> inputs_;
    int nextHandle_ = 1;
};

}  // namespace tandrel
