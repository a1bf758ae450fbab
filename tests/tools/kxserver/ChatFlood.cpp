/*
 * Floods a room's chat to show that a member who stops reading neither blocks nor reorders
 * delivery to the others. Join must succeed before Run: it seats a slow member, a sender and a
 * reader and waits until the reader has heard of the other two. Run sends numbered lines from the
 * sender while one thread checks each line the reader receives against Line and another counts the
 * sender's own echoes. Both threads report through one shared Progress, and the sender never gets
 * more than kWindow lines ahead of the slower of the two counts.
 */
#include "ChatFlood.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace kxserver::test {
namespace {

using Clock = std::chrono::steady_clock;

// A reader that makes no progress for this long has stalled.
constexpr std::chrono::seconds kStall{10};

// What the reading threads report to the sending one.
struct Progress {
    // Guards every field below except stop, which the reading threads poll without it.
    std::mutex mutex;
    std::condition_variable changed;
    int readInOrder = 0;
    int echoes = 0;  // lines the sender's own session read back
    // Set, to the time it was seen, when the reader is told the slow member left.
    std::optional<Clock::time_point> slowLeftAt;
    // The first failure only; once set, the reader stops checking lines.
    std::string failure;
    std::atomic<bool> stop{false};

    // Applies the change under the lock and notifies after releasing it, so a woken waiter can
    // take the lock at once.
    void Update(const std::function<void(Progress&)>& change) {
        {
            std::lock_guard lock(mutex);
            change(*this);
        }
        changed.notify_all();
    }
};

// Until `progress.stop`, hands every message the client reads to `onMessage`.
void ReadUntilStopped(RawClient& client, Progress& progress,
                      const std::function<void(const TiXmlElement&)>& onMessage) {
    while (!progress.stop) {
        // The 100 ms wait bounds how long a thread keeps running after stop is set.
        if (!client.Readable(std::chrono::milliseconds(100))) {
            continue;
        }
        auto message = client.Next();
        if (!message) {
            return;  // the session ended, or a message never came whole
        }
        onMessage(*message);
    }
}

// Waits until every user in `ids` has been announced to `client` (6602).
bool HearsOf(RawClient& client, std::set<int> ids) {
    // ids is a copy, so users are crossed off locally as 6602 messages name them; no further 6602
    // message means false.
    while (!ids.empty()) {
        auto message = client.WaitFor(6602);
        if (!message) {
            return false;
        }
        for (const TiXmlElement* u = message->FirstChildElement("User"); u;
             u = u->NextSiblingElement("User")) {
            ids.erase(Int(*u, "UserID"));
        }
    }
    return true;
}

}  // namespace

// Deterministic text for line index: "index:" followed by characters from a xorshift sequence
// seeded by index, so the reader can rebuild the exact expected text. It is never shorter than its
// prefix: Line(12, 2) is "12:".
std::string ChatFlood::Line(int index, std::size_t size) {
    static const char kDigits[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/";
    std::string text = std::to_string(index) + ":";
    uint64_t x = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(index + 1);
    while (text.size() < size) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The low six bits pick one of the 64 characters.
        text.push_back(kDigits[x & 0x3F]);
    }
    return text;
}

// Order matters: the slow member joins first, so it is in the room before any chat starts.
bool ChatFlood::Join(uint16_t port, int room) {
    // The slow member's small window keeps what the kernels hold for it far below any send
    // queue limit, so the service's queue fills soon after the member stops reading.
    slow_ = JoinAnonymously(port, room, "Slow", true);
    sender_ = JoinAnonymously(port, room, "Sender");
    reader_ = JoinAnonymously(port, room, "Reader");
    // The reader hears of the other two once all three have started the meeting.
    return slow_.meeting && sender_.meeting && reader_.meeting &&
           HearsOf(*reader_.meeting, {slow_.userId, sender_.userId});
}

