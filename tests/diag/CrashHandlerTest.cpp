/*
 * Checks the crash handler through its static interface: install counting and the saved SIGSEGV
 * action, the default and clamped report settings, the mapping of a signal context to an exception
 * code and name, and the call stack written into a report. The call-stack tests fill a
 * CrashContext by hand, call WriteReport directly and read back the single .RPT file through the
 * helpers in CrashReportFiles.h. Global handler state persists across tests, so each test that
 * installs also uninstalls, and the call-stack fixture resets the folder, the crash command and
 * the debugger setting.
 */
#include "diag/CrashHandler.h"

#include <signal.h>
#include <string.h>

#include <gtest/gtest.h>

#include "base/TextConv.h"
#include "diag/CrashReportFiles.h"
#include "platform/CoreDump.h"

namespace {

using meetingcore::CrashHandler;
using meetingcore::ReportToolCommand;
using platform::CrashContext;
using testsupport::TempFolder;

// Passing a null new action makes sigaction only read the current SIGSEGV disposition, so the
// probe never changes what it measures; the pointer is returned as void* so that handlers can be
// compared with EXPECT_EQ.
void* SegvAction() {
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    return reinterpret_cast<void*>(current.sa_sigaction);
}

// Only the first Install replaces the action and only the Uninstall that brings the count back to
// zero restores the saved one; the count never goes below zero, and a later Install puts the same
// handler back.
TEST(CrashHandler, InstallsAreCountedAndTheLastUninstallRestores) {
    void* const before = SegvAction();
    CrashHandler::Install();
    void* const installed = SegvAction();
    EXPECT_NE(installed, before);
    CrashHandler::Install();
    EXPECT_EQ(CrashHandler::InstallCount(), 2);
    CrashHandler::Uninstall();
    EXPECT_EQ(SegvAction(), installed) << "one install is still counted";
    CrashHandler::Uninstall();
    EXPECT_EQ(SegvAction(), before);
    CrashHandler::Uninstall();  // one too many changes nothing
    EXPECT_EQ(CrashHandler::InstallCount(), 0);
    CrashHandler::Install();
    EXPECT_EQ(SegvAction(), installed);
    CrashHandler::Uninstall();
    EXPECT_EQ(SegvAction(), before);
}

// The first Install derives its defaults from the running executable: a "log/" folder beside it
// that already exists afterwards, and a report name equal to the executable name.
TEST(CrashHandler, FirstInstallPointsReportsBesideTheProgram) {
    CrashHandler::Install();
    const std::string folder = WBASELIB::ToUtf8(CrashHandler::GetReportFolder());
    EXPECT_TRUE(folder.ends_with("/log/")) << folder;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(CrashHandler::GetReportName(), u"test_diag");
    CrashHandler::Uninstall();
}

TEST(CrashHandler, ReportFolderAndCommandKeepTheirLimits) {
    const std::u16string longFolder(300, u'f');
    CrashHandler::SetReportFolder(longFolder);
    // A 300-unit folder is cut to its first 260 units rather than refused.
    EXPECT_EQ(CrashHandler::GetReportFolder(), longFolder.substr(0, 260));

    // The program and the arguments are counted together with one terminating byte each:
    // "/bin/tool" takes 10 bytes.
    ReportToolCommand command{"/bin/tool", {std::string(500, 'a'), std::string(530, 'b'), "c"}};
    CrashHandler::SetCrashCommand(command);
    // 10 + 501 bytes fit in 1040, 531 more do not: that argument and the rest are dropped
    // whole rather than cut.
    const ReportToolCommand kept = CrashHandler::GetCrashCommand();
    EXPECT_EQ(kept.program, "/bin/tool");
    ASSERT_EQ(kept.arguments.size(), 1u);
    EXPECT_EQ(kept.arguments[0], std::string(500, 'a'));
    // Drops "c" so that only the shortened second argument is tested against the limit.
    command.arguments.pop_back();
    command.arguments[1].resize(527);  // 10 + 501 + 528 + 1 spare byte
    CrashHandler::SetCrashCommand(command);
    EXPECT_EQ(CrashHandler::GetCrashCommand().arguments, command.arguments);

    // Without a program the arguments are dropped too and the stored command is empty.
    CrashHandler::SetCrashCommand({"", {"/usr/bin/touch", "x"}});
    EXPECT_TRUE(CrashHandler::GetCrashCommand().program.empty());
    EXPECT_TRUE(CrashHandler::GetCrashCommand().arguments.empty());
}

// One row of the signal table: the CrashContext inputs, the expected 32-bit code and the name that
// ExceptionName returns for that code.
struct CodeCase {
    int signal;
    int code;
    uintptr_t faultAddress;
    uint32_t expected;
    const char* name;
};

class ExceptionCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ExceptionCodeTest, SignalMapsToCodeAndName) {
    const CodeCase& c = GetParam();
    CrashContext context;
    context.signal = c.signal;
    context.code = c.code;
    // A fixed stack pointer lets the rows give fault addresses relative to it.
    context.sp = 0x7ffc00100000;
    context.faultAddress = c.faultAddress;
    const uint32_t code = CrashHandler::ExceptionCode(context);
    EXPECT_EQ(code, c.expected);
    EXPECT_STREQ(CrashHandler::ExceptionName(code, c.signal), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ExceptionCodeTest,
    ::testing::Values(
        CodeCase{SIGSEGV, SEGV_MAPERR, 0, 0xC0000005, "ACCESS_VIOLATION"},
        // A fault just below the stack pointer: the stack ran out.
        CodeCase{SIGSEGV, SEGV_ACCERR, 0x7ffc00100000 - 8, 0xC00000FD, "STACK_OVERFLOW"},
        CodeCase{SIGSEGV, SEGV_MAPERR, 0x7ffc00100000 - 0x20000, 0xC0000005, "ACCESS_VIOLATION"},
        CodeCase{SIGFPE, FPE_INTDIV, 0, 0xC0000094, "INT_DIVIDE_BY_ZERO"},
        CodeCase{SIGFPE, FPE_INTOVF, 0, 0xC0000095, "INT_OVERFLOW"},
        CodeCase{SIGFPE, FPE_FLTDIV, 0, 0xC000008E, "FLT_DIVIDE_BY_ZERO"},
        CodeCase{SIGILL, ILL_ILLOPC, 0, 0xC000001D, "ILLEGAL_INSTRUCTION"},
        CodeCase{SIGILL, ILL_PRVOPC, 0, 0xC0000096, "PRIV_INSTRUCTION"},
        CodeCase{SIGBUS, BUS_ADRALN, 0, 0x80000002, "DATATYPE_MISALIGNMENT"},
        CodeCase{SIGBUS, BUS_ADRERR, 0, 0xC0000006, "IN_PAGE_ERROR"},
        CodeCase{SIGTRAP, TRAP_BRKPT, 0, 0x80000003, "BREAKPOINT"},
        // Codes outside the table take the system's description.
        CodeCase{SIGABRT, 0, 0, 0x40000015, "Aborted"}),
    [](const auto& test) {
        // Names each instance by its index and the signal's abbreviation, for example "1_SEGV";
        // the index keeps rows with the same signal apart.
        return std::to_string(test.index) + "_" + sigabbrev_np(test.param.signal);
    });

// Reports written from a made-up fault, without a debugger.
class CallStackTest : public ::testing::Test {
protected:
    // An empty debugger path makes WriteReport produce the text report on its own, the temporary
    // folder keeps reports apart between tests, and an empty command means no tool is started
    // after the report is written.
    void SetUp() override {
        platform::SetDebuggerPath("");
        CrashHandler::SetReportFolder(WBASELIB::FromUtf8(folder_.Path().string() + "/"));
        CrashHandler::SetCrashCommand({});
    }
    // Restores the debugger lookup that SetUp turned off, so later tests see the normal setting.
    void TearDown() override { platform::FindDebugger(); }

