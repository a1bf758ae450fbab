/*
 * Tests the XmlUtil helpers over TinyXML elements. The writers add or set children carrying a val
 * attribute, plus the cmd element's id and ver. XmlParseCmd accepts only a root named cmd within
 * the given length. The readers turn val attributes into ints, buffer text, GUIDs and strings, and
 * read element text too. Helpers answer 1 or 0, or a text pointer or null, and in the cases shown
 * leave their targets alone on missing input. Parser cases include texts ending right after '<' or
 * inside a UTF-8 character, and bytes after a zero.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/XmlUtil.h"

namespace {

using namespace WBASELIB;

// Prints e without formatting whitespace, so a whole document compares as one string.
std::string Compact(const TiXmlElement& e) { return XmlToCompactString(e); }

TEST(XmlWriters, BuildTheEnvelopeFieldByField) {
    TiXmlElement cmd("cmd");
    // id and ver become attributes of cmd itself, while the Add calls append children in order,
    // each holding its value in val.
    ASSERT_EQ(XmlSetCmdId(&cmd, 30000), 1);
    ASSERT_EQ(XmlSetVersion(&cmd, "1.0"), 1);
    EXPECT_EQ(XmlAddText(&cmd, "UserName", "tom"), 1);
    // Wide text is stored as UTF-8.
    EXPECT_EQ(XmlAddWText(&cmd, "Name", u"\u4f1a\u8bae"), 1);
    EXPECT_EQ(XmlAddInt(&cmd, "Type", -7), 1);
    EXPECT_EQ(XmlAddGuid(&cmd, "Id", MakeGuid("{e67f5f27-cb02-d0b6-62e2-500ab0c5b0d6}")), 1);
    EXPECT_EQ(Compact(cmd),
              "<cmd id=\"30000\" ver=\"1.0\"><UserName val=\"tom\" />"
              "<Name val=\"\xe4\xbc\x9a\xe8\xae\xae\" /><Type val=\"-7\" />"
              "<Id val=\"{E67F5F27-CB02-D0B6-62E2-500AB0C5B0D6}\" /></cmd>");
}

TEST(XmlWriters, CommandIdIsCutTo16Bits) {
    TiXmlElement cmd("cmd");
    XmlSetCmdId(&cmd, 70000);
    // 70000 - 65536 = 4464: only the low 16 bits are written.
    EXPECT_STREQ(cmd.Attribute("id"), "4464");
}

TEST(XmlWriters, MissingArgumentsFailWithoutEffect) {
    TiXmlElement cmd("cmd");
    EXPECT_EQ(XmlAddText(nullptr, "a", "b"), 0);
    EXPECT_EQ(XmlAddText(&cmd, nullptr, "b"), 0);
    EXPECT_EQ(XmlAddText(&cmd, "a", nullptr), 0);
    EXPECT_EQ(XmlAddWText(&cmd, "a", static_cast<const char16_t*>(nullptr)), 0);
    EXPECT_EQ(XmlAddInt(nullptr, "a", 1), 0);
    EXPECT_EQ(XmlSetCmdId(nullptr, 1), 0);
    EXPECT_EQ(XmlSetVersion(&cmd, nullptr), 0);
    // None of the failed calls added a child or an attribute.
    EXPECT_EQ(cmd.FirstChild(), nullptr);
    EXPECT_EQ(cmd.FirstAttribute(), nullptr);
}

TEST(XmlWriters, SettersChangeOnlyTheFirstExistingChild) {
    TiXmlElement cmd("cmd");
    XmlAddText(&cmd, "A", "1");
    XmlAddText(&cmd, "A", "2");
    // Of the two A children only the first changes, here twice, while the second keeps "2".
    EXPECT_EQ(XmlSetText(&cmd, "A", "x"), 1);
    EXPECT_EQ(XmlSetWText(&cmd, "A", u"\u00e9"), 1);
    // A setter never creates a missing child.
    EXPECT_EQ(XmlSetText(&cmd, "B", "x"), 0);
    EXPECT_EQ(Compact(cmd), "<cmd><A val=\"\xc3\xa9\" /><A val=\"2\" /></cmd>");
}

TEST(XmlWriters, TextIsEscapedByTheLibraryOnPrinting) {
    TiXmlElement cmd("cmd");
    XmlAddText(&cmd, "Msg", "a<b & \"c\"");
    // A value holding a double quote is printed between single quotes.
    EXPECT_EQ(Compact(cmd), "<cmd><Msg val='a&lt;b &amp; &quot;c&quot;' /></cmd>");
}

// The root name is case-sensitive and must match exactly; leading whitespace is fine, but a
// malformed child fails.
TEST(XmlParseCmd, AcceptsOnlyARootNamedCmd) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"<cmd id=\"1100\" ver=\"1\"><A val=\"1\"/></cmd>", true},
        {"  <cmd/>", true},
        {"<Cmd id=\"1100\"/>", false},
        {"<cmdx/>", false},
        {"<cmd><A></cmd>", false},
        {"not xml", false},
    };
    for (const auto& c : cases) {
        TiXmlElement e("");
        EXPECT_EQ(XmlParseCmd(&e, c.text, static_cast<int>(std::strlen(c.text))), c.ok) << c.text;
    }
    TiXmlElement e("");
    // A null text or a length of 0 fails.
    EXPECT_FALSE(XmlParseCmd(&e, nullptr, 5));
    EXPECT_FALSE(XmlParseCmd(&e, "<cmd/>", 0));
}

// Found by fuzzing the meeting event process: a frame whose text stops right after the root's
// '<' (here cut short by a zero byte) used to abort the process inside TinyXML.
TEST(XmlParseCmd, RefusesATextThatEndsRightAfterTheOpeningBracket) {
    const char crash[] = {'<', 0, 0, 0x7f, char(0xff), char(0xed), char(0xda), char(0xc2), char(0xc9), '/', '>'};
    TiXmlElement e("");
    EXPECT_FALSE(XmlParseCmd(&e, crash, static_cast<int>(sizeof crash)));
    // A '<' followed by the end of the text, whitespace or a digit is refused as well.
    for (const char* text : {"<", "  <", "< ", "<\n", "< cmd/>", "<1cmd/>"}) {
        EXPECT_FALSE(XmlParseCmd(&e, text, static_cast<int>(std::strlen(text)))) << text;
    }
    // A child cut short is handled by the parser itself.
    EXPECT_FALSE(XmlParseCmd(&e, "<cmd><", 6));
}

// Found by fuzzing: a UTF-8 lead byte at the very end of the text made TinyXML step over the
// terminator and read past the buffer.
TEST(XmlParseCmd, StaysInsideTheTextWhenItEndsInAnIncompleteCharacter) {
    const std::string crash =
        "<cmd id=\"6700\"><SrcUserID val=\"4\" /><msg id=\"6721\"><GUID val=\"4\xce" "1\xce{056cmd>\xdc";
    TiXmlElement e("");
    EXPECT_FALSE(XmlParseCmd(&e, crash.data(), static_cast<int>(crash.size())));
    // Each tail is a UTF-8 lead byte missing its continuation bytes.
    for (const char* tail : {"\xdc", "\xef", "\xf0", "\xf0\x9f"}) {
        const std::string text = std::string("<cmd><A val=\"1\" />") + tail;
        EXPECT_FALSE(XmlParseCmd(&e, text.data(), static_cast<int>(text.size())));
    }
    // Text after a zero byte is not part of the message.
    const char framed[] = "<cmd id=\"1\"/>\0<junk";
    TiXmlElement fresh("");
    // The length passed covers the junk after the zero byte, yet the parse succeeds because it
    // stops at the zero.
    EXPECT_TRUE(XmlParseCmd(&fresh, framed, static_cast<int>(sizeof framed - 1)));
}

TEST(XmlParseCmd, HonoursTheGivenLengthOfAnUnterminatedFrame) {
    const char frame[] = "<cmd id=\"6601\"/>GARBAGE";
    TiXmlElement e("");
    // 16 bytes is exactly the cmd element, so GARBAGE lies outside the frame.
    ASSERT_TRUE(XmlParseCmd(&e, frame, 16));
    uint16_t id = 0;
    // Returns the id attribute's text and writes its number to id.
    EXPECT_STREQ(XmlGetCmdId(&e, &id), "6601");
    EXPECT_EQ(id, 6601);
}

// One parsed command shared by the reader tests. Each child covers one case: a good int, trailing
// junk, no val, a value one byte too long for a 5-byte buffer and one that just fits. The rest are
// wide text, good and bad GUIDs, an empty value and named attributes.
class XmlReaders : public testing::Test {
protected:
    void SetUp() override {
        const char* text =
            "<cmd id=\"70000\" ver=\"3.0\">"
            "<Int val=\"42\"/><Bad val=\"12abc\"/><NoVal/><Text val=\"abcde\"/>"
            "<Four val=\"abcd\"/><Wide val=\"\xe4\xbc\x9a\"/>"
            "<Id val=\"{e67f5f27-cb02-d0b6-62e2-500ab0c5b0d6}\"/><BadId val=\"nope\"/>"
            "<Empty val=\"\"/><Attr name=\"caf\xc3\xa9\" blank=\"\"/>"
            "</cmd>";
        ASSERT_TRUE(XmlParseCmd(&cmd, text, static_cast<int>(std::strlen(text))));
    }
    TiXmlElement cmd{""};
};

TEST_F(XmlReaders, CommandIdAndVersion) {
    uint16_t id = 0;
    EXPECT_STREQ(XmlGetCmdId(&cmd, &id), "70000");
    // The text stays "70000" while the number is cut to 16 bits.
    EXPECT_EQ(id, 4464);
    EXPECT_STREQ(XmlGetVersion(&cmd), "3.0");
    std::string version;
    EXPECT_TRUE(XmlGetVersionString(&cmd, version));
    EXPECT_EQ(version, "3.0");
    TiXmlElement bare("cmd");
    EXPECT_EQ(XmlGetCmdId(&bare, &id), nullptr);
    // A missing id leaves the previous number in place.
    EXPECT_EQ(id, 4464);
    EXPECT_FALSE(XmlGetVersionString(&bare, version));
    // The version string is cleared when there is no ver.
    EXPECT_TRUE(version.empty());
}

TEST_F(XmlReaders, GetInt) {
    struct Case {
        const char* name;
        int initial;
        const char* text;
        int expected;
    } cases[] = {
        {"Int", -1, "42", 42},
        {"Bad", -1, "12abc", 12},
        {"NoVal", -1, nullptr, 0},   // a child without "val" sets 0
        {"Absent", -1, nullptr, -1},  // no child leaves the value alone
    };
    for (const auto& c : cases) {
        int value = c.initial;
        // Leading digits are parsed, so "12abc" gives 12, and the raw text is returned.
        const char* text = XmlGetInt(&cmd, c.name, &value);
        if (c.text) {
            EXPECT_STREQ(text, c.text) << c.name;
        } else {
            EXPECT_EQ(text, nullptr) << c.name;
        }
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

TEST_F(XmlReaders, GetTextCopiesOnlyWhenShorterThanTheBuffer) {
    char buffer[5] = "";
    // A 5-byte buffer takes at most 4 characters plus the terminator, so "abcde" is refused while
    // "abcd" fits.
    EXPECT_EQ(XmlGetText(&cmd, "Text", buffer, 5), nullptr);
    EXPECT_STREQ(XmlGetText(&cmd, "Four", buffer, 5), "abcd");
    EXPECT_STREQ(buffer, "abcd");
    // With no buffer, the text is returned without copying.
    EXPECT_STREQ(XmlGetText(&cmd, "Text", nullptr, 0), "abcde");
    EXPECT_EQ(XmlGetText(&cmd, "Absent", buffer, 5), nullptr);
}

TEST_F(XmlReaders, GetGuidAnswersTheTextEvenWhenItDoesNotParse) {
    Guid g;
    EXPECT_STREQ(XmlGetGuid(&cmd, "Id", &g), "{e67f5f27-cb02-d0b6-62e2-500ab0c5b0d6}");
    EXPECT_EQ(g.ToString(), "{E67F5F27-CB02-D0B6-62E2-500AB0C5B0D6}");
    Guid untouched;
    EXPECT_STREQ(XmlGetGuid(&cmd, "BadId", &untouched), "nope");
    // A value that does not parse still has its text returned, but the Guid stays null.
    EXPECT_TRUE(untouched.IsNull());
    EXPECT_EQ(XmlGetGuid(&cmd, "Absent", &untouched), nullptr);
}

TEST_F(XmlReaders, StringReadersAnswerWhetherTheResultIsNonEmpty) {
    WString wide = u"stale";
    EXPECT_TRUE(XmlGetWString(&cmd, "Wide", wide));
    EXPECT_EQ(wide, u"\u4f1a");
    // An empty value answers false and clears the output; a missing child does the same, even over
    // stale content.
    EXPECT_FALSE(XmlGetWString(&cmd, "Empty", wide));
    EXPECT_TRUE(wide.empty());
    wide = u"stale";
    EXPECT_FALSE(XmlGetWString(&cmd, "Absent", wide));
    EXPECT_TRUE(wide.empty());

    std::string narrow = "stale";
    EXPECT_TRUE(XmlGetAnsiString(&cmd, "Text", narrow));
    EXPECT_EQ(narrow, "abcde");
    EXPECT_FALSE(XmlGetAnsiString(&cmd, "NoVal", narrow));
    EXPECT_TRUE(narrow.empty());

    const TiXmlElement* attr = cmd.FirstChildElement("Attr");
    // The attribute reader follows the same rule on one of an element's named attributes.
    EXPECT_TRUE(XmlGetAttrWString(attr, "name", wide));
    EXPECT_EQ(wide, u"caf\u00e9");
    EXPECT_FALSE(XmlGetAttrWString(attr, "blank", wide));
    EXPECT_FALSE(XmlGetAttrWString(attr, "missing", wide));
}

TEST_F(XmlReaders, WideValuesAreLimitedTo1022Characters) {
    TiXmlElement e("cmd");
    XmlAddText(&e, "Fits", std::string(1022, 'x').c_str());
    XmlAddText(&e, "TooLong", std::string(1023, 'x').c_str());
    WString out;
    // 1022 characters is the longest value accepted; 1023 answers false.
    EXPECT_TRUE(XmlGetWString(&e, "Fits", out));
    EXPECT_EQ(out.size(), 1022u);
    EXPECT_FALSE(XmlGetWString(&e, "TooLong", out));
}

class XmlElementText : public testing::Test {
protected:
    void SetUp() override {
        // Values here are element text, not val attributes.
        doc.Parse("<Config><Port>1089</Port><Mixed>12abc</Mixed><Empty></Empty>"
                  "<Nested><X/></Nested><Name>caf\xc3\xa9</Name><Blank>   -5</Blank></Config>");
        root = doc.RootElement();
        ASSERT_NE(root, nullptr);
    }
    TiXmlDocument doc;
    const TiXmlElement* root = nullptr;
};

TEST_F(XmlElementText, IntFollowsAtoiAndLeavesTheValueAloneWithoutText) {
    struct Case {
        const char* name;
        bool found;
        int expected;
    } cases[] = {
        {"Port", true, 1089}, {"Mixed", true, 12},  {"Blank", true, -5},
        {"Empty", false, 77}, {"Absent", false, 77}, {"Nested", true, 0},
    };
    for (const auto& c : cases) {
        int value = 77;
        // Follows atoi: leading spaces are skipped and trailing junk ignored. Nested, which has a
        // child but no text, gives 0, while Empty and Absent return null and keep 77.
        EXPECT_EQ(XmlGetElemInt(root, c.name, &value) != nullptr, c.found) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
    }
}

TEST_F(XmlElementText, TextAnsiAndWide) {
    EXPECT_STREQ(XmlGetElemText(root, "Port"), "1089");
    // An element holding only a child element gives an empty string, while an empty element gives
    // null.
    EXPECT_STREQ(XmlGetElemText(root, "Nested"), "");
    EXPECT_EQ(XmlGetElemText(root, "Empty"), nullptr);
    EXPECT_EQ(XmlGetElemText(nullptr, "Port"), nullptr);

    char ansi[16];
    EXPECT_STREQ(XmlGetElemAnsi(root, "Name", ansi, 16), "caf\xc3\xa9");
    // The UTF-8 name is 5 bytes, and with the terminator that makes 6, not fewer than 6, so a
    // 6-byte buffer fails under the strict buffer rule.
    EXPECT_EQ(XmlGetElemAnsi(root, "Name", ansi, 6), nullptr);

    char16_t wide[8];
    ASSERT_NE(XmlGetElemWText(root, "Name", wide, 8), nullptr);
    EXPECT_EQ(std::u16string(wide), u"caf\u00e9");
    // Four UTF-16 units plus the terminator make 5, not fewer than 5, so a buffer of 5 fails while
    // 8 fits.
    EXPECT_EQ(XmlGetElemWText(root, "Name", wide, 5), nullptr);
}

}  // namespace
