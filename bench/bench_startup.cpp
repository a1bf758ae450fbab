// A whole join against kxserver on loopback, over the real framework transport: ConnectServer
// with auto set until OnStartupComplete (front login, seat, meeting-room login).
//
//   scripts/bench bench_startup
//
// BM_Join reports joins_per_second (wall time, the Cancel between joins included) and the
// median and 99th-percentile latency of one join (median_us, p99_us). BM_RawLoopbackFloor does,
// in the same run, as many request/answer round trips over one raw loopback TCP connection as
// the server answered during one join (round_trips): the least a join could cost on this host.
// BM_RawLoopbackJoinShape adds what a join cannot do without: two connects, each with a hello
// and its answer, the requests spread over the two connections. BM_PumpRoundTrip gives the cost of
// one post to a framework pump and the wait for it, the unit of the join's thread hand-offs.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "startup/StartupMeeting.h"
#include "support/Inbox.h"
#include "support/MeetingOnLoopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace meetingcore;

constexpr int kJoins = 300;  // bounded: each join is a few loopback round trips

const char* kDeployment = R"({
  "accounts": [{"user": "chair", "password": "pw-chair", "displayName": "Chair", "role": "chairman"}],
  "rooms": [{"id": 1001, "name": "Open room", "anonymous": true}]
})";

// Stamps the completion (or a failure) of each join.
class JoinObserver final : public IStartupMeetingNotify {
public:
    void OnUserLogin(int result) override {
        if (result != 0) {
            ends.Push(-1);
        }
    }
    void OnLoginRoom(int, const RoomInfo&) override { ends.Push(-1); }
    void OnStartupStep(int) override {}
    void OnLoginMeetingRoom(int result) override {
        if (result != 0) {
            ends.Push(-1);
        }
    }
    void OnStartupComplete(int failed) override {
        ends.Push(failed == 0 ? Clock::now().time_since_epoch().count() : -1);
    }
    void OnStartupSessionError(int, int) override { ends.Push(-1); }
    void OnQueryRoomList(int, const std::vector<RoomInfo>&, bool) override {}
    testsupport::Inbox<Clock::rep> ends;
};

// kxserver in this process and one meeting's container and start-up on a framework pump.
struct Harness {
    bool Open(std::string& error) {
        return meeting.Open(
            kDeployment,
            [this](const char*, int) {
                ++requests;
                return true;
            },
            &observer, error);
    }

    // One join; its latency, or a negative duration when it failed.
    std::chrono::nanoseconds Join() {
        LoginParam login;
        login.AccountType = 1;
        login.UserName = u"chair";
        login.Password = u"pw-chair";
        login.RoomID = 1001;
        Clock::time_point start;
        int result = -1;
        meeting.runner->Run([&] {
            start = Clock::now();
            result = meeting.startup->ConnectServer(login, true);
        });
        const auto end = observer.ends.Pop();
        if (result != LPE_NONE || !end || *end < 0) {
            return std::chrono::nanoseconds(-1);
        }
        return Clock::time_point(Clock::duration(*end)) - start;
    }
    void Leave() {
        meeting.runner->Run([&] { meeting.startup->Cancel(); });
    }

    std::atomic<int> requests{0};
    JoinObserver observer;  // outlives the start-up that tells it
    testsupport::MeetingOnLoopback meeting;
};

int g_roundTrips = 0;  // requests the server answered in one join, for the floor

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(
        values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
    return values[at];
}

