/*
 * Tests ConfigChannel against a fake configuration centre from FakeAVFactory, which records local
 * and plain sets, clears and queries. SetUp initialises the channel, checks that the centre took
 * the channel as its source, and sets the client's GPU model and OS version properties. Local
 * feature JSON maps each key to an array of value/condition entries, while net feature JSON is an
 * array of code/boolean pairs. The tests check which entries reach the centre, how values become
 * texts, and the traces written for refused input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ConfigChannel.h"
#include "support/FakeAVComponents.h"
#include "support/TraceCapture.h"

namespace {

using meetingcore::ConfigChannel;
using testsupport::FakeConfigCenter;
using LocalValue = FakeConfigCenter::LocalValue;

// A channel on a fake centre, with a client whose graphics card is an Intel one.
class ConfigChannelTest : public ::testing::Test {
protected:
    // SetUp also runs again inside the looped cases; Init returns 1 on success.
    void SetUp() override {
        ASSERT_EQ(channel.Init(&factory), 1);
        ASSERT_EQ(factory.configCenter.source, &channel);
        meetingcore::HostInformation host;
        host.GpuModel = u"Mesa Intel(R) UHD Graphics 620";
        host.OsVersion = u"6.1.0";
        channel.SetClientProperties(host);
    }

    void LoadLocal(const std::u16string& json) {
        // The size adds 8 to the length, so it always clears the size check that
        // FeatureTextMustFitItsSizeWithItsTerminator probes.
        channel.LoadLocalFeature(json.c_str(), static_cast<int>(json.size()) + 8);
    }
    // Returns the length bytes written by GetPropertyValue, or "<absent>" when the property is
    // unknown.
    std::string Property(const char* name) {
        char buffer[512] = {};
        int length = sizeof(buffer);
        return channel.GetPropertyValue(name, buffer, &length) ? std::string(buffer, length)
                                                               : "<absent>";
    }
    std::vector<LocalValue>& Local() { return factory.configCenter.local; }

    testsupport::TraceCapture traces;
    testsupport::FakeAVFactory factory;
    ConfigChannel channel;
};

TEST_F(ConfigChannelTest, HardwareConditionsAreMatchedAsSubstringsAndRewriteTheProperty) {
    struct Case {
        const char* name;
        std::u16string json;
        std::vector<LocalValue> expectedSet;
        std::string gpuAfter;
    };
    // A gpuModel condition is checked as a substring of the client property and, on a match,
    // replaces it; osVersion conditions and every condition after the first go to the centre
    // unchecked.
    const std::vector<Case> cases = {
        {"contained text is set and becomes the property",
         uR"({"hw.decode":[{"value":"on","conditions":{"gpuModel":"Intel"}}]})",
         {{"hw.decode", {{"gpuModel", "Intel"}}, "on"}},
         "Intel"},
        {"text not contained is refused",
         uR"({"hw.decode":[{"value":"on","conditions":{"gpuModel":"NVIDIA"}}]})",
         {},
         "Mesa Intel(R) UHD Graphics 620"},
        {"a condition on the OS version is the centre's",
         uR"({"hw.decode":[{"value":"on","conditions":{"osVersion":"10.0"}}]})",
         {{"hw.decode", {{"osVersion", "10.0"}}, "on"}},
         "Mesa Intel(R) UHD Graphics 620"},
        {"only the first condition is checked here",
         uR"({"k":[{"value":"1","conditions":{"osVersion":"x","gpuModel":"NVIDIA"}}]})",
         {{"k", {{"osVersion", "x"}, {"gpuModel", "NVIDIA"}}, "1"}},
         "Mesa Intel(R) UHD Graphics 620"},
        {"no conditions at all",
         uR"({"k":[{"value":"1","conditions":{}}]})",
         {{"k", {}, "1"}},
         "Mesa Intel(R) UHD Graphics 620"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Local() is cleared and SetUp runs again so each case starts from the full GPU text.
        Local().clear();
        SetUp();
        LoadLocal(c.json);
        EXPECT_EQ(Local(), c.expectedSet);
        EXPECT_EQ(Property("gpuModel"), c.gpuAfter);
    }
}

TEST_F(ConfigChannelTest, LocalValuesBecomeTextsAndTheOthersAreSkipped) {
    LoadLocal(
        uR"({"f":[
        {"value":2.25,"conditions":{}},
        {"value":7,"conditions":{}},
        {"value":false,"conditions":{}},
        {"value":true,"conditions":{}},
        {"value":"text","conditions":{}},
        {"value":-3,"conditions":{}},
        {"value":[1,2],"conditions":{}},
        {"value":null,"conditions":{}},
        {"value":3000000000,"conditions":{}},
        {"value":1e39,"conditions":{}},
        {"value":"","conditions":"not an object"},
        {"value":0.5,"conditions":{}}
    ]})");
    std::vector<std::string> values;
    for (const LocalValue& v : Local())
        values.push_back(v.value);
    // Doubles print with six decimals, integers and booleans as text; arrays, null, 3000000000 and
    // 1e39 are skipped, as is the empty text, and 0.5 after it is still set.
    EXPECT_EQ(values, (std::vector<std::string>{"2.250000", "7", "false", "true", "text", "-3",
                                                "0.500000"}));
}

TEST_F(ConfigChannelTest, ConditionsThatAreNotAnObjectEndTheirFeatureOnly) {
    LoadLocal(
        uR"({"a":[{"value":"1","conditions":{}},
                       {"value":"2","conditions":[]},
                       {"value":"3","conditions":{}}],
                  "b":[{"value":"4"}, {"value":"5","conditions":{}}],
                  "c":[{"value":"6","conditions":{}}],
                  "d":"not an array"})");
    std::vector<std::string> set;
    for (const LocalValue& v : Local())
        set.push_back(v.key + "=" + v.value);
    // Feature a stops at its array conditions, so 3 is never set; b's first entry has no
    // conditions, which ends b; d is not an array; c is unaffected.
    EXPECT_EQ(set, (std::vector<std::string>{"a=1", "c=6"}));
}

TEST_F(ConfigChannelTest, FeatureTextMustFitItsSizeWithItsTerminator) {
    const std::u16string json = uR"({"k":[{"value":"1","conditions":{}}]})";
    // The text with its terminator needs json.size() + 1 bytes: a size of that is too small.
    const int needed = static_cast<int>(json.size()) + 1;

    channel.LoadLocalFeature(json.c_str(), needed);
    EXPECT_TRUE(Local().empty());
    EXPECT_EQ(traces.Matching("AppComponent::LoadLocalFeature objDoc.HasParseError.\n").size(), 1u);

    channel.LoadLocalFeature(json.c_str(), needed + 1);
    EXPECT_EQ(Local().size(), 1u);

    traces.Clear();
    // A size of zero traces only the size and parses nothing.
    channel.LoadLocalFeature(json.c_str(), 0);
    EXPECT_EQ(traces.Texts(), std::vector<std::string>{"AppComponent::LoadLocalFeature size:0.\n"});
}

TEST_F(ConfigChannelTest, NetFeaturesTakeCodesWithBooleanValues) {
    const std::u16string json =
        uR"([{"code":"a","value":true},{"code":"b","value":false},{"code":"c","value":1},)"
        uR"({"code":2,"value":true},{"value":true},"x"])";
    channel.LoadNetFeature(json.c_str(), static_cast<int>(json.size()) + 8);
    // Only entries with a string code and a boolean value are set: c has a number value, the next
    // has a number code, then comes one with no code and then a bare string.
    EXPECT_EQ(factory.configCenter.plain,
              (std::vector<std::pair<std::string, std::string>>{{"a", "true"}, {"b", "false"}}));
    EXPECT_EQ(traces.Matching("ConfigChannel::Set ").size(), 2u);
    EXPECT_EQ(traces.Matching("ConfigChannel::Set a,true. Result:Ok.\n").size(), 1u);

    // A set result of -1 is traced as Failed.
    factory.configCenter.setResult = -1;
    const std::u16string one = uR"([{"code":"z","value":true}])";
    channel.LoadNetFeature(one.c_str(), 64);
    EXPECT_EQ(traces.Matching("ConfigChannel::Set z,true. Result:Failed.\n").size(), 1u);

    const std::u16string object = uR"({"code":"a"})";
    channel.LoadNetFeature(object.c_str(), 64);
    // A top-level object and unparsable text each produce their own trace.
    EXPECT_EQ(traces.Matching("AppComponent::LoadNetFeature !objDoc.IsArray().\n").size(), 1u);
    const std::u16string broken = u"[{";
    channel.LoadNetFeature(broken.c_str(), 64);
    EXPECT_EQ(traces.Matching("AppComponent::LoadNetFeature objDoc.HasParseError().\n").size(), 1u);
}

TEST_F(ConfigChannelTest, PropertyValuesAreCopiedBoundedWithTheirLength) {
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // length gives the buffer room on input and the copied count on output; the 5-character value
    // fills room 5 with no terminator, so buffer[5] keeps its 'x'.
    int length = 5;
    ASSERT_EQ(channel.GetPropertyValue("osVersion", buffer, &length), 1);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(buffer, 6), "6.1.0x") << "a value that fills the room is not terminated";
    EXPECT_EQ(
        traces.Matching("ConfigChannel::GetPropertyValue k:osVersion, v:6.1.0, len:5.\n").size(),
        1u);

    length = 8;
    // SetUp never set cpuModel, yet the call returns 1 with length 0, so the property exists with
    // empty text; an unknown name gives 0.
    EXPECT_EQ(channel.GetPropertyValue("cpuModel", buffer, &length), 1) << "set, and empty";
    EXPECT_EQ(length, 0);
    EXPECT_EQ(channel.GetPropertyValue("unknown", buffer, &length), 0);
}

TEST_F(ConfigChannelTest, ClearForgetsLocalValuesFirstAndStopsWhenThatFails) {
    // Clear clears the local values first and then the centre, returning 1 when both succeed.
    EXPECT_EQ(channel.Clear(), 1);
    EXPECT_EQ(factory.configCenter.localClears, 1);
    EXPECT_EQ(factory.configCenter.clears, 1);

    factory.configCenter.localClearResult = 0;
    // When the local clear reports 0, the centre is not cleared and Clear returns 0; each call
    // traces once.
    EXPECT_EQ(channel.Clear(), 0);
    EXPECT_EQ(factory.configCenter.clears, 1);
    EXPECT_EQ(traces.Matching("ConfigChannel::Clear.\n").size(), 2u);
}

TEST_F(ConfigChannelTest, RequestsWithoutKeyOrCentreAreRefused) {
    char buffer[16];
    int length = sizeof(buffer);
    // An empty key or a null buffer is refused before the centre is reached, while
    // QueryLocalFeature forwards its key.
    EXPECT_EQ(channel.QueryFeature("", buffer, &length), 0);
    EXPECT_EQ(channel.QueryFeature("k", nullptr, &length), 0);
    EXPECT_EQ(channel.QueryLocalFeature("k", buffer, &length), 1);
    EXPECT_EQ(factory.configCenter.localQueried, std::vector<std::string>{"k"});
    EXPECT_TRUE(factory.configCenter.queried.empty());
    EXPECT_EQ(channel.LocalSet("", nullptr, 0, "v"), 0);
    EXPECT_EQ(channel.Set("", "v"), 0);

    ConfigChannel alone;
    factory.configCenterAvailable = false;
    // With no centre on offer, Init traces the failing hr and returns 0, and the channel then
    // refuses Clear and LocalSet.
    EXPECT_EQ(alone.Init(&factory), 0);
    EXPECT_EQ(traces.Matching("ConfigChannel::Init failed,hr = 80004002.\n").size(), 1u);
    EXPECT_EQ(alone.Clear(), 0);
    EXPECT_EQ(alone.LocalSet("k", nullptr, 0, "v"), 0);
}

}  // namespace
