/*
 * Feeds monitor reports to the environment component through the sink the fake factory captures,
 * then checks the per-stream values that MonitorData keeps. Streams are keyed by title, section,
 * suid and duid, and also by media type and id when a report gives them. A later report for the
 * same key replaces all of that stream's values, and text that does not parse is dropped with a
 * trace. Stopping monitoring clears the sink, and leaving the scope releases the factory's
 * environment.
 */
#include <gtest/gtest.h>

#include "av/AVEnvComponent.h"
#include "support/FakeAVComponents.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::StreamKey;

TEST(AVMonitorData, KeepsTheLatestValuesOfEachStream) {
    testsupport::TraceCapture traces;
    testsupport::FakeAVFactory factory;
    {
        meetingcore::AVEnvComponent env;
        ASSERT_EQ(env.Init(&factory), kx::KX_OK);
        ASSERT_EQ(env.StartMonitorData(), kx::KX_OK);
        EXPECT_EQ(env.GetState(), 1);
        ASSERT_NE(factory.env.sink, nullptr);

        const std::string first =
            R"({"title":"vei","sqos":[{"suid":"1001","duid":"0","frmr":15,"pktlr":0.5,"totsb":100}],)"
            R"("rqos":[{"suid":"1002","duid":"1001","frmr":12,"jitter":4,"totrb":50}]})";
        // One sqos stream from 1001 and one rqos stream from 1002 to 1001.
        factory.env.sink->OnMonitorReport(first.data(), static_cast<int>(first.size()));
        const std::string later =
            R"({"title":"vei","sqos":[{"suid":"1001","duid":"0","frmr":30}]})";
        // Same sqos key as before with only a frame rate, so bytes sent fall back to 0 rather than
        // keeping 100.
        factory.env.sink->OnMonitorReport(later.data(), static_cast<int>(later.size()));
        const std::string broken = R"({"title":)";
        // Cut-off JSON that must leave both streams unchanged.
        factory.env.sink->OnMonitorReport(broken.data(), static_cast<int>(broken.size()));

        const auto streams = env.MonitorData()->Streams();
        // Only two keys remain: the later report updated an existing stream, and the broken one
        // added none.
        ASSERT_EQ(streams.size(), 2u);
        const auto& sent = streams.at(StreamKey{"vei", "sqos", "1001", "0"});
        EXPECT_EQ(sent.frameRate, 30);
        EXPECT_EQ(sent.bytesSent, 0) << "the latest report replaces the stream's values";
        const auto& received = streams.at(StreamKey{"vei", "rqos", "1002", "1001"});
        EXPECT_EQ(received.jitter, 4);
        EXPECT_EQ(received.bytesReceived, 50);
        EXPECT_EQ(traces.Matching("AVMonitorData::ParseReport not a report.\n").size(), 1u);

        // The media processor's reports name each stream's media: one user's audio and camera
        // are kept apart.
        const std::string media =
            R"({"title":"videomp","rqos":[{"suid":"1002","duid":"1001","mtype":1,"mid":0,"frmr":50},)"
            R"({"suid":"1002","duid":"1001","mtype":2,"mid":3,"frmr":15}]})";
        factory.env.sink->OnMonitorReport(media.data(), static_cast<int>(media.size()));
        const auto withMedia = env.MonitorData()->Streams();
        // Same users and section, but mtype 1 with mid 0 and mtype 2 with mid 3 give two separate
        // keys.
        EXPECT_EQ(withMedia.at(StreamKey{"videomp", "rqos", "1002", "1001", "1", "0"}).frameRate,
                  50);
        EXPECT_EQ(withMedia.at(StreamKey{"videomp", "rqos", "1002", "1001", "2", "3"}).frameRate,
                  15);

        EXPECT_EQ(env.SetScreenLocked(true), 0);
        EXPECT_TRUE(factory.env.locked);
        // Stopping detaches the sink from the fake environment.
        EXPECT_EQ(env.StopMonitorData(), 0);
        EXPECT_EQ(factory.env.sink, nullptr);
    }
    EXPECT_EQ(factory.env.refs, 0);
}

}  // namespace
