// What kxserver holds for its peers stays bounded: send queues of peers that do not read, the
// connections it keeps, the seats its front server hands out.
#include <algorithm>
#include <atomic>

#include "ChatFlood.h"
#include "KxServerFixture.h"
#include "support/TraceCapture.h"

namespace kxserver::test {
namespace {

using namespace std::chrono_literals;

// Lines of the trace made of `prefix`, a number, then `suffix`.
std::size_t CountLines(const testsupport::TraceCapture& traces, const std::string& prefix,
                       const std::string& suffix) {
    // A line counts only when it starts with prefix, ends with suffix, has at least one character
    // between them and every character there is an ASCII digit; for prefix "s:" and suffix " x",
    // "s:42 x" counts, while "s: x" (nothing between) and "s:4a x" do not.
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t count = 0;
    for (const std::string& line : traces.Texts()) {
        if (line.size() <= prefix.size() + suffix.size() || !line.starts_with(prefix) ||
            !line.ends_with(suffix)) {
            continue;
        }
        const auto first = line.begin() + static_cast<std::ptrdiff_t>(prefix.size());
        const auto last = line.end() - static_cast<std::ptrdiff_t>(suffix.size());
        count += std::all_of(first, last, isDigit) ? 1 : 0;
    }
    return count;
}

// ---- A member that stops reading ---------------------------------------------------------------

struct SlowReaderCase {
    const char* name;
    std::size_t limit;  // 0: the options' default
    ChatFlood::Plan plan;
};

class SlowReader : public KxServerFixture, public testing::WithParamInterface<SlowReaderCase> {
protected:
    void Configure(KxServerOptions& options) override {
        // A zero limit leaves the server's own default in place. The test body then takes that
        // default to be 8 MiB when it builds the expected trace line.
        if (GetParam().limit > 0) {
            options.limits.maxSendQueue = GetParam().limit;
        }
    }
};

TEST_P(SlowReader, IsClosedOnceItsQueuePassesTheLimitWhileTheOthersMissNothing) {
    const SlowReaderCase& c = GetParam();
    // This is the limit the trace line must name. A zero limit falls back to 8 * 1048576 = 8388608
    // bytes, so a server whose default differs fails the CountLines check below.
    const std::size_t limit = c.limit > 0 ? c.limit : std::size_t{8} * 1048576;
    testsupport::TraceCapture traces;
    ChatFlood flood;
    ASSERT_TRUE(flood.Join(port_, 1001));

    const ChatFlood::Outcome outcome = flood.Run(c.plan);

    EXPECT_EQ(outcome.failure, "");
    EXPECT_GT(outcome.sent, 0);
    EXPECT_EQ(outcome.readInOrder, outcome.sent) << "the reader missed lines";
    EXPECT_TRUE(outcome.slowLeft) << "the others never heard the slow member leave";
    EXPECT_TRUE(flood.Slow().WaitClosed()) << "the slow member's session stayed open";
    // Exactly one session is closed for its queue. The fixed text leaves only the session number
    // free to vary.
    EXPECT_EQ(CountLines(traces, "kxserver session:",
                         " closed: its send queue passed the limit of " + std::to_string(limit) +
                             " bytes (the peer does not read).\n"),
              1u);
    // The slow member's queue grew to the limit and no further; the others' queues (a
    // window of lines each at most) stay small beside it.
    const std::size_t line = c.plan.textSize + 256;
    // The session is closed once a line pushes its queue past the limit, so the peak may stop up
    // to two lines short of the limit. With a 262144-byte limit and 1256-byte lines, the peak must
    // reach 259632.
    EXPECT_GE(server_->QueuedBytesPeak(), limit - 2 * line);
    EXPECT_LE(server_->QueuedBytesPeak(), limit + 2 * ChatFlood::kWindow * line);
}

// The case's name becomes the test's suffix, so case names must be unique and made only of
// letters, digits or underscores.
std::string NameOf(const testing::TestParamInfo<SlowReaderCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, SlowReader,
    testing::Values(
        SlowReaderCase{"SmallLimitFromTheOptions", 256 * 1024, {.textSize = 1000, .atLeast = 10s}},
        // Long lines reach the default's 8 MiB sooner; once the slow member is gone there is
        // little more to see.
        SlowReaderCase{"DefaultLimit", 0, {.textSize = 8192, .afterLeave = 1s}}),
    NameOf);

// ---- The connection cap ------------------------------------------------------------------------

class ConnectionCap : public KxServerFixture {
protected:
    void Configure(KxServerOptions& options) override { options.maxConnections = 3; }
};

TEST_F(ConnectionCap, ConnectionOverTheCapIsClosedAtOnceHandshakesIncluded) {
    testsupport::TraceCapture traces;
    RawClient first, second, handshaking;
    ASSERT_EQ(first.Open(port_, 8), 0);
    ASSERT_EQ(second.Open(port_, 20), 0);
    // Connect opens the socket without the hello, so the third held connection is still in its
    // handshake. The fourth connection below is refused only if the cap counts this one.
    ASSERT_TRUE(handshaking.Connect(port_));  // no hello yet: it counts all the same

    RawClient over;
    // A result of -1 means the fourth connection was closed at once; 0 would mean it was served.
    EXPECT_EQ(over.Open(port_, 8), -1) << "a fourth connection was served";
    EXPECT_EQ(CountLines(traces,
                         "platform::net acceptor on port " + std::to_string(port_) +
                             ": connection from 127.0.0.1:",
                         " closed at once: 3 connections held, the cap is 3.\n"),
              1u);

    // Once a connection ends there is room again.
    first.Close();
    // The server may not yet have seen that first closed, so Open is retried for up to 5 s until
    // one attempt is served.
    bool served = false;
    for (auto until = std::chrono::steady_clock::now() + 5s;
         !served && std::chrono::steady_clock::now() < until;) {
        served = over.Open(port_, 8) == 0;
    }
    EXPECT_TRUE(served);
}

// ---- Seats --------------------------------------------------------------------------------------

class Seats : public KxServerFixture {
protected:
    void Configure(KxServerOptions& options) override {
        // The server's clock runs ahead of steady_clock by skew_, so a test ages tokens by setting
        // skew_ instead of sleeping. skew_ is atomic because the test writes it while the server
        // may read it.
        options.clock = [this] { return std::chrono::steady_clock::now() + skew_.load(); };
    }