    // Writes one report from a fake SIGSEGV context with the given pc and fp and returns the
    // call-stack lines: those after the column header up to the first empty line. The report is
    // deleted afterwards so that each call again finds exactly one .RPT file, which is searched
    // for recursively.
    std::vector<std::string> CallStack(uintptr_t pc, uintptr_t fp) {
        CrashContext context;
        context.signal = SIGSEGV;
        context.pc = pc;
        context.fp = fp;
        CrashHandler::WriteReport(nullptr, &context);
        const auto texts = testsupport::FilesWithExtension(folder_.Path(), ".RPT");
        EXPECT_EQ(texts.size(), 1u);
        const auto lines = testsupport::ReportLines(texts.at(0));
        std::filesystem::remove(texts.at(0));
        const auto header =
            std::find(lines.begin(), lines.end(), "Address   Frame     Logical addr  Module");
        std::vector<std::string> frames;
        for (auto it = header + 1; it != lines.end() && !it->empty(); ++it)
            frames.push_back(*it);
        return frames;
    }

    // Sixteen upper-case, zero-padded hex digits, the width of the report's address and frame
    // columns; two of them plus the two-space gap make the 34-character prefix compared below.
    static std::string Hex(uintptr_t value) {
        char text[32];
        std::snprintf(text, sizeof(text), "%016lX", static_cast<unsigned long>(value));
        return text;
    }

