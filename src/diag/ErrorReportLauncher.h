#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/WString.h"
#include "core/IAppConfig.h"
#include "diag/CrashHandler.h"
#include "diag/IReportMeetingState.h"
#include "records/ProductLogRecord.h"
#include "records/ReportServerRecord.h"

namespace meetingcore {

// What a report is about; the tool files it under the kind's name.
enum ReportKind : int {
    kReportManual = 1,
    kReportCrash = 2,
    kReportDeadLock = 3,
    kReportProductLog = 5,
};

// A user given in place of the local user for a product log.
struct ReportUserInfo {
    int32_t UserID = 0;
    WBASELIB::WString Name;
    WBASELIB::WString DisplayName;
};

// Builds the command lines of the error-report tool (rapportel in the program folder), which
// packs the log folder into a zip file and uploads it to the report server.
class ErrorReportLauncher {
public:
    static constexpr const char16_t* kToolName = u"rapportel";
    static constexpr std::size_t kArgumentCount = 15;
    static constexpr std::size_t kPasswordArgument = 7;  // index in the argument vector

    // `defaults`: the deployment's report server (ReportServerSettings); `executable`: the path
    // the tool is told the client runs from.
    ErrorReportLauncher(IAppConfig& config, ReportServerRecord defaults,
                        std::filesystem::path executable);

    // Fills the tool's path and its fifteen arguments for a report of `kind` about `meeting`
    // (none: no meeting), and when asked the remote path, zip name and time text. 0 when
    // `toolPath` or `arguments` is missing, else 1.
    int BuildReportCommand(const IReportMeetingState* meeting, WBASELIB::WString* toolPath,
                           std::vector<WBASELIB::WString>* arguments, int kind,
                           WBASELIB::WString* remotePath, WBASELIB::WString* zipName,
                           WBASELIB::WString* timeText) const;

    // The record of a product log for the meeting manager: the local user, or `user` when
    // given, the product and the three texts of BuildReportCommand.
    ProductLogRecord BuildProductLogRecord(const IReportMeetingState& meeting,
                                           const ReportUserInfo* user,
                                           const WBASELIB::WString& remotePath,
                                           const WBASELIB::WString& zipName,
                                           const WBASELIB::WString& timeText) const;

    // The one-line state description that goes to the tool.
    WBASELIB::WString BuildStateLine(const IReportMeetingState* meeting) const;

    // The pieces of the rules, for callers and tests.
    static WBASELIB::WString ServerHost(std::string_view server);
    static int ServerPort(std::string_view server);
    static const char16_t* LanguageCode(int language);
    static const char16_t* KindName(int kind);

    // The command as the tool receives it (UTF-8), and as a text for traces: each value quoted,
    // the password masked.
    static ReportToolCommand ToToolCommand(const WBASELIB::WString& toolPath,
                                           const std::vector<WBASELIB::WString>& arguments);
    static WBASELIB::WString DisplayText(const WBASELIB::WString& toolPath,
                                         const std::vector<WBASELIB::WString>& arguments);

private:
    IAppConfig& config_;
    ReportServerRecord defaults_;
    std::filesystem::path executable_;
};

}  // namespace meetingcore
