/*
 * Checks ProductFunctionsEngine's answers: enabled flags resolved along dependOn chains, the
 * fallback for names absent from the data, display values taken from the "Renders" parameter, and
 * data written in parts that counts as complete only once a write says so. The fixture initializes
 * an engine built with (true, 8) against a test container, and tests that need other constructor
 * values build their own engine beside it. Function indices name entries of a fixed table read by
 * FunctionName, which the last test walks.
 */
#include "model/ProductFunctionsEngine.h"

#include <gtest/gtest.h>

#include "UserContainer.h"
#include "base/TextConv.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using WBASELIB::WString;

// The defaults give an entry with no dependency name and no parameters, as Whiteboard and Appshare
// use.
ProductFunctions Fn(bool enabled, const char16_t* dependOn = u"",
                    ProductFunctionParams params = {}) {
    return ProductFunctions{enabled, dependOn, std::move(params)};
}

class ProductFunctionsEngineTest : public ::testing::Test {
protected:
    // Init runs before every test, and a failure stops the test before an uninitialized engine is
    // queried.
    void SetUp() override { ASSERT_TRUE(engine.Init(&container)); }
    testsupport::UserContainer container;
    ProductFunctionsEngine engine{true, 8};
};

TEST_F(ProductFunctionsEngineTest, EnabledFollowsTheDependencyChain) {
    engine.WriteProductFunctionsData(
        {
            {u"Whiteboard", Fn(true)},
            {u"CreateWhiteboard", Fn(true, u"Whiteboard")},
            {u"MarkWhiteboard", Fn(true, u"CreateWhiteboard")},
            {u"Appshare", Fn(false)},
            {u"CreateAppshare", Fn(true, u"Appshare")},
            {u"Orphan", Fn(true, u"Missing")},
            {u"LoopA", Fn(true, u"LoopB")},
            {u"LoopB", Fn(true, u"LoopA")},
        },
        true);
    struct Case {
        const char16_t* name;
        bool enabled;
    };
    // Traced per case: MarkWhiteboard is on because CreateWhiteboard and Whiteboard both are.
    // CreateAppshare is off because Appshare is. Orphan's missing dependency and the absent
    // Unknown both take the engine's true, and the LoopA/LoopB cycle yields false.
    for (Case c :
         {Case{u"MarkWhiteboard", true}, Case{u"CreateAppshare", false}, Case{u"Appshare", false},
          Case{u"Unknown", true}, Case{u"Orphan", true}, Case{u"LoopA", false}}) {
        EXPECT_EQ(engine.IsFunctionEnabled(WString(c.name)), c.enabled) << WBASELIB::ToUtf8(c.name);
    }
    // Indices go through the function table. 38 lies past the last entry, 37, and -1 lies before
    // the first, and both are false even though unknown names are true.
    EXPECT_TRUE(engine.IsFunctionEnabled(10));  // MarkWhiteboard
    EXPECT_FALSE(engine.IsFunctionEnabled(7));  // CreateAppshare
    EXPECT_FALSE(engine.IsFunctionEnabled(38));
    EXPECT_FALSE(engine.IsFunctionEnabled(-1));
    // GetDependency returns the stored dependOn name, and the empty string for a name not in the
    // data.
    EXPECT_EQ(engine.GetDependency(u"MarkWhiteboard"), u"CreateWhiteboard");
    EXPECT_EQ(engine.GetDependency(u"Unknown"), u"");
}

TEST_F(ProductFunctionsEngineTest, UnknownNamesTakeTheEnginesAnswer) {
    ProductFunctionsEngine strict(false, 8);
    ASSERT_TRUE(strict.Init(&container));
    // With false as the first constructor argument, names and indices not in the data are
    // disabled.
    EXPECT_FALSE(strict.IsFunctionEnabled(WString(u"Chat")));
    EXPECT_FALSE(strict.IsFunctionEnabled(17));
    ProductFunctionsEngine detached(true, 8);
    EXPECT_FALSE(detached.IsFunctionEnabled(17));  // no container
    // Without Init the display value is 1, the same as for index 38 past the table's end.
    EXPECT_EQ(detached.GetDisplayValue(17), 1);
}

