// Processes that crash on purpose (tests/diag/CrashProbe.cpp) and what they leave behind.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "diag/CrashReportFiles.h"

namespace {

using testsupport::FilesWithExtension;
using testsupport::MatchesShape;
using testsupport::Repeat;
using testsupport::ReportLines;
using testsupport::TempFolder;

struct ProbeRun {
    int status = -1;  // exit status, or -1 when the probe did not exit normally
    std::string errors;
};

// Runs the probe with its standard error in a file; KX_TRACE_STDERR shows the traces there.
ProbeRun RunProbe(const std::vector<std::string>& arguments, const std::filesystem::path& errors) {
    // execv takes non-const char pointers; they point into arguments, which outlives the child's
    // exec.
    std::vector<char*> argv{const_cast<char*>(CRASH_PROBE_PATH)};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs the argument array to end with a null pointer.
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // O_TRUNC empties the file first, since tests reuse one stderr.txt for several runs.
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
        // Set in the child only, so the test process's own environment stays as it was.
        setenv("KX_TRACE_STDERR", "1", 1);
        execv(CRASH_PROBE_PATH, argv.data());
        // Reached only if execv returned; _exit leaves the forked copy without running the test
        // process's exit handlers.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A probe ended by a signal reports -1; the crash tests expect 0, so the probe must exit
    // normally after its crash handling.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::ReadBytes(errors)};
}

// The command runs on its own after the probe ends.
bool WaitForFile(const std::filesystem::path& file) {
    // Polls at most 250 times 20 ms, so about five seconds.
    for (int i = 0; i < 250 && !std::filesystem::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Checked once more because the file may appear during the last sleep.
    return std::filesystem::exists(file);
}

// Runs gdb in batch mode with -nx, so no gdb init file applies, on the probe and the given core;
// both output streams go to a temporary file whose text is returned.
std::string Backtrace(const std::filesystem::path& core) {
    TempFolder folder;
    const std::filesystem::path out = folder / "bt.txt";
    // The innermost frames: the handler's, the signal and the faulting function.
    const std::string command = std::string("gdb -nx -batch -ex 'bt 16' '") + CRASH_PROBE_PATH +
                                "' '" + core.string() + "' > '" + out.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return testsupport::ReadBytes(out);
}

// Every line of one report, in order.
void ExpectReportFormat(const std::vector<std::string>& lines, std::size_t first,
                        const std::string& codeAndName) {
    // Sixteen '~' placeholders stand for each 16-place address or register field in the shapes
    // below.
    const std::string hex16 = Repeat('~', 16);
    const std::vector<std::string> head = {
        "//=====================================================",
        "%%%%-%%-%% %%:%%:%%",
        "//=====================================================",
        "Exception code: " + codeAndName,
        "Fault address:  " + hex16 + " ~~:" + hex16 + " /*",
        "",
        "Registers:",
        "RAX:" + hex16,
        "RBX:" + hex16,
        "RCX:" + hex16,
        "RDX:" + hex16,
        "RSI:" + hex16,
        "RDI:" + hex16,
        "CS:RIP:~~~~:" + hex16,
        "SS:RSP:~~~~:" + hex16 + "  RBP:" + hex16,
        "DS:~~~~  ES:~~~~  FS:~~~~  GS:~~~~",
        "Flags:~~~~~~~~",
        "",
        "Call stack:",
        "Address   Frame     Logical addr  Module",
    };
    // Strictly greater, so at least one line follows the head for the frame read below.
    ASSERT_GT(lines.size(), first + head.size());
    for (std::size_t i = 0; i < head.size(); ++i) {
        EXPECT_TRUE(MatchesShape(lines[first + i], head[i]))
            << "line " << first + i << ": " << lines[first + i];
    }
    // At least the faulting frame, then frames up to an empty line.
    std::size_t i = first + head.size();
    const std::string frame = hex16 + "  " + hex16 + "  ~~~~:~~~~~~~~ *";
    // Checked before the loop so that an empty line right after the header fails instead of
    // passing as zero frames.
    EXPECT_TRUE(MatchesShape(lines[i], frame)) << lines[i];
    while (i < lines.size() && !lines[i].empty()) {
        EXPECT_TRUE(MatchesShape(lines[i], frame)) << lines[i];
        ++i;
    }
    // If the loop ran off the end, no empty line closed the call stack.
    EXPECT_LT(i, lines.size()) << "the report ends with an empty line";
}

struct FaultCase {
    const char* mode;
    const char* codeAndName;
    const char* faultingFrame;  // what gdb shows beyond the signal handler
};

// gtest prints only the mode when naming a failing parameter.
void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.mode;
}

class CrashProcessTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrashProcessTest, FaultLeavesReportDumpAndStartsTheCommand) {
    const FaultCase& c = GetParam();
    TempFolder folder;
    // The blank in "log dir" checks that report paths with spaces work.
    const std::filesystem::path reports = folder.Path() / "log dir";
    // A value with blanks and quotes reaches the command as one argument.
    const std::filesystem::path marker = folder.Path() / "ran \"it\" here";
    // The report folder is passed with a trailing slash; the arguments after --command are the
    // program and its argument.
    const ProbeRun run = RunProbe({c.mode, reports.string() + "/", "--dump-limit", "268435456",
                                   "--command", "/usr/bin/touch", marker.string()},
                                  folder / "stderr.txt");

    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.errors.find("Error: Orvanta.exe was crashed!\n"), std::string::npos)
        << run.errors;
    // The marker appears only if the handler started touch with the quoted path as one argument.
    EXPECT_TRUE(WaitForFile(marker)) << "the crash command did not run";

    const auto texts = FilesWithExtension(reports, ".RPT");
    ASSERT_EQ(texts.size(), 1u);
    // The report sits in a folder whose name must have the date's shape and must match the start
    // of its timestamp line.
    const std::string date = texts[0].parent_path().filename().string();
    EXPECT_TRUE(MatchesShape(date, "%%%%-%%-%%")) << date;
    EXPECT_TRUE(MatchesShape(texts[0].filename().string(), "crash_probe-%%-%%-%%.RPT")) << texts[0];
    const auto lines = ReportLines(texts[0]);
    ExpectReportFormat(lines, 0, c.codeAndName);
    EXPECT_EQ(lines[1].substr(0, 10), date);

    const auto dumps = FilesWithExtension(reports, ".dmp");
    ASSERT_EQ(dumps.size(), 1u);
    // Dump and report share one name, differing only in extension.
    EXPECT_EQ(dumps[0].stem(), texts[0].stem());
    EXPECT_NE(run.errors.find("[KX Client Crashed]:" + dumps[0].string() + ".\n"),
              std::string::npos)
        << run.errors;
    const std::string backtrace = Backtrace(dumps[0]);
    // Search from the signal-handler marker, so only frames outside the handler can supply the
    // faulting frame's name.
    const std::size_t handler = backtrace.find("<signal handler called>");
    ASSERT_NE(handler, std::string::npos) << backtrace;
    EXPECT_NE(backtrace.find(c.faultingFrame, handler), std::string::npos) << backtrace;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CrashProcessTest,
    ::testing::Values(FaultCase{"null-write", "C0000005 ACCESS_VIOLATION", "ProbeNullWrite"},
                      FaultCase{"divide-by-zero", "C0000094 INT_DIVIDE_BY_ZERO",
                                "ProbeDivideByZero"},
                      FaultCase{"abort", "40000015 Aborted", "abort"},
                      FaultCase{"recursion", "C00000FD STACK_OVERFLOW", "ProbeRecursion"}),
    [](const auto& test) {
        // Parameter names may not contain '-', so "divide-by-zero" becomes "dividebyzero".
        std::string name = test.param.mode;
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

TEST(CrashProcess, TwoCrashesInOneSecondAppendToOneReportWithoutDebugger) {
    // Crashes without a debugger are quick; retry when the pair straddles a second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A fresh folder per attempt, so an earlier split pair leaves nothing behind.
        TempFolder folder;
        const std::string reports = folder.Path().string() + "/";
        for (int i = 0; i < 2; ++i) {
            const ProbeRun run =
                RunProbe({"null-write", reports, "--no-debugger"}, folder / "stderr.txt");
            ASSERT_EQ(run.status, 0) << run.errors;
        }
        EXPECT_TRUE(FilesWithExtension(folder.Path(), ".dmp").empty())
            << "a dump without a debugger";
        const auto texts = FilesWithExtension(folder.Path(), ".RPT");
        // Two report files mean the crashes fell into different seconds; try again.
        if (texts.size() != 1) {
            continue;
        }
        const auto lines = ReportLines(texts[0]);
        std::size_t second = 0;
        // A second header is a separator line with another separator two lines below; starting at
        // 1 skips the first report's header at 0, and i + 2 < size keeps lines[i + 2] in range.
        for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
            if (lines[i].rfind("//=====", 0) == 0 && lines[i + 2].rfind("//=====", 0) == 0) {
                second = i;
                break;
            }
        }
        // second stays 0 when no second header turned up.
        ASSERT_NE(second, 0u) << "one report only";
        ExpectReportFormat(lines, 0, "C0000005 ACCESS_VIOLATION");
        ExpectReportFormat(lines, second, "C0000005 ACCESS_VIOLATION");
        return;
    }
    // Reached only when all five attempts split across seconds.
    FAIL() << "no two crashes fell into one second";
}

