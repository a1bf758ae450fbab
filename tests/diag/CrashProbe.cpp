// A program that installs the crash handler and then fails on purpose, for the crash tests:
//   crash_probe MODE REPORT_FOLDER [--no-debugger] [--dump-limit BYTES]
//               [--command PROGRAM [ARGUMENT...]]
// MODE: null-write, divide-by-zero, abort, recursion, request (a report on request, no fault).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/TextConv.h"
#include "diag/CrashHandler.h"
#include "platform/CoreDump.h"

namespace {

using meetingcore::CrashHandler;

volatile int g_zero = 0;
volatile uintptr_t g_nullAddress = 0;
volatile int g_limit = 1 << 30;

// The faults are built without the sanitizers' checks so that the processor itself faults.
__attribute__((noinline, no_sanitize("address", "undefined"))) void ProbeNullWrite() {
    // Through an address the compiler cannot see, so that the store stays.
    *reinterpret_cast<volatile int*>(g_nullAddress) = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int ProbeDivideByZero() {
    return 100 / g_zero;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) int ProbeRecursion(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (depth > g_limit) {
        return pad[0];
    }
    return ProbeRecursion(depth + 1) + pad[0];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: crash_probe MODE REPORT_FOLDER [options]\n");
        return 2;
    }
    const std::string mode = argv[1];
    CrashHandler::Install();
    CrashHandler::SetReportFolder(WBASELIB::FromUtf8(argv[2]));
    meetingcore::ReportToolCommand command;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dump-limit") == 0 && i + 1 < argc) {
            platform::SetCoreDumpLimit(std::strtoull(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--no-debugger") == 0) {
            platform::SetDebuggerPath("");
        } else if (std::strcmp(argv[i], "--command") == 0 && i + 1 < argc) {
            command.program = argv[++i];
            while (++i < argc) {
                command.arguments.emplace_back(argv[i]);
            }
        }
    }
    CrashHandler::SetCrashCommand(command);

    if (mode == "null-write") {
        ProbeNullWrite();
    } else if (mode == "divide-by-zero") {
        std::printf("%d\n", ProbeDivideByZero());
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "recursion") {
        std::printf("%d\n", ProbeRecursion(0));
    } else if (mode == "request") {
        CrashHandler::WriteReport(nullptr, nullptr);
        return 3;
    }
    return 4;  // not reached for the fault modes
}
