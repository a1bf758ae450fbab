/*
 * Checks how the share utility logs in over a connection and creates, reuses and releases its
 * media processor. Also checks that the AVMPCall wrappers pass ids to the processor as decimal
 * text and answer kNoProcessor when there is no processor. Also checks that RenderNotifyUtil
 * routes a render event either to a window post or to a callback, chosen by the registration kind.
 * The fixture starts an owner pump before each test, so posted login results can be read back
 * through an inbox. Traces are captured and matched as whole lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "av/AVMPCall.h"
#include "av/AVShareUtil.h"
#include "av/RenderNotifyUtil.h"
#include "support/FakeAVComponents.h"
#include "support/Inbox.h"
#include "support/OwnerPump.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::AVMPCall;
using meetingcore::AVShareUtil;
using meetingcore::RenderNotifyRegistration;
using meetingcore::RenderNotifyUtil;

// Hears message 1004 on the owner's pump.
class LoginInbox final : public commonutil::IMsgHandler {
public:
    explicit LoginInbox(meetingcore::PumpHandler& pump) : pump_(pump) {
        pump_.RegisterHandler(this);
        pump_.RegisterMsg(AVShareUtil::kMsgAVMPNotify, this);
    }
    ~LoginInbox() {
        pump_.UnregisterMsg(AVShareUtil::kMsgAVMPNotify);
        pump_.UnregisterHandler(this);
    }
    // Records only param1 and frees the message itself, since the handler claims it by returning
    // true.
    bool HandleProcess(commonutil::Message* msg) override {
        params.Push(msg->param1);
        pump_.FreeMsg(msg);
        return true;
    }
    testsupport::Inbox<intptr_t> params;

private:
    meetingcore::PumpHandler& pump_;
};

class AVShareUtilTest : public ::testing::Test {
protected:
    // Login posts its result to the owner pump, so the pump must be running before any test posts.
    void SetUp() override { ASSERT_TRUE(pump.Start()); }

    testsupport::TraceCapture traces;
    testsupport::OwnerPump pump;
    testsupport::FakeAVFactory factory;
    testsupport::FakeKspConnection ksp;
    // Declared after the factory, so it is destroyed first and can still release what the factory
    // handed it.
    AVShareUtil util{&factory};
};

// Usable means connected with any session type, or proxy-connected on a proxy session only; every
// other pair fails. Each case posts 1 or 0 and logs a failure line only when it fails.
TEST_F(AVShareUtilTest, LoginTakesStatusTwoOrAProxyConnectedProxySession) {
    struct Case {
        int status;
        int sessionType;
        bool usable;
    };
    const Case cases[] = {
        {kx::kKspStatusConnected, kx::kKspSessionDirect, true},
        {kx::kKspStatusConnected, kx::kKspSessionProxy, true},
        {kx::kKspStatusProxyConnected, kx::kKspSessionProxy, true},
        {kx::kKspStatusProxyConnected, kx::kKspSessionDirect, false},
        {kx::kKspStatusConnecting, kx::kKspSessionProxy, false},
        {kx::kKspStatusLost, kx::kKspSessionDirect, false},
    };
    LoginInbox inbox(pump.owner);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " type " << c.sessionType);
        // Clears traces so each case counts only its own failure line.
        traces.Clear();
        ksp.status = c.status;
        ksp.sessionType = c.sessionType;
        EXPECT_EQ(util.Login(&ksp, &pump.owner), c.usable);
        EXPECT_EQ(inbox.params.Pop(), c.usable ? 1 : 0);
        const std::string failure =
            "AVShareUtil::Login() failed, status=" + std::to_string(c.status) +
            ", stype=" + std::to_string(c.sessionType) + ".\n";
        EXPECT_EQ(traces.Matching(failure).size(), c.usable ? 0u : 1u);
    }
}

// A null connection fails before anything is posted; the 50 ms wait gives a stray post time to
// arrive.
TEST_F(AVShareUtilTest, LoginWithoutConnectionPostsNothing) {
    LoginInbox inbox(pump.owner);
    EXPECT_FALSE(util.Login(nullptr, &pump.owner));
    EXPECT_EQ(traces.Matching("AVShareUtil::Login() error, ksp = nullptr.\n").size(), 1u);
    EXPECT_FALSE(inbox.params.Pop(std::chrono::milliseconds(50)).has_value());
}

// A second Init with a processor already present succeeds without creating another. Uninit drops
// the processor's last reference after calling its uninit.
TEST_F(AVShareUtilTest, InitCreatesTheProcessorOnceWithTheGivenParts) {
    testsupport::FakeRenderManager remote;
    ASSERT_EQ(util.Init(&factory.audio, &remote, nullptr, &ksp, &factory.configCenter), kx::KX_OK);
    ASSERT_EQ(util.Init(&factory.audio, &remote, nullptr, &ksp, &factory.configCenter), kx::KX_OK);
    EXPECT_EQ(factory.mediaProcessorCreations, 1);
    EXPECT_EQ(util.Processor(), &factory.mediaProcessor);
    EXPECT_EQ(factory.mediaProcessor.initialisedWith.remote, &remote);
    EXPECT_EQ(factory.mediaProcessor.initialisedWith.connection, &ksp);
    util.Uninit();
    EXPECT_EQ(util.Processor(), nullptr);
    EXPECT_EQ(factory.mediaProcessor.refs, 0);
    EXPECT_EQ(factory.mediaProcessor.calls.back(), "uninit");
}

// Covers both failure paths: the factory has no processor, or the processor's init returns -1. In
// the second path the created processor is released, leaving refs at 0.
TEST_F(AVShareUtilTest, InitFailuresLeaveNoProcessor) {
    factory.mediaProcessorAvailable = false;
    EXPECT_TRUE(kx::KX_FAILED(util.Init(&factory.audio, nullptr, nullptr, &ksp, nullptr)));
    EXPECT_EQ(traces.Matching("Create videomp component failed.\n").size(), 1u);

    factory.mediaProcessorAvailable = true;
    factory.mediaProcessor.initResult = -1;
    EXPECT_TRUE(kx::KX_FAILED(util.Init(&factory.audio, nullptr, nullptr, &ksp, nullptr)));
    EXPECT_EQ(traces.Matching("Initialize videomp failed.\n").size(), 1u);
    EXPECT_EQ(util.Processor(), nullptr);
    EXPECT_EQ(factory.mediaProcessor.refs, 0) << "the processor is released again";
}

TEST(AVMPCallTest, PassesIdsAsDecimalTextAndAnswersOneWithoutProcessor) {
    testsupport::TraceCapture traces;
    testsupport::FakeMediaProcessor processor;
    processor.stopResult = -7;
    // 4000000000 goes to the processor as unsigned text, but the trace prints it as a signed
    // 32-bit value: 4000000000 − 4294967296 = −294967296.
    EXPECT_EQ(AVMPCall::StartRecvMedia2(&processor, 4000000000u, 1, 240, 9, 1), 0);
    // The stop result is passed through unchanged (-7), while start and pause answer 0 here.
    EXPECT_EQ(AVMPCall::StopRecvMedia(&processor, 12, 2, 3), -7);
    EXPECT_EQ(AVMPCall::PauseRecvMedia(&processor, 12, 2, 3, true), 0);
    EXPECT_EQ(processor.calls, (std::vector<std::string>{"start 4000000000 1 240 9 1",
                                                         "stop 12 2 3", "pause 12 2 3 1"}));
    EXPECT_EQ(traces
                  .Matching("AVMPCall::StartRecvMedia2 remoteUser:-294967296,mediaType:1,"
                            "mediaID:240,dwRenderID:9,eType:1.\n")
                  .size(),
              1u);
    EXPECT_EQ(
        traces.Matching("AVMPCall::StopRecvMedia remoteUser:12,mediaType:2,mediaID:3.\n").size(),
        1u);

    EXPECT_EQ(AVMPCall::StartRecvMedia2(nullptr, 1, 1, 0, 1, 1), AVMPCall::kNoProcessor);
    EXPECT_EQ(AVMPCall::StopRecvMedia(nullptr, 1, 1, 0), AVMPCall::kNoProcessor);
    EXPECT_EQ(AVMPCall::PauseRecvMedia(nullptr, 1, 1, 0, false), AVMPCall::kNoProcessor);
    EXPECT_EQ(AVMPCall::SetAudioSource(nullptr, nullptr), AVMPCall::kNoProcessor);
    EXPECT_EQ(AVMPCall::AddVideoSource(nullptr, 0, nullptr), AVMPCall::kNoProcessor);
    EXPECT_EQ(AVMPCall::RemoveSource(nullptr, 2, 0), AVMPCall::kNoProcessor);
    EXPECT_EQ(AVMPCall::SetSourceOption(nullptr, 2, 0, 1, 1), AVMPCall::kNoProcessor);
}

// Process takes the event first and the render id second. A window registration posts (window,
// messageId, renderId, event). A function registration calls (event, messageId, renderId, event,
// 0, userValue).
TEST(RenderNotifyUtilTest, RoutesByRenderIdToAWindowOrAFunction) {
    testsupport::TraceCapture traces;
    std::vector<std::tuple<intptr_t, uint32_t, intptr_t, intptr_t>> posts;
    RenderNotifyUtil util([&](intptr_t window, uint32_t id, intptr_t wparam, intptr_t lparam) {
        posts.emplace_back(window, id, wparam, lparam);
    });
    std::vector<std::tuple<int, uint32_t, uint32_t, int, int, intptr_t>> calls;
    RenderNotifyRegistration toWindow;
    toWindow.kind = RenderNotifyRegistration::kPostWindowMessage;
    toWindow.window = 77;
    toWindow.messageId = 5001;
    RenderNotifyRegistration toFunction;
    toFunction.kind = RenderNotifyRegistration::kCallFunction;
    toFunction.messageId = 5002;
    toFunction.userValue = 99;
    toFunction.function = [&](int ev, uint32_t id, uint32_t render, int ev2, int zero,
                              intptr_t user) {
        calls.emplace_back(ev, id, render, ev2, zero, user);
    };
    RenderNotifyRegistration otherKind;
    // Kind 4 is neither registered kind, so Process must drop it even though a function is set.
    otherKind.kind = 4;
    otherKind.function = toFunction.function;
    util.Register(10, toWindow);
    util.Register(11, toFunction);
    util.Register(12, otherKind);

    util.Process(6, 10);
    util.Process(7, 11);
    util.Process(8, 12);  // another kind: ignored
    util.Process(9, 13);  // unknown
    util.Process(9, 0);   // no render id
    util.Unregister(10);
    // Render id 10 was unregistered above, so this second event must not produce another post.
    util.Process(6, 10);

    EXPECT_EQ(posts,
              (std::vector<std::tuple<intptr_t, uint32_t, intptr_t, intptr_t>>{{77, 5001, 10, 6}}));
    EXPECT_EQ(calls, (std::vector<std::tuple<int, uint32_t, uint32_t, int, int, intptr_t>>{
                         {7, 5002, 11, 7, 0, 99}}));
    EXPECT_EQ(traces.Matching("RenderNotifyUtil::Process [render id:11, ev:7].\n").size(), 1u);
}

}  // namespace
