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
// BM_HandOffJoinShape is the join's shape again with the client's thread hand-offs and nothing
// else: an io thread waiting in epoll reads each answer and hands it to a session thread, which
// hands it to the meeting's thread, which sends the next request; the least a join costs with
// the client's threads as they are.
//
// Where a cross-processor wake-up is slow (a virtual machine whose idle processors sleep, where
// BM_PumpRoundTrip swings from 3 to 70 µs), `taskset -c 0 build/release/bin/bench_startup` runs
// every thread on one processor and shows the joins' own cost.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackSockets.h"
#include "base/WMsgQueue.h"
#include "startup/StartupMeeting.h"
#include "support/Inbox.h"
#include "support/MeetingOnLoopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace meetingcore;
using benchsupport::OpenLoopbackListener;
using benchsupport::ReadAll;
using benchsupport::WriteAll;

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

// The latencies of a benchmark's iterations, each also the iteration's manual time.
class Latencies {
public:
    void Add(benchmark::State& state, std::chrono::nanoseconds latency) {
        state.SetIterationTime(std::chrono::duration<double>(latency).count());
        us_.push_back(std::chrono::duration<double, std::micro>(latency).count());
    }
    // The median and the 99th percentile (median_us, p99_us), when there is any.
    void Report(benchmark::State& state) const {
        if (us_.empty()) {
            return;
        }
        std::vector<double> sorted = us_;
        std::sort(sorted.begin(), sorted.end());
        const auto at = [&sorted](double p) {
            return sorted[std::min(sorted.size() - 1,
                                   static_cast<std::size_t>(p * static_cast<double>(sorted.size())))];
        };
        state.counters["median_us"] = at(0.5);
        state.counters["p99_us"] = at(0.99);
    }
    bool Empty() const { return us_.empty(); }
    std::size_t Size() const { return us_.size(); }

private:
    std::vector<double> us_;
};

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

    Latencies latencies;
    const auto wallStart = Clock::now();
    for (auto _ : state) {
        const std::chrono::nanoseconds latency = harness.Join();
        if (latency.count() < 0) {
            state.SkipWithError("a join failed");
            break;
        }
        latencies.Add(state, latency);
        harness.Leave();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    if (latencies.Empty()) {
        return;
    }
    state.counters["joins_per_second"] = static_cast<double>(latencies.Size()) / wall;
    latencies.Report(state);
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
    Latencies latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        harness.meeting.runner->Run([] {});
        const auto latency = Clock::now() - start;
        latencies.Add(state, latency);
    }
    latencies.Report(state);
}
BENCHMARK(BM_PumpRoundTrip)->Iterations(3000)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr std::size_t kPacketSize = 256;  // a request or an answer in the floors
constexpr std::size_t kHelloSize = 8;     // the transport's hello, and its answer

// Serves the connections of `listener` one after the other, as a join opens them: answers the
// hello, then echoes every request. Returns once the listener is shut down.
void ServeJoinShape(int listener) {
    for (;;) {
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0) {
            return;
        }
        const int one = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        char hello[kHelloSize];
        char buffer[kPacketSize];
        if (ReadAll(peer, hello, kHelloSize) && WriteAll(peer, hello, kHelloSize)) {
            while (ReadAll(peer, buffer, kPacketSize) && WriteAll(peer, buffer, kPacketSize)) {
            }
        }
        ::close(peer);
    }
}

// A loopback listener served by ServeJoinShape on a thread of its own, until destroyed.
struct JoinShapeServer {
    JoinShapeServer() : listener(OpenLoopbackListener(addr)) {
        if (listener >= 0) {
            thread = std::thread([this] { ServeJoinShape(listener); });
        }
    }
    ~JoinShapeServer() {
        if (listener >= 0) {
            ::shutdown(listener, SHUT_RDWR);
            thread.join();
            ::close(listener);
        }
    }
    bool Ok() const { return listener >= 0; }

    sockaddr_in addr{};
    const int listener;
    std::thread thread;
};

// A connection to `addr` that has sent its hello and read the answer; -1 when that failed.
int ConnectAndGreet(const sockaddr_in& addr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    char hello[kHelloSize] = {};
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0 &&
        WriteAll(fd, hello, kHelloSize) && ReadAll(fd, hello, kHelloSize)) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