void BM_Join(benchmark::State& state) {
    Harness harness;
    std::string error;
    if (!harness.Open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One join outside the measure, which also counts its round trips.
    harness.requests = 0;
    if (harness.Join().count() < 0) {
        state.SkipWithError("the first join failed");
        return;
    }
    g_roundTrips = harness.requests.load();
    harness.Leave();

    std::vector<double> latenciesUs;
    const auto wallStart = Clock::now();
    for (auto _ : state) {
        const std::chrono::nanoseconds latency = harness.Join();
        if (latency.count() < 0) {
            state.SkipWithError("a join failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        latenciesUs.push_back(std::chrono::duration<double, std::micro>(latency).count());
        harness.Leave();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    if (latenciesUs.empty()) {
        return;
    }
    state.counters["joins_per_second"] = static_cast<double>(latenciesUs.size()) / wall;
    state.counters["median_us"] = Percentile(latenciesUs, 0.5);
    state.counters["p99_us"] = Percentile(latenciesUs, 0.99);
    state.counters["round_trips"] = g_roundTrips;
}
BENCHMARK(BM_Join)->Iterations(kJoins)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What one hand-off costs here: a function posted to the meeting's pump and its completion
// waited for (two thread wake-ups), as each answer of a join crosses the session's pump and
// then the meeting's pump.
void BM_PumpRoundTrip(benchmark::State& state) {
    Harness harness;
    std::string error;
    if (!harness.Open(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        const auto start = Clock::now();
        harness.meeting.runner->Run([] {});
        const auto latency = Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        latenciesUs.push_back(std::chrono::duration<double, std::micro>(latency).count());
    }
    state.counters["median_us"] = Percentile(latenciesUs, 0.5);
    state.counters["p99_us"] = Percentile(latenciesUs, 0.99);
}
BENCHMARK(BM_PumpRoundTrip)->Iterations(3000)->UseManualTime()->Unit(benchmark::kMicrosecond);

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
bool ReadAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A listening socket on a free loopback port, its address in `addr`; -1 when there is none.
int OpenLoopbackListener(sockaddr_in& addr) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        if (listener >= 0) {
            ::close(listener);
        }
        return -1;
    }
    return listener;
}

// The same number of request/answer round trips over raw loopback TCP: a 256-byte request,
// answered by a 256-byte reply from a thread that echoes it.
void BM_RawLoopbackFloor(benchmark::State& state) {
    const int trips = g_roundTrips > 0 ? g_roundTrips : 3;
    constexpr std::size_t kSize = 256;
    sockaddr_in addr{};
    const int listener = OpenLoopbackListener(addr);
    if (listener < 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    std::thread echo([listener] {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) {
            return;
        }
        const int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        char buffer[kSize];
        while (ReadAll(peer, buffer, kSize) && WriteAll(peer, buffer, kSize)) {
        }
        ::close(peer);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    bool ok = client >= 0 &&
              ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
              ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0;
    char buffer[kSize] = {};
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        if (!ok) {
            state.SkipWithError("no loopback connection");
            break;
        }
        const auto start = Clock::now();
        for (int i = 0; i < trips && ok; ++i) {
            ok = WriteAll(client, buffer, kSize) && ReadAll(client, buffer, kSize);
        }
        const auto latency = Clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        latenciesUs.push_back(std::chrono::duration<double, std::micro>(latency).count());
    }
    if (client >= 0) {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }
    ::shutdown(listener, SHUT_RDWR);
    echo.join();
    ::close(listener);
    if (!latenciesUs.empty()) {
        state.counters["median_us"] = Percentile(latenciesUs, 0.5);
        state.counters["p99_us"] = Percentile(latenciesUs, 0.99);
        state.counters["round_trips"] = trips;
    }
}
BENCHMARK(BM_RawLoopbackFloor)->Iterations(kJoins)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The shape of a join over raw loopback TCP: a join opens two connections (front server, then
// meeting server), each greeted by a hello and its answer, and sends its requests over them
// (all but the last on the first); one server thread accepts and echoes them in turn. The floor
// above leaves the connects and hellos out.
void BM_RawLoopbackJoinShape(benchmark::State& state) {
    const int trips = g_roundTrips > 0 ? g_roundTrips : 3;
    constexpr std::size_t kSize = 256;
    constexpr std::size_t kHelloSize = 16;
    sockaddr_in addr{};
    const int listener = OpenLoopbackListener(addr);
    if (listener < 0) {
        state.SkipWithError("no loopback listener");
        return;
    }
    // One server thread serves the connections one after the other, as the join opens them.
    std::thread server([listener] {
        for (;;) {
            const int peer = ::accept(listener, nullptr, nullptr);
            if (peer < 0) {
                break;
            }
            const int one = 1;
            ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            char hello[kHelloSize];
            char buffer[kSize];
            if (ReadAll(peer, hello, kHelloSize) && WriteAll(peer, hello, kHelloSize)) {
                while (ReadAll(peer, buffer, kSize) && WriteAll(peer, buffer, kSize)) {
                }
            }
            ::close(peer);
        }
    });
    // One connection: connect, hello and answer, then `requests` round trips; closed after.
    auto session = [&addr](int requests) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        char hello[kHelloSize] = {};
        char buffer[kSize] = {};
        bool ok = fd >= 0 &&
                  ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 &&
                  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0 &&
                  WriteAll(fd, hello, kHelloSize) && ReadAll(fd, hello, kHelloSize);
        for (int i = 0; i < requests && ok; ++i) {
            ok = WriteAll(fd, buffer, kSize) && ReadAll(fd, buffer, kSize);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return ok;
    };
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool ok = session(trips - 1) && session(1);
        const auto latency = Clock::now() - start;
        if (!ok) {
            state.SkipWithError("a loopback session failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        latenciesUs.push_back(std::chrono::duration<double, std::micro>(latency).count());
    }
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    ::close(listener);
    if (!latenciesUs.empty()) {
        state.counters["median_us"] = Percentile(latenciesUs, 0.5);
        state.counters["p99_us"] = Percentile(latenciesUs, 0.99);
        state.counters["round_trips"] = trips + 2;
        state.counters["connects"] = 2;
    }
}
BENCHMARK(BM_RawLoopbackJoinShape)
    ->Iterations(kJoins)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
