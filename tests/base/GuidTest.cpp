/*
 * Checks Guid: compile-time MakeGuid, upper-case braced ToString and ToWString, Parse accepting
 * only the braced hexadecimal form in either case, and Create giving distinct version-4 ids that
 * round-trip.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/Guid.h"

namespace {

using WBASELIB::Guid;

TEST(Guid, RegistryFormIsUpperCaseWithBraces) {
    // data1 to data3 hold the first three groups as numbers, and data4 holds the last eight bytes,
    // so data4[7] is the final pair 0x25.
    constexpr Guid g = WBASELIB::MakeGuid("{f9c9b576-de20-47f0-aec1-2217f2483a25}");
    EXPECT_EQ(g.data1, 0xF9C9B576u);
    EXPECT_EQ(g.data2, 0xDE20);
    EXPECT_EQ(g.data3, 0x47F0);
    EXPECT_EQ(g.data4[0], 0xAE);
    EXPECT_EQ(g.data4[7], 0x25);
    EXPECT_EQ(g.ToString(), "{F9C9B576-DE20-47F0-AEC1-2217F2483A25}");
    EXPECT_EQ(g.ToWString(), u"{F9C9B576-DE20-47F0-AEC1-2217F2483A25}");
}

TEST(Guid, ParseAcceptsOnlyTheBracedForm) {
    EXPECT_EQ(Guid::Parse("{e67f5f27-CB02-d0b6-62E2-500AB0C5B0D6}")->ToString(),
              "{E67F5F27-CB02-D0B6-62E2-500AB0C5B0D6}");
    // Empty, unbraced, one digit short, unclosed, wrong separator and non-hex texts are each
    // refused.
    const char* bad[] = {"",
                         "E67F5F27-CB02-D0B6-62E2-500AB0C5B0D6",
                         "{E67F5F27-CB02-D0B6-62E2-500AB0C5B0D}",
                         "{E67F5F27-CB02-D0B6-62E2-500AB0C5B0D6",
                         "{E67F5F27+CB02-D0B6-62E2-500AB0C5B0D6}",
                         "{G67F5F27-CB02-D0B6-62E2-500AB0C5B0D6}"};
    for (const char* text : bad) {
        EXPECT_FALSE(Guid::Parse(text).has_value()) << text;
    }
    // A non-ASCII digit in the wide form is refused like any other non-hex character.
    EXPECT_FALSE(Guid::Parse(u"{E67F5F27-CB02-D0B6-62E2-500AB0C5B0D\u0660}").has_value());
}

TEST(Guid, CreatedIdsAreDistinctVersion4AndRoundTrip) {
    std::set<Guid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Guid g = Guid::Create();
        // The version nibble is 4 and the top two bits of data4[0] are 10.
        EXPECT_EQ(g.data3 >> 12, 4);
        EXPECT_EQ(g.data4[0] & 0xC0, 0x80);
        EXPECT_EQ(Guid::Parse(g.ToString()), g);
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_TRUE(Guid{}.IsNull());
}

}  // namespace
