#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/WString.h"
#include "platform/CrashContext.h"

namespace meetingcore {

// A program to start after a report: its path and its argument vector (argv[1]...), UTF-8.
struct ReportToolCommand {
    std::string program;
    std::vector<std::string> arguments;
};

// The process's crash handler. When the process dies of a fault it writes a text report (.RPT)
// and a memory dump (.dmp, a core file) into a dated folder of the report folder, starts the
// crash command the shell prepared, tells the user on standard error and ends the process with
// exit code 0. The same writer makes a dump of the running process on request (dead-locks).
//
// Everything that runs after the fault is async-signal-safe: the report is formatted into static
// buffers and written with write(2); the dump and the command are started with fork and execve.
class CrashHandler {
public:
    // The report file keeps the report name; the text above the code names the product.
    static constexpr const char* kCrashMessage = "Orvanta.exe was crashed!";
    static constexpr const char* kCrashCaption = "Error";
    static constexpr std::size_t kMaxFolderUnits = 260;
    static constexpr std::size_t kMaxNameUnits = 260;
    static constexpr std::size_t kMaxCommandBytes = 1040;

    // Counted: the first install sets the report folder to the executable's folder + "log/"
    // (created), the report name to the executable's name without extension, and installs the
    // fatal-signal handlers; later installs only count.
    static void Install();
    // Undoes one install; the last one puts back the signal actions that were there before.
    static void Uninstall();
    static int InstallCount();

    // At most kMaxFolderUnits characters are kept.
    static void SetReportFolder(const WBASELIB::WString& folder);
    static WBASELIB::WString GetReportFolder();
    static WBASELIB::WString GetReportName();

    // The command to start after a crash. Whole arguments are kept while the program and the
    // arguments (each with its terminating zero) fit in kMaxCommandBytes; the rest is dropped
    // with a trace. An empty program clears it.
    static void SetCrashCommand(const ReportToolCommand& command);
    static ReportToolCommand GetCrashCommand();

    // Writes a report now. With `context` (a fault) the text report is written before the dump;
    // without it only the dump. Then the dump's path is traced and `command` (or, when none is
    // given, the crash command) is started unless it is empty. Not re-entrant.
    static void WriteReport(const ReportToolCommand* command,
                            const platform::CrashContext* context);

    // The exception code of a fault and its name ("ACCESS_VIOLATION", ...).
    static uint32_t ExceptionCode(const platform::CrashContext& context);
    static const char* ExceptionName(uint32_t code, int signal);
};

}  // namespace meetingcore
