// The tandrel tests' fake client: a loopback listener for the helper's session, the helper run as
// a child process, the commands it is sent and what a test reads back from its output.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "platform/net/Acceptor.h"
#include "platform/net/IoThread.h"
#include "platform/net/SessionFrame.h"
#include "support/Inbox.h"
#include "support/MediaProbe.h"

// The process's own environment, which Child copies for its child process.
extern char** environ;

namespace tandreltest {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::ArgumentVector;
using testsupport::Probe;
using testsupport::ProbeFile;
using testsupport::ReadFile;
using testsupport::RunForOutput;

// A message of the helper: its number and its top-level fields.
struct Message {
    int id = 0;
    std::map<std::string, std::string> fields;

    // Reads the field as a number; a field that is absent gives -999999, so checks for a real
    // value fail instead of passing by accident.
    int Int(const std::string& name) const {
        const auto found = fields.find(name);
        return found == fields.end() ? -999999 : std::stoi(found->second);
    }
    bool Has(const std::string& name) const { return fields.count(name) > 0; }
};

// Accepts only a root element "cmd" that has an id. Each child element becomes one field from its
// val attribute, or an empty string when that attribute is absent. Deeper elements are ignored,
// and a repeated name keeps its last value.
inline std::optional<Message> ParseMessage(const std::string& text) {
    TiXmlDocument document;
    document.Parse(text.c_str());
    const TiXmlElement* root = document.RootElement();
    if (!root || std::string(root->Value()) != "cmd" || !root->Attribute("id"))
        return std::nullopt;
    Message message;
    message.id = std::atoi(root->Attribute("id"));
    for (const TiXmlElement* field = root->FirstChildElement(); field;
         field = field->NextSiblingElement()) {
        const char* val = field->Attribute("val");
        message.fields[field->Value()] = val ? val : "";
    }
    return message;
}

// A command under construction: fields with "val", and nested elements.
class Cmd {
public:
    explicit Cmd(int id) : cmd_("cmd") { cmd_.SetAttribute("id", id); }
    // Adds a child element with a val attribute and returns the command, so calls can be chained.
    Cmd& Field(const char* name, const std::string& val) { return Add(cmd_, name, val), *this; }
    Cmd& Field(const char* name, int val) { return Field(name, std::to_string(val)); }
    TiXmlElement& Root() { return cmd_; }
    // Appends a new element to `parent` and gives it a val attribute only when `val` is set.
    // LinkEndChild takes ownership of the element, and the returned pointer lets callers nest
    // further elements.
    static TiXmlElement* Add(TiXmlElement& parent, const char* name,
                             std::optional<std::string> val = std::nullopt) {
        auto* element = parent.LinkEndChild(new TiXmlElement(name))->ToElement();
        if (val)
            element->SetAttribute("val", val->c_str());
        return element;
    }
    std::string Text() const {
        TiXmlPrinter printer;
        // Stream printing puts the whole command on one line, without indentation or line breaks.
        printer.SetStreamPrinting();
        cmd_.Accept(&printer);
        return printer.CStr();
    }

private:
    TiXmlElement cmd_;
};

// The add-input command.
inline Cmd AddInput(int context, int user, int mediaType, int mediaId) {
    // Builds the add-input command for one context, user, media type and media id.
    Cmd cmd(4101);
    cmd.Field("ContextID", context)
        .Field("UserID", user)
        .Field("MediaType", mediaType)
        .Field("MediaID", mediaId);
    return cmd;
}

// The client's end of the helper's session: listens on a free loopback port for application
// 2025 and keeps what arrives. Record times (4355) are kept apart from the other answers.
class FakeClient {
public:
    FakeClient() {
        io_.Start();
        std::error_code ec;
        // Port 0 lets the kernel choose the port, which Port() reports and the helper is given on
        // its command line. Only a greeting for application 2025 gets a handler; any other gets
        // none.
        acceptor_ = platform::net::Acceptor::Listen(
            io_.Context(), "127.0.0.1", 0, platform::net::Limits{},
            [this](const platform::net::Hello& hello) -> platform::net::Acceptor::AcceptHandler {
                if (hello.appId != 2025)
                    return {};
                return [this](std::shared_ptr<platform::net::Connection> connection,
                              const platform::net::Hello&) { Adopt(std::move(connection)); };
            },
            ec);
    }
    // The connection is closed before the acceptor and the I/O thread stop.
    ~FakeClient() {
        Close();
        if (acceptor_)
            acceptor_->Close();
        io_.Stop();
    }

