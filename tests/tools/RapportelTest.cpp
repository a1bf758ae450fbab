// rapportel against a small FTP server on loopback: the zip of the log folder reaches the
// server's folder for its kind and date, under the account given on the command line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ProcessLaunch.h"
#include "support/PackedFiles.h"

namespace {

namespace fs = std::filesystem;

int ListenOnLoopback(uint16_t& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Enough of an FTP server for one upload: login, folders, passive mode, STOR.
class TinyFtpServer {
public:
    // The serving thread starts at once and handles a single control connection; later clients are
    // never accepted.
    TinyFtpServer(fs::path root, std::string account, std::string password)
        : root_(std::move(root)), account_(std::move(account)), password_(std::move(password)) {
        listener_ = ListenOnLoopback(port_);
        thread_ = std::thread([this] { Serve(); });
    }
    // Shutting the listener down wakes an accept that is still waiting when no client ever
    // connected, so join cannot hang on it.
    ~TinyFtpServer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }

    uint16_t Port() const { return port_; }
    // A copy, since the serving thread may still be appending.
    std::vector<std::string> Commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    // Handles commands one at a time on a single control connection. Everything except USER, PASS
    // and QUIT needs a successful login first, and paths are resolved against root_ with any
    // argument containing ".." refused.
    void Serve() {
        const int control = accept(listener_, nullptr, nullptr);
        if (control < 0)
            return;
        Send(control, "220 ready");
        fs::path cwd = root_;
        bool loggedIn = false;
        std::string user;
        int passive = -1;
        std::string line;
        while (ReadLine(control, line)) {
            {
                std::lock_guard lock(mutex_);
                // Recorded before it is handled, so refused and unknown commands also appear in
                // Commands().
                commands_.push_back(line);
            }
            // Split at the first space only, so an argument may itself hold spaces, as the
            // password "p w\"d" does.
            const std::string verb = line.substr(0, line.find(' '));
            const std::string argument =
                line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            if (verb == "USER") {
                user = argument;
                Send(control, "331 password please");
            } else if (verb == "PASS") {
                // A wrong PASS also clears an earlier login.
                loggedIn = user == account_ && argument == password_;
                Send(control, loggedIn ? "230 logged in" : "530 wrong account");
            } else if (!loggedIn) {
                Send(control, "530 log in first");
            } else if (verb == "PWD") {
                // Always answers "/" whatever the current folder is.
                Send(control, "257 \"/\"");
            } else if (verb == "CWD") {
                const fs::path next = cwd / argument;
                const bool exists =
                    argument.find("..") == std::string::npos && fs::is_directory(next);
                if (exists)
                    cwd = next;
                Send(control, exists ? "250 ok" : "550 no such folder");
            } else if (verb == "MKD") {
                const bool made = argument.find("..") == std::string::npos &&
                                  fs::create_directory(cwd / argument);
                Send(control, made ? "257 made" : "550 cannot");
            } else if (verb == "TYPE") {
                Send(control, "200 ok");
            } else if (verb == "EPSV") {
                uint16_t port = 0;
                // Each EPSV opens a fresh listener on a new port and reports only that port, as
                // the extended passive reply format allows.
                passive = ListenOnLoopback(port);
                Send(control,
                     "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
            } else if (verb == "STOR" && passive >= 0) {
                Send(control, "150 go ahead");
                const int data = accept(passive, nullptr, nullptr);
                std::ofstream out(cwd / argument, std::ios::binary);
                char buffer[4096];
                ssize_t n;
                // The upload ends when the client closes the data connection; the listener is then
                // closed so the next STOR needs another EPSV.
                while ((n = read(data, buffer, sizeof(buffer))) > 0)
                    out.write(buffer, n);
                close(data);
                close(passive);
                passive = -1;
                Send(control, "226 stored");
            } else if (verb == "QUIT") {
                Send(control, "221 bye");
                break;
            } else {
                Send(control, "502 not here");
            }
        }
        // Closes a passive listener the client opened but never used.
        if (passive >= 0)
            close(passive);
        close(control);
    }

    static void Send(int fd, const std::string& reply) {
        const std::string text = reply + "\r\n";
        (void)!write(fd, text.data(), text.size());
    }
    // Strips every \r and returns each line at \n; at end of stream a partial line is dropped and
    // false ends the serving loop.
    static bool ReadLine(int fd, std::string& line) {
        line.clear();
        char c;
        while (read(fd, &c, 1) == 1) {
            if (c == '\n')
                return true;
            if (c != '\r')
                line.push_back(c);
        }
        return false;
    }

    fs::path root_;
    std::string account_;
    std::string password_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> commands_;
};

std::vector<std::string> ToolArguments(uint16_t port, const std::string& password,
                                       const fs::path& logFolder) {
    return {"/opt/orvanta/orvanta",
            "0",
            "DeviceID:d;",
            "1",
            "127.0.0.1",
            std::to_string(port),
            "reporter",
            password,
            "client/Windows",
            logFolder.string(),
            "KXS001",
            "{00000000-0000-0000-0000-000000000001}",
            "2026-12-13",
            "2026-12-13-10-20-30-{00000000-0000-0000-0000-000000000001}.zip",
            "2"};
}

// The password holds a space and a double quote, so the checks show it reached the server byte for
// byte.
TEST(Rapportel, UploadsTheZipToTheFtpServerUnderTheAccount) {
    testsupport::TempFolder folder;
    fs::create_directories(folder / "Log");
    testsupport::WriteBytes(folder / "Log" / "client.log", "log\n");
    fs::create_directories(folder / "server");
    TinyFtpServer server(folder / "server", "reporter", "p w\"d");

    const auto arguments = ToolArguments(server.Port(), "p w\"d", folder / "Log");
    // Cleared so a value from the surrounding environment plays no part in this run.
    unsetenv("RAPPORTEL_UPLOAD_URL");
    ASSERT_EQ(platform::RunProcess(RAPPORTEL_PATH, arguments), 0);
    // Where the upload must land: the server root, then client/Windows/crash/ and the date, then
    // the zip name from index 13.
    const fs::path stored = folder / "server/client/Windows/crash/2026-12-13" / arguments[13];
    EXPECT_TRUE(fs::exists(stored));
    EXPECT_GT(fs::file_size(stored), 0u);
    const auto commands = server.Commands();
    // The first two commands must be the login, in that order.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "USER reporter");
    EXPECT_EQ(commands[1], "PASS p w\"d");
}

// A refused login is exit code 1 and argument errors are exit code 2.
TEST(Rapportel, RefusedLoginAndBadArgumentsFail) {
    testsupport::TempFolder folder;
    fs::create_directories(folder / "server");
    {
        TinyFtpServer server(folder / "server", "reporter", "right");
        EXPECT_EQ(platform::RunProcess(RAPPORTEL_PATH,
                                       ToolArguments(server.Port(), "wrong", folder / "Log")),
                  1);
    }
    // The failed login must not have created any folder or file on the server.
    EXPECT_TRUE(fs::is_empty(folder / "server"));
    // Port 1 has no server listening, so exit 2 here must come from checking the arguments.
    auto arguments = ToolArguments(1, "x", folder / "Log");
    arguments[13] = "../escape.zip";  // the zip name must be a plain name
    EXPECT_EQ(platform::RunProcess(RAPPORTEL_PATH, arguments), 2);
    arguments.pop_back();
    // With the last argument removed only fourteen remain, which must be refused.
    EXPECT_EQ(platform::RunProcess(RAPPORTEL_PATH, arguments), 2) << "fourteen arguments";
}

}  // namespace
