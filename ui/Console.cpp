/*
 * Terminal input and output for the console interface. Output lines are written whole under
 * outputMutex_ and recorded in the transcript that a /wait reads. A reader thread waits on
 * standard input, the stop and drain events and a timerfd. It splits input into lines, queues them
 * in waiting_ and hands them, under deliverMutex_, to whichever sink is set at that moment. Script
 * lines are run here as steps, and no later line is handed out while a step lasts.
 */
#include "Console.h"

#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

namespace uiframework {

// If timerfd_create fails, timer_ stays negative and StartReader refuses to start.
Console::Console(int inputFd, int outputFd)
    : input_(inputFd),
      output_(outputFd),
      timer_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {}

Console::~Console() {
    StopReader();
    if (timer_ >= 0) {
        close(timer_);
    }
}

// The exchange succeeds only while the code is still kExitOk, so the first failure's code is kept
// and later ones are ignored.
void Console::SetExitCode(int code) {
    int none = kExitOk;
    exitCode_.compare_exchange_strong(none, code);
}

namespace {

// The return to the line's start and the erasure of the rest of the line.
constexpr const char* kClearLine = "\r\x1b[K";

// Writes all of `text`; false when the output is gone.
bool WriteAll(int fd, const std::string& text) {
    // Partial writes continue from where they stopped, and EINTR retries. A zero write or any
    // other error ends with false.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// Nothing is shown unless the output is a terminal. The leading kClearLine overwrites the previous
// progress line in place.
void Console::Progress(const std::string& line) {
    if (isatty(output_) != 1) {
        return;
    }
    std::lock_guard lock(outputMutex_);
    // Records whether the write worked, so Print clears the line only when one actually stands.
    progressShown_ = WriteAll(output_, kClearLine + line);
}

void Console::Print(const std::string& line) {
    std::lock_guard lock(outputMutex_);
    // Clearing first stops the printed line from being appended to the progress text.
    std::string text = progressShown_ ? kClearLine : "";
    progressShown_ = false;
    text += line;
    text += '\n';
    // A line that could not be written never enters the transcript, so no /wait can match it.
    if (!WriteAll(output_, text)) {
        return;
    }
    // drain_ wakes ReadLoop, which runs DrainLocked and with it StepLasts.
    if (transcript_.Add(line)) {
        drain_.Signal();  // the line ends the reader's /wait
    }
}

bool Console::InputIsTerminal() const {
    return isatty(input_) == 1;
}

void Console::StartReader() {
    // Does nothing when a reader already runs, or when either event or the timer could not be
    // made.
    if (reader_.joinable() || !wake_.Valid() || !drain_.Valid() || timer_ < 0) {
        return;
    }
    reader_ = std::thread([this] { ReadLoop(); });
}

void Console::StopReader() {
    if (!reader_.joinable()) {
        return;
    }
    // wake_ is the stop source in ReadLoop's wait. It is cleared after the join so that a later
    // StartReader does not end at once.
    wake_.Signal();
    reader_.join();
    wake_.Clear();
}

void Console::SetSink(LineSink sink) {
    bool waiting = false;
    {
        std::lock_guard lock(sinkMutex_);
        sink_ = std::move(sink);
        // Decided under sinkMutex_, so the check sees the same queue and sink that were just set.
        waiting = sink_ && !waiting_.empty();
    }
    // Lines always reach their taker on the reader thread: the caller may be a thread the
    // taker is about to wait for.
    if (waiting) {
        drain_.Signal();
    }
}

// Taking and releasing the lock waits out any delivery in progress. Because the mutex is
// recursive, a sink calling this on the reader thread returns at once instead of deadlocking.
void Console::WaitIdle() {
    std::lock_guard deliver(deliverMutex_);
}

void Console::Deliver(const std::optional<std::string>& line) {
    std::lock_guard deliver(deliverMutex_);
    {
        std::lock_guard lock(sinkMutex_);
        // Queued even when a sink is set, so the line stays behind any lines still waiting.
        waiting_.push_back(line);
    }
    DrainLocked();
}

void Console::DrainLocked() {
    // One line at a time to whoever takes lines at that moment: a taker that hands over to
    // another (or to nobody) mid-way gets no line meant for the next one. A script step is run
    // here as soon as every line before it has been taken.
    for (;;) {
        // While a step lasts, nothing after it is handed out.
        if (step_ && StepLasts()) {
            return;
        }
        LineSink current;
        std::optional<std::string> line;
        {
            std::lock_guard lock(sinkMutex_);
            if (waiting_.empty()) {
                return;
            }
            line = waiting_.front();
            // Script lines are run by the console even when no sink is set. The end of input
            // (nullopt) is never a script line.
            const bool script = line && ScriptStep::IsScriptLine(*line);
            if (!script && !sink_) {
                return;
            }
            // The sink is called outside sinkMutex_, so it may call SetSink itself without
            // deadlocking on that non-recursive mutex.
            waiting_.pop_front();
            if (!script) {
                current = sink_;
            }
        }
        // `current` is a copy, so a sink that replaces itself mid-call keeps running.
        if (current) {
            current(line);
        } else {
            StartStep(*line);
        }
    }
}

void Console::StartStep(const std::string& line) {
    std::string error;
    // A line that does not parse is reported with a closing period and dropped.
    step_ = ScriptStep::Parse(line, error);
    if (!step_) {
        Print(error + ".");
        return;
    }
    stepEnds_ = std::chrono::steady_clock::now() + step_->limit;
    // Otherwise the timer is armed so the reader wakes at the deadline even when no input or
    // output comes.
    if (step_->text && transcript_.Await(*step_->text)) {
        step_.reset();  // a line printed before the /wait holds the text
        return;
    }
    ArmTimer(stepEnds_);
}

bool Console::StepLasts() {
    // The awaited text has come, so the step ends early and the lines after it flow again.
    if (step_->text && transcript_.Arrived()) {
        step_.reset();
        return false;
    }
    // Re-armed on every check, because a drain wake-up may come before the deadline and the timer
    // must keep aiming at it.
    if (std::chrono::steady_clock::now() < stepEnds_) {
        ArmTimer(stepEnds_);
        return true;
    }
    // The text may have come at the last moment.
    if (step_->text && !transcript_.StopAwaiting()) {
        const auto seconds = std::chrono::duration<double>(step_->limit).count();
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", seconds);
        SetExitCode(kExitWaitFailed);
        Print("/wait gave up: no line with \"" + *step_->text + "\" came within " + limit +
              " seconds.");
    }
    step_.reset();
    return false;
}

void Console::ArmTimer(std::chrono::steady_clock::time_point at) {
    // At least 1 ns, because an all-zero it_value disarms a timerfd; a deadline already past
    // therefore fires at once.
    const auto left = std::max(std::chrono::nanoseconds(1), at - std::chrono::steady_clock::now());
    itimerspec when{};
    // For example, 1.5 s is 1500000000 ns, giving tv_sec 1 and tv_nsec 500000000.
    when.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(left.count() % 1000000000);
    timerfd_settime(timer_, 0, &when, nullptr);
}

void Console::ReadLoop() {
    std::string pending;
    bool ended = false;
    std::array<char, 4096> buffer{};
    for (;;) {
        // After the end of the input only the waiting lines and the stop matter.
        const uint32_t ready =
            platform::WaitReadable({ended ? -1 : input_, wake_.Fd(), drain_.Fd(), timer_});
        // The bits of the result follow this list's order, as the masks below read them: 1 input,
        // 2 stop, 4 drain, 8 timer.
        if (ready == 0 || (ready & 2) != 0) {
            return;
        }
        if ((ready & 8) != 0) {
            // Reading the expiration count makes the timerfd unreadable again; it is non-blocking,
            // so this never waits.
            uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t taken = read(timer_, &expirations, sizeof expirations);
        }
        // Either a new taker or the timer reruns draining, and with it the step check.
        if ((ready & 12) != 0) {
            drain_.Clear();
            std::lock_guard deliver(deliverMutex_);
            DrainLocked();
        }
        if ((ready & 1) == 0) {
            continue;
        }
        const ssize_t length = read(input_, buffer.data(), buffer.size());
        if (length < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // At the end of input or on a read error, an unterminated last line is delivered first,
        // then nullopt. Input is then no longer watched.
        if (length <= 0) {
            if (!pending.empty()) {
                Deliver(pending);
            }
            Deliver(std::nullopt);
            ended = true;
            continue;
        }
        // For example, "a\r\nb" delivers "a" and keeps "b" until its newline or the end of input.
        pending.append(buffer.data(), static_cast<std::size_t>(length));
        for (std::size_t end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n')) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            Deliver(line);
        }
    }
}

std::optional<std::string> Console::ReadSecret(const std::string& prompt) {
    // While the reader thread reads the same input, the typed characters would be split between
    // the two reads.
    if (!InputIsTerminal() || reader_.joinable()) {
        return std::nullopt;
    }
    termios saved{};
    if (tcgetattr(input_, &saved) != 0) {
        return std::nullopt;
    }
    termios quiet = saved;
    // Echo is turned off, but ECHONL still echoes the newline, so the next output starts on a
    // fresh line.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    {
        std::lock_guard lock(outputMutex_);
        [[maybe_unused]] const ssize_t written = write(output_, prompt.data(), prompt.size());
    }
    // TCSAFLUSH also discards input typed before the prompt.
    if (tcsetattr(input_, TCSAFLUSH, &quiet) != 0) {
        return std::nullopt;
    }
    std::string secret;
    char c = 0;
    bool ended = false;
    for (;;) {
        const ssize_t got = read(input_, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ended = true;
            break;
        }
        if (c == '\n' || c == '\r') {
            break;
        }
        secret += c;
    }
    // The saved settings are restored on every path out of the loop.
    tcsetattr(input_, TCSAFLUSH, &saved);
    // End of input with nothing typed gives none. An empty line gives "", and text typed before
    // the end is returned.
    if (ended && secret.empty()) {
        return std::nullopt;
    }
    return secret;
}

}  // namespace uiframework
