/*
 * Tests of ServerMsgProcessor with FrontServerEventProcess over fake sessions and a running owner
 * pump. Init needs a session manager, a pump factory and an owner. Each create closes the open
 * session first, and the server address is only reported while a session is open. Outgoing
 * commands go out as one flag byte and then their compact XML: 0 for plain text up to 256 bytes, 1
 * for zlib above that, and a refusal past 65535 bytes. Incoming session records are decoded in
 * arrival order and handed to the callback as event type 4097 (created), 4100 (data) or 4099
 * (closed) with the decoded message. Frames that fail to decode are traced and dropped. Several
 * processors sharing one owner pump each get only their own results.
 */
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/XmlUtil.h"
#include "protocol/FrontServerMessages.h"
#include "protocol/FrontServerEventProcess.h"
#include "session/ServerMsgProcessor.h"
#include "support/FakeSessions.h"
#include "support/Inbox.h"
#include "support/OwnerPump.h"
#include "support/SessionFrame.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Exact trace line expected once for every incoming frame that fails to decode.
constexpr const char* kDecodeRefused = "FrontServerProtocol::ProcessSessionData: cann't En Data.\n";

// GCC 12 at -O2 and above reports -Warray-bounds ("offset 1 is out of the bounds [0, 1]") and
// -Wstringop-overread from inside std::vector when a vector made from one element grows by a
// range insert: false positives of its range analysis on the reallocating path of plain
// standard code. Only this function is exempt.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
// Builds a frame from a flag byte followed by the body bytes. For example, Frame(0, "<cmd
// id=\"30002\" />") is the 19 bytes of a plain 18-byte command.
Bytes Frame(uint8_t flag, std::string_view body) {
    Bytes frame{flag};
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Builds a flag-1 frame: the buffer is sized by compressBound for the worst case, compress2 writes
// the zlib stream after the flag byte, and the frame is then cut to 1 plus the compressed size.
Bytes Zipped(std::string_view text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    Bytes frame(1 + size);
    frame[0] = 1;
    compress2(frame.data() + 1, &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    frame.resize(1 + size);
    return frame;
}

using testsupport::FakeApp;
using testsupport::FakeSessions;

// Copy of what the callback is given; the message is kept by shared pointer so the test can
// inspect it after the callback returns.
struct Delivered {
    int type;
    uint32_t session;
    uint32_t command;
    std::shared_ptr<SessionMsg> msg;
};

class ServerMsgProcessorTest : public testing::Test {
protected:
    // The pumps are started before Init, which takes the pump factory and the owner handler from
    // them.
    void SetUp() override {
        ASSERT_TRUE(pumps_.Start());
        app_.sessions = &sessions_;
        app_.pumps = pumps_.Factory();
        processor_ = MakeProcessor();
    }
    // The processor is destroyed while the pumps still run, and only then are the pumps stopped.
    void TearDown() override {
        processor_.reset();
        pumps_.Stop();
    }

    // A failed Init is reported as a test failure, but the processor is still returned.
    std::unique_ptr<ServerMsgProcessor> MakeProcessor() {
        auto processor =
            std::make_unique<ServerMsgProcessor>(std::make_unique<FrontServerEventProcess>());
        EXPECT_TRUE(processor->Init(&app_, &owner_));
        return processor;
    }
    // The callback holds the inbox by reference, so the inbox must outlive every result the
    // processor can deliver.
    ServerMsgProcessor::Callback Collect(testsupport::Inbox<Delivered>& inbox) {
        return [&inbox](int type, SessionData* data) {
            inbox.Push({type, data->session, data->command, data->msg});
        };
    }
    // Opens a session on a wide-string link with app id 20, sending results to got_. Returns the
    // new session id, which the fake numbers 1, 2, 3 and so on, or 0 when creation is refused.
    uint16_t Open() { return processor_->Create1(u"tcp:127.0.0.1:1089;", u"", 20, Collect(got_)); }

    FakeSessions sessions_;
    FakeApp app_;
    testsupport::OwnerPump pumps_;
    // Bound to the pump's owner handler; it is declared after pumps_ so that pumps_ already exists
    // when the reference is bound.
    PumpHandler& owner_ = pumps_.owner;
    std::unique_ptr<ServerMsgProcessor> processor_;
    testsupport::Inbox<Delivered> got_;
};

// Missing any one of session manager, pump factory or owner makes Init fail and leaves no own
// pump; a null app fails as well.
TEST_F(ServerMsgProcessorTest, InitNeedsSessionManagerPumpFactoryAndOwner) {
    struct Case {
        const char* name;
        bool sessions, pumps, owner;
    };
    for (const Case c :
         {Case{"no session manager", false, true, true}, Case{"no pump factory", true, false, true},
          Case{"no owner", true, true, false}}) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        app.sessions = c.sessions ? &sessions_ : nullptr;
        app.pumps = c.pumps ? pumps_.Factory() : nullptr;
        ServerMsgProcessor processor(std::make_unique<FrontServerEventProcess>());
        EXPECT_FALSE(processor.Init(&app, c.owner ? &owner_ : nullptr));
        EXPECT_EQ(processor.GetOwnPump(), nullptr);
    }
    ServerMsgProcessor processor(std::make_unique<FrontServerEventProcess>());
    EXPECT_FALSE(processor.Init(nullptr, &owner_));
}

// Create2 closes session 1 before opening session 2. There are two Closed traces but only one
// close in the log, so Closed is traced even when no session is open.
TEST_F(ServerMsgProcessorTest, CreateClosesTheOpenSessionFirstAndTraces) {
    testsupport::TraceCapture trace;
    EXPECT_EQ(Open(), 1);
    EXPECT_EQ(processor_->Create2("tcp:10.0.0.2:8000;", "", 11, Collect(got_)), 2);
    EXPECT_EQ(processor_->GetSessionId(), 2);
    EXPECT_EQ(sessions_.Log(), (std::vector<std::string>{
                                   "create 1 tcp:127.0.0.1:1089; type 0 app 20",
                                   "close 1",
                                   "create 2 tcp:10.0.0.2:8000; type 0 app 11",
                               }));
    EXPECT_EQ(trace.Matching("ServerMsgProcessor::Create"),
              (std::vector<std::string>{
                  "ServerMsgProcessor::Create1 link:tcp:127.0.0.1:1089;, type:0 ,appid:20, "
                  "session:1.\n",
                  "ServerMsgProcessor::Create2 link:tcp:10.0.0.2:8000;, type:0 ,appid:11, "
                  "session:2.\n"}));
    EXPECT_EQ(trace.Matching("Closed").size(), 2u);
    EXPECT_EQ(trace.Matching("Closed")[0], "meetingcore::ServerMsgProcessor::Closed()\n");

    std::string addr;
    int port = 0;
    ASSERT_TRUE(processor_->GetServerAddr(addr, port));
    EXPECT_EQ(addr, "192.168.1.10");
    EXPECT_EQ(port, 1089);

    // Closed closes session 2, resets the id to 0 and stops the address from being reported.
    processor_->Closed();
    EXPECT_EQ(processor_->GetSessionId(), 0);
    EXPECT_EQ(sessions_.Log().back(), "close 2");
    EXPECT_FALSE(processor_->GetServerAddr(addr, port));

    // When the session manager refuses to create a session, the create call answers 0.
    sessions_.refuseCreate = true;
    EXPECT_EQ(Open(), 0);
}

// The shell asks for the server's address (for crash reports) on its own thread while the
// meeting opens and closes sessions on the meeting's: the thread sanitizer run catches a race.
TEST_F(ServerMsgProcessorTest, TheAddressIsAskedFromAnotherThreadWhileSessionsComeAndGo) {
    // The asker thread reads the address and session id in a loop while the main thread opens and
    // closes sessions.
    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::thread asker([&] {
        while (!done) {
            std::string addr;
            int port = 0;
            if (processor_->GetServerAddr(addr, port)) {
                EXPECT_EQ(addr, "192.168.1.10");
                ++answered;
            }
            processor_->GetSessionId();
        }
    });
    // 200 open-and-close rounds, then a 201st open that stays open, which is why the last id is
    // 201.
    for (int i = 0; i < 200; ++i) {
        ASSERT_NE(Open(), 0);
        processor_->Closed();
    }
    ASSERT_NE(Open(), 0);
    // With a session open the other thread gets its answer.
    while (answered == 0) {
        std::this_thread::yield();
    }
    done = true;
    asker.join();
    EXPECT_EQ(processor_->GetSessionId(), 201);
}

// Each é is two bytes in UTF-8. "tcp:" (4 bytes) plus 509 of them makes 1022 bytes, and a 510th
// would make 1024, so the link is cut after the 509th. A null callback is accepted.
TEST_F(ServerMsgProcessorTest, LongWideLinksAreCutAt1023Utf8Bytes) {
    const std::u16string link = u"tcp:" + std::u16string(600, u'\u00E9') + u":1;";
    processor_->Create1(link, link, 20, nullptr);
    // "tcp:" and 509 two-byte characters make 1022 bytes; the next character would pass 1023.
    std::string cut = "tcp:";
    for (int i = 0; i < 509; ++i) {
        cut += "\xC3\xA9";
    }
    EXPECT_EQ(sessions_.Log().at(0), "create 1 " + cut + " type 0 app 20");
}

// A request whose compact text is exactly `size` bytes long.
TiXmlElement RequestOfSize(std::size_t size) {
    TiXmlElement cmd("cmd");
    WBASELIB::XmlSetCmdId(&cmd, 30000);
    WBASELIB::XmlAddText(&cmd, "Pad", "");
    const std::size_t base = WBASELIB::XmlToCompactString(cmd).size();
    WBASELIB::XmlSetText(&cmd, "Pad", std::string(size - base, 'a').c_str());
    EXPECT_EQ(WBASELIB::XmlToCompactString(cmd).size(), size);
    return cmd;
}

// A 256-byte command is sent as Frame(0, text). 257 and 65535 bytes go out with flag 1 in fewer
// bytes than the text and inflate back to it. 65536 bytes, or a command without id, are refused
// without sending, and the command without id is not traced either. A send result of 5 fails the
// call but keeps session 1.
TEST_F(ServerMsgProcessorTest, FramesPlainUpTo256BytesAndCompressedAbove) {
    testsupport::TraceCapture trace;
    Open();
    for (std::size_t size : {256u, 257u, 65535u}) {
        SCOPED_TRACE(size);
        const TiXmlElement cmd = RequestOfSize(size);
        ASSERT_TRUE(processor_->SendData(&cmd));
        const Bytes frame = sessions_.Sent().back();
        const std::string text = WBASELIB::XmlToCompactString(cmd);
        if (size <= 256) {
            EXPECT_EQ(frame, Frame(0, text));
        } else {
            ASSERT_EQ(frame.at(0), 1);
            EXPECT_LT(frame.size(), size);
            EXPECT_EQ(testsupport::FrameText(frame), text);
        }
    }
    // Only the first send's trace is checked; it carries session 1 and command 30000.
    EXPECT_EQ(trace.Matching("SendData").at(0),
              "ServerMsgProcessor::SendData session:1, Command:30000.\n");

    const std::size_t before = sessions_.Sent().size();
    const TiXmlElement tooLong = RequestOfSize(65536);
    EXPECT_FALSE(processor_->SendData(&tooLong));
    TiXmlElement noId("cmd");
    trace.Clear();
    EXPECT_FALSE(processor_->SendData(&noId));
    EXPECT_TRUE(trace.Texts().empty()) << "a request without id is neither sent nor traced";
    EXPECT_EQ(sessions_.Sent().size(), before);

    // The fake answers 5 to the next send, which SendData reports as a failure.
    sessions_.sendResult = 5;
    const TiXmlElement small = RequestOfSize(100);
    EXPECT_FALSE(processor_->SendData(&small));
    EXPECT_EQ(processor_->GetSessionId(), 1) << "a refused frame leaves the session open";
}

// Without an open session the writer is never called. With one, the writer runs on each call, but
// only a writer that succeeds gets its command sent, as a plain frame.
TEST_F(ServerMsgProcessorTest, SendRequestWritesOnlyWithAnOpenSession) {
    int calls = 0;
    auto writer = [&calls](TiXmlElement* cmd, int id) {
        ++calls;
        WBASELIB::XmlSetCmdId(cmd, static_cast<unsigned>(id));
        return id != 0;
    };
    EXPECT_FALSE(processor_->SendRequest(writer, 30002));
    EXPECT_EQ(calls, 0);
    Open();
    EXPECT_TRUE(processor_->SendRequest(writer, 30002));
    EXPECT_FALSE(processor_->SendRequest(writer, 0));
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(sessions_.Sent().size(), 1u);
    EXPECT_EQ(sessions_.Sent()[0], Frame(0, "<cmd id=\"30002\" />"));
}

// A created event, a plain login answer (30001) and a zipped room answer (30005, result 3) are
// queued and delivered in that order with types 4097, 4100 and 4100. The created event has command
// 0 and no message. The close queued after a second, empty notify arrives last as 4099.
TEST_F(ServerMsgProcessorTest, RecordsOfOneNotificationArriveInOrder) {
    const uint16_t id = Open();
    sessions_.Queue(id, kx::SESSION_EVENT_CREATED);
    sessions_.Queue(id, kx::SESSION_EVENT_DATA,
                    Frame(0, "<cmd id=\"30001\" ver=\"2\"><Result val=\"0\" /></cmd>"));
    sessions_.Queue(
        id, kx::SESSION_EVENT_DATA,
        Zipped("<cmd id=\"30005\"><Result val=\"3\" />" + std::string(400, ' ') + "</cmd>"));
    sessions_.Notify(id);
    sessions_.Notify(id);  // finds nothing left: posts nothing
    sessions_.Queue(id, kx::SESSION_EVENT_CLOSED);
    sessions_.Notify(id);

    auto created = got_.Pop();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->type, 4097);
    EXPECT_EQ(created->session, id);
    EXPECT_EQ(created->command, 0u);
    EXPECT_FALSE(created->msg);
    auto login = got_.Pop();
    ASSERT_TRUE(login);
    EXPECT_EQ(login->type, 4100);
    EXPECT_EQ(login->command, 30001u);
    ASSERT_NE(SessionMsgCast<FrontUserLoginMsg>(login->msg), nullptr);
    auto room = got_.Pop();
    ASSERT_TRUE(room);
    EXPECT_EQ(room->command, 30005u);
    ASSERT_NE(SessionMsgCast<FrontRoomLoginMsg>(room->msg), nullptr);
    EXPECT_EQ(SessionMsgCast<FrontRoomLoginMsg>(room->msg)->Get<0>(), 3);
    auto closed = got_.Pop();
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->type, 4099);
    // Nothing more arrives within 50 ms, so no record was delivered twice.
    EXPECT_FALSE(got_.Pop(50ms));
}

