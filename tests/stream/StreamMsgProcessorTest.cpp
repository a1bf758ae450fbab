/*
 * Tests StreamMsgProcessor against the framework's own session manager and network. The helper
 * program is a shell script that only appends its arguments to a log, and a FakeHelper connects
 * and answers as the helper would. SetUp builds the factory, writes the script and an empty TCP
 * table. Each test then calls Init with Options, drives the helper's side of the session, and
 * checks callbacks, traces, the start log and ListenPort. TearDown releases the processor before
 * the session manager stops.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "ComponentFactory.h"
#include "FakeHelper.h"
#include "kx/ISessionManager.h"
#include "kx/IWNetwork.h"
#include "kx/KXPtr.h"
#include "stream/StreamMsgProcessor.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using namespace std::chrono_literals;
using testsupport::FakeHelper;

// The framework's network service and a helper program that only writes down its arguments.
class StreamMsgProcessorTest : public testing::Test {
protected:
    void SetUp() override {
        factory_ = kx::KXPtr<kx::IComponentFactory>::Attach(
            new kx::framework::ComponentFactory({}));
        sessions_ = kx::QueryAs<kx::ISessionManager>(factory_.Get(), kx::IID_ISessionManager2);
        network_ = kx::QueryAs<kx::IWNetwork>(factory_.Get(), kx::IID_IWNetwork);
        // A fatal failure here ends SetUp, and gtest then skips the test body, so no test runs
        // without both interfaces.
        ASSERT_TRUE(sessions_ && network_);
        helperLog_ = dir_.Path() / "starts.txt";
        program_ = dir_.Path() / "helper.sh";
        // Each start of the helper appends one line holding its arguments, so Starts() yields one
        // line per start, for example "-port 9092".
        std::ofstream(program_) << "#!/bin/sh\necho \"$@\" >> '" << helperLog_.string() << "'\n";
        // Without the execute bit the processor could not start the script and no start would ever
        // be logged.
        std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
        // An empty TCP table: the search takes its first candidate.
        std::ofstream(dir_.Path() / "tcp") << "  sl  local_address rem_address   st\n";
    }
    void TearDown() override {
        // The processor is released first, while the session manager it was initialised with is
        // still running.
        processor_.Release();
        sessions_->Stop();
    }

    StreamMsgProcessor::Options Options(uint16_t start) {
        StreamMsgProcessor::Options options;
        options.startPort = start;
        // The processor reads the test's own table instead of the system's, so each test decides
        // which ports count as taken.
        options.tables.files = {dir_.Path() / "tcp"};
        options.program = program_;
        // With this false, any connecting process may take the helper's session, so a FakeHelper
        // in this process is accepted.
        options.onlyOwnHelper = false;  // the test plays the helper
        return options;
    }

    // A port that nothing listens on now, from the kernel.
    static uint16_t FreePort() {
        asio::io_context context;
        // Port 0 lets the kernel choose. The acceptor closes on return, so the port is free again
        // but not reserved.
        asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
        return acceptor.local_endpoint().port();
    }

    std::vector<std::string> Starts() {
        std::vector<std::string> lines;
        std::ifstream in(helperLog_);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    template <class Done>
    static bool Until(Done done, std::chrono::milliseconds patience = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }
    // A processor whose heart beat comes every 100 ms and counts 300 ms of silence; restarts
    // are counted in `restarts`.
    void InitQuick(std::atomic<int>& restarts) {
        auto options = Options(FreePort());
        options.heartBeat = 100ms;
        options.silence = 300ms;
        processor_.SetRestartListener([&restarts] { ++restarts; });
        // An ASSERT inside a void helper only returns from it, so callers wrap InitQuick in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(processor_.Init(network_.Get(), options));
    }

    bool WaitForStarts(std::size_t count) {
        // Rereads the whole log on each poll, because the script appends from another process.
        return Until([&] { return Starts().size() >= count; });
    }

    testsupport::TempDir dir_;
    testsupport::TraceCapture traces_;
    std::filesystem::path helperLog_;
    std::filesystem::path program_;
    kx::KXPtr<kx::IComponentFactory> factory_;
    kx::KXPtr<kx::ISessionManager> sessions_;
    kx::KXPtr<kx::IWNetwork> network_;
    StreamMsgProcessor processor_;
};

TEST_F(StreamMsgProcessorTest, ListensPastTakenPortsAndHandsTheHelperItsPort) {
    // 9088 and 9090 listen elsewhere (the table says so): the processor takes 9092.
    std::ofstream(dir_.Path() / "tcp")
        << "  sl  local_address rem_address   st\n"
        << "   0: 0100007F:2380 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000\n"
        << "   1: 0100007F:2382 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000\n";
    // 9092 may really be taken on this machine (another client of a test run): then the
    // processor goes on to the next free candidate.
    bool taken = false;
    {
        asio::io_context context;
        asio::error_code ec;
        asio::ip::tcp::acceptor probe(context);
        probe.open(asio::ip::tcp::v4(), ec);
        // A failed bind means something already holds 9092, so the expected port changes.
        probe.bind({asio::ip::make_address("127.0.0.1"), 9092}, ec);
        taken = static_cast<bool>(ec);
    }
    ASSERT_TRUE(processor_.Init(network_.Get(), Options(9088)));
    const uint16_t port = processor_.ListenPort();
    if (taken) {
        EXPECT_GT(port, 9092);
        // Candidates step by 2 from the start port (9088, 9090, 9092, …), so a later pick keeps an
        // even distance from 9088.
        EXPECT_EQ((port - 9088) % 2, 0);
    } else {
        EXPECT_EQ(port, 9092);
    }
    ASSERT_TRUE(WaitForStarts(1));
    // The helper learns the chosen port only from its "-port" argument.
    EXPECT_EQ(Starts()[0], "-port " + std::to_string(port));
    EXPECT_EQ(traces_
                  .Matching("SessionManager::Init AddTcpListen2 Port:" + std::to_string(port) +
                            " success !")
                  .size(),
              1u);
    FakeHelper helper;
    EXPECT_TRUE(helper.Connect(port));
}

TEST_F(StreamMsgProcessorTest, AnswersReachTheirCallbacksAndRecordTimeFollowsTheHelper) {
    const uint16_t port = FreePort();
    ASSERT_TRUE(processor_.Init(network_.Get(), Options(port)));
    // Sending fails at once while no helper holds a session.
    EXPECT_FALSE(processor_.SendAudioFormat({}));  // no helper session yet
    FakeHelper helper;
    ASSERT_TRUE(helper.Connect(processor_.ListenPort()));
    // The session is set up asynchronously after the connection, so the test waits for it before
    // sending.
    ASSERT_TRUE(Until([&] { return processor_.HasSession(); }));

    testsupport::Inbox<int> startResults;
    ASSERT_TRUE(processor_.SendStartRecordRequest({}, "/tmp/x.mp4",
                                                  [&](int r) { startResults.Push(r); }));
    // Waits until the helper has received command 4096. Its answer carries 4352, and the add-input
    // pair below is 4101 and 4357: each answer id here is the request's id plus 256.
    ASSERT_TRUE(helper.Next(4096));
    helper.SendText("<cmd id=\"4352\"><Result val=\"0\" /></cmd>");
    EXPECT_EQ(startResults.Pop(), 0);

    testsupport::Inbox<std::vector<int>> inputs;
    // The callback gets result, input handle, user id, media type and media id, in that order,
    // from the answer's fields.
    ASSERT_TRUE(processor_.SendAddInput(1, 1002, 2, 1, [&](int r, int h, uint32_t u, int t, int m) {
        inputs.Push({r, h, static_cast<int>(u), t, m});
    }));
    ASSERT_TRUE(helper.Next(4101));
    helper.SendText("<cmd id=\"4357\"><Result val=\"0\" /><InputHandle val=\"5\" />"
                    "<UserID val=\"1002\" /><MediaType val=\"2\" /><MediaID val=\"1\" /></cmd>");
    EXPECT_EQ(inputs.Pop(), (std::vector<int>{0, 5, 1002, 2, 1}));
    EXPECT_EQ(traces_
                  .Matching("StreamMsgProcessor::OnAddInputResponse Result: 0. UserID=1002. "
                            "MediaType=2. MediaID=1 \n")
                  .size(),
              1u);

    // 4355 arrives unasked and only sets the record time.
    helper.SendText("<cmd id=\"4355\"><RecordTime val=\"17\" /></cmd>");
    EXPECT_TRUE(Until([&] { return processor_.GetRecordTime() == 17; }));
    // Without the field the record time is 0.
    helper.SendText("<cmd id=\"4355\"></cmd>");
    EXPECT_TRUE(Until([&] { return processor_.GetRecordTime() == 0; }));

    // A frame that is not a command is traced and changes nothing.
    helper.SendPacket({7, 1, 2, 3});
    helper.SendText("<cmd id=\"4355\"><RecordTime val=\"3\" /></cmd>");
    EXPECT_TRUE(Until([&] { return processor_.GetRecordTime() == 3; }));
    EXPECT_EQ(traces_.Matching("process msg failed,session ").size(), 1u);
}

// With 300 ms of silence per timeout, the second timeout restarts the helper. The listener fires,
// a second start is logged and the old session is closed.
TEST_F(StreamMsgProcessorTest, ASilentHelperIsStartedAgainAfterTwoTimeouts) {
    std::atomic<int> restarts{0};
    ASSERT_NO_FATAL_FAILURE(InitQuick(restarts));
    FakeHelper helper;
    ASSERT_TRUE(helper.Connect(processor_.ListenPort()));
    ASSERT_TRUE(WaitForStarts(1));
    // The helper hears heart beats but says nothing.
    ASSERT_TRUE(helper.Next(4105));
    ASSERT_TRUE(Until([&] { return restarts == 1; }));
    // Two timeout lines, counting 1 and 2, then the new start; the old session is closed.
    const auto lines = traces_.Texts();
    std::vector<std::string> timeouts;
    for (const std::string& line : lines) {
        // rfind at position 0 tests whether the line starts with the prefix.
        if (line.rfind("StreamMsgProcessor::Heart Beat Timeout Count=", 0) == 0) {
            timeouts.push_back(line);
        }
    }
    ASSERT_GE(timeouts.size(), 2u);
    EXPECT_EQ(timeouts[0], "StreamMsgProcessor::Heart Beat Timeout Count=1.\n");
    EXPECT_EQ(timeouts[1], "StreamMsgProcessor::Heart Beat Timeout Count=2.\n");
    EXPECT_TRUE(WaitForStarts(2));
    EXPECT_FALSE(processor_.HasSession());
}

TEST_F(StreamMsgProcessorTest, WaitingCallbacksAreDroppedWhenTheHelperIsStartedAgain) {
    std::atomic<int> restarts{0};
    ASSERT_NO_FATAL_FAILURE(InitQuick(restarts));
    // The first helper stays connected but never answers, so silence alone causes the restart.
    auto helper = std::make_unique<FakeHelper>();
    ASSERT_TRUE(helper->Connect(processor_.ListenPort()));
    ASSERT_TRUE(Until([&] { return processor_.HasSession(); }));
    std::atomic<int> called{0};
    ASSERT_TRUE(processor_.SendStartRecordRequest({}, "/tmp/y.mp4", [&](int) { ++called; }));
    ASSERT_TRUE(Until([&] { return restarts == 1; }));
    // The new helper's answer finds no waiting callback.
    FakeHelper second;
    ASSERT_TRUE(second.Connect(processor_.ListenPort()));
    ASSERT_TRUE(Until([&] { return processor_.HasSession(); }));
    second.SendText("<cmd id=\"4352\"><Result val=\"0\" /></cmd>");
    // Once the record time from this later command shows, the earlier 4352 answer has been handled
    // too, so `called` staying 0 shows the old callback was dropped.
    second.SendText("<cmd id=\"4355\"><RecordTime val=\"9\" /></cmd>");
    EXPECT_TRUE(Until([&] { return processor_.GetRecordTime() == 9; }));
    EXPECT_EQ(called, 0);
}

TEST_F(StreamMsgProcessorTest, OnlyTheHelperItStartedMayTakeTheHelpersSession) {
    auto options = Options(FreePort());
    options.onlyOwnHelper = true;
    // Now only the process the processor started may hold the helper's session. Others are closed
    // and traced.
    ASSERT_TRUE(processor_.Init(network_.Get(), options));
    // The test's own process is not the helper the processor started.
    FakeHelper stranger;
    ASSERT_TRUE(stranger.Connect(processor_.ListenPort()));
    EXPECT_TRUE(Until([&] { return stranger.Closed(); }));
    EXPECT_FALSE(processor_.HasSession());
    EXPECT_FALSE(processor_.SendAudioFormat({}));
    EXPECT_EQ(traces_.Matching("is not the helper's; closed.").size(), 1u);
}

}  // namespace
}  // namespace meetingcore