    TempFolder folder_;
};

// Each fake frame holds the next frame address in its first word and the return address in its
// second.
TEST_F(CallStackTest, FollowsTheFrameChainUntilItTurnsBack) {
    // Frame 0 links to frame 1, which links back below itself: two lines, then the end.
    alignas(16) uintptr_t stack[16] = {};
    stack[0] = reinterpret_cast<uintptr_t>(&stack[8]);
    stack[1] = 0x1111;
    // Pointing back to a lower address ends the walk after frame 1.
    stack[8] = reinterpret_cast<uintptr_t>(&stack[0]);
    stack[9] = 0x2222;
    const auto frames = CallStack(0x9999, reinterpret_cast<uintptr_t>(&stack[0]));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].substr(0, 34),
              Hex(0x9999) + "  " + Hex(reinterpret_cast<uintptr_t>(&stack[0])));
    EXPECT_EQ(frames[1].substr(0, 34),
              Hex(0x1111) + "  " + Hex(reinterpret_cast<uintptr_t>(&stack[8])));
    // An address outside every loaded module gets a zero segment and offset and an empty module
    // name.
    EXPECT_EQ(frames[1].substr(34), "  0000:00000000 ") << "no module holds 0x1111";
}

TEST_F(CallStackTest, StopsAtMisalignedOrUnreadableFrames) {
    alignas(16) uintptr_t stack[4] = {};
    // The next frame address is one byte past a word boundary, so the walk keeps only the line
    // built from the context's own pc and fp.
    stack[0] = reinterpret_cast<uintptr_t>(&stack[2]) + 1;  // not a multiple of the word size
    stack[1] = 0x1111;
    EXPECT_EQ(CallStack(0x9999, reinterpret_cast<uintptr_t>(&stack[0])).size(), 1u);
    // Frame address 0x10 cannot be read, yet the line for the context itself is still written.
    EXPECT_EQ(CallStack(0x9999, 0x10).size(), 1u) << "an unreadable first frame";
}

TEST_F(CallStackTest, CodeInsideTheProgramNamesItsModuleAndSegment) {
    // The address of a function in the test binary, so the module lookup finds this executable.
    const auto pc = reinterpret_cast<uintptr_t>(&CrashHandler::ExceptionCode);
    const auto frames = CallStack(pc, 0x10);
    ASSERT_EQ(frames.size(), 1u);
    // "address  frame  segment:offset path", the segment counted from 1.
    EXPECT_EQ(frames[0].substr(0, 34), Hex(pc) + "  " + Hex(0x10)) << frames[0];
    EXPECT_EQ(frames[0].substr(34, 2), "  ");
    // Segments are counted from 1, so a located module never shows segment "0000".
    EXPECT_NE(frames[0].substr(36, 4), "0000") << frames[0];
    EXPECT_TRUE(frames[0].ends_with("/test_diag")) << frames[0];
}

}  // namespace