// Each bad frame is followed by a good answer with result 7. That answer must arrive first, and
// the bad frame must leave exactly one refusal trace. The oversized text is 22 + 65515 + 10 =
// 65547 bytes, over the 65535 limit whether plain or inflated.
TEST_F(ServerMsgProcessorTest, RefusedFramesAreTracedAndDropped) {
    const std::string big(65536 - 21, 'x');
    const std::string oversized = "<cmd id=\"30001\"><X v=\"" + big + "\" /></cmd>";
    struct Case {
        const char* name;
        Bytes frame;
    };
    const std::vector<Case> cases = {
        {"one byte", Bytes{0}},
        {"empty", Bytes{}},
        {"flag 2", Frame(2, "<cmd id=\"30001\" />")},
        {"bad zlib", Frame(1, "not a zlib stream")},
        {"inflates past 65535 bytes", Zipped(oversized)},
        {"plain past 65535 bytes", Frame(0, oversized)},
        {"malformed xml", Frame(0, "<cmd id=\"30001\"><Result val=\"0\"")},
        {"root not cmd", Frame(0, "<command id=\"30001\"><Result val=\"0\" /></command>")},
    };
    const uint16_t id = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TraceCapture trace;
        sessions_.Queue(id, kx::SESSION_EVENT_DATA, c.frame);
        // A good answer behind it shows the bad one was dropped, not delayed.
        sessions_.Queue(id, kx::SESSION_EVENT_DATA,
                        Frame(0, "<cmd id=\"30001\"><Result val=\"7\" /></cmd>"));
        sessions_.Notify(id);
        auto next = got_.Pop();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->command, 30001u);
        EXPECT_EQ(SessionMsgCast<FrontUserLoginMsg>(next->msg)->Get<0>(), 7);
        EXPECT_EQ(trace.Matching("ProcessSessionData"), std::vector<std::string>{kDecodeRefused});
    }
    EXPECT_FALSE(got_.Pop(50ms));
}

