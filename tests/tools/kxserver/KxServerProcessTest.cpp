// The kxserver program itself: command line, debug log, signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ChatFlood.h"
#include "RawClient.h"

extern char** environ;

namespace kxserver::test {
namespace {

namespace fs = std::filesystem;

class KxServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kxserver-process-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        log_ = dir_ / "stderr.log";
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void Spawn(std::vector<std::string> args, char** env = environ) {
        args.insert(args.begin(), KXSERVER_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(posix_spawn(&pid_, KXSERVER_PATH, &actions, nullptr, argv.data(), env), 0);
        posix_spawn_file_actions_destroy(&actions);
    }

    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The port from the "listening on" line, or 0 when it did not appear in time.
    uint16_t WaitListening() const {
        const std::string marker = "listening on 127.0.0.1:";
        for (int i = 0; i < 500; ++i) {
            const std::string log = Log();
            if (auto at = log.find(marker); at != std::string::npos) {
                return static_cast<uint16_t>(std::stoi(log.substr(at + marker.size())));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // The exit status, or -1 when the process did not end in time.
    int WaitExit() {
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    // The server's peak resident memory so far, in KiB; -1 when it cannot be read.
    long PeakKb() const { return PeakResidentKb(pid_); }

    fs::path dir_;
    fs::path log_;
    pid_t pid_ = -1;
};

// The environment, with AddressSanitizer (when the server is built with it) told to reuse freed
// memory at once: its quarantine would otherwise grow the peak by everything that was ever
// freed, which says nothing about what the server holds.
class EnvironmentWithoutQuarantine {
public:
    EnvironmentWithoutQuarantine() {
        std::string asan = "ASAN_OPTIONS=quarantine_size_mb=0";
        for (char** e = environ; *e; ++e) {
            if (std::string_view(*e).starts_with("ASAN_OPTIONS=")) {
                asan = std::string(*e) + ":quarantine_size_mb=0";
            } else {
                entries_.emplace_back(*e);
            }
        }
        entries_.push_back(asan);
        for (std::string& entry : entries_) {
            pointers_.push_back(entry.data());
        }
        pointers_.push_back(nullptr);
    }
    char** Get() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

TEST_F(KxServerProcessTest, HelpNamesTheOptionsAndExits) {
    Spawn({"--help"});
    EXPECT_EQ(WaitExit(), 0);
    const std::string log = Log();
    for (const char* option : {"--config", "--port", "--listen", "--entrance-app", "--front-app",
                               "--meeting-app", "--verbose"}) {
        EXPECT_NE(log.find(option), std::string::npos) << option;
    }
    // The limits and the relays' application ids, each with its default.
    for (const char* limit :
         {"--send-queue-limit UINT:POSITIVE=8388608", "--max-connections UINT:POSITIVE=1000",
          "--seat-lifetime UINT:POSITIVE=60", "--seat-grace UINT=15", "--media-app-id UINT=30",
          "--screen-app-id UINT=31"}) {
        EXPECT_NE(log.find(limit), std::string::npos) << limit << " in\n" << log;
    }
}

TEST_F(KxServerProcessTest, MemoryStaysBoundedWhileAMemberDoesNotRead) {
    constexpr std::size_t kLimit = 256 * 1024;
    // What the server grows by besides the queue: its allocator's caches and regions, about
    // 10 MiB under AddressSanitizer however much goes through.
    constexpr long kMarginKb = 16 * 1024;
    EnvironmentWithoutQuarantine env;
    // The slow member leaves as soon as its session is closed, its place kept for nobody.
    Spawn({"--port", "0", "--send-queue-limit", std::to_string(kLimit), "--seat-grace", "0"},
          env.Get());
    const uint16_t port = WaitListening();
    ASSERT_NE(port, 0) << Log();
    ChatFlood flood;
    ASSERT_TRUE(flood.Join(port, 1001));
    const long before = PeakKb();
    ASSERT_GT(before, 0);

    // 32 MiB of text, some 24 MiB on the wire to each member (these lines compress to about
    // three quarters): well above the margin, so a server that kept it all for the slow member
    // would show.
    const ChatFlood::Outcome outcome =
        flood.Run({.textSize = 16384, .atLeastCharacters = 32 * 1048576});

    const long after = PeakKb();
    EXPECT_EQ(outcome.failure, "");
    EXPECT_TRUE(outcome.slowLeft);
    EXPECT_LT(after - before, static_cast<long>(kLimit / 1024) + kMarginKb)
        << "the peak grew from " << before << " kB to " << after << " kB";
}

TEST_F(KxServerProcessTest, LogsMessagesWithoutSecretsAndStopsOnASignal) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const fs::path config = dir_ / "deployment.json";
        std::ofstream(config) << R"({"accounts": [{"user": "u1", "password": "pw-Secret-123"}],
                                    "rooms": [{"id": 5, "name": "Five", "password": "room-Secret-9"}]})";
        Spawn({"--config", config.string(), "--port", "0", "-v"});
        const uint16_t port = WaitListening();
        ASSERT_NE(port, 0) << Log();

        RawClient front;
        ASSERT_EQ(front.Open(port, 20), 0);
        front.Send(
            "<cmd id=\"30000\" ver=\"2.0\"><UserType val=\"1\" /><UserLoginType val=\"1\" />"
            "<UserName val=\"u1\" /><UserPassword val=\"pw-Secret-123\" /></cmd>");
        auto login = front.WaitFor(30001);
        ASSERT_TRUE(login);
        EXPECT_EQ(Int(*login, "Result"), 0);
        front.Send(
            "<cmd id=\"30004\" ver=\"2.0\"><RoomID val=\"5\" />"
            "<RoomPassword val=\"room-Secret-9\" /></cmd>");
        auto seat = front.WaitFor(30005);
        ASSERT_TRUE(seat);
        EXPECT_EQ(Int(*seat, "Result"), 0);

        ASSERT_EQ(::kill(pid_, signal), 0);
        EXPECT_EQ(WaitExit(), 0);
        const std::string log = Log();
        EXPECT_NE(log.find("recv front"), std::string::npos) << log;
        EXPECT_NE(log.find("<UserPassword val=\"*************\""), std::string::npos) << log;
        EXPECT_NE(log.find("send session"), std::string::npos) << log;
        EXPECT_EQ(log.find("pw-Secret-123"), std::string::npos) << log;
        EXPECT_EQ(log.find("room-Secret-9"), std::string::npos) << log;
        EXPECT_EQ(log.find(Text(*seat, "Token")), std::string::npos) << log;
    }
}

TEST_F(KxServerProcessTest, RefusesABadDeploymentFile) {
    const fs::path config = dir_ / "bad.json";
    std::ofstream(config) << R"({"rooms": [{"id": 1}, {"id": 1}]})";
    Spawn({"--config", config.string(), "--port", "0"});
    EXPECT_EQ(WaitExit(), 1);
    EXPECT_NE(Log().find("twice"), std::string::npos) << Log();
}

TEST_F(KxServerProcessTest, RefusesTwoServicesOnOneApplicationId) {
    Spawn({"--port", "0", "--screen-app-id", "30"});
    EXPECT_EQ(WaitExit(), 1);
    EXPECT_NE(Log().find("two services share an application id"), std::string::npos) << Log();
}

TEST_F(KxServerProcessTest, RefusesTheWhiteboardOnTheMeetingServersId) {
    Spawn({"--port", "0", "--wb-app-id", "11"});
    EXPECT_EQ(WaitExit(), 1);
    EXPECT_NE(Log().find("two services share an application id"), std::string::npos) << Log();
}

}  // namespace
}  // namespace kxserver::test
