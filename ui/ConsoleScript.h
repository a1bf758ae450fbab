#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace uiframework {

// The two commands with which a script paces itself against the meeting; the console runs them
// itself, so they work whoever takes the lines, and every line after one waits for it:
//   /sleep SECONDS        waits that long
//   /wait TEXT [SECONDS]  waits until a printed line holds TEXT, at most SECONDS (default
//                         kDefaultWait); quote TEXT when it ends in a number
struct ScriptStep {
    static constexpr std::chrono::seconds kDefaultWait{10};
    // The longest pause a script may ask for.
    static constexpr std::chrono::seconds kLongest{3600};

    std::chrono::milliseconds limit{0};
    std::optional<std::string> text;  // /wait only

    // Whether the line is one of the two commands (well written or not).
    static bool IsScriptLine(std::string_view line);
    // The step the line asks for; none with the reason in `error` when it cannot be read.
    static std::optional<ScriptStep> Parse(std::string_view line, std::string& error);
};

// The lines printed since a mark, for /wait: each /wait that finds its text takes the lines up
// to that one away, so the next /wait looks only at what came after. A text awaited is looked
// for in each line as it is added, so a mark made meanwhile cannot hide it. At most kMaxBytes of
// text are kept; the oldest lines go first.
class Transcript {
public:
    static constexpr std::size_t kMaxBytes = 1 << 20;

    // Keeps each line of `text`; true when one of them holds the awaited text.
    bool Add(std::string_view text);
    // Forgets every line kept so far.
    void Mark();
    // Whether a kept line holds `text` (that line and the ones before it are then forgotten);
    // when none does, `text` is awaited in the lines added from now on.
    bool Await(std::string_view text);
    // Whether the awaited text came since; it is no longer awaited once it came.
    bool Arrived();
    // No text is awaited any more; whether it had come.
    bool StopAwaiting();

private:
    // Forgets the lines up to `last`, that one too; mutex_ is held.
    void ForgetThrough(std::deque<std::string>::iterator last);

    std::mutex mutex_;
    std::deque<std::string> lines_;
    std::size_t bytes_ = 0;
    std::optional<std::string> awaited_;
    bool arrived_ = false;
};

}  // namespace uiframework
