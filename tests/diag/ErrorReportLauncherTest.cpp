#include "diag/ErrorReportLauncher.h"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "base/TextConv.h"
#include "core/AppConfig.h"
#include "diag/CrashReportFiles.h"
#include "diag/ReportServerSettings.h"
#include "platform/ProcessLaunch.h"

namespace {

using meetingcore::AppConfig;
using meetingcore::ErrorReportLauncher;
using meetingcore::IReportMeetingState;
using meetingcore::ReportLocalUser;
using meetingcore::ReportRoomInfo;
using meetingcore::ReportServerRecord;
using testsupport::MatchesShape;
using WBASELIB::WString;

// A meeting whose parts can be present or missing.
class FakeMeeting final : public IReportMeetingState {
public:
    // Each getter with an optional source returns false and leaves its output untouched when that
    // part is unset, so the launcher's handling of a missing part can be tested.
    bool GetMeetingServerAddress(uint32_t& address) const override {
        if (!serverAddress)
            return false;
        address = *serverAddress;
        return true;
    }
    // The only getter that always succeeds; an unset name is simply empty.
    bool GetLoginUserName(WString& name) const override {
        name = loginUserName;
        return true;
    }
    bool GetLocalUser(ReportLocalUser& user) const override {
        if (!localUser)
            return false;
        user = *localUser;
        return true;
    }
    bool GetRoomInfo(ReportRoomInfo& info) const override {
        if (!room)
            return false;
        info = *room;
        return true;
    }
    bool GetReportServer(ReportServerRecord& record) const override {
        if (!reportServer)
            return false;
        record = *reportServer;
        return true;
    }
    bool IsAccountLogin() const override { return accountLogin; }

    std::optional<uint32_t> serverAddress;
    WString loginUserName;
    std::optional<ReportLocalUser> localUser;
    std::optional<ReportRoomInfo> room;
    std::optional<ReportServerRecord> reportServer;
    bool accountLogin = false;
};

// Fills the configuration through copy, change and set, since the product config and the last
// startup info are replaced as whole values.
class ErrorReportLauncherTest : public ::testing::Test {
protected:
    ErrorReportLauncherTest() {
        config_.SetProgramFolder(u"/opt/orvanta/bin");
        config_.SetDataFolder(u"/home/ann/Documents/Zel/KXDesktop/");
        meetingcore::ProductConfig product = config_.CopyProductConfig();
        product.DeviceID = u"dev-42";
        product.ProductID = u"KXS001";
        product.ProductName = u"KXDesktop";
        product.Version = u"1.2.3.4";
        config_.SetProductConfig(product);
        meetingcore::LastStartupInfo last;
        last.LoginSrvAddr = u"10.1.2.3:1089";
        config_.SetLastStartupInfo(last);
    }

    // Builds one command and checks what every successful build shares: return value 1, the tool
    // inside the program folder and exactly kArgumentCount arguments; the optional outputs are
    // passed through when a test needs them.
    std::vector<WString> Build(const IReportMeetingState* meeting, int kind,
                               WString* remotePath = nullptr, WString* zipName = nullptr,
                               WString* timeText = nullptr) {
        WString tool;
        std::vector<WString> arguments;
        EXPECT_EQ(launcher_.BuildReportCommand(meeting, &tool, &arguments, kind, remotePath,
                                               zipName, timeText),
                  1);
        EXPECT_EQ(tool, u"/opt/orvanta/bin/rapportel");
        EXPECT_EQ(arguments.size(), ErrorReportLauncher::kArgumentCount);
        return arguments;
    }

    static std::string U(const WString& text) { return WBASELIB::ToUtf8(text); }

