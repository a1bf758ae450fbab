/*
 * Checks the AV environment component made by the framework's factory: its screen-lock flag, and a
 * monitor reached through a second interface of the same object that sends text reports to one
 * sink at a time. The test starts monitoring and times two reports, moves the reports to a second
 * sink, then stops and restarts to show that stopping ends the calls to the old sink. Releasing
 * the last reference while a monitor still runs closes the test.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ComponentFactory.h"
#include "kx/IAVEnv.h"
#include "support/Inbox.h"
#include "support/TempDir.h"

namespace {

using namespace kx;
using namespace std::chrono_literals;

class Reports final : public IAVMonitorSink {
public:
    // Copies the text, since only a pointer and length are given for this call, and queues it for
    // the test thread to wait on.
    void OnMonitorReport(const char* report, int length) override {
        texts.Push(std::string(report, length));
    }
    testsupport::Inbox<std::string> texts;
};

TEST(AVEnv, ReportsAboutOnceASecondWhileMonitoringAndKeepsTheScreenLock) {
    testsupport::TempDir dir;
    auto factory =
        KXPtr<IComponentFactory>::Attach(new framework::ComponentFactory({0, "", dir.Path()}));
    KXPtr<IAVEnv> env;
    ASSERT_EQ(factory->CreateComponent(CLSID_AVEnv, IID_IAVEnv, nullptr, env.PutVoid()), KX_OK);
    auto source = QueryAs<IAVMonitorDataSource>(env.Get(), IID_IAVMonitorDataSource);
    ASSERT_TRUE(source);

    EXPECT_FALSE(env->IsScreenLocked());
    EXPECT_EQ(env->SetScreenLocked(true), 0);
    EXPECT_TRUE(env->IsScreenLocked());
    env->SetScreenLocked(false);
    EXPECT_FALSE(env->IsScreenLocked());

    EXPECT_EQ(env->GetState(), 0);
    // A null sink is refused with a negative result.
    EXPECT_LT(source->StartMonitor(nullptr), 0);
    Reports first;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(source->StartMonitor(&first), 0);
    EXPECT_EQ(env->GetState(), 1);
    for (int i = 0; i < 2; ++i) {
        const auto report = first.texts.Pop(10s);
        ASSERT_TRUE(report) << "report " << i;
        EXPECT_EQ(*report, R"({"title":"aci","streams":[]})");
    }
    // Two reports that arrive no sooner than two seconds after the start show that at least one
    // second lies before each.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s) << "not faster than once a second";

    // A second start moves the reports to the new sink.
    Reports second;
    ASSERT_EQ(source->StartMonitor(&second), 0);
    // Empties whatever reached the first sink before the switch, so that from here on it must
    // receive nothing.
    while (first.texts.Pop(0ms)) {
    }
    ASSERT_TRUE(second.texts.Pop(10s));
    EXPECT_EQ(first.texts.Size(), 0u);

    ASSERT_EQ(source->StopMonitor(), 0);
    EXPECT_EQ(env->GetState(), 0);
    // Stopping joined the thread: the sink hears nothing more and may go.
    const std::size_t heard = second.texts.Size();
    ASSERT_EQ(source->StartMonitor(&first), 0);
    ASSERT_TRUE(first.texts.Pop(10s));
    // The second sink's count staying at heard shows that no report reached it after the stop.
    EXPECT_EQ(second.texts.Size(), heard);
    source.Reset();
    env.Reset();  // the last release stops the monitor too
}

}  // namespace