// Returns after every sent line has been read in order, after a stall or mismatch, or after
// kMostTime; Outcome records how far it got.
ChatFlood::Outcome ChatFlood::Run(const Plan& plan) {
    const std::size_t textSize = plan.textSize;
    Progress progress;
    int sent = 0;
    std::thread reader([&] {
        ReadUntilStopped(*reader_.meeting, progress, [&](const TiXmlElement& message) {
            // The time is recorded again for every such message.
            if (CmdOf(message) == 6605 && Int(message, "UserID") == slow_.userId) {
                progress.Update([](Progress& p) { p.slowLeftAt = Clock::now(); });
            }
            if (CmdOf(message) != 6612) {
                return;
            }
            progress.Update([&](Progress& p) {
                if (!p.failure.empty()) {
                    return;
                }
                // Any line that is missing, out of order or altered fails here, because the reader
                // must see Line(0), Line(1) and so on with none skipped.
                if (Text(message, "Text") != Line(p.readInOrder, textSize)) {
                    p.failure = "line " + std::to_string(p.readInOrder) + " was lost or moved";
                    return;
                }
                ++p.readInOrder;
            });
        });
    });
    std::thread echoes([&] {
        ReadUntilStopped(*sender_.meeting, progress, [&](const TiXmlElement& message) {
            if (CmdOf(message) == 6612) {
                progress.Update([](Progress& p) { ++p.echoes; });
            }
        });
    });

    const auto start = Clock::now();
    // The predicate holds once both counts reach line, or a failure is already recorded. While
    // sent is at most kWindow the threshold is zero or below, so the first sends pass at once.
    const auto readersCaughtUpTo = [&](int line) {
        return [&progress, line] {
            return !progress.failure.empty() ||
                   std::min(progress.readInOrder, progress.echoes) >= line;
        };
    };
    // Stops on failure or after kMostTime; otherwise keeps sending until atLeast has passed, the
    // slow member has left, afterLeave has passed since it left, and atLeastCharacters have gone
    // out.
    const auto goOn = [&] {
        std::lock_guard lock(progress.mutex);
        const auto now = Clock::now();
        if (!progress.failure.empty() || now - start >= kMostTime) {
            return false;
        }
        return now - start < plan.atLeast || !progress.slowLeftAt ||
               now - *progress.slowLeftAt < plan.afterLeave ||
               static_cast<std::size_t>(sent) * textSize < plan.atLeastCharacters;
    };
    while (goOn()) {
        {
            std::unique_lock lock(progress.mutex);
            // wait_for returns false only if the predicate still fails after kStall; the failure
            // is recorded while the lock is still held.
            if (!progress.changed.wait_for(lock, kStall, readersCaughtUpTo(sent - kWindow))) {
                progress.failure = "the readers stalled at line " + std::to_string(sent - kWindow);
                break;
            }
        }
        // Sent outside the lock so the reading threads can keep reporting while this blocks.
        sender_.meeting->Send(
            "<cmd id=\"6512\"><DstUserID val=\"0\" /><Color val=\"0\" /><Text val=\"" +
            Line(sent, textSize) + "\" /></cmd>");
        ++sent;
    }
    {
        std::unique_lock lock(progress.mutex);
        // Waits for the last lines, and keeps any earlier failure rather than overwriting it.
        if (!progress.changed.wait_for(lock, kStall, readersCaughtUpTo(sent)) &&
            progress.failure.empty()) {
            progress.failure = "the reader got " + std::to_string(progress.readInOrder) + " of " +
                               std::to_string(sent) + " lines";
        }
    }
    // Set only after the final wait, so neither thread stops while lines are still expected.
    progress.stop = true;
    reader.join();
    echoes.join();

    Outcome outcome;
    outcome.sent = sent;
    outcome.readInOrder = progress.readInOrder;
    outcome.slowLeft = progress.slowLeftAt.has_value();
    outcome.failure = progress.failure;
    return outcome;
}

}  // namespace kxserver::test