// A command without a result (30007) and an answer without an id give no result, so the closed
// event is the first thing delivered.
TEST_F(ServerMsgProcessorTest, AnswersTheEventProcessDropsNeverArrive) {
    const uint16_t id = Open();
    sessions_.Queue(id, kx::SESSION_EVENT_DATA, Frame(0, "<cmd id=\"30007\" />"));
    sessions_.Queue(id, kx::SESSION_EVENT_DATA, Frame(0, "<cmd><Result val=\"0\" /></cmd>"));
    sessions_.Queue(id, kx::SESSION_EVENT_CLOSED);
    sessions_.Notify(id);
    auto first = got_.Pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, 4099);
}

// After Closed, data on the old session reaches no callback. A second session's results then go to
// the callback installed by SetCallback, and the session stays open.
TEST_F(ServerMsgProcessorTest, AfterClosedResultsReachNoCallback) {
    const uint16_t id = Open();
    processor_->Closed();
    sessions_.Queue(id, kx::SESSION_EVENT_DATA, Frame(0, "<cmd id=\"30001\" />"));
    sessions_.Notify(id);
    EXPECT_FALSE(got_.Pop(100ms));

    // SetCallback takes over without touching the session.
    const uint16_t second = Open();
    testsupport::Inbox<Delivered> other;
    processor_->SetCallback(Collect(other));
    sessions_.Queue(second, kx::SESSION_EVENT_CREATED);
    sessions_.Notify(second);
    EXPECT_TRUE(other.Pop());
    EXPECT_FALSE(got_.Pop(50ms));
    EXPECT_EQ(processor_->GetSessionId(), second);
}

