/*
 * Keeps one pending rejoin plan under a mutex: Lost stores it, Back takes it out, GiveUp drops it
 * and wakes any Sleep, and LimitPassed and SecondsAway measure from its lostAt. Backoff computes
 * the wait between tries and touches no state. Recording parts are joined on one background thread
 * at a time, and both WaitJoiner and the destructor wait for that thread to end.
 */
#include "ConsoleRejoin.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "Console.h"
#include "media/RecordingJoin.h"

namespace uiframework {

// GiveUp runs first so that a retry loop blocked in Sleep returns. The join thread uses this
// object and console_, so it is then waited for before they go.
ConsoleRejoin::~ConsoleRejoin() {
    GiveUp();
    WaitJoiner();
}

void ConsoleRejoin::SetLimit(std::chrono::seconds limit) {
    std::lock_guard lock(mutex_);
    limit_ = limit;
}

bool ConsoleRejoin::Enabled() const {
    std::lock_guard lock(mutex_);
    // A limit of 0 or less turns rejoining off.
    return limit_.count() > 0;
}

void ConsoleRejoin::Lost(RejoinPlan plan) {
    std::lock_guard lock(mutex_);
    // A drop during a rejoin keeps the first loss's time and what the person had then.
    if (!plan_) {
        plan_ = std::move(plan);
    }
}

bool ConsoleRejoin::Pending() const {
    std::lock_guard lock(mutex_);
    return plan_.has_value();
}

std::optional<RejoinPlan> ConsoleRejoin::Back() {
    std::lock_guard lock(mutex_);
    std::optional<RejoinPlan> plan;
    // Swapping leaves plan_ empty, so Pending turns false and a second Back returns none.
    plan.swap(plan_);
    return plan;
}

void ConsoleRejoin::GiveUp() {
    {
        std::lock_guard lock(mutex_);
        plan_.reset();
    }
    // The notify comes after the lock is released, so the woken Sleep can take the mutex at once.
    wake_.notify_all();
}

bool ConsoleRejoin::LimitPassed() const {
    std::lock_guard lock(mutex_);
    return plan_ && std::chrono::steady_clock::now() - plan_->lostAt >= limit_;
}

double ConsoleRejoin::SecondsAway() const {
    std::lock_guard lock(mutex_);
    if (!plan_) {
        return 0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - plan_->lostAt).count();
}

std::chrono::milliseconds ConsoleRejoin::Backoff(int attempt, double random) {
    // Attempt 1 gives 500 ms and attempt 3 gives 2000 ms; attempt 6 would give 16000 ms and is
    // capped at 15000. Attempts below 1 count as 1, and the clamp at 16 keeps the factor bounded.
    const int doublings = std::clamp(attempt - 1, 0, 16);
    const double base = std::min<double>(static_cast<double>(kFirstDelay.count()) *
                                             std::ldexp(1.0, doublings),
                                         static_cast<double>(kLongestDelay.count()));
    // A random of 0 gives 0.75 and 1 gives 1.25, so attempt 3 with random 0.5 waits 2000 ms.
    const double jitter = 0.75 + 0.5 * std::clamp(random, 0.0, 1.0);
    return std::chrono::milliseconds(std::llround(base * jitter));
}

bool ConsoleRejoin::Sleep(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // The predicate ends the wait early once GiveUp has cleared the plan, and it keeps spurious
    // wakeups from cutting the wait short.
    wake_.wait_for(lock, delay, [&] { return !plan_.has_value(); });
    return plan_.has_value();
}

void ConsoleRejoin::WaitJoiner() {
    if (joiner_.joinable()) {
        joiner_.join();
    }
}

void ConsoleRejoin::JoinRecording(std::vector<std::filesystem::path> parts) {
    WaitJoiner();  // one join at a time: a recording ends before the next one
    if (parts.size() < 2) {
        return;
    }
    // The parts are moved into the thread. Capturing this relies on the destructor or the next
    // JoinRecording joining the thread first.
    joiner_ = std::thread([this, parts = std::move(parts)] {
        // The recorder (or the helper program) finishes a part's file after it was told to
        // stop: the join waits until every part reads to its end.
        const auto giveUpAt = std::chrono::steady_clock::now() + kPartWait;
        bool complete = false;
        // Polls every 200 ms. complete is assigned inside the condition, so after the deadline it
        // still holds the result of the last check.
        while (!(complete = std::all_of(parts.begin(), parts.end(), media::RecordingIsComplete)) &&
               std::chrono::steady_clock::now() < giveUpAt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        std::string error;
        if (!complete) {
            error = "a part was not finished";
        } else if (media::JoinRecordings(parts, parts.front(), &error)) {
            for (std::size_t i = 1; i < parts.size(); ++i) {
                std::error_code ignored;
                std::filesystem::remove(parts[i], ignored);
            }
            console_->Print("The recording's " + std::to_string(parts.size()) +
                            " parts are joined into " + parts.front().string() + ".");
            return;
        }
        std::string list;
        for (const std::filesystem::path& part : parts) {
            list += "\n  " + part.string();
        }
        console_->Print("The recording's parts could not be joined (" + error +
                        "); they stay as they are:" + list);
    });
}

}  // namespace uiframework
