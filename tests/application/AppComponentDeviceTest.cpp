/*
 * Tests the application component's device and feature setup over the framework's component
 * factory, with fake audio, environment, cameras, configuration centre and local store in front of
 * it. Each test gives the component the fakes in SetUp, calls Start to Init it, then
 * InitDeviceFeature and EnableDevice, and checks what the fakes recorded: creations, store reads
 * with their buffer sizes, references held, and host properties written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComponentFactory.h"
#include "application/AppComponent.h"
#include "core/AppConfig.h"
#include "support/FakeAVComponents.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::AppComponent;

// Local feature data whose text is `length` characters long.
std::u16string LocalFeatureOfLength(size_t length) {
    const std::u16string head = uR"({"k":[{"value":")";
    const std::u16string tail = uR"(","conditions":{}}]})";
    // The text is head, padding of 'v' and tail, so length must be at least 36, the head's 16 plus
    // the tail's 20; for example, 100 gives 64 'v's.
    return head + std::u16string(length - head.size() - tail.size(), u'v') + tail;
}

// The application component over the framework's own services, with fake devices and a fake
// configuration centre in front of them.
class AppComponentDevices : public ::testing::Test {
protected:
    void SetUp() override {
        app.UseComponentFactory(&factory, data.Path());
        app.SetAppConfig(&config);
    }
    void Start() { ASSERT_EQ(app.Init(u"3.23.0.1"), 1); }

    testsupport::TempDir data;
    testsupport::TraceCapture traces;
    // Members are built in declaration order, so data exists before the framework takes its path,
    // and framework exists before factory takes framework.Get().
    kx::KXPtr<kx::IComponentFactory> framework = kx::KXPtr<kx::IComponentFactory>::Attach(
        new kx::framework::ComponentFactory({0, "", data.Path()}));
    testsupport::FakeAVFactory factory{framework.Get()};
    testsupport::FakeLocalStore store;
    meetingcore::AppConfig config;
    AppComponent app;
};

// Without Init, both calls answer 0 and the fakes see no creation, configuration source or read.
TEST_F(AppComponentDevices, NothingIsMadeBeforeTheApplicationsPumps) {
    EXPECT_EQ(app.InitDeviceFeature(&store), 0);
    EXPECT_EQ(app.EnableDevice({}), 0);
    EXPECT_EQ(app.GetAVDevice(), nullptr);
    EXPECT_EQ(app.GetAVEnv(), nullptr);
    EXPECT_EQ(app.GetFeatureChannel(), nullptr);
    EXPECT_EQ(factory.audioCreations, 0);
    EXPECT_EQ(factory.envCreations, 0);
    EXPECT_EQ(factory.configCenter.source, nullptr);
    EXPECT_TRUE(store.reads.empty());
}

TEST_F(AppComponentDevices, ASecondInitReloadsTheFeaturesAndKeepsTheDevice) {
    Start();
    store.values[u"App.Net.Feature.Data"] = uR"([{"code":"net.a","value":true}])";
    ASSERT_EQ(app.InitDeviceFeature(&store), 1);
    meetingcore::AppAVDevice* device = app.GetAVDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(factory.configCenter.source, app.GetFeatureChannel());
    EXPECT_EQ(factory.configCenter.plain,
              (std::vector<std::pair<std::string, std::string>>{{"net.a", "true"}}));

    // The second call clears the local features again (two clears) and adds the net feature a
    // second time, yet keeps the same device with one audio creation.
    ASSERT_EQ(app.InitDeviceFeature(&store), 1);
    EXPECT_EQ(app.GetAVDevice(), device);
    EXPECT_EQ(factory.audioCreations, 1);
    EXPECT_EQ(factory.configCenter.localClears, 2);
    EXPECT_EQ(factory.configCenter.plain.size(), 2u);
}

TEST_F(AppComponentDevices, StoredFeatureTextIsReadAgainWhenLongerThanTheFirstRoom) {
    struct Case {
        const char* name;
        size_t length;
        int reportedSize;  // 0: the store reports the size it needs
        std::vector<int> reads;
        bool loaded;
    };
    // reads lists the buffer sizes handed to the store. 5119 characters plus the terminator fill
    // 5120 exactly. With 6000, the store reports 6001 needed and the second read gets five times
    // that, 30005. With a reported 1000, the second read gets 5000, too small, so nothing loads.
    const std::vector<Case> cases = {
        {"fits the first read", 100, 0, {5120}, true},
        {"exactly the first room with its terminator", 5119, 0, {5120}, true},
        {"longer: read on the second try", 6000, 0, {5120, 30005}, true},
        {"longer than five times what the store reported", 6000, 1000, {5120, 5000}, false},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.values[u"App.Local.Feature.Data"] = LocalFeatureOfLength(c.length);
        store.reportedSize = c.reportedSize;
        store.reads.clear();
        factory.configCenter.local.clear();
        ASSERT_EQ(app.InitDeviceFeature(&store), 1);
        // The net data is missing: one read of the first room, one of none.
        EXPECT_EQ(std::vector<int>(store.reads.begin(), store.reads.end() - 2), c.reads);
        EXPECT_EQ(factory.configCenter.local.size(), c.loaded ? 1u : 0u);
    }
    // Only the last case's reads remain: its two local reads, then the net data's two.
    EXPECT_EQ(store.reads, (std::vector<int>{5120, 5000, 5120, 0}));
}

TEST_F(AppComponentDevices, AnEmptyStoredTextIsTracedWithTheStoresError) {
    Start();
    store.values[u"App.Local.Feature.Data"] = u"";
    store.values[u"App.Net.Feature.Data"] = u"";
    ASSERT_EQ(app.InitDeviceFeature(&store), 1);
    EXPECT_EQ(traces.Matching("AppComponent::ReloadFeature read local feature err : 0.\n").size(),
              1u);
    EXPECT_EQ(traces.Matching("AppComponent::ReloadFeature read net feature err : 0.\n").size(),
              1u);

    // A clear result of 0 makes the local clear fail, which is traced once; with both flags false,
    // the following call reads nothing from the store.
    factory.configCenter.localClearResult = 0;
    app.ReloadFeature(&store, false, true);
    EXPECT_EQ(traces.Matching("AppComponent::ReloadFeature clear feature failed.\n").size(), 1u);
    const size_t reads = store.reads.size();
    app.ReloadFeature(&store, false, false);
    EXPECT_EQ(store.reads.size(), reads) << "nothing to reload";
}

TEST_F(AppComponentDevices, TheHostDescriptionFollowsTheDevices) {
    factory.audio.captureNames = {u"Mic"};
    factory.audio.playNames = {u"Speakers"};
    // Each added camera shows up as "Camera N;", so index 0 gives "Camera 0;".
    factory.machine.Add(0);
    Start();
    ASSERT_EQ(app.InitDeviceFeature(&store), 1);
    meetingcore::HostInformation host;
    host.GpuModel = u"Intel UHD";
    ASSERT_EQ(app.EnableDevice(host), 1);

    EXPECT_EQ(app.GetAVDeviceState(), 1);
    ASSERT_NE(app.GetAudioTest(), nullptr);
    EXPECT_EQ(factory.audio.callback, app.GetAudioTest()) << "the audio test hears the device";
    meetingcore::HostInformation stored = config.CopyHostInformation();
    EXPECT_EQ(stored.GpuModel, u"Intel UHD");
    EXPECT_EQ(stored.Microphone, u"Mic;");
    EXPECT_EQ(stored.Speaker, u"Speakers;");
    EXPECT_EQ(stored.CameraModel, u"Camera 0;");
    // length goes in as the buffer's capacity and comes back as the number of bytes written, which
    // is why it is reset before the second read.
    char value[64] = {};
    int length = sizeof(value);
    ASSERT_EQ(app.GetFeatureChannel()->GetPropertyValue("microphone", value, &length), 1);
    EXPECT_EQ(std::string(value, length), "Mic;");

    factory.audio.captureNames = {u"Mic", u"Headset"};
    // A changed device list rebuilds only the device names, so the GPU model set through
    // EnableDevice survives.
    app.OnDeviceListChanged(true);
    stored = config.CopyHostInformation();
    EXPECT_EQ(stored.Microphone, u"Mic;Headset;");
    EXPECT_EQ(stored.GpuModel, u"Intel UHD");
    length = sizeof(value);
    ASSERT_EQ(app.GetFeatureChannel()->GetPropertyValue("microphone", value, &length), 1);
    EXPECT_EQ(std::string(value, length), "Mic;Headset;");
}

TEST_F(AppComponentDevices, ReleaseGivesBackEveryDeviceReference) {
    factory.machine.Add(0);
    factory.machine.Add(1);
    Start();
    ASSERT_EQ(app.InitDeviceFeature(&store), 1);
    ASSERT_EQ(app.EnableDevice({}), 1);
    EXPECT_GT(factory.CameraReferences(), 0);
    // Release must drop every camera, audio, environment and configuration-centre reference and
    // unhook the audio callback, so each count returns to zero.
    app.Release();
    EXPECT_EQ(factory.CameraReferences(), 0);
    EXPECT_EQ(factory.audio.refs, 0);
    EXPECT_EQ(factory.audio.callback, nullptr);
    EXPECT_EQ(factory.env.refs, 0);
    EXPECT_EQ(factory.configCenter.source, nullptr);
    EXPECT_EQ(factory.configCenter.refs, 0);
    EXPECT_EQ(app.GetAVDevice(), nullptr);
}

}  // namespace
