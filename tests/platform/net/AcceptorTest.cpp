// The acceptor under pressure: no file descriptors left, and more connections than its cap.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Acceptor.h"
#include "platform/net/IoThread.h"
#include "support/TraceCapture.h"

namespace {

using namespace platform::net;
using namespace std::chrono_literals;

// A client over a plain blocking socket, so that the test decides when the hello goes out.
class Client {
public:
    Client() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connect(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ >= 0 &&
               ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Sends the hello for `appId`; answers the answer's status, -1 when none came.
    int Hello(uint16_t appId) {
        const HandshakeBytes hello = EncodeHello({appId, 0});
        if (::send(fd_, hello.data(), hello.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(hello.size())) {
            return -1;
        }
        HandshakeBytes answer{};
        std::size_t got = 0;
        while (got < answer.size()) {
            const ssize_t n = Receive(answer.data() + got, answer.size() - got, 5s);
            if (n <= 0) {
                return -1;
            }
            got += static_cast<std::size_t>(n);
        }
        const std::optional<uint16_t> status = DecodeAnswer(answer);
        return status ? *status : -1;
    }
    // Whether the server ends the connection (without a byte) within `wait`.
    bool EndsWithin(std::chrono::milliseconds wait) {
        uint8_t byte = 0;
        return Receive(&byte, 1, wait) == 0;
    }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    // Bytes received, 0 at the end, -1 on an error or when nothing came within `wait`.
    ssize_t Receive(uint8_t* data, std::size_t size, std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
            return -1;
        }
        return ::recv(fd_, data, size, 0);
    }

    int fd_;
};

// While set, every accept fails as it does when the process has no descriptor left.
std::atomic<bool> failAccepts{false};
std::atomic<int> acceptCalls{0};

std::chrono::microseconds ProcessCpuTime() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto micros = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// Waits up to a generous deadline for `condition`.
bool Eventually(const std::function<bool()>& condition) {
    for (auto until = std::chrono::steady_clock::now() + 5s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
        if (condition()) {
            return true;
        }
    }
    return condition();
}

}  // namespace

// Every accept of the process comes through here, the transport's own included. While
// `failAccepts` is set, each fails with EMFILE: the connection stays in the backlog and the next
// try fails again at once. Lowering RLIMIT_NOFILE would do the same for real, but the
// sanitizers' own checks need descriptors too and would fail along with it.
extern "C" int accept(int fd, sockaddr* __restrict address, socklen_t* __restrict length) {
    using Accept = int (*)(int, sockaddr*, socklen_t*);
    static const auto real = reinterpret_cast<Accept>(::dlsym(RTLD_NEXT, "accept"));
    ++acceptCalls;
    if (failAccepts) {
        errno = EMFILE;
        return -1;
    }
    return real(fd, address, length);
}

namespace {

// An acceptor of application 8 on a free loopback port; the connections it hands over are
// started and kept until the end of the test.
class AcceptorTest : public testing::Test {
protected:
    // First, so that it outlives the io thread that traces into it.
    testsupport::TraceCapture traces_;

    void SetUp() override { ASSERT_TRUE(io_.Start()); }
    void TearDown() override {
        if (acceptor_) {
            acceptor_->Close();
        }
        std::vector<std::shared_ptr<Connection>> accepted;
        {
            std::lock_guard lock(mutex_);
            accepted.swap(accepted_);
        }
        for (auto& connection : accepted) {
            connection->Close();
        }
        io_.Stop();
    }

    uint16_t Listen(std::size_t cap) {
        std::error_code ec;
        acceptor_ = Acceptor::Listen(
            io_.Context(), "127.0.0.1", 0, Limits{},
            [this](const Hello& hello) -> Acceptor::AcceptHandler {
                if (hello.appId != 8) {
                    return {};
                }
                return [this](std::shared_ptr<Connection> connection, const Hello&) {
                    connection->Start(
                        {[](std::vector<uint8_t>) {}, [](Connection::CloseReason) {}});
                    std::lock_guard lock(mutex_);
                    accepted_.push_back(std::move(connection));
                };
            },
            ec);
        EXPECT_TRUE(acceptor_) << ec.message();
        if (!acceptor_) {
            return 0;
        }
        acceptor_->SetConnectionCap(cap);
        return acceptor_->Port();
    }

    IoThread io_;
    std::shared_ptr<Acceptor> acceptor_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Connection>> accepted_;
};

TEST_F(AcceptorTest, ConnectionOverTheCapIsClosedAtOnceHandshakesIncluded) {
    const uint16_t port = Listen(2);
    Client handshaking, served, over;
    ASSERT_TRUE(handshaking.Connect(port));  // no hello yet: it is held all the same
    ASSERT_TRUE(served.Connect(port));
    ASSERT_EQ(served.Hello(8), 0);

    ASSERT_TRUE(over.Connect(port));
    EXPECT_TRUE(over.EndsWithin(5s)) << "a third connection was kept";
    EXPECT_EQ(acceptor_->Held(), 2u);
    const auto refused = traces_.Matching("connections held, the cap is 2.");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("connection from 127.0.0.1:"), std::string::npos) << refused[0];
    EXPECT_NE(refused[0].find("closed at once: 2 connections held"), std::string::npos);

    // A handshake that fails makes room, and so does a connection that ends.
    handshaking.Close();
    EXPECT_TRUE(Eventually([&] { return acceptor_->Held() == 1; }));
    Client next;
    ASSERT_TRUE(next.Connect(port));
    EXPECT_EQ(next.Hello(8), 0);
    served.Close();
    EXPECT_TRUE(Eventually([&] { return acceptor_->Held() == 1; }));
}

TEST_F(AcceptorTest, WithoutDescriptorsLeftTheAcceptLoopPausesInsteadOfSpinning) {
    const uint16_t port = Listen(0);
    Client waiting;
    failAccepts = true;
    const int callsBefore = acceptCalls;
    const auto cpuBefore = ProcessCpuTime();
    ASSERT_TRUE(waiting.Connect(port));  // the kernel completes it; the acceptor cannot take it
    std::this_thread::sleep_for(1s);
    const int attempts = acceptCalls - callsBefore;
    const auto cpu = ProcessCpuTime() - cpuBefore;
    failAccepts = false;

    // A loop that tries again at once makes many thousands of attempts a second and keeps a
    // core busy; pauses of 10 ms doubling up to a second make about ten.
    EXPECT_GE(attempts, 2);
    EXPECT_LT(attempts, 100) << "the accept loop spun";
    EXPECT_LT(cpu, 250ms) << "the accept loop spun";
    EXPECT_EQ(traces_.Matching("accept failed").size(), 1u) << "one trace for the episode";

    EXPECT_EQ(waiting.Hello(8), 0) << "the waiting connection is taken once accepting works";
    const auto again = traces_.Matching("accepting again after ");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_GE(std::atoi(again[0].c_str() + again[0].find("after ") + 6), attempts);

    // The good accept ended the episode: the next one is traced again.
    traces_.Clear();
    Client later;
    failAccepts = true;
    ASSERT_TRUE(later.Connect(port));
    EXPECT_TRUE(Eventually([&] { return !traces_.Matching("accept failed").empty(); }));
    failAccepts = false;
    EXPECT_EQ(later.Hello(8), 0);
    EXPECT_EQ(traces_.Matching("accept failed").size(), 1u);
}

}  // namespace