// After RegisterRecordMsg, a HandedSessionRecord posted to the own pump as SESSION_MSG_RECORD is
// decoded like a session event. The posted object keeps the bytes its record points to, and it is
// released into the post. The result carries the record's session 9, not the open session's id.
TEST_F(ServerMsgProcessorTest, HandedRecordsAreReadWhenRegistered) {
    Open();
    ASSERT_TRUE(processor_->RegisterRecordMsg());
    auto handed = std::make_unique<HandedSessionRecord>();
    handed->bytes = Frame(0, "<cmd id=\"30001\"><Result val=\"0\" /></cmd>");
    handed->record = {kx::SESSION_EVENT_DATA, 9, handed->bytes.data(),
                      static_cast<uint32_t>(handed->bytes.size()), 20};
    ASSERT_TRUE(processor_->GetOwnPump()->PostMsg(SESSION_MSG_RECORD, 0, 0, handed.release()));
    auto got = got_.Pop();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->session, 9u);
    EXPECT_EQ(got->command, 30001u);
}

// A meeting's front and meeting-server processors share the owner's pump: each result reaches the
// processor that read it, also once the other is gone.
TEST_F(ServerMsgProcessorTest, ProcessorsSharingAnOwnerPumpKeepTheirOwnResults) {
    FakeSessions otherSessions;
    FakeApp otherApp;
    otherApp.sessions = &otherSessions;
    otherApp.pumps = pumps_.Factory();
    auto second = std::make_unique<ServerMsgProcessor>(std::make_unique<FrontServerEventProcess>());
    ASSERT_TRUE(second->Init(&otherApp, &owner_));
    testsupport::Inbox<Delivered> secondGot;
    const uint16_t a = Open();
    const uint16_t b = second->Create1(u"tcp:127.0.0.1:2;", u"", 11, Collect(secondGot));

    sessions_.Queue(a, kx::SESSION_EVENT_CREATED);
    sessions_.Notify(a);
    otherSessions.Queue(b, kx::SESSION_EVENT_CLOSED);
    otherSessions.Notify(b);
    auto first = got_.Pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->type, 4097);
    auto other = secondGot.Pop();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->type, 4099);

    second.reset();  // the processor that registered last, and so held the route
    EXPECT_EQ(otherSessions.Log().back(), "close 1") << "destruction closes the open session";
    sessions_.Queue(a, kx::SESSION_EVENT_CLOSED);
    sessions_.Notify(a);
    auto after = got_.Pop();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->type, 4099);
}

}  // namespace
}  // namespace meetingcore