TEST_F(ProductFunctionsEngineTest, DisplayValueReadsRenders) {
    engine.WriteProductFunctionsData(
        {
            {u"Audio", Fn(true, u"", {{u"Renders", u"hide"}})},
            {u"VoicePrivateChat", Fn(true, u"", {{u"Renders", u"set_ash"}})},
            {u"ConfigOthersAudio", Fn(true, u"", {{u"Renders", u"highlight"}})},
            {u"Video", Fn(true, u"", {{u"Renders", u"blink"}})},
            {u"ConfigOthersVideo", Fn(true)},
        },
        true);
    // From the data, hide gives 2, set_ash 4, and highlight and blink 8. Entry 4 has no Renders
    // and index 5 has no entry, and both get 8, the engine's second constructor argument, as the
    // engine built with 4 shows for index 0 with no data at all.
    const int expected[] = {2, 4, 8, 8, 8, 8};  // index 5 is not in the data
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(engine.GetDisplayValue(i), expected[i]) << i;
    EXPECT_EQ(engine.GetDisplayValue(38), 1);
    ProductFunctionsEngine other(true, 4);
    ASSERT_TRUE(other.Init(&container));
    EXPECT_EQ(other.GetDisplayValue(0), 4);
    EXPECT_EQ(engine.GetFunctionParams(u"Audio").at(u"Renders"), u"hide");
    EXPECT_TRUE(engine.GetFunctionParams(u"Unknown").empty());
}

TEST_F(ProductFunctionsEngineTest, PartsAccumulateUntilCompleteThenTheNextWriteStartsOver) {
    testsupport::TraceCapture traces;
    // Chat arrives twice before completion; the first entry is kept and the later Fn(false) is not
    // applied.
    engine.WriteProductFunctionsData({{u"Chat", Fn(true)}}, false);
    engine.WriteProductFunctionsData({{u"Chat", Fn(false)}, {u"Video", Fn(true)}}, false);
    EXPECT_TRUE(engine.IsFunctionEnabled(WString(u"Chat")));
    EXPECT_TRUE(engine.HasFunction(u"Video"));
    EXPECT_FALSE(engine.IsComplete());
    engine.WriteProductFunctionsData({}, true);
    EXPECT_TRUE(engine.IsComplete());
    // Accumulating parts and completing the set trace no clean-up.
    EXPECT_TRUE(traces.Matching("clean data").empty());

    // The first write after a completed set clears the old data, traced once, before storing the
    // new part, so Chat from the earlier set is gone.
    engine.WriteProductFunctionsData({{u"Audio", Fn(true)}}, false);
    EXPECT_EQ(
        traces.Matching("clean data"),
        std::vector<std::string>{
            "meetingcore::ProductFunctionsEngine::WriteProductFunctionsData(), clean data.\n"});
    EXPECT_FALSE(engine.HasFunction(u"Chat"));
    EXPECT_TRUE(engine.HasFunction(u"Audio"));

    // Release drops the data and the completed flag and traces its own qualified name.
    engine.Release();
    EXPECT_FALSE(engine.HasFunction(u"Audio"));
    EXPECT_FALSE(engine.IsComplete());
    EXPECT_EQ(traces.Matching("Release").back(),
              "meetingcore::ProductFunctionsEngine::Release()\n");
}

// The table indices run from 0, Audio, to 37, Voteshare; any index past it names the empty string.
TEST(ProductFunctionNamesTest, TableRunsFromAudioToVoteshare) {
    EXPECT_EQ(ProductFunctionsEngine::FunctionName(0), u"Audio");
    EXPECT_EQ(ProductFunctionsEngine::FunctionName(25), u"MeetPremessionMgm");
    EXPECT_EQ(ProductFunctionsEngine::FunctionName(37), u"Voteshare");
    EXPECT_EQ(ProductFunctionsEngine::FunctionName(38), u"");
}

}  // namespace
}  // namespace meetingcore