// The same number of request/answer round trips over raw loopback TCP: a 256-byte request,
// answered by a 256-byte reply from a thread that echoes it.
void BM_RawLoopbackFloor(benchmark::State& state) {
    const int trips = g_roundTrips > 0 ? g_roundTrips : 3;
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
        char buffer[kPacketSize];
        while (ReadAll(peer, buffer, kPacketSize) && WriteAll(peer, buffer, kPacketSize)) {
        }
        ::close(peer);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    bool ok = client >= 0 &&
              ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
              ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0;
    char buffer[kPacketSize] = {};
    Latencies latencies;
    for (auto _ : state) {
        if (!ok) {
            state.SkipWithError("no loopback connection");
            break;
        }
        const auto start = Clock::now();
        for (int i = 0; i < trips && ok; ++i) {
            ok = WriteAll(client, buffer, kPacketSize) && ReadAll(client, buffer, kPacketSize);
        }
        const auto latency = Clock::now() - start;
        latencies.Add(state, latency);
    }
    if (client >= 0) {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }
    ::shutdown(listener, SHUT_RDWR);
    echo.join();
    ::close(listener);
    latencies.Report(state);
    if (!latencies.Empty()) {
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
    JoinShapeServer server;
    if (!server.Ok()) {
        state.SkipWithError("no loopback listener");
        return;
    }
    const sockaddr_in& addr = server.addr;
    // One connection: connect, hello and answer, then `requests` round trips; closed after.
    auto session = [&addr](int requests) {
        const int fd = ConnectAndGreet(addr);
        char buffer[kPacketSize] = {};
        bool ok = fd >= 0;
        for (int i = 0; i < requests && ok; ++i) {
            ok = WriteAll(fd, buffer, kPacketSize) && ReadAll(fd, buffer, kPacketSize);
        }
        if (fd >= 0) {
            ::close(fd);
        }
        return ok;
    };
    Latencies latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool ok = session(trips - 1) && session(1);
        const auto latency = Clock::now() - start;
        if (!ok) {
            state.SkipWithError("a loopback session failed");
            break;
        }
        latencies.Add(state, latency);
    }
    latencies.Report(state);
    if (!latencies.Empty()) {
        state.counters["round_trips"] = trips + 2;
        state.counters["connects"] = 2;
    }
}
BENCHMARK(BM_RawLoopbackJoinShape)
    ->Iterations(kJoins)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// A thread that runs posted work one item at a time, as a framework pump does: one queue with
// its mutex and condition variable.
class HandOffPump {
public:
    HandOffPump() : thread_([this] { Run(); }) {}
    ~HandOffPump() {
        queue_.SignalStop();
        thread_.join();
        Work* work = nullptr;
        while (queue_.TryTake(work)) {
            delete work;
        }
    }
    void Post(std::function<void()> fn) {
        auto* work = new Work{std::move(fn)};
        if (!queue_.PushMsg(work)) {
            delete work;
        }
    }

private:
    struct Work {
        std::function<void()> fn;
        Work* next = nullptr;  // the queue's element shape
    };
    void Run() {
        Work* work = nullptr;
        while (queue_.WaitAndTake(work) == WBASELIB::WMsgQueue<Work>::WaitResult::Item) {
            work->fn();
            delete work;
        }
    }

    WBASELIB::WMsgQueue<Work> queue_;
    std::thread thread_;
};

