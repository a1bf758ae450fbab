/*
 * Feeds answer texts from the front server and the entrance server through their event processes
 * and checks what lands in SessionData: the command id, a typed message cast from it, and the
 * trace lines written while processing. RunProcess parses one text into a cmd element and runs a
 * fresh process on it; Typed adds the command id check and the cast. The cases pin how absent
 * fields, a missing Result, unknown ids and long texts are read, and that a token is masked in the
 * trace.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/XmlUtil.h"
#include "protocol/EntranceServerProtocol.h"
#include "protocol/FrontServerReader.h"
#include "protocol/EntranceServerEventProcess.h"
#include "protocol/FrontServerEventProcess.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using HostList = std::vector<std::pair<int, std::vector<std::string>>>;

// Runs an event process on one answer text.
template <class Process>
bool RunProcess(const std::string& xml, SessionData& data) {
    TiXmlElement cmd("cmd");
    EXPECT_TRUE(WBASELIB::XmlParseCmd(&cmd, xml.data(), static_cast<int>(xml.size()))) << xml;
    Process process;
    // The returned flag says whether the answer became a message; false means it was dropped.
    return process.Process(&cmd, &data);
}

template <class M>
const M* Typed(const std::string& xml, uint32_t command) {
    static SessionData data;  // keeps the message alive for the caller's checks
    // Reset on each call, so a pointer from the previous call refers to a message that is now
    // gone; the RoomList test finishes reading each result before asking for the next.
    data = SessionData{};
    if (!RunProcess<FrontServerEventProcess>(xml, data)) {
        return nullptr;
    }
    // Checked only once the process has accepted the answer.
    EXPECT_EQ(data.command, command);
    return SessionMsgCast<M>(data.msg);
}

TEST(FrontServerAnswers, UserLogin) {
    struct Case {
        const char* xml;
        int32_t result;
        LocalDoMainInfo info;
    };
    // A full answer, where LocalUserID -1 reads back as 0xFFFFFFFF; a success with no node or user
    // id, which read as 0 and empty while ver is kept; a refusal, whose info stays default though
    // a node id is present; and no Result at all, which reads as -1 with default info.
    const Case cases[] = {
        {"<cmd id=\"30001\" ver=\"5.1\"><Result val=\"0\" /><LocalNodeID val=\"N7\" />"
         "<LocalUserID val=\"-1\" /></cmd>",
         0,
         {0xFFFFFFFFu, "N7", "5.1"}},
        {"<cmd id=\"30001\" ver=\"5.1\"><Result val=\"0\" /></cmd>", 0, {0, "", "5.1"}},
        {"<cmd id=\"30001\" ver=\"5.1\"><Result val=\"12\" /><LocalNodeID val=\"N7\" /></cmd>",
         12,
         {}},
        {"<cmd id=\"30001\"><LocalNodeID val=\"N7\" /><LocalUserID val=\"3\" /></cmd>", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const auto* msg = Typed<FrontUserLoginMsg>(c.xml, 30001);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->Get<0>(), c.result);
        EXPECT_EQ(msg->Get<1>(), c.info);
    }
}

TEST(FrontServerAnswers, RoomList) {
    // RoomNodeID and IsTopNode appear once at the top of the answer and are copied into every room
    // of the list; the UTF-8 name comes back as one wide character.
    const auto* full = Typed<FrontRoomListMsg>(
        "<cmd id=\"30003\"><Result val=\"0\" /><RoomNodeID val=\"N1\" /><IsTopNode val=\"1\" />"
        "<RoomInfo><Name val=\"\xE4\xBC\x9A\" /><RoomAppID val=\"11\" /><MaxUserCount val=\"50\" />"
        "<CurUserCount val=\"2\" /><RoomID val=\"4001\" /></RoomInfo>"
        "<RoomInfo><RoomID val=\"4002\" /></RoomInfo></cmd>",
        30003);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->Get<0>(), 0);
    EXPECT_EQ(full->Get<2>(), 1);
    ASSERT_EQ(full->Get<1>().size(), 2u);
    const RoomInfo& first = full->Get<1>()[0];
    EXPECT_EQ(first.Name, u"\u4F1A");
    EXPECT_EQ(first.AppID, 11);
    EXPECT_EQ(first.MaxUserCount, 50);
    EXPECT_EQ(first.CurUserCount, 2);
    EXPECT_EQ(first.RoomID, 4001u);
    // RequestRoomID is filled by room login, and stays 0 in a list.
    EXPECT_EQ(first.RequestRoomID, 0u);
    EXPECT_EQ(first.RoomNodeID, "N1");
    EXPECT_EQ(first.IsTopNode, 1);
    RoomInfo second;
    second.RoomID = 4002;
    second.RoomNodeID = "N1";
    second.IsTopNode = 1;
    EXPECT_EQ(full->Get<1>()[1], second) << "absent fields read as 0";

    const auto* empty = Typed<FrontRoomListMsg>(
        "<cmd id=\"30003\"><Result val=\"0\" /><RoomNodeID val=\"N1\" /></cmd>", 30003);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->Get<1>().empty());
    EXPECT_EQ(empty->Get<2>(), 0) << "IsTopNode defaults to 0";

    EXPECT_EQ(Typed<FrontRoomListMsg>(
                  "<cmd id=\"30003\"><Result val=\"0\" /><RoomInfo><RoomID val=\"1\" /></RoomInfo>"
                  "</cmd>",
                  30003),
              nullptr)
        << "a successful list without RoomNodeID is dropped";

    const auto* refused =
        Typed<FrontRoomListMsg>("<cmd id=\"30003\"><Result val=\"4\" /></cmd>", 30003);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->Get<0>(), 4);
    // Without Result the code is -1 and no room is read, though RoomNodeID and an empty RoomInfo
    // are present.
    const auto* missing = Typed<FrontRoomListMsg>(
        "<cmd id=\"30003\"><RoomNodeID val=\"N1\" /><RoomInfo /></cmd>", 30003);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Get<0>(), -1);
    EXPECT_TRUE(missing->Get<1>().empty());
}

TEST(FrontServerAnswers, RoomLogin) {
    // RoomID in the answer is the requested id and RealRoomID the one the room got; 257 is 0x101,
    // so keeping the low byte leaves 1.
    const auto* msg = Typed<FrontRoomLoginMsg>(
        "<cmd id=\"30005\"><Result val=\"0\" /><RoomID val=\"4001\" /><RealRoomID val=\"9001\" />"
        "<UserRight val=\"257\" /><RoomVerifyMode val=\"1\" /><RoomUserID val=\"77\" />"
        "<RoomNodeID val=\"N1\" /><RoomSrvNodeID val=\"S1\" /><Token val=\"T\" />"
        "<Server><SrvAddr val=\"tcp:10.0.0.1:1089\" /><SrvName val=\"a\" /></Server>"
        "<Server><SrvAddr val=\"tcp:10.0.0.2:1089\" /></Server>"
        "<Server><SrvName val=\"x\" /></Server>"
        "<Server><SrvAddr val=\"tcp:10.0.0.3:1089\" /><SrvName val=\"\xE4\xBC\x9A\" /></Server>"
        "</cmd>",
        30005);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->Get<0>(), 0);
    const RoomInfo& room = msg->Get<1>();
    EXPECT_EQ(room.RequestRoomID, 4001u);
    EXPECT_EQ(room.RoomID, 9001u);
    EXPECT_EQ(room.UserRight, 1) << "low 8 bits";
    EXPECT_EQ(room.VerifyMode, 1);
    EXPECT_EQ(room.RoomUserID, 77u);
    EXPECT_EQ(room.RoomNodeID, "N1");
    EXPECT_EQ(room.RoomSrvNodeID, "S1");
    EXPECT_EQ(room.Token, "T");
    // Only servers with both SrvAddr and SrvName are kept: the second lacks a name and the third
    // an address, so two of four remain.
    const std::vector<RoomServer> servers = {{"tcp:10.0.0.1:1089", u"a"},
                                             {"tcp:10.0.0.3:1089", u"\u4F1A"}};
    EXPECT_EQ(room.Servers, servers);

    const auto* refused = Typed<FrontRoomLoginMsg>(
        "<cmd id=\"30005\"><RoomID val=\"4001\" /><Token val=\"T\" /></cmd>", 30005);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->Get<0>(), -1);
    // With no Result the whole RoomInfo stays default, though RoomID and Token were sent.
    EXPECT_EQ(refused->Get<1>(), RoomInfo{});
}

TEST(FrontServerAnswers, LongNarrowTextReadsEmpty) {
    // A 1024-byte Token comes back empty rather than cut, while a 1000-byte RoomNodeID comes back
    // whole, so the limit falls between the two lengths.
    const std::string token(1024, 'k');
    const auto* msg = Typed<FrontRoomLoginMsg>(
        "<cmd id=\"30005\"><Result val=\"0\" /><Token val=\"" + token + "\" /><RoomNodeID val=\"" +
            std::string(1000, 'n') + "\" /></cmd>",
        30005);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->Get<1>().Token, "");
    EXPECT_EQ(msg->Get<1>().RoomNodeID, std::string(1000, 'n'));
}

TEST(FrontServerAnswers, OtherCommandsAndMissingIdAreDroppedEveryAnswerIsTraced) {
    testsupport::TraceCapture trace;
    // Ids 30007, 30009 and 30011 yield no typed message, so the process returns false for each,
    // yet each is still traced; a cmd with no id is dropped without a trace line.
    for (const char* xml : {"<cmd id=\"30007\"><Result val=\"0\" /></cmd>", "<cmd id=\"30009\" />",
                            "<cmd id=\"30011\" />"}) {
        SessionData data;
        EXPECT_FALSE(RunProcess<FrontServerEventProcess>(xml, data)) << xml;
    }
    SessionData data;
    EXPECT_FALSE(RunProcess<FrontServerEventProcess>("<cmd><Result val=\"0\" /></cmd>", data));
    const auto traced = trace.Matching("PrintXml:");
    ASSERT_EQ(traced.size(), 3u) << "each answer with an id is traced, one without is not";
    // A trace line is the compact XML between the PrintXml: prefix and a closing period and
    // newline.
    EXPECT_EQ(traced[0], "PrintXml:<cmd id=\"30007\"><Result val=\"0\" /></cmd>.\n");
}

TEST(FrontServerAnswers, TheSeatTokenIsTracedMasked) {
    testsupport::TraceCapture trace;
    const auto* msg = Typed<FrontRoomLoginMsg>(
        "<cmd id=\"30005\"><Result val=\"0\" /><Token val=\"secret\" /></cmd>", 30005);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->Get<1>().Token, "secret");
    // The token becomes one asterisk per character in the trace only; the message keeps it as
    // sent.
    EXPECT_EQ(
        trace.Matching("PrintXml:"),
        std::vector<std::string>{
            "PrintXml:<cmd id=\"30005\"><Result val=\"0\" /><Token val=\"******\" /></cmd>.\n"});
}

// The entrance answer: its texts, the host of the configuration centre and the resolve list.
TEST(EntranceServerAnswer, ReadsTextsHostAndResolveList) {
    struct Case {
        const char* name;
        std::string fields;
        std::string host;
        HostList resolve;
    };
    // ConfigCenterAddr keeps what follows its first //, or all of it when there is none. Each
    // ConfigCenterResolve is key:list, the key read as a leading integer with blanks and a sign
    // allowed and the list split on commas with empty pieces kept; key zero, an empty list or no
    // colon skips the entry, and an element without val stops the scan.
    const std::vector<Case> cases = {
        {"scheme and path",
         "<ConfigCenterAddr val=\"https://cc.example:8443/api/v1\" />",
         "cc.example:8443/api/v1",
         {}},
        {"no scheme", "<ConfigCenterAddr val=\"cc.example:80\" />", "cc.example:80", {}},
        {"first // only", "<ConfigCenterAddr val=\"a//b//c\" />", "b//c", {}},
        {"key zero and nothing after the colon are skipped",
         "<ConfigCenterResolve val=\"0:10.0.0.1\" /><ConfigCenterResolve val=\"2:\" />"
         "<ConfigCenterResolve val=\"no colon\" /><ConfigCenterResolve val=\"3:a,b,c\" />",
         "",
         {{3, {"a", "b", "c"}}}},
        {"empty pieces stay", "<ConfigCenterResolve val=\"1:a,,b\" />", "", {{1, {"a", "", "b"}}}},
        {"blanks and sign before the key",
         "<ConfigCenterResolve val=\" -4x:h\" />",
         "",
         {{-4, {"h"}}}},
        {"an element without val ends the list",
         "<ConfigCenterResolve val=\"1:a\" /><ConfigCenterResolve />"
         "<ConfigCenterResolve val=\"2:b\" />",
         "",
         {{1, {"a"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TraceCapture trace;
        SessionData data;
        ASSERT_TRUE(RunProcess<EntranceServerEventProcess>(
            "<cmd id=\"1100\"><PlatformType val=\"P\" /><Version val=\"V\" />" + c.fields +
                "</cmd>",
            data));
        EXPECT_EQ(data.command, 1100u);
        const auto* msg = SessionMsgCast<EntranceServerProtocol::EntranceAnswerMsg>(data.msg);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->Get<0>(), u"P");
        EXPECT_EQ(msg->Get<1>(), u"V");
        EXPECT_EQ(msg->Get<3>().Host, c.host);
        EXPECT_EQ(msg->Get<3>().Resolve, c.resolve);
        EXPECT_EQ(trace.Texts(),
                  std::vector<std::string>{"EntranceServerEventProcess::Process cmd:1100.\n"})
            << "the answer itself is not traced";
    }
}

TEST(EntranceServerAnswer, OtherCommandsAreDropped) {
    SessionData data;
    EXPECT_FALSE(RunProcess<EntranceServerEventProcess>("<cmd id=\"1101\" />", data));
    // Even a dropped answer leaves its command id in data, with no message.
    EXPECT_EQ(data.command, 1101u);
    EXPECT_FALSE(data.msg);
    SessionData none;
    EXPECT_FALSE(RunProcess<EntranceServerEventProcess>("<cmd ver=\"1\" />", none));
}

}  // namespace
}  // namespace meetingcore