    AppConfig config_;
    // The launcher takes the default server record (server, folder, account, password) and the
    // program path that becomes argument 0; it is declared after config_, so the configuration it
    // refers to is constructed first.
    ErrorReportLauncher launcher_{config_,
                                  {"ftp://reports.local:21", "client", "reporter", "s3cret"},
                                  "/opt/orvanta/bin/orvanta"};
};

TEST_F(ErrorReportLauncherTest, WithoutMeetingTheStateLineKeepsDeviceAndLoginServer) {
    // With no meeting every meeting field of the state line is empty or 0, while the device ID and
    // login server still come from the configuration.
    const auto a = Build(nullptr, meetingcore::kReportCrash);
    EXPECT_EQ(U(a[0]), "/opt/orvanta/bin/orvanta");
    EXPECT_EQ(U(a[1]), "0");
    EXPECT_EQ(U(a[2]),
              "DeviceID:dev-42;LoginSrvAddr:10.1.2.3:1089;RoomSrvAddr:;UserName:;UserID:0;Role:;"
              "RoomID:0;RoomName:;CompanyID:0;AudioState:0;DataState:0;");
    EXPECT_EQ(U(a[3]), "1");
    EXPECT_EQ(U(a[4]), "reports.local");
    EXPECT_EQ(U(a[5]), "21");
    EXPECT_EQ(U(a[6]), "reporter");
    EXPECT_EQ(U(a[7]), "s3cret");
    // The server record's folder always gets "/Windows" appended.
    EXPECT_EQ(U(a[8]), "client/Windows");
    // The data folder already ends in a slash, so only "Log" is appended.
    EXPECT_EQ(U(a[9]), "/home/ann/Documents/Zel/KXDesktop/Log");
    EXPECT_EQ(U(a[10]), "KXS001");
    // Argument 11 is a braced GUID in upper-case hex; argument 13 is the zip name, made of the
    // date of argument 12, the time and that GUID.
    EXPECT_TRUE(MatchesShape(U(a[11]), "{~~~~~~~~-~~~~-~~~~-~~~~-~~~~~~~~~~~~}")) << U(a[11]);
    EXPECT_TRUE(MatchesShape(U(a[12]), "%%%%-%%-%%"));
    EXPECT_EQ(U(a[13]).substr(0, 10), U(a[12]));
    EXPECT_TRUE(MatchesShape(U(a[13]), "%%%%-%%-%%-%%-%%-%%-" + U(a[11]) + ".zip")) << U(a[13]);
    // The last argument is the report kind as a number, 2 for a crash report.
    EXPECT_EQ(U(a[14]), "2");
}

TEST_F(ErrorReportLauncherTest, MeetingFillsTheStateLineAndItsServerReplacesTheDefault) {
    FakeMeeting meeting;
    // The address is held with its first octet in the lowest byte.
    meeting.serverAddress = 0x0400A8C0;  // 192.168.0.4, first octet in the lowest byte
    meeting.loginUserName = u"ann";
    meeting.localUser = ReportLocalUser{7001, u"Ann", u"Ann B.", u"chair", 2, 3};
    meeting.room = ReportRoomInfo{9001, u"Weekly", 55};
    // The meeting's server record replaces the fixture's default whole; its path after the port is
    // dropped from the host.
    meeting.reportServer = ReportServerRecord{"ftp://upload.example:2121/inbox", "desk", "u", "p"};
    const auto a = Build(&meeting, meetingcore::kReportDeadLock);
    EXPECT_EQ(U(a[2]),
              "DeviceID:dev-42;LoginSrvAddr:10.1.2.3:1089;RoomSrvAddr:192.168.0.4;UserName:ann;"
              "UserID:7001;Role:chair;RoomID:9001;RoomName:Weekly;CompanyID:55;AudioState:2;"
              "DataState:3;");
    EXPECT_EQ(U(a[4]), "upload.example");
    EXPECT_EQ(U(a[5]), "2121");
    EXPECT_EQ(U(a[6]), "u");
    EXPECT_EQ(U(a[8]), "desk/Windows");
}

// A null tool or a null argument vector makes the build return 0 and write nothing.
TEST_F(ErrorReportLauncherTest, MissingOutputsBuildNothing) {
    WString tool;
    std::vector<WString> arguments;
    EXPECT_EQ(
        launcher_.BuildReportCommand(nullptr, nullptr, &arguments, 1, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(launcher_.BuildReportCommand(nullptr, &tool, nullptr, 1, nullptr, nullptr, nullptr),
              0);
    EXPECT_TRUE(arguments.empty());
}

TEST_F(ErrorReportLauncherTest, TerminalFlagFollowsTheEffectiveTerminalType) {
    // Terminal types 2 and 12 set the flag to "1"; the other types tried give "0".
    for (const auto& [type, flag] : {std::pair{2, "1"}, {12, "1"}, {1, "0"}, {3, "0"}}) {
        meetingcore::ProductConfig product = config_.CopyProductConfig();
        product.EffectiveTerminalType = type;
        config_.SetProductConfig(product);
        EXPECT_EQ(U(Build(nullptr, 1)[1]), flag) << type;
    }
}

TEST_F(ErrorReportLauncherTest, RemotePathNamesTheKind) {
    // The product-log kind shares the "manual" folder name, while argument 14 still carries its
    // own number.
    for (const auto& [kind, name] : {std::pair{meetingcore::kReportManual, "manual"},
                                     {meetingcore::kReportCrash, "crash"},
                                     {meetingcore::kReportDeadLock, "deadlock"},
                                     {meetingcore::kReportProductLog, "manual"}}) {
        WString remote, zip, time;
        const auto a = Build(nullptr, kind, &remote, &zip, &time);
        // The remote path is the server folder, "/Windows", the kind's name, the date and the zip
        // name, joined by slashes.
        EXPECT_EQ(U(remote), "client/Windows/" + std::string(name) + "/" + U(a[12]) + "/" + U(zip));
        EXPECT_EQ(zip, a[13]);
        EXPECT_EQ(U(a[14]), std::to_string(kind));
        // The time text is the zip name's moment: "YYYY/MM/DD hh:mm:ss".
        const std::string z = U(zip);
        // Taking the zip name "YYYY-MM-DD-hh-mm-ss-...", the characters at offsets 0, 5, 8, 11, 14
        // and 17 are regrouped with slashes, a blank and colons.
        EXPECT_EQ(U(time), z.substr(0, 4) + "/" + z.substr(5, 2) + "/" + z.substr(8, 2) + " " +
                               z.substr(11, 2) + ":" + z.substr(14, 2) + ":" + z.substr(17, 2));
    }
}

// The scheme and any path are removed from the host; a missing port or one above 65535, as 99999,
// gives 0, and empty text gives an empty host with port 0.
TEST(ErrorReportRules, ServerTextGivesHostAndPort) {
    const struct {
        const char* server;
        const char* host;
        int port;
    } cases[] = {
        {"ftp://host.example:2121/path/below", "host.example", 2121},
        {"host.example:21", "host.example", 21},
        {"10.0.0.1:2121", "10.0.0.1", 2121},
        {"ftp://host.example/path", "host.example", 0},
        {"host.example", "host.example", 0},
        {"host.example:99999", "host.example", 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WBASELIB::ToUtf8(ErrorReportLauncher::ServerHost(c.server)), c.host) << c.server;
        EXPECT_EQ(ErrorReportLauncher::ServerPort(c.server), c.port) << c.server;
    }
}

// Only three language values get their own code; any other value, 0 included, falls back to "1".
TEST(ErrorReportRules, LanguageCodes) {
    for (const auto& [language, code] :
         {std::pair{2052, u"1"}, {1028, u"2"}, {1033, u"3"}, {1041, u"1"}, {0, u"1"}}) {
        EXPECT_EQ(WString(ErrorReportLauncher::LanguageCode(language)), code) << language;
    }
}

// Every argument is shown in double quotes after the tool path, and argument 7, the password, is
// replaced by asterisks so the text can be shown or logged.
TEST(ErrorReportRules, DisplayTextQuotesValuesAndMasksThePassword) {
    std::vector<WString> arguments(ErrorReportLauncher::kArgumentCount, u"v");
    arguments[7] = u"s3cret";
    const std::string text =
        WBASELIB::ToUtf8(ErrorReportLauncher::DisplayText(u"/bin/rapportel", arguments));
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_THAT(text, ::testing::StartsWith("/bin/rapportel \"v\" \"v\""));
    EXPECT_THAT(text, ::testing::HasSubstr(" \"******\" "));
}

// With no given user the record takes name, ID and display name from the meeting's local user, and
// the account flag follows IsAccountLogin.
TEST_F(ErrorReportLauncherTest, ProductLogRecordTakesTheGivenUserOverTheLocalOne) {
    FakeMeeting meeting;
    meeting.localUser = ReportLocalUser{7001, u"Ann", u"Ann B.", u"chair", 0, 0};
    meeting.room = ReportRoomInfo{9001, u"Weekly", 55};
    meeting.accountLogin = true;
    auto record = launcher_.BuildProductLogRecord(meeting, nullptr, u"r/p.zip", u"p.zip", u"t");
    EXPECT_EQ(record.AccountFlag, 1);
    EXPECT_EQ(record.UserName, "Ann");
    EXPECT_EQ(record.UserID, 7001);
    EXPECT_EQ(record.DisplayName, "Ann B.");
    EXPECT_EQ(record.ProductName, "KXDesktop");
    EXPECT_EQ(record.Version, "1.2.3.4");
    EXPECT_EQ(record.DeviceID, "dev-42");
    EXPECT_EQ(record.RoomID, 9001);
    EXPECT_EQ(record.RemotePath, "r/p.zip");
    EXPECT_EQ(record.ZipName, "p.zip");
    EXPECT_EQ(record.Kind, 1);
    EXPECT_EQ(record.TimeText, "t");

    // A given user replaces the local user's three fields.
    meetingcore::ReportUserInfo given{12, u"Bob", u"Bob C."};
    meeting.accountLogin = false;
    // A text longer than its 260-byte field is left empty rather than cut.
    record = launcher_.BuildProductLogRecord(meeting, &given, WString(300, u'x'), u"p.zip", u"t");
    EXPECT_EQ(record.AccountFlag, 0);
    EXPECT_EQ(record.UserName, "Bob");
    EXPECT_EQ(record.UserID, 12);
    EXPECT_EQ(record.DisplayName, "Bob C.");
    EXPECT_EQ(record.RemotePath, "");
}

// Settings come from a packed file opened with a key; a missing file or the wrong key gives an
// empty record rather than an error.
TEST(ReportServerSettingsTest, ReadsThePackedFileAndKeepsEmptyFieldsWhenMissing) {
    testsupport::SuiteKeys keys(0x6B2E94D1, 0x5C);
    testsupport::TempFolder folder;
    const auto file = folder / "reportServer.data";
    ASSERT_TRUE(
        testsupport::PackText(keys.main,
                              "<root><Server>ftp://r.example:2121</Server><Folder>client</Folder>"
                              "<Account>acc</Account><Password>pw</Password></root>",
                              file));
    EXPECT_EQ(meetingcore::ReportServerSettings::Load(file, keys.main.fileKey),
              (ReportServerRecord{"ftp://r.example:2121", "client", "acc", "pw"}));
    EXPECT_EQ(meetingcore::ReportServerSettings::Load(folder / "absent.data", keys.main.fileKey),
              ReportServerRecord{});
    EXPECT_EQ(meetingcore::ReportServerSettings::Load(file, keys.other.fileKey),
              ReportServerRecord{});
}

// The real tool, started with the argument vector the launcher builds, uploads to a file://
// target; values with quotes and blanks arrive whole.
TEST_F(ErrorReportLauncherTest, RapportelReceivesEveryValueAsOneArgument) {
    // The data folder gets a Log tree with a nested dated folder, to check that the archive keeps
    // relative paths.
    testsupport::TempFolder folder;
    const auto data = folder / "data";
    std::filesystem::create_directories(data / "Log" / "2026-01-02");
    testsupport::WriteBytes(data / "Log" / "client.log", "log line\n");
    testsupport::WriteBytes(data / "Log" / "2026-01-02" / "x.RPT", "report");
    // Pointing the program folder at the built tool's folder makes the launcher's tool path name
    // the real executable.
    config_.SetDataFolder(WBASELIB::FromUtf8(data.string() + "/").c_str());
    config_.SetProgramFolder(
        WBASELIB::FromUtf8(std::filesystem::path(RAPPORTEL_PATH).parent_path().string()).c_str());

    FakeMeeting meeting;
    // Quotes, a semicolon, a command substitution and blanks inside values; if a shell took part,
    // the substitution would create "x", which the last check rules out.
    meeting.loginUserName = u"Ann \"the boss\" O'Neil; $(touch x) ";
    meeting.room = ReportRoomInfo{1, u"Room  with   blanks", 2};
    meeting.reportServer = ReportServerRecord{"127.0.0.1:1", "client base", "acc", "p w\"d"};
    WString tool, remote, zip;
    std::vector<WString> arguments;
    ASSERT_EQ(launcher_.BuildReportCommand(&meeting, &tool, &arguments, meetingcore::kReportManual,
                                           &remote, &zip, nullptr),
              1);
    const auto command = ErrorReportLauncher::ToToolCommand(tool, arguments);
    const auto uploads = folder / "uploads";
    // The variable sends the upload to the temporary folder instead of the server, and it is
    // removed again so later tests run without it.
    setenv("RAPPORTEL_UPLOAD_URL", ("file://" + uploads.string()).c_str(), 1);
    EXPECT_EQ(platform::RunProcess(command.program, command.arguments), 0);
    unsetenv("RAPPORTEL_UPLOAD_URL");

    // The archive appears under the upload folder at the launcher's remote path.
    const auto uploaded = uploads / WBASELIB::ToUtf8(remote);
    ASSERT_TRUE(std::filesystem::exists(uploaded)) << uploaded;
    int error = 0;
    zip_t* archive = zip_open(uploaded.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    // Reads a whole archive entry, returning empty text when the entry is missing.
    auto entry = [&](const char* name) {
        std::string text;
        if (zip_file_t* f = zip_fopen(archive, name, 0)) {
            char buffer[4096];
            zip_int64_t n;
            while ((n = zip_fread(f, buffer, sizeof(buffer))) > 0)
                text.append(buffer, static_cast<std::size_t>(n));
            zip_fclose(f);
        }
        return text;
    };
    EXPECT_EQ(entry("client.log"), "log line\n");
    EXPECT_EQ(entry("2026-01-02/x.RPT"), "report");
    const std::string info = entry("ReportInfo.txt");
    // The state line must arrive as one value, unsplit by its blanks and quotes.
    EXPECT_THAT(info, ::testing::HasSubstr("State: " + WBASELIB::ToUtf8(arguments[2]) + "\n"));
    EXPECT_THAT(info, ::testing::HasSubstr("Kind: 1\n"));
    EXPECT_EQ(info.find("p w\"d"), std::string::npos) << "the password stays out of the report";
    zip_close(archive);
    EXPECT_FALSE(std::filesystem::exists("x"));
}

}  // namespace
