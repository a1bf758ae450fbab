/*
 * Checks how a command line for the front end is cut into words and then parsed into options.
 * Split groups words in double quotes and lets a backslash escape the next character. Parse
 * returns the parsed fields, or returns nothing and writes a reason into its error string. The
 * table-driven suite matches each refusal by a fragment of that reason, and the last test checks
 * that every given option lands in its own field.
 */
#include "FrontArguments.h"

#include <gtest/gtest.h>

namespace uiframework {
namespace {

TEST(FrontArgumentsSplit, QuotesGroupAndBackslashesEscape) {
    EXPECT_EQ(FrontArguments::Split(R"(--name "Ann Lee" --room 1001)"),
              (std::vector<std::string>{"--name", "Ann Lee", "--room", "1001"}));
    // An escaped quote stays inside its group, and a backslash before a space joins two words into
    // one. An empty pair of quotes still yields an empty argument rather than nothing.
    EXPECT_EQ(FrontArguments::Split(R"(--name "say \"hi\"" a\ b  "")"),
              (std::vector<std::string>{"--name", "say \"hi\"", "a b", ""}));
    // Whitespace alone gives no arguments at all.
    EXPECT_TRUE(FrontArguments::Split("   ").empty());
}

struct ParseCase {
    std::vector<std::string> arguments;
    // Null means the arguments must parse; otherwise it is a fragment the error message has to
    // contain.
    const char* error;  // none: parses
};

// gtest picks this overload to name a failing parameter by its arguments, each followed by a
// space.
void PrintTo(const ParseCase& c, std::ostream* out) {
    for (const std::string& a : c.arguments) {
        *out << a << ' ';
    }
}

class FrontArgumentsParse : public testing::TestWithParam<ParseCase> {};

TEST_P(FrontArgumentsParse, AcceptsOrSaysWhy) {
    std::string error;
    const auto parsed = FrontArguments::Parse(GetParam().arguments, error);
    if (GetParam().error) {
        EXPECT_FALSE(parsed.has_value());
        // The match is by substring, so the wording around the fragment may change without
        // breaking the case.
        EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    } else {
        EXPECT_TRUE(parsed.has_value()) << error;
    }
}

// --user and --anonymous exclude each other and one is required; an anonymous login also needs
// --name and --room. The room must be a nonzero number, so "12a" and "0" fail. A port, when given,
// must be numeric and within 1 to 65535, yet "tcp:h:1;" and a bare host both parse.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontArgumentsParse,
    testing::Values(
        ParseCase{{"--server", "127.0.0.1:1089", "--user", "demo1"}, nullptr},
        ParseCase{{"--server", "h:1", "--anonymous", "--name", "Ann", "--room", "1001"}, nullptr},
        ParseCase{{"--entrance", "h:1", "--user", "u", "--manual"}, nullptr},
        ParseCase{{"--user", "demo1"}, "--server"},
        ParseCase{{"--server", "h:1"}, "either --user"},
        ParseCase{{"--server", "h:1", "--user", "u", "--anonymous", "--name", "x", "--room", "1"},
                  "either --user"},
        ParseCase{{"--server", "h:1", "--anonymous", "--room", "1"}, "--name"},
        ParseCase{{"--server", "h:1", "--anonymous", "--name", "x"}, "--room"},
        ParseCase{{"--server", "h:1", "--user", "u", "--room", "12a"}, "room number"},
        ParseCase{{"--server", "h:1", "--user", "u", "--room", "0"}, "room number"},
        ParseCase{{"--server"}, "needs a value"},
        ParseCase{{"--server", "h:abc", "--user", "u"}, "port from 1 to 65535"},
        ParseCase{{"--server", "h:0", "--user", "u"}, "port from 1 to 65535"},
        ParseCase{{"--server", "h:70000", "--user", "u"}, "port from 1 to 65535"},
        ParseCase{{"--entrance", ":1089", "--user", "u"}, "--entrance needs HOST:PORT"},
        ParseCase{{"--server", "tcp:h:1;", "--user", "u"}, nullptr},
        ParseCase{{"--server", "h", "--user", "u"}, nullptr},
        ParseCase{{"--server", "h:1", "--user", "u", "--bogus"}, "unknown argument"},
        // Passwords never come from the command line, in any spelling.
        ParseCase{{"--server", "h:1", "--user", "u", "--password", "secret"}, "not taken"},
        ParseCase{{"--server", "h:1", "--user", "u", "--password=secret"}, "not taken"},
        ParseCase{{"--server", "h:1", "--user", "u", "--room-password", "x"}, "not taken"}));

// The server value is kept as given, prefix and trailing semicolon included, and anonymous stays
// false when its flag is absent.
TEST(FrontArgumentsFields, CarryWhatWasGiven) {
    std::string error;
    const auto parsed = FrontArguments::Parse(
        FrontArguments::Split("--server tcp:127.0.0.1:1089; --user demo2 --room 1002 "
                              "--password-file /run/p --room-password-file /run/r --manual"),
        error);
    ASSERT_TRUE(parsed.has_value()) << error;
    EXPECT_EQ(parsed->server, "tcp:127.0.0.1:1089;");
    EXPECT_EQ(parsed->user, "demo2");
    EXPECT_EQ(parsed->room, 1002u);
    EXPECT_EQ(parsed->passwordFile, "/run/p");
    EXPECT_EQ(parsed->roomPasswordFile, "/run/r");
    EXPECT_TRUE(parsed->manual);
    EXPECT_FALSE(parsed->anonymous);
}

}  // namespace
}  // namespace uiframework
