/*
 * Parses the /sleep and /wait lines of a console script into a ScriptStep that holds a time limit
 * and, for /wait, the text to wait for. It also keeps a bounded transcript of printed lines for
 * /wait to search. Await first looks through the lines already kept; on a miss, Add checks each
 * new line and sets a flag that Arrived or StopAwaiting consume. A match drops every line through
 * it, so a later /wait only sees output after the last match.
 */
#include "ConsoleScript.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

namespace uiframework {
namespace {

constexpr std::string_view kSleep = "/sleep";
constexpr std::string_view kWait = "/wait";

bool IsCommand(std::string_view line, std::string_view command) {
    // "/sleeping" is not /sleep: the command must end the line or be followed by a space.
    return line.substr(0, command.size()) == command &&
           (line.size() == command.size() || line[command.size()] == ' ');
}

std::string_view Trim(std::string_view text) {
    // Only spaces are trimmed, and all-space text gives an empty view.
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A number of seconds from 0 to ScriptStep::kLongest ("2", "0.5"); none otherwise.
std::optional<std::chrono::milliseconds> Seconds(std::string_view text) {
    double seconds = -1;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() ||
        !std::isfinite(seconds) || seconds < 0 ||
        seconds > static_cast<double>(ScriptStep::kLongest.count())) {
        return std::nullopt;
    }
    // "0.5" gives 500 ms, while "-1", "2s" or a value above kLongest give none.
    return std::chrono::milliseconds(std::llround(seconds * 1000));
}

}  // namespace

bool ScriptStep::IsScriptLine(std::string_view line) {
    return IsCommand(line, kSleep) || IsCommand(line, kWait);
}

// Expects a line that IsScriptLine accepts: any line that is not /sleep is read as /wait.
std::optional<ScriptStep> ScriptStep::Parse(std::string_view line, std::string& error) {
    ScriptStep step;
    if (IsCommand(line, kSleep)) {
        const auto limit = Seconds(Trim(line.substr(kSleep.size())));
        if (!limit) {
            error = "/sleep needs a number of seconds from 0 to " +
                    std::to_string(kLongest.count()) + ", e.g. /sleep 2";
            return std::nullopt;
        }
        step.limit = *limit;
        return step;
    }
    const std::string_view rest = Trim(line.substr(kWait.size()));
    std::string_view text = rest;
    std::string_view seconds;
    if (!rest.empty() && rest.front() == '"') {
        // A quoted text ends at the next quote; the seconds may follow.
        const std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) {
            error = "/wait: the quoted text has no closing quote";
            return std::nullopt;
        }
        text = rest.substr(1, close - 1);
        // Text after the closing quote must be a number of seconds, or the check below fails.
        seconds = Trim(rest.substr(close + 1));
    } else if (const std::size_t blank = rest.rfind(' ');
               blank != std::string_view::npos && Seconds(rest.substr(blank + 1))) {
        text = Trim(rest.substr(0, blank));
        seconds = rest.substr(blank + 1);
    }
    if (text.empty()) {
        error = "/wait needs a text to wait for: /wait TEXT [SECONDS]";
        return std::nullopt;
    }
    step.limit = kDefaultWait;
    if (!seconds.empty()) {
        const auto limit = Seconds(seconds);
        if (!limit) {
            error = "/wait: \"" + std::string(seconds) +
                    "\" is not a number of seconds from 0 to " + std::to_string(kLongest.count());
            return std::nullopt;
        }
        step.limit = *limit;
    }
    step.text = std::string(text);
    return step;
}

bool Transcript::Add(std::string_view text) {
    std::lock_guard lock(mutex_);
    bool arrived = false;
    // Text "a", a newline, then "b" gives the lines "a" and "b". A text ending in a newline adds
    // an empty last line, and empty text adds one empty line.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines_.emplace_back(text.substr(at, end - at));
        // bytes_ counts line contents only, not the newlines.
        bytes_ += end - at;
        at = end + 1;
        // A match drops every kept line through it and stops awaiting, so any later lines in the
        // same text are only kept.
        if (awaited_ && lines_.back().find(*awaited_) != std::string::npos) {
            ForgetThrough(std::prev(lines_.end()));
            awaited_.reset();
            arrived_ = arrived = true;
        }
    }
    // The oldest lines go first until the content fits within kMaxBytes.
    while (bytes_ > kMaxBytes && !lines_.empty()) {
        bytes_ -= lines_.front().size();
        lines_.pop_front();
    }
    return arrived;
}

void Transcript::Mark() {
    std::lock_guard lock(mutex_);
    // Later Await calls only see lines added after this.
    lines_.clear();
    bytes_ = 0;
}

bool Transcript::Await(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Clears a flag left by an earlier wait, so Arrived reports only this one.
    arrived_ = false;
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        if (it->find(text) != std::string::npos) {
            ForgetThrough(it);
            awaited_.reset();
            return true;
        }
    }
    awaited_ = std::string(text);
    return false;
}

bool Transcript::Arrived() {
    std::lock_guard lock(mutex_);
    return std::exchange(arrived_, false);
}

bool Transcript::StopAwaiting() {
    std::lock_guard lock(mutex_);
    awaited_.reset();
    // Returns whether the text arrived just before the wait was stopped, so a match right at the
    // deadline is not lost.
    return std::exchange(arrived_, false);
}

void Transcript::ForgetThrough(std::deque<std::string>::iterator last) {
    for (auto gone = lines_.begin(); gone != std::next(last); ++gone) {
        bytes_ -= gone->size();
    }
    lines_.erase(lines_.begin(), std::next(last));
}

}  // namespace uiframework
