/*
 * Tests SeatBook on a clock the fixture owns: Issue gives a holder a token for a seat, Take
 * redeems it once, and Revoke or the 60 s lifetime voids it. Release turns a holder's seats into
 * orphans that can still be taken. Each holder keeps a bounded number of seats, orphans are
 * bounded overall, and in both cases the oldest makes way. The clock captures the fixture, so a
 * book must not outlive it.
 */
#include "SeatBook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kxserver {
namespace {

using namespace std::chrono_literals;

// A book on a clock the test moves.
class SeatBookTest : public testing::Test {
protected:
    SeatBook Book(std::size_t perHolder = 4, std::size_t maxOrphans = 8) {
        SeatBook::Settings settings;
        settings.lifetime = 60s;
        settings.perHolder = perHolder;
        settings.maxOrphans = maxOrphans;
        // Read at each call, so moving now_ moves the book's time.
        settings.clock = [this] { return now_; };
        return SeatBook(settings);
    }
    static Seat SeatFor(uint32_t userId) { return Seat{1001, userId, "", "", "attendee"}; }

    std::chrono::steady_clock::time_point now_{};
};

TEST_F(SeatBookTest, TokenIsGoodForOneLoginWithinItsLifetime) {
    SeatBook book = Book();
    const std::string early = book.Issue(1, SeatFor(7));
    now_ += 30s;
    const std::string later = book.Issue(1, SeatFor(8));
    const std::string revoked = book.Issue(1, SeatFor(9));
    book.Revoke(revoked);

    // Issued at 0 s and taken at 59 s, inside the 60 s lifetime.
    now_ += 29s;  // 59 s after the first
    auto seat = book.Take(early);
    ASSERT_TRUE(seat);
    EXPECT_EQ(seat->userId, 7u);
    EXPECT_FALSE(book.Take(early)) << "a token is good for one login";
    EXPECT_FALSE(book.Take(revoked));
    EXPECT_FALSE(book.Take(""));

    // Issued at 30 s, now 90 s: exactly 60 s old already counts as expired.
    now_ += 31s;  // 60 s after the second
    EXPECT_FALSE(book.Take(later)) << "expired";
    EXPECT_EQ(book.Size(), 0u);
}

TEST_F(SeatBookTest, HolderKeepsAFewAndOnlyItsOwnOldestMakesWay) {
    SeatBook book = Book(4);
    const std::string mine = book.Issue(1, SeatFor(1));
    std::vector<std::string> storm;
    for (int i = 0; i < 10000; ++i) {
        storm.push_back(book.Issue(2, SeatFor(2)));
    }
    // Only the last four of the 10000 remain: indices 9996 to 9999 stay and 9995 is gone.
    EXPECT_EQ(book.Size(), 5u) << "one of the first holder's, four of the second's";
    EXPECT_TRUE(book.Take(mine));
    EXPECT_FALSE(book.Take(storm[storm.size() - 5]));
    EXPECT_TRUE(book.Take(storm[storm.size() - 4]));
    EXPECT_TRUE(book.Take(storm.back()));
}

TEST_F(SeatBookTest, SeatsOfAnEndedSessionWaitAmongABoundedNumberOfOrphans) {
    SeatBook book = Book(4, 3);
    const std::string handedOver = book.Issue(1, SeatFor(1));
    book.Release(1);
    EXPECT_TRUE(book.Take(handedOver)) << "the login may come after the front session ended";

    std::vector<std::string> orphans;
    // Four orphans against a bound of three, so orphans[0] is dropped.
    for (uint64_t holder = 10; holder < 14; ++holder) {
        orphans.push_back(book.Issue(holder, SeatFor(2)));
        book.Release(holder);
    }
    const std::string live = book.Issue(20, SeatFor(3));
    EXPECT_EQ(book.Size(), 4u) << "three orphans and the live holder's seat";
    EXPECT_FALSE(book.Take(orphans[0])) << "the oldest orphan made way";
    EXPECT_TRUE(book.Take(orphans[1]));
    EXPECT_TRUE(book.Take(live));

    // The orphans were issued at 0 s, so at 60 s none is left.
    now_ += 60s;
    EXPECT_FALSE(book.Take(orphans[3])) << "orphans expire as well";
}

}  // namespace
}  // namespace kxserver