    uint16_t Port() const { return acceptor_ ? acceptor_->Port() : 0; }
    // True once a connection was adopted within `timeout`; each adoption queues one entry.
    bool WaitSession(std::chrono::milliseconds timeout = 10s) {
        return sessions_.Pop(timeout).has_value();
    }
    // Copies the connection pointer under the lock and sends outside it. Returns false when there
    // is no connection yet, when the text cannot be framed, or when the send fails.
    bool Send(const std::string& text) {
        std::shared_ptr<platform::net::Connection> connection;
        {
            std::lock_guard lock(mutex_);
            connection = connection_;
        }
        const auto frame = platform::net::EncodeFrame(text);
        return connection && frame && connection->Send(*frame);
    }
    bool Send(const Cmd& cmd) { return Send(cmd.Text()); }
    // The next answer (not a record time), waiting at most `timeout`.
    std::optional<Message> Next(std::chrono::milliseconds timeout = 10s) {
        return answers_.Pop(timeout);
    }
    // The next answer of number `id`; other answers on the way are dropped.
    std::optional<Message> WaitFor(int id, std::chrono::milliseconds timeout = 10s) {
        // The deadline is computed once, so dropped answers do not lengthen the wait; each Pop
        // waits only for what time is left.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return std::nullopt;
            // A timed-out Pop also loops back, and the next check of the remaining time ends the
            // wait.
            auto message = answers_.Pop(left);
            if (message && message->id == id)
                return message;
        }
    }
    // Answers numbered 4355 are queued apart from the others, so WaitFor never drops them and
    // tests can drain them on their own.
    std::optional<Message> NextRecordTime(std::chrono::milliseconds timeout = 3s) {
        return recordTimes_.Pop(timeout);
    }
    void Close() {
        std::shared_ptr<platform::net::Connection> connection;
        {
            std::lock_guard lock(mutex_);
            // Swaps the connection out under the lock, so the connection is closed once and later
            // sends find none.
            connection.swap(connection_);
        }
        if (connection)
            connection->Close();
    }
    // The count of frames that could not be decoded or parsed as a command.
    int Undecodable() const { return undecodable_; }

private:
    // A later session replaces the earlier one for Send. The session is signalled only after
    // reading has started, so answers cannot arrive before WaitSession returns.
    void Adopt(std::shared_ptr<platform::net::Connection> connection) {
        {
            std::lock_guard lock(mutex_);
            connection_ = connection;
        }
        connection->Start({[this](std::vector<uint8_t> body) {
                               const auto text = platform::net::DecodeFrame(body);
                               const auto message =
                                   text ? ParseMessage(*text) : std::optional<Message>();
                               // Every received frame ends up in exactly one place: it is counted
                               // as undecodable, queued as a record time, or queued as an answer.
                               if (!message)
                                   ++undecodable_;
                               else if (message->id == 4355)
                                   recordTimes_.Push(*message);
                               else
                                   answers_.Push(*message);
                           },
                           [](platform::net::Connection::CloseReason) {}});
        sessions_.Push(true);
    }

    // Declared first, so it is constructed before the acceptor that uses its context and destroyed
    // after everything else.
    platform::net::IoThread io_;
    std::shared_ptr<platform::net::Acceptor> acceptor_;
    std::mutex mutex_;
    std::shared_ptr<platform::net::Connection> connection_;
    testsupport::Inbox<bool> sessions_;
    testsupport::Inbox<Message> answers_;
    testsupport::Inbox<Message> recordTimes_;
    std::atomic<int> undecodable_{0};
};

// A child process started from an argument vector; its standard error goes to a file. Killed
// (and reaped) when the test ends without having waited for it.
class Child {
public:
    // Any variable named in `environment` is removed from the inherited environment, and it is
    // added back only when its value is not empty, so an empty value unsets it.
    Child(const std::vector<std::string>& arguments, const fs::path& errorFile,
          const std::map<std::string, std::string>& environment = {}) {
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            const std::string name = text.substr(0, text.find('='));
            if (!environment.count(name))
                variables.push_back(text);
        }
        for (const auto& [name, value] : environment)
            if (!value.empty())
                variables.push_back(name + "=" + value);
        const ArgumentVector envp(std::move(variables));
        const ArgumentVector argv(arguments);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard input reads /dev/null, and standard output and error both append to
        // `errorFile`, which is created with mode 0600 when it does not exist.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        // posix_spawn does not search PATH, so the first argument must be the program's full path;
        // a failed spawn leaves `pid_` at 0 and Started() false.
        if (::posix_spawn(&pid_, arguments.at(0).c_str(), &actions, nullptr, argv.Get(),
                          envp.Get()) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Sends SIGTERM and checks every 20 ms for up to 5 s; if the process is still running, it
    // sends SIGKILL and waits for it, so the child is always reaped.
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
        }
    }
    bool Started() const { return pid_ > 0; }
    // Does nothing once the process was reaped or never started.
    void Signal(int signal) {
        if (pid_ > 0)
            ::kill(pid_, signal);
    }
    // The exit status once the child ended within `timeout`; none otherwise (or killed by a
    // signal: -signal).
    std::optional<int> Wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int status = 0;
            // Polls without blocking every 20 ms; once the child has been reaped, `pid_` becomes
            // 0, so later calls return none and the destructor does nothing.
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = 0;
};

