/*
 * Checks Printable, which makes outside text fit for a terminal. C0 controls other than tab are
 * escaped, as are DEL and the C1 range. Bytes that are not valid UTF-8 become \xNN, while valid
 * text, CJK and emoji included, passes unchanged.
 */
#include "TerminalText.h"

#include <gtest/gtest.h>

namespace uiframework {
namespace {

struct PrintableCase {
    const char* what;
    std::string text;
    std::string shown;
};

TEST(TerminalTextTest, ControlCharactersFromOutsideAreEscapedAndTheRestStays) {
    const PrintableCase cases[] = {
        {"retitle", "\x1b]0;PWNED\x07", "\\x1b]0;PWNED\\x07"},
        {"clear", "\x1b[2J", "\\x1b[2J"},
        {"a line of its own", "hi\r\n[Demo One (1001)] fake", "hi\\x0d\\x0a[Demo One (1001)] fake"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"tab", "a\tb", "a\tb"},
        {"C1 CSI", std::string("\xc2\x9b") + "2J", "\\u009b2J"},
        {"C1 bounds", "\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},
        {"CJK and emoji", "会议 \xf0\x9f\x98\x80 caf\xc3\xa9", "会议 \xf0\x9f\x98\x80 caf\xc3\xa9"},
        {"a lone 8-bit CSI byte", std::string("\x9b") + "2J", "\\x9b2J"},
        {"overlong NUL", "\xc0\x80", "\\xc0\\x80"},
        {"cut sequence", "\xe4\xbc", "\\xe4\\xbc"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"plain", "hello, world", "hello, world"},
    };
    for (const PrintableCase& c : cases) {
        EXPECT_EQ(Printable(c.text), c.shown) << c.what;
    }
    EXPECT_EQ(Printable(u"\u0085x\u009b\u4f1a\U0001F600\u001b"),
              "\\u0085x\\u009b会\xf0\x9f\x98\x80\\x1b");
}

}  // namespace
}  // namespace uiframework