// The transport's thread: waits in epoll for readable sockets and for posted work (an eventfd).
class HandOffIo {
public:
    HandOffIo() : epoll_(::epoll_create1(0)), wake_(::eventfd(0, EFD_NONBLOCK)) {
        Watch(wake_);
        thread_ = std::thread([this] { Run(); });
    }
    ~HandOffIo() {
        Post({});  // empty work ends the loop
        thread_.join();
        ::close(wake_);
        ::close(epoll_);
    }
    bool Ok() const { return epoll_ >= 0 && wake_ >= 0; }
    void Post(std::function<void()> work) {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
    // Io thread only: `onReadable` runs on this thread whenever `fd` can be read.
    void Watch(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
    std::function<void(int fd)> onReadable;

private:
    void Run() {
        epoll_event events[8];
        for (;;) {
            const int n = ::epoll_wait(epoll_, events, 8, -1);
            for (int i = 0; i < n; ++i) {
                if (events[i].data.fd != wake_) {
                    onReadable(events[i].data.fd);
                    continue;
                }
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(wake_, &count, sizeof count);
                std::deque<std::function<void()>> work;
                {
                    std::lock_guard lock(mutex_);
                    work.swap(work_);
                }
                for (auto& item : work) {
                    if (!item) {
                        return;
                    }
                    item();
                }
            }
        }
    }

    const int epoll_;
    const int wake_;
    std::mutex mutex_;
    std::deque<std::function<void()>> work_;
    std::thread thread_;
};

// The join's shape (two connects with their hellos, the requests spread over the two
// connections as in BM_RawLoopbackJoinShape) with the client's hand-offs: the io thread connects,
// greets and reads; each answer goes io thread → session thread → meeting thread, and the
// meeting thread writes the next request itself. One server thread answers as before.
void BM_HandOffJoinShape(benchmark::State& state) {
    const int trips = g_roundTrips > 0 ? g_roundTrips : 3;
    JoinShapeServer server;
    if (!server.Ok()) {
        state.SkipWithError("no loopback listener");
        return;
    }
    const sockaddr_in& addr = server.addr;

    HandOffIo io;
    HandOffPump session;
    HandOffPump meeting;
    testsupport::Inbox<Clock::rep> ends;
    // Meeting thread only, but for `fds`, which the io thread also reads.
    struct Join {
        int connection = 0;  // 1: front, 2: meeting server
        int answered = 0;    // answers read on this connection
        int fds[3] = {-1, -1, -1};
    } join;
    std::mutex fdMutex;
    char request[kPacketSize] = {};

    std::function<void(int)> connect;  // io thread
    std::function<void()> onAnswer;    // meeting thread
    const auto sendRequest = [&](int fd) {
        if (!WriteAll(fd, request, kPacketSize)) {
            ends.Push(-1);
        }
    };
    const auto onCreated = [&] {  // meeting thread
        std::lock_guard lock(fdMutex);
        sendRequest(join.fds[join.connection]);
    };
    connect = [&](int which) {
        const int fd = ConnectAndGreet(addr);
        if (fd < 0) {
            ends.Push(-1);
            return;
        }
        {
            std::lock_guard lock(fdMutex);
            join.fds[which] = fd;
        }
        io.Watch(fd);
        session.Post([&] { meeting.Post(onCreated); });
    };
    io.onReadable = [&](int fd) {
        char answer[kPacketSize];
        if (!ReadAll(fd, answer, kPacketSize)) {
            ends.Push(-1);
            return;
        }
        session.Post([&] { meeting.Post(onAnswer); });
    };
    onAnswer = [&] {
        const int perConnection = join.connection == 1 ? trips - 1 : 1;
        if (++join.answered < perConnection) {
            std::lock_guard lock(fdMutex);
            sendRequest(join.fds[join.connection]);
            return;
        }
        if (join.connection == 1) {
            join.connection = 2;
            join.answered = 0;
            io.Post([&] {
                std::lock_guard lock(fdMutex);
                ::close(join.fds[1]);  // also leaves the epoll set
                join.fds[1] = -1;
            });
            io.Post([&] { connect(2); });
            return;
        }
        ends.Push(Clock::now().time_since_epoch().count());
    };
    if (!io.Ok()) {
        state.SkipWithError("no epoll");
    }

    Latencies latencies;
    for (auto _ : state) {
        Clock::time_point start;
        meeting.Post([&] {
            start = Clock::now();
            join.connection = 1;
            join.answered = 0;
            io.Post([&] { connect(1); });
        });
        const auto end = ends.Pop();
        if (!end || *end < 0) {
            state.SkipWithError("a hand-off join failed");
            break;
        }
        const auto latency = Clock::time_point(Clock::duration(*end)) - start;
        // The meeting connection is closed between joins, as the join's Cancel does.
        io.Post([&] {
            std::lock_guard lock(fdMutex);
            ::close(join.fds[2]);
            join.fds[2] = -1;
        });
        latencies.Add(state, latency);
    }
    latencies.Report(state);
    if (!latencies.Empty()) {
        state.counters["round_trips"] = trips + 2;
        state.counters["connects"] = 2;
    }
}
BENCHMARK(BM_HandOffJoinShape)->Iterations(kJoins)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
