/*
 * Builds the command line for the error-report tool: the tool's path in the program folder and a
 * fixed fifteen-argument vector. The arguments are drawn from the app configuration, the report
 * server and an optional meeting, plus a fresh GUID and one local-time reading. BuildReportCommand
 * also yields the remote path, zip name and time text, which BuildProductLogRecord turns into a
 * narrow-string record. ToToolCommand converts the wide vector to UTF-8 for launching. DisplayText
 * renders it for traces and relies on the password sitting at index kPasswordArgument.
 */
#include "diag/ErrorReportLauncher.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "base/Guid.h"
#include "base/TextConv.h"
#include "platform/LocalTime.h"

namespace meetingcore {

namespace {

using WBASELIB::WString;

constexpr int kNarrowBytes = 260;

// Joins a folder and a name with exactly one separator.
WString JoinPath(WString folder, const WString& name) {
    // Every trailing '/' or '\' is stripped before one '/' is added, so "logs\\" and "logs//" both
    // give "logs/name"; an empty folder gives "/name".
    while (!folder.empty() && (folder.back() == u'/' || folder.back() == u'\\')) {
        folder.pop_back();
    }
    return folder + u"/" + name;
}

__attribute__((format(printf, 1, 2))) WString Format(const char* format, ...) {
    char text[512];
    va_list values;
    va_start(values, format);
    // The result is cut to 511 bytes by vsnprintf; all callers here format short numeric text.
    std::vsnprintf(text, sizeof(text), format, values);
    va_end(values);
    return WBASELIB::FromUtf8(text);
}

// A wide text in the ANSI code page, cut to nothing when it does not fit the buffer.
std::string Narrow(const WString& text) {
    char buffer[kNarrowBytes] = {};
    return WBASELIB::WideToAnsi(text.c_str(), buffer, kNarrowBytes) ? std::string(buffer)
                                                                    : std::string();
}

WString ToDecimal(long long value) {
    return WBASELIB::FromUtf8(std::to_string(value));
}

}  // namespace

ErrorReportLauncher::ErrorReportLauncher(IAppConfig& config, ReportServerRecord defaults,
                                         std::filesystem::path executable)
    : config_(config), defaults_(std::move(defaults)), executable_(std::move(executable)) {}

// Everything up to and including "://" is dropped, then the text is cut at the first ':' or '/'.
// For example "a.b:21/up" gives "a.b", and "a.b" with no port stays whole.
WString ErrorReportLauncher::ServerHost(std::string_view server) {
    const std::size_t scheme = server.find("://");
    if (scheme != std::string_view::npos) {
        server.remove_prefix(scheme + 3);
    }
    return WBASELIB::FromUtf8(server.substr(0, server.find_first_of(":/")));
}

int ErrorReportLauncher::ServerPort(std::string_view server) {
    const std::size_t colon = server.rfind(':');
    if (colon == std::string_view::npos) {
        return 0;
    }
    int port = 0;
    for (std::size_t i = colon + 1; i < server.size() && server[i] >= '0' && server[i] <= '9';
         ++i) {
        port = port * 10 + (server[i] - '0');
        // Any value past the valid port range gives 0 at once, the same result as a missing or
        // empty port.
        if (port > 65535) {
            return 0;
        }
    }
    return port;
}

const char16_t* ErrorReportLauncher::LanguageCode(int language) {
    switch (language) {
        case 1028:
            return u"2";
        case 1033:
            return u"3";
        default:
            return u"1";  // 2052 and every language not listed
    }
}

const char16_t* ErrorReportLauncher::KindName(int kind) {
    switch (kind) {
        case kReportCrash:
            return u"crash";
        case kReportDeadLock:
            return u"deadlock";
        default:
            return u"manual";
    }
}

WString ErrorReportLauncher::BuildStateLine(const IReportMeetingState* meeting) const {
    const ProductConfig product = config_.CopyProductConfig();
    const LastStartupInfo lastStartup = config_.CopyLastStartupInfo();
    WString roomServer;
    WString userName;
    ReportLocalUser user;
    ReportRoomInfo room;
    if (meeting) {
        uint32_t address = 0;
        if (meeting->GetMeetingServerAddress(address)) {
            roomServer = Format("%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF,
                                (address >> 16) & 0xFF, address >> 24);
        }
        meeting->GetLoginUserName(userName);
        meeting->GetLocalUser(user);
        meeting->GetRoomInfo(room);
    }
    // Without a meeting, the room server and user name are empty, and the user and room fields
    // hold whatever ReportLocalUser and ReportRoomInfo hold when default-constructed.
    return u"DeviceID:" + product.DeviceID + u";LoginSrvAddr:" + lastStartup.LoginSrvAddr +
           u";RoomSrvAddr:" + roomServer + u";UserName:" + userName + u";UserID:" +
           ToDecimal(user.UserID) + u";Role:" + user.Role + u";RoomID:" + ToDecimal(room.RoomID) +
           u";RoomName:" + room.RoomName + u";CompanyID:" + ToDecimal(room.CompanyID) +
           u";AudioState:" + ToDecimal(user.AudioState) + u";DataState:" +
           ToDecimal(user.DataState) + u";";
}

int ErrorReportLauncher::BuildReportCommand(const IReportMeetingState* meeting, WString* toolPath,
                                            std::vector<WString>* arguments, int kind,
                                            WString* remotePath, WString* zipName,
                                            WString* timeText) const {
    if (!toolPath || !arguments) {
        return 0;
    }
    *toolPath = JoinPath(config_.GetProgramFolder(), kToolName);

    // The deployment's server is the fallback; a meeting's GetReportServer may overwrite it.
    ReportServerRecord server = defaults_;
    if (meeting) {
        meeting->GetReportServer(server);
    }
    const ProductConfig product = config_.CopyProductConfig();
    // Only the last decimal digit counts: 12 and 2 give 1, while 21 gives 0.
    const int terminal = product.EffectiveTerminalType % 10 == 2 ? 1 : 0;
    const WString logFolder = JoinPath(config_.GetDataFolder(), u"Log");
    const WString guid = WBASELIB::Guid::Create().ToWString();
    // One clock reading feeds the date argument, the zip name and the time text, so the three
    // always agree.
    const platform::CivilTime t = platform::LocalNow();
    const WString date = Format("%04d-%02d-%02d", t.year, t.month, t.day);
    // This gives names of the form YYYY-MM-DD-hh-mm-ss-<guid>.zip, so two reports within the same
    // second still differ.
    const WString zip = Format("%04d-%02d-%02d-%02d-%02d-%02d-", t.year, t.month, t.day, t.hour,
                               t.minute, t.second) +
                        guid + u".zip";
    const WString remoteFolder = WBASELIB::FromUtf8(server.Folder) + u"/Windows";

    *arguments = {
        WBASELIB::FromUtf8(executable_.string()),
        ToDecimal(terminal),
        BuildStateLine(meeting),
        LanguageCode(config_.GetLanguage()),
        ServerHost(server.Server),
        ToDecimal(ServerPort(server.Server)),
        WBASELIB::FromUtf8(server.Account),
        WBASELIB::FromUtf8(server.Password),
        remoteFolder,
        logFolder,
        product.ProductID,
        guid,
        date,
        zip,
        ToDecimal(kind),
    };
    // The remote path is remoteFolder/<kind name>/<date>/<zip>, matching where the tool files the
    // upload by kind.
    if (remotePath) {
        *remotePath = remoteFolder + u"/" + KindName(kind) + u"/" + date + u"/" + zip;
    }
    if (zipName) {
        *zipName = zip;
    }
    if (timeText) {
        *timeText = Format("%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                           t.minute, t.second);
    }
    return 1;
}

ProductLogRecord ErrorReportLauncher::BuildProductLogRecord(const IReportMeetingState& meeting,
                                                            const ReportUserInfo* user,
                                                            const WString& remotePath,
                                                            const WString& zipName,
                                                            const WString& timeText) const {
    const ProductConfig product = config_.CopyProductConfig();
    ReportLocalUser local;
    meeting.GetLocalUser(local);
    if (user) {
        local.UserID = user->UserID;
        local.Name = user->Name;
        local.DisplayName = user->DisplayName;
    }
    ReportRoomInfo room;
    meeting.GetRoomInfo(room);

    ProductLogRecord record;
    // Kind is fixed at 1 whatever kind of report produced the three texts.
    record.AccountFlag = meeting.IsAccountLogin() ? 1 : 0;
    // Any text that does not fit Narrow's 260-byte buffer becomes empty rather than cut.
    record.UserName = Narrow(local.Name);
    record.ProductName = Narrow(product.ProductName);
    record.Version = Narrow(product.Version);
    record.DeviceID = Narrow(product.DeviceID);
    record.UserID = local.UserID;
    record.DisplayName = Narrow(local.DisplayName);
    record.RoomID = room.RoomID;
    record.RemotePath = Narrow(remotePath);
    record.ZipName = Narrow(zipName);
    record.Kind = 1;
    record.TimeText = Narrow(timeText);
    return record;
}

ReportToolCommand ErrorReportLauncher::ToToolCommand(const WString& toolPath,
                                                     const std::vector<WString>& arguments) {
    ReportToolCommand command;
    command.program = WBASELIB::ToUtf8(toolPath);
    for (const WString& argument : arguments) {
        command.arguments.push_back(WBASELIB::ToUtf8(argument));
    }
    return command;
}

WString ErrorReportLauncher::DisplayText(const WString& toolPath,
                                         const std::vector<WString>& arguments) {
    WString text = toolPath;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The mask keeps the password's length, so the trace shows how long it is but not its
        // content.
        const WString& value =
            i == kPasswordArgument ? WString(arguments[i].size(), u'*') : arguments[i];
        text += u" \"" + value + u"\"";
    }
    return text;
}

}  // namespace meetingcore
