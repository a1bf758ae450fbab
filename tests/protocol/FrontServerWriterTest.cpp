/*
 * Pins the exact XML that each front server request writer and the entrance query writer produce,
 * as a table of golden cases run through one parameterised test. Login values come from a
 * LoginParam and a ProductConfig joined by UserLoginRequest::From. The trace tests show passwords
 * and tokens masked in the logged line while the element to be sent keeps the real value, and how
 * a long user password is cut.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GoldenXml.h"
#include "protocol/EntranceServerProtocol.h"
#include "protocol/FrontServerWriter.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

namespace W = FrontServerWriter;
using goldentest::GoldenCase;

// The non-ASCII name and room password show the UTF-16 to UTF-8 conversion; the & in the password
// shows XML escaping.
LoginParam AccountLogin() {
    LoginParam login;
    login.AccountType = 2;
    login.UserName = u"\u5F20\u4E09";  // two Chinese characters
    login.Password = u"pw&1";
    login.Token = u"tok";
    login.RoomID = 4001;
    login.RoomPassword = u"r\u00E9";
    login.RoomAppID = 11;
    login.RoomNodeID = "N1";
    return login;
}

// The product's RoomAppID, not the login's, becomes AppType: 12 here against 11 in AccountLogin.
W::UserLoginRequest LoginRequest(const LoginParam& login) {
    ProductConfig product;
    product.ClientType = 3;
    product.TerminalType = 5;
    product.RoomAppID = 12;
    product.ProductID = u"KXS001";
    return W::UserLoginRequest::From(product, login);
}

std::vector<GoldenCase> Cases() {
    // AccountType 2 writes UserType 1 and UserLoginType 2, while a default LoginParam writes 0 for
    // both. LoginServerAddr appears only when set, UserPassword and Token are written empty rather
    // than left out, and only the exit request has no ver.
    return {
        {"UserLoginAccountWithServerAddress",
         [](TiXmlElement* c) {
             W::UserLoginRequest r = LoginRequest(AccountLogin());
             r.LoginServerAddr = "127.0.0.1:1089";
             return W::WriteFrontUserLoginReq(c, r);
         },
         "<cmd id=\"30000\" ver=\"2.0\"><ClientType val=\"3\" /><TerminalType val=\"5\" />"
         "<AppType val=\"12\" /><ProductName val=\"KXS001\" /><UserType val=\"1\" />"
         "<UserLoginType val=\"2\" /><UserName val=\"\xE5\xBC\xA0\xE4\xB8\x89\" />"
         "<UserPassword val=\"pw&amp;1\" /><Token val=\"tok\" />"
         "<LoginServerAddr val=\"127.0.0.1:1089\" /></cmd>"},
        {"UserLoginAnonymousWithoutServerAddress",
         [](TiXmlElement* c) {
             LoginParam login;
             login.UserName = u"guest";
             return W::WriteFrontUserLoginReq(c, LoginRequest(login));
         },
         "<cmd id=\"30000\" ver=\"2.0\"><ClientType val=\"3\" /><TerminalType val=\"5\" />"
         "<AppType val=\"12\" /><ProductName val=\"KXS001\" /><UserType val=\"0\" />"
         "<UserLoginType val=\"0\" /><UserName val=\"guest\" /><UserPassword val=\"\" />"
         "<Token val=\"\" /></cmd>"},
        {"RoomList", [](TiXmlElement* c) { return W::WriteFrontRoomListReq(c); },
         "<cmd id=\"30002\" ver=\"2.0\"><IsGetAllList val=\"1\" /><IsGetRoomDesc val=\"0\" />"
         "</cmd>"},
        {"LoginRoom", [](TiXmlElement* c) { return W::WriteFrontLoginRoomReq(c, AccountLogin()); },
         "<cmd id=\"30004\" ver=\"2.0\"><RoomID val=\"4001\" />"
         "<RoomPassword val=\"r\xC3\xA9\" /><RoomNodeID val=\"N1\" /><RoomAppID val=\"11\" />"
         "<PreferServer val=\"\" /></cmd>"},
        {"LoginRoomHighRoomId",
         [](TiXmlElement* c) {
             // RoomID is written as a signed 32-bit number, so 0xFFFFFFFE appears as -2.
             LoginParam login;
             login.RoomID = 0xFFFFFFFEu;
             return W::WriteFrontLoginRoomReq(c, login);
         },
         "<cmd id=\"30004\" ver=\"2.0\"><RoomID val=\"-2\" /><RoomPassword val=\"\" />"
         "<RoomNodeID val=\"\" /><RoomAppID val=\"0\" /><PreferServer val=\"\" /></cmd>"},
        {"FreeRoom", [](TiXmlElement* c) { return W::WriteFrontFreeRoomReq(c, 4001, "N1", "T-9"); },
         "<cmd id=\"30006\" ver=\"2.0\"><RoomID val=\"4001\" /><RoomNodeID val=\"N1\" />"
         "<Token val=\"T-9\" /></cmd>"},
        {"LogoutRoom", [](TiXmlElement* c) { return W::WriteFrontLogoutRoomReq(c, 4001, "N1"); },
         "<cmd id=\"30008\" ver=\"2.0\"><RoomID val=\"4001\" /><RoomNodeID val=\"N1\" /></cmd>"},
        {"ExitFront", [](TiXmlElement* c) { return W::WriteFrontExitReq(c); },
         "<cmd id=\"30010\" />"},
        {"EntranceQuery",
         [](TiXmlElement* c) {
             return EntranceServerProtocol::WriteQuery(c, 5, u"3.23.0.1", u"dev-\u00E9");
         },
         "<cmd id=\"1000\" ver=\"1.0\"><TerminalType val=\"5\" /><ClientVersion val=\"3.23.0.1\" />"
         "<DeviceID val=\"dev-\xC3\xA9\" /></cmd>"},
    };
}

class FrontServerRequestGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(FrontServerRequestGolden, WritesTheExactCompactXml) {
    EXPECT_EQ(goldentest::Write(GetParam().write), GetParam().xml);
}

// Each case name becomes the gtest parameter name, so names must be unique and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllRequests, FrontServerRequestGolden, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The trace hides the passwords (user login: one asterisk per UTF-8 byte; room login: one per
// wide character) and the tokens (one per byte) while the element that is sent carries them.
TEST(FrontServerRequestTrace, PasswordsAreMaskedInTheTraceOnly) {
    // traced is a fragment the trace line must contain, field the child element read back, and
    // sent its expected val bytes.
    struct Case {
        const char* name;
        std::function<bool(TiXmlElement*)> write;
        const char* traced;
        const char* field;
        const char* sent;
    };
    LoginParam login = AccountLogin();
    login.Password = u"\u5BC6\u7801";  // two Chinese characters: six UTF-8 bytes
    login.RoomPassword = u"\u5BC6\u7801";
    const std::vector<Case> cases = {
        {"user login",
         [&](TiXmlElement* c) { return W::WriteFrontUserLoginReq(c, LoginRequest(login)); },
         "<UserPassword val=\"******\" />", "UserPassword", "\xE5\xAF\x86\xE7\xA0\x81"},
        {"user login token",
         [&](TiXmlElement* c) { return W::WriteFrontUserLoginReq(c, LoginRequest(login)); },
         "<Token val=\"***\" />", "Token", "tok"},
        {"free room token",
         [&](TiXmlElement* c) { return W::WriteFrontFreeRoomReq(c, 4001, "N1", "T-9"); },
         "<Token val=\"***\" />", "Token", "T-9"},
        {"room login", [&](TiXmlElement* c) { return W::WriteFrontLoginRoomReq(c, login); },
         "<RoomPassword val=\"**\" />", "RoomPassword", "\xE5\xAF\x86\xE7\xA0\x81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TraceCapture trace;
        TiXmlElement cmd("cmd");
        ASSERT_TRUE(c.write(&cmd));
        const auto lines = trace.Matching("PrintXml:");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.traced), std::string::npos) << lines[0];
        // The first password character's UTF-8 bytes must appear nowhere in the trace line.
        EXPECT_EQ(lines[0].find("\xE5\xAF\x86"), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].rfind("PrintXml:<cmd id=", 0), 0u);
        EXPECT_EQ(lines[0].substr(lines[0].size() - 2), ".\n");
        // The element carries the real UTF-8 value, so masking touches the traced copy only.
        EXPECT_STREQ(cmd.FirstChildElement(c.field)->Attribute("val"), c.sent);
    }
}

TEST(FrontServerRequestTrace, UserPasswordIsCutAt259Utf8BytesWithoutSplittingACharacter) {
    LoginParam login;
    login.AccountType = 1;
    login.Password = std::u16string(100, u'\u5BC6');  // 300 bytes in UTF-8
    TiXmlElement cmd("cmd");
    testsupport::TraceCapture trace;
    ASSERT_TRUE(W::WriteFrontUserLoginReq(&cmd, LoginRequest(login)));
    // At three bytes per character and a 259-byte limit, 86 characters take 258 bytes and an 87th
    // would need 261, so the cut stops at 258 rather than split a character.
    const std::string sent = cmd.FirstChildElement("UserPassword")->Attribute("val");
    EXPECT_EQ(sent.size(), 258u);  // 86 whole characters
    const auto lines = trace.Matching("PrintXml:");
    ASSERT_EQ(lines.size(), 1u);
    // The trace masks the cut value, one asterisk per byte sent.
    EXPECT_NE(lines[0].find("val=\"" + std::string(258, '*') + "\""), std::string::npos);
}

}  // namespace
}  // namespace meetingcore