TEST(CrashProcess, EmptyCrashCommandStartsNothing) {
    TempFolder folder;
    const std::filesystem::path marker = folder / "started";
    // No program: the arguments after it must not be taken for one.
    const ProbeRun run = RunProbe({"null-write", folder.Path().string() + "/", "--no-debugger",
                                   "--command", "", "/usr/bin/touch", marker.string()},
                                  folder / "stderr.txt");
    // The crash is still handled and reported even though no command is run.
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.errors.find("Orvanta.exe was crashed!"), std::string::npos);
    EXPECT_EQ(FilesWithExtension(folder.Path(), ".RPT").size(), 1u);
    // Gives a wrongly started touch time to create the marker before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(CrashProcess, ReportOnRequestWritesOnlyTheDumpAndRunsTheCommand) {
    TempFolder folder;
    const std::filesystem::path reports = folder / "reports";
    const std::filesystem::path marker = folder / "ran";
    const ProbeRun run = RunProbe(
        {"request", reports.string() + "/", "--command", "/usr/bin/touch", marker.string()},
        folder / "stderr.txt");
    // Exit code 3 is what the probe returns when it carries on after the report.
    EXPECT_EQ(run.status, 3) << "the process goes on after a report on request";
    EXPECT_TRUE(FilesWithExtension(reports, ".RPT").empty());
    const auto dumps = FilesWithExtension(reports, ".dmp");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_NE(run.errors.find("[KX Client Crashed]:" + dumps[0].string() + ".\n"),
              std::string::npos)
        << run.errors;
    // A requested report writes no crash message to standard error, only the dump line.
    EXPECT_EQ(run.errors.find("was crashed"), std::string::npos);
    EXPECT_TRUE(WaitForFile(marker));
    // gdb reads it as a core file of the probe.
    EXPECT_NE(Backtrace(dumps[0]).find("WriteCoreDump"), std::string::npos);
}

}  // namespace
