/*
 * Tests the conversions between UTF-8, UTF-16 and the configurable ANSI code page. The cases cover
 * the strict buffer rule, which leaves a failed buffer untouched, and null arguments. They also
 * cover round trips including surrogate pairs, U+FFFD for malformed input, and a switch to Latin-1
 * and back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/TextConv.h"

namespace {

using namespace WBASELIB;

// A buffer of n units takes at most n - 2 characters: the text and its terminator must fit in
// strictly fewer units than the buffer holds.
struct BufferCase {
    std::u16string wide;
    int bufferUnits;
    bool fits;
};

class Utf8ToWideBuffer : public testing::TestWithParam<BufferCase> {};

TEST_P(Utf8ToWideBuffer, FollowsTheBufferRule) {
    const BufferCase& c = GetParam();
    const std::string utf8 = ToUtf8(c.wide);
    // Pre-filled with '#' so a failed call can be shown to have written nothing.
    std::u16string buffer(64, u'#');
    // On success the result counts the terminator: "abc" gives 4.
    const int written = Utf8ToWide(utf8.c_str(), buffer.data(), c.bufferUnits);
    if (c.fits) {
        EXPECT_EQ(written, static_cast<int>(c.wide.size()) + 1);
        EXPECT_EQ(std::u16string(buffer.c_str()), c.wide);
    } else {
        EXPECT_EQ(written, 0);
        EXPECT_EQ(buffer[0], u'#') << "a failed conversion writes nothing";
    }
}

// "abc" needs 3 + 1 = 4 units, fewer than 5, so it fits; "abcd" needs 5, not fewer than 5, so it
// fails. The emoji is a surrogate pair needing 2 + 1 = 3 units, so it fits in 4 but not in 3.
INSTANTIATE_TEST_SUITE_P(
    Limits, Utf8ToWideBuffer,
    testing::Values(BufferCase{u"abc", 5, true}, BufferCase{u"abcd", 5, false},
                    BufferCase{u"abcd", 6, true}, BufferCase{u"", 2, true},
                    BufferCase{u"", 1, false}, BufferCase{u"\U0001F600", 4, true},  // 2 units
                    BufferCase{u"\U0001F600", 3, false}, BufferCase{u"\u4e2d\u6587", 4, true}));

TEST(TextConv, WideToUtf8CountsBytesAgainstTheBuffer) {
    const char16_t* text = u"\u4e2d\u6587";  // six UTF-8 bytes
    char buffer[16];
    // The same strict rule in bytes: 6 + 1 = 7 is not fewer than 7, so a 7-byte buffer fails,
    // while 8 succeeds and returns 7.
    EXPECT_EQ(WideToUtf8(text, buffer, 7), 0);
    EXPECT_EQ(WideToUtf8(text, buffer, 8), 7);
    EXPECT_STREQ(buffer, "\xe4\xb8\xad\xe6\x96\x87");
}

TEST(TextConv, MissingSourceOrBufferFails) {
    char16_t wide[8];
    char narrow[8];
    EXPECT_EQ(Utf8ToWide(nullptr, wide, 8), 0);
    EXPECT_EQ(Utf8ToWide("a", nullptr, 8), 0);
    EXPECT_EQ(WideToUtf8(nullptr, narrow, 8), 0);
    EXPECT_EQ(AnsiToWide(nullptr, wide, 8), 0);
    EXPECT_EQ(WideToAnsi(nullptr, narrow, 8), 0);
    EXPECT_EQ(Utf8ToAnsi(nullptr, narrow, 8), 0);
}

TEST(TextConv, RoundTripsEveryPlane) {
    const std::u16string samples[] = {u"", u"plain", u"caf\u00e9", u"\u4f1a\u8bae\u5ba4",
                                      u"\U0001F3A5 cam"};
    for (const auto& s : samples) {
        EXPECT_EQ(FromUtf8(ToUtf8(s)), s);
    }
}

// Each byte that cannot start or continue a valid sequence becomes its own U+FFFD, so the two-byte
// overlong form yields two.
TEST(TextConv, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        {"a\xff" "b", u"a\ufffd" "b"},
        {"\xc0\xaf", u"\ufffd\ufffd"},          // overlong '/'
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // an encoded surrogate
        {"\xe4\xb8", u"\ufffd\ufffd"},          // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FromUtf8(c.utf8), c.wide) << c.utf8;
    }
    // An unpaired high surrogate turns into the UTF-8 form of U+FFFD, EF BF BD.
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(ToUtf8(lone), "x\xef\xbf\xbdy");
}

// The code page is global state. The test starts from the UTF-8 default and restores it at the end
// with an empty name. Under Latin-1 "café" takes 5 bytes instead of 6.
TEST(TextConv, AnsiFollowsTheConfiguredCodePage) {
    char buffer[16];
    char16_t wide[16];
    EXPECT_EQ(GetAnsiCodePage(), "UTF-8");
    EXPECT_EQ(WideToAnsi(u"caf\u00e9", buffer, 16), 6);
    EXPECT_STREQ(buffer, "caf\xc3\xa9");

    SetAnsiCodePage("ISO-8859-1");
    EXPECT_EQ(WideToAnsi(u"caf\u00e9", buffer, 16), 5);
    EXPECT_STREQ(buffer, "caf\xe9");
    EXPECT_EQ(AnsiToWide("caf\xe9", wide, 16), 5);
    EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
    EXPECT_EQ(Utf8ToAnsi("caf\xc3\xa9", buffer, 16), 5);
    EXPECT_EQ(WideToAnsi(u"\u4e2d", buffer, 16), 0) << "not representable in Latin-1";
    SetAnsiCodePage("");
    EXPECT_EQ(GetAnsiCodePage(), "UTF-8");
}

}  // namespace