// A port nothing listens on right now (the kernel's pick for a socket that is closed again).
inline uint16_t FreePort() {
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back before
    // the socket is closed; 0 is returned when either call fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

}  // namespace tandreltest

#include <gtest/gtest.h>

#include <functional>

#include "media/TestPattern.h"
#include "support/TempDir.h"

namespace tandreltest {

// Components from 0 to 255, converted to Y, U and V with media::ToYuv for the checks.
struct Rgb {
    int red;
    int green;
    int blue;
};

// Writes blocks into a ring at a steady pace while it lives.
class RingFeeder {
public:
    using Step = std::function<void()>;
    // `stop_` is declared before `thread_`, so it is set up before the thread reads it. Anything
    // `step` captures by reference must outlive the feeder, which is why the tests declare their
    // data before it.
    RingFeeder(std::chrono::milliseconds period, Step step)
        : thread_([this, period, step = std::move(step)] {
              auto next = std::chrono::steady_clock::now();
              while (!stop_) {
                  step();
                  // The next time is advanced from the previous one, not from now, so the pace
                  // does not drift. A step that takes longer than the period makes the next step
                  // run at once.
                  next += period;
                  std::this_thread::sleep_until(next);
              }
          }) {}
    // The thread finishes its current sleep before it sees the stop, so destruction can take up to
    // one period.
    ~RingFeeder() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The pixel's values as a test prints them.
inline std::string PixelText(const media::I420Picture& picture, int x, int y) {
    // Chroma has half the resolution in both directions, so pixel (160,90) reads chroma row 45,
    // column 80, and Y at row 90, column 160.
    const std::size_t c = static_cast<std::size_t>(y / 2) * picture.ChromaWidth() + x / 2;
    return "(" + std::to_string(x) + "," + std::to_string(y) + ") Y" +
           std::to_string(picture.y[static_cast<std::size_t>(y) * picture.width + x]) + " U" +
           std::to_string(picture.u[c]) + " V" + std::to_string(picture.v[c]);
}

// Whether the picture's pixel has the colour, within what the codec changes.
inline ::testing::AssertionResult HasColour(const media::I420Picture& picture, int x, int y,
                                            Rgb rgb) {
    const media::YuvColour want = media::ToYuv(rgb.red, rgb.green, rgb.blue);
    const int gotY = picture.y[static_cast<std::size_t>(y) * picture.width + x];
    const std::size_t c = static_cast<std::size_t>(y / 2) * picture.ChromaWidth() + x / 2;
    const int gotU = picture.u[c];
    const int gotV = picture.v[c];
    // Each of Y, U and V may differ by up to 16 from the wanted value, which allows for the
    // changes made by encoding and decoding.
    if (std::abs(gotY - want.y) <= 16 && std::abs(gotU - want.u) <= 16 &&
        std::abs(gotV - want.v) <= 16)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << "," << y << ") is Y" << gotY << " U" << gotU << " V" << gotV
           << ", wanted Y" << int(want.y) << " U" << int(want.u) << " V" << int(want.v);
}

// A helper started against a fake client, with a folder of its own for files and its log.
class TandrelTest : public ::testing::Test {
protected:
    // Starts the helper with DISPLAY set to `display` ("" leaves it unset) and waits for its
    // session.
    void StartHelper(const std::string& display = "") {
        // The helper is given the fake client's port, so the listener must be up first.
        ASSERT_NE(client_.Port(), 0) << "the fake client does not listen";
        // The helper's standard output and error go to Log(), and DISPLAY is set or, when
        // `display` is empty, removed.
        helper_ = std::make_unique<Child>(
            std::vector<std::string>{TANDREL_PATH, "-port", std::to_string(client_.Port())}, Log(),
            std::map<std::string, std::string>{{"DISPLAY", display}});
        ASSERT_TRUE(helper_->Started());
        // Waits up to 10 s for the helper to connect back; every test sends its commands over that
        // session.
        ASSERT_TRUE(client_.WaitSession()) << "no session from the helper\n" << LogText();
    }
    fs::path Log() const { return dir_.Path() / "tandrel.log"; }
    std::string LogText() const { return ReadFile(Log()); }

    // The members are destroyed in reverse order: the helper first, then the client, and the
    // folder last, after the helper can no longer write into it.
    testsupport::TempDir dir_;
    FakeClient client_;
    std::unique_ptr<Child> helper_;
};

}  // namespace tandreltest
