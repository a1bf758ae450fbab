/*
 * Checks KX_TRACE through a capture: one line per call carrying the source file's bare name and
 * line, output only at levels 0 to 2, and no cut on long text.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/Trace.h"
#include "support/TraceCapture.h"

namespace {

TEST(Trace, WritesOneFormattedLineWithTheSourceFileNameAndLine) {
    testsupport::TraceCapture capture;
    // The trace call sits on the very next line, so its reported line must equal this value.
    const int line = __LINE__ + 1;
    KX_TRACE("%s(%d)\n", "meetingcore::Test::Op", 5);
    auto lines = capture.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].file, "TraceTest.cpp");
    EXPECT_EQ(lines[0].line, line);
    EXPECT_EQ(lines[0].text, "meetingcore::Test::Op(5)\n");
}

TEST(Trace, NothingIsWrittenAboveLevelTwo) {
    testsupport::TraceCapture capture;
    for (int level : {0, 1, 2, 3, 5}) {
        capture.SetLevel(level);
        KX_TRACE("level %d.\n", level);
    }
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"level 0.\n", "level 1.\n",
                                                         "level 2.\n"}));
    capture.SetLevel(3);
    // At level 3 TraceEnabled reports false, matching the silence above level 2.
    EXPECT_FALSE(WBASELIB::TraceEnabled());
}

TEST(Trace, LongLinesAreNotCut) {
    testsupport::TraceCapture capture;
    const std::string big(5000, 'x');
    KX_TRACE("PrintXml:%s.\n", big.c_str());
    ASSERT_EQ(capture.Texts().size(), 1u);
    EXPECT_EQ(capture.Texts()[0], "PrintXml:" + big + ".\n");
}

}  // namespace