    // Whether the meeting server takes the seat's token.
    bool LoginWith(const TiXmlElement& seat) {
        // Each call opens a new meeting session. Getting no 6601 at all counts as a refused token,
        // just like a nonzero Result.
        auto meeting = MeetingLogin(seat, "someone");
        auto answer = meeting->WaitFor(6601);
        return answer && Int(*answer, "Result") == 0;
    }

    // Returns null, after recording a failure, when either the anonymous front login or the seat
    // for room 1001 is refused.
    std::unique_ptr<TiXmlElement> AnonymousSeat(RawClient& front, const std::string& name) {
        if (FrontLogin(front, name, nullptr) != 0) {
            ADD_FAILURE() << "login of " << name << " refused";
            return nullptr;
        }
        auto seat = Seat(front, 1001);
        if (!seat || Int(*seat, "Result") != 0) {
            ADD_FAILURE() << "no seat for " << name;
            return nullptr;
        }
        return seat;
    }

    std::atomic<std::chrono::milliseconds> skew_{0ms};
};

TEST_F(Seats, OtherUsersStormsOfSeatRequestsLeaveAPendingTokenAlone) {
    RawClient front;
    auto mine = AnonymousSeat(front, "patient");
    ASSERT_TRUE(mine);

    // More requests than the book ever held, from a few other sessions at once.
    constexpr int kStormers = 3;
    constexpr int kRequestsEach = 2000;
    RawClient stormers[kStormers];
    for (int s = 0; s < kStormers; ++s) {
        ASSERT_EQ(FrontLogin(stormers[s], "storm" + std::to_string(s), nullptr), 0);
    }
    const std::string request =
        "<cmd id=\"30004\" ver=\"2.0\"><RoomID val=\"1001\" /><RoomPassword val=\"\" /></cmd>";
    constexpr int kBatch = 100;
    // There are twenty rounds. In each, every stormer sends 100 requests, then all 100 answers are
    // read before the next round, so no client falls more than one batch behind.
    for (int sent = 0; sent < kRequestsEach; sent += kBatch) {
        for (RawClient& stormer : stormers) {
            for (int i = 0; i < kBatch; ++i) {
                ASSERT_TRUE(stormer.Send(request));
            }
        }
        for (RawClient& stormer : stormers) {
            for (int i = 0; i < kBatch; ++i) {
                ASSERT_TRUE(stormer.WaitFor(30005));
            }
        }
    }
    // The seat taken before the storm must still log in: the other sessions' requests may not push
    // out a token that belongs to another session.
    EXPECT_TRUE(LoginWith(*mine));
}

TEST_F(Seats, OneSessionHoldsAFewPendingSeatsAndItsOwnOldestMakesWay) {
    RawClient front;
    ASSERT_EQ(FrontLogin(front, "greedy", nullptr), 0);
    std::vector<std::unique_ptr<TiXmlElement>> seats;
    // Five seats are taken on one session. Afterwards the first no longer logs in, while the
    // second and fifth still do, so the seat dropped is the oldest one.
    for (int i = 0; i < 5; ++i) {
        seats.push_back(Seat(front, 1001));
        ASSERT_TRUE(seats.back());
        ASSERT_EQ(Int(*seats.back(), "Result"), 0);
    }
    EXPECT_FALSE(LoginWith(*seats[0])) << "the oldest of five should have made way";
    EXPECT_TRUE(LoginWith(*seats[1]));
    EXPECT_TRUE(LoginWith(*seats[4]));
}

TEST_F(Seats, TokensExpireAfterTheirLifetimeEvenWhileTheirSessionStaysOpen) {
    RawClient front;
    ASSERT_EQ(FrontLogin(front, "late", nullptr), 0);
    auto early = Seat(front, 1001);
    auto late = Seat(front, 1001);
    ASSERT_TRUE(early && late);
    // At 59 s the early token is still good. At 60 s the late token is refused, so a token used
    // exactly at its lifetime counts as expired.
    skew_ = 59s;
    EXPECT_TRUE(LoginWith(*early)) << "taken within the default 60 s";
    skew_ = 60s;
    EXPECT_FALSE(LoginWith(*late)) << "taken after 60 s";
}

}  // namespace
}  // namespace kxserver::test
