#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ConsoleScript.h"
#include "platform/WakeEvent.h"

namespace uiframework {

// How the client ends, for the programs that run it.
enum ExitCode : int {
    kExitOk = 0,
    kExitJoinFailed = 1,   // the meeting could not be joined
    kExitCommandLine = 2,  // the command line (or a password file it names) is not usable
    kExitWaitFailed = 3,   // a script's /wait gave up
};

// The terminal of the console user interface: lines out (one at a time, whole), lines in from
// standard input on a reader thread of its own. Standard input that is not a terminal works the
// same way, so another program can drive the client with a script. Lines read while nobody takes
// them wait for the next taker. The console runs a script's /sleep and /wait itself (see
// ScriptStep): the lines after one wait until it is over.
class Console {
public:
    // Called on the reader thread with one line (without its end); std::nullopt at the end of
    // the input.
    using LineSink = std::function<void(const std::optional<std::string>& line)>;

    Console(int inputFd, int outputFd);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();

    // Prints one line (or several, separated by newlines); /wait sees each of them.
    void Print(const std::string& line);
    // A line of progress that the next one replaces in place, shown on a terminal only (other
    // outputs get the lines a transfer prints when it ends). Print clears it first.
    void Progress(const std::string& line);
    // A /wait looks only at the lines printed from now on.
    void MarkTranscript() { transcript_.Mark(); }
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
    // The code the client ends with: the first failure's, kExitOk without one.
    void SetExitCode(int code);
    int GetExitCode() const { return exitCode_; }

    // Asks for a secret on the terminal without echo; none when the input is not a terminal or
    // the reader already owns it.
    std::optional<std::string> ReadSecret(const std::string& prompt);

private:
    void ReadLoop();
    void Deliver(const std::optional<std::string>& line);
    // Hands waiting lines to the current taker, on the reader thread; deliverMutex_ is held.
    // Runs the script steps among them and stops while one lasts.
    void DrainLocked();
    // The script step the reader runs (reader thread): starts it; whether it still lasts (a
    // /wait that gives up says so and sets kExitWaitFailed).
    void StartStep(const std::string& line);
    bool StepLasts();
    void ArmTimer(std::chrono::steady_clock::time_point at);

    const int input_;
    const int output_;
    platform::WakeEvent wake_;
    platform::WakeEvent drain_;  // signalled when a new taker finds lines waiting
    int timer_ = -1;             // a timerfd that ends a script step
    std::mutex outputMutex_;
    bool progressShown_ = false;  // a progress line stands on the terminal; under outputMutex_
    std::mutex sinkMutex_;
    std::recursive_mutex deliverMutex_;
    LineSink sink_;
    std::deque<std::optional<std::string>> waiting_;
    std::thread reader_;
    std::atomic<bool> quit_{false};
    std::atomic<int> exitCode_{kExitOk};
    Transcript transcript_;
    // The script step under way (reader thread).
    std::optional<ScriptStep> step_;
    std::chrono::steady_clock::time_point stepEnds_;
};

}  // namespace uiframework
