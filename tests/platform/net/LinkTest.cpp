/*
 * Checks that ParseLink splits a ';'-separated text of "tcp:host:port" pieces into host and port
 * pairs, in order. Brackets around an IPv6 host are dropped, empty pieces give nothing, and a bad
 * piece is skipped without losing the good ones around it.
 */
#include <gtest/gtest.h>

#include "platform/net/Link.h"

namespace {

using platform::net::LinkPiece;
using platform::net::ParseLink;

struct LinkCase {
    const char* text;
    std::vector<LinkPiece> pieces;
};

class LinkParse : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkParse, GivesThePiecesInOrder) {
    EXPECT_EQ(ParseLink(GetParam().text), GetParam().pieces);
}

// Tests are named by index because the case texts hold characters that gtest parameter names may
// not.
std::string NameOf(const testing::TestParamInfo<LinkCase>& info) {
    return "Case" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LinkParse,
    testing::Values(
        LinkCase{"tcp:10.0.0.1:1089;tcp:10.0.0.2:8000;",
                 {{"10.0.0.1", 1089}, {"10.0.0.2", 8000}}},
        LinkCase{"tcp:127.0.0.1:9088", {{"127.0.0.1", 9088}}},
        LinkCase{"tcp:meet.example.org:1089;", {{"meet.example.org", 1089}}},
        LinkCase{"tcp:[::1]:1089;", {{"::1", 1089}}},
        LinkCase{"", {}},
        LinkCase{";;", {}},
        // Bad pieces are skipped, good ones around them kept.
        LinkCase{"udp:1.2.3.4:5;tcp:1.2.3.4:0;tcp:1.2.3.4:65536;tcp::80;tcp:1.2.3.4:8x;"
                 "tcp:1.2.3.4;tcp:5.6.7.8:80;",
                 {{"5.6.7.8", 80}}}),
    NameOf);

}  // namespace
