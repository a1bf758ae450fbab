#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace uiframework {

class Console;

// What the person had in a meeting whose connection was lost: the console lines that bring it
// back once the client is in the room again, and the files a running recording already wrote.
// Held in memory only (a live-push address may carry a key).
struct RejoinPlan {
    std::vector<std::string> lines;
    std::vector<std::filesystem::path> recordParts;
    std::chrono::steady_clock::time_point lostAt = std::chrono::steady_clock::now();
};

// The rejoin after a network drop, shared by the front frame (which tries again and again) and
// the meeting frames (the one that lost its connection hands over what the person had, the one
// of the new meeting takes it back). It also joins the parts of a recording that went on across
// drops into its first file, off the meeting's threads.
class ConsoleRejoin {
public:
    // How long the client tries by default.
    static constexpr std::chrono::seconds kDefaultLimit{300};
    // The first wait and the longest one between tries.
    static constexpr std::chrono::milliseconds kFirstDelay{500};
    static constexpr std::chrono::milliseconds kLongestDelay{15000};
    // How long a recording's part may take to be finished by its writer before the join gives
    // up (the parts then stay as they are).
    static constexpr std::chrono::seconds kPartWait{20};

    explicit ConsoleRejoin(Console* console) : console_(console) {}
    ~ConsoleRejoin();
    ConsoleRejoin(const ConsoleRejoin&) = delete;
    ConsoleRejoin& operator=(const ConsoleRejoin&) = delete;

    // 0: a lost meeting is left, as the person's own /leave would.
    void SetLimit(std::chrono::seconds limit);
    bool Enabled() const;

    // The meeting frame whose connection was lost hands over what the person had.
    void Lost(RejoinPlan plan);
    // Whether a rejoin is under way (lost, not yet back or given up).
    bool Pending() const;
    // The plan, once the client is in the room again; none when no rejoin is under way.
    std::optional<RejoinPlan> Back();
    // The rejoin is given up (a refusal, the person's /leave, the time limit): forgets the plan
    // and wakes a Sleep.
    void GiveUp();
    // Whether the time limit passed since the connection was lost.
    bool LimitPassed() const;
    // Seconds since the connection was lost.
    double SecondsAway() const;

    // The wait before try `attempt` (1 for the first): 0.5 s doubled with every try up to 15 s,
    // times a jitter from 0.75 to 1.25 (`random` from 0 to 1), so that many clients cut off at
    // once do not come back at once.
    static std::chrono::milliseconds Backoff(int attempt, double random);
    // Waits `delay`; false when the rejoin was given up meanwhile.
    bool Sleep(std::chrono::milliseconds delay);

    // Joins `parts` into the first one once each is complete, on a thread of its own, and says
    // what came of it; the other parts are removed once the join is written.
    void JoinRecording(std::vector<std::filesystem::path> parts);

private:
    void WaitJoiner();

    Console* console_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::chrono::seconds limit_ = kDefaultLimit;
    std::optional<RejoinPlan> plan_;
    std::thread joiner_;
};

}  // namespace uiframework
