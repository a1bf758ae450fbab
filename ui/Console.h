#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/WakeEvent.h"

namespace uiframework {

// The terminal of the console user interface: lines out (one at a time, whole), lines in from
// standard input on a reader thread of its own. Standard input that is not a terminal works the
// same way, so another program can drive the client with a script. Lines read while nobody takes
// them wait for the next taker.
class Console {
public:
    // Called on the reader thread with one line (without its end); std::nullopt at the end of
    // the input.
    using LineSink = std::function<void(const std::optional<std::string>& line)>;

    Console(int inputFd, int outputFd);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();

    void Print(const std::string& line);
    // Starts the reader; harmless when it runs.
    void StartReader();
    void StopReader();
    // The taker of the lines from now on (none: they wait). Waiting lines go to it first.
    void SetSink(LineSink sink);
    // Returns once no line is being handed to a taker (for a taker about to go away).
    void WaitIdle();
    bool InputIsTerminal() const;
    // Set when the person asked to end the client (not only to leave a meeting).
    void RequestQuit() { quit_ = true; }
    bool QuitRequested() const { return quit_; }

    // Asks for a secret on the terminal without echo; none when the input is not a terminal or
    // the reader already owns it.
    std::optional<std::string> ReadSecret(const std::string& prompt);

private:
    void ReadLoop();
    void Deliver(const std::optional<std::string>& line);
    // Hands waiting lines to the current taker, on the reader thread; deliverMutex_ is held.
    void DrainLocked();

    const int input_;
    const int output_;
    platform::WakeEvent wake_;
    platform::WakeEvent drain_;  // signalled when a new taker finds lines waiting
    std::mutex outputMutex_;
    std::mutex sinkMutex_;
    std::recursive_mutex deliverMutex_;
    LineSink sink_;
    std::deque<std::optional<std::string>> waiting_;
    std::thread reader_;
    std::atomic<bool> quit_{false};
};

}  // namespace uiframework
