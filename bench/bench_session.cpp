// Request/answer round trips through the session manager against an echo peer on loopback,
// beside raw TCP round trips to the same peer in the same run (the floor).
//
//   scripts/bench bench_session
//
// Session/Waiting: the requester waits on its own thread for the notification, reads the
// answer record and sends the next request (the way the core's pumps use sessions).
// Session/FromNotification: the next request goes out from the notification itself.
// The ratio RawTcp / Session is printed after the table; the goal is at most 1.5.
// BM_Interleaved runs the three in turns and reports the ratios of their times per round trip
// (session time / raw time) as counters, over all batches and over the fastest batch of each
// kind (best_ratio_*): the figures to read on a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "ComponentFactory.h"
#include "kx/ISessionManager.h"
#include "kx/KXPtr.h"
#include "platform/net/Handshake.h"

namespace {

using asio::ip::tcp;
constexpr std::size_t kRequestSize = 256;

// Round trips per second of each benchmark, for the ratio printed at the end.
std::mutex g_ratesMutex;
std::map<std::string, double> g_rates;

void Record(const std::string& name, benchmark::State& state, double seconds) {
    if (seconds <= 0)
        return;
    std::lock_guard lock(g_ratesMutex);
    g_rates[name] = static_cast<double>(state.iterations()) / seconds;
}

// Answers each hello and echoes every packet, one thread per connection.
class EchoPeer {
public:
    EchoPeer() : acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
        thread_ = std::thread([this] { AcceptLoop(); });
    }
    ~EchoPeer() {
        stop_ = true;
        asio::error_code ec;
        tcp::socket poke(context_);
        poke.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
        for (auto& t : workers_)
            t.join();
    }
    uint16_t Port() const { return acceptor_.local_endpoint().port(); }

private:
    void AcceptLoop() {
        while (!stop_) {
            asio::error_code ec;
            tcp::socket socket = acceptor_.accept(ec);
            if (ec || stop_)
                return;
            workers_.emplace_back([s = std::move(socket)]() mutable { Serve(std::move(s)); });
        }
    }
    static void Serve(tcp::socket socket) {
        asio::error_code ec;
        socket.set_option(tcp::no_delay(true), ec);
        platform::net::HandshakeBytes hello{};
        asio::read(socket, asio::buffer(hello), ec);
        if (ec)
            return;
        asio::write(socket, asio::buffer(platform::net::EncodeAnswer(0)), ec);
        std::vector<uint8_t> packet;
        for (;;) {
            uint8_t header[4];
            asio::read(socket, asio::buffer(header), ec);
            if (ec)
                return;
            const uint32_t length = platform::net::GetU32(header);
            if (length == 0)
                continue;
            packet.resize(4 + length);
            std::copy(header, header + 4, packet.begin());
            asio::read(socket, asio::buffer(packet.data() + 4, length), ec);
            if (ec)
                return;
            asio::write(socket, asio::buffer(packet), ec);
            if (ec)
                return;
        }
    }

    asio::io_context context_;
    tcp::acceptor acceptor_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> workers_;
};

EchoPeer& Peer() {
    static EchoPeer peer;
    return peer;
}

// One request and its answer with plain system calls on a blocking socket.
void RawRoundTrip(int fd, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
    std::size_t got = 0;
    while (got < reply.size()) {
        const ssize_t n = ::recv(fd, reply.data() + got, reply.size() - got, 0);
        if (n <= 0)
            return;
        got += static_cast<std::size_t>(n);
    }
}

// A plain connection to the echo peer, its hello answered, and one framed request.
struct RawClient {
    RawClient() {
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), Peer().Port()));
        socket.set_option(tcp::no_delay(true));
        asio::write(socket, asio::buffer(platform::net::EncodeHello({8, 0})));
        platform::net::HandshakeBytes answer{};
        asio::read(socket, asio::buffer(answer));
        platform::net::PutU32(request.data(), kRequestSize);
    }
    void RoundTrip() { RawRoundTrip(socket.native_handle(), request, reply); }

    asio::io_context context;
    tcp::socket socket{context};
    std::vector<uint8_t> request = std::vector<uint8_t>(4 + kRequestSize, 0x5a);
    std::vector<uint8_t> reply = std::vector<uint8_t>(4 + kRequestSize);
};

void BM_RawTcp(benchmark::State& state) {
    RawClient raw;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        raw.RoundTrip();
        benchmark::DoNotOptimize(raw.reply.data());
    }
    Record("RawTcp", state,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawTcp)->UseRealTime();

// One session to the echo peer, opened and waited for before the timing starts.
struct SessionFixture {
    SessionFixture() {
        factory = kx::KXPtr<kx::IComponentFactory>::Attach(new kx::framework::ComponentFactory({}));
        sessions = kx::QueryAs<kx::ISessionManager>(factory.Get(), kx::IID_ISessionManager2);
    }
    ~SessionFixture() { sessions->Stop(); }

    bool Open(kx::SessionNotifyFunc func, void* context) {
        notify = {kx::kSessionNotifyCallback, func, 10000, context};
        const std::string link = "tcp:127.0.0.1:" + std::to_string(Peer().Port()) + ";";
        id = sessions->CreateSession(link.c_str(), 0, 8, &notify);
        return id != 0;
    }

    kx::KXPtr<kx::IComponentFactory> factory;
    kx::KXPtr<kx::ISessionManager> sessions;
    kx::SessionNotify notify;
    uint16_t id = 0;
};

// A session whose records this thread reads after each notification.
struct WaitingSession {
    bool Open() {
        auto onNotify = [](uint32_t, intptr_t, intptr_t, void*, void* semaphore) {
            static_cast<std::counting_semaphore<1 << 20>*>(semaphore)->release();
        };
        return fixture.Open(onNotify, &news) && Next() == kx::SESSION_EVENT_CREATED;
    }
    // Waits for the session's next record; its type.
    uint32_t Next() {
        for (;;) {
            if (const kx::SessionRecord* r = fixture.sessions->ReadSessionRecord(fixture.id)) {
                return r->type;
            }
            news.acquire();
        }
    }
    bool RoundTrip() {
        fixture.sessions->SendSessionData(fixture.id, request.data(), kRequestSize);
        return Next() == kx::SESSION_EVENT_DATA;
    }

    SessionFixture fixture;
    std::counting_semaphore<1 << 20> news{0};
    std::vector<uint8_t> request = std::vector<uint8_t>(kRequestSize, 0x5a);
};

void BM_SessionWaiting(benchmark::State& state) {
    WaitingSession session;
    if (!session.Open()) {
        state.SkipWithError("session not created");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!session.RoundTrip()) {
            state.SkipWithError("session lost");
            return;
        }
    }
    Record("Session/Waiting", state,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SessionWaiting)->UseRealTime();

// The notification reads the answer and sends the next request until the count is reached.
struct Chain {
    SessionFixture* fixture = nullptr;
    std::vector<uint8_t> request = std::vector<uint8_t>(kRequestSize, 0x5a);
    std::atomic<long long> left{0};
    std::binary_semaphore done{0};
    std::binary_semaphore created{0};
};

void ChainNotify(uint32_t, intptr_t, intptr_t, void*, void* context) {
    auto* chain = static_cast<Chain*>(context);
    SessionFixture& f = *chain->fixture;
    while (const kx::SessionRecord* r = f.sessions->ReadSessionRecord(f.id)) {
        if (r->type == kx::SESSION_EVENT_CREATED) {
            chain->created.release();
        } else if (r->type == kx::SESSION_EVENT_DATA) {
            if (chain->left.fetch_sub(1) > 1) {
                f.sessions->SendSessionData(f.id, chain->request.data(), kRequestSize);
            } else {
                chain->done.release();
            }
        }
    }
}

void BM_SessionFromNotification(benchmark::State& state) {
    SessionFixture f;
    Chain chain;
    chain.fixture = &f;
    if (!f.Open(&ChainNotify, &chain)) {
        state.SkipWithError("no session");
        return;
    }
    chain.created.acquire();
    constexpr long long kBatch = 1000;
    double seconds = 0;
    long long trips = 0;
    for (auto _ : state) {
        chain.left = kBatch;
        const auto start = std::chrono::steady_clock::now();
        f.sessions->SendSessionData(f.id, chain.request.data(), kRequestSize);
        chain.done.acquire();
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        trips += kBatch;
    }
    state.SetItemsProcessed(trips);
    if (seconds > 0) {
        std::lock_guard lock(g_ratesMutex);
        g_rates["Session/FromNotification"] = static_cast<double>(trips) / seconds;
    }
}
BENCHMARK(BM_SessionFromNotification)->UseManualTime();

// The three ways in turns, a batch each per iteration, so that a change in the machine's load
// hits all of them alike; the counters give each rate and the ratios.
void BM_Interleaved(benchmark::State& state) {
    constexpr int kTrips = 200;
    RawClient raw;
    SessionFixture chained;
    Chain chain;
    chain.fixture = &chained;
    WaitingSession waiting;
    if (!chained.Open(&ChainNotify, &chain) || !waiting.Open()) {
        state.SkipWithError("no session");
        return;
    }
    chain.created.acquire();
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> rawTime{0}, waitingTime{0}, chainTime{0};
    // The fastest batch of each kind: the least disturbed by other work on the machine.
    double rawBest = 1e9, waitingBest = 1e9, chainBest = 1e9;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < kTrips; ++i)
            raw.RoundTrip();
        auto t1 = Clock::now();
        for (int i = 0; i < kTrips; ++i) {
            if (!waiting.RoundTrip()) {
                state.SkipWithError("session lost");
                return;
            }
        }
        auto t2 = Clock::now();
        chain.left = kTrips;
        chained.sessions->SendSessionData(chained.id, chain.request.data(), kRequestSize);
        chain.done.acquire();
        auto t3 = Clock::now();
        rawTime += t1 - t0;
        waitingTime += t2 - t1;
        chainTime += t3 - t2;
        rawBest = std::min(rawBest, std::chrono::duration<double>(t1 - t0).count());
        waitingBest = std::min(waitingBest, std::chrono::duration<double>(t2 - t1).count());
        chainBest = std::min(chainBest, std::chrono::duration<double>(t3 - t2).count());
    }
    const double trips = static_cast<double>(state.iterations()) * kTrips;
    state.counters["raw_per_s"] = trips / rawTime.count();
    state.counters["waiting_per_s"] = trips / waitingTime.count();
    state.counters["notify_per_s"] = trips / chainTime.count();
    state.counters["ratio_waiting"] = waitingTime.count() / rawTime.count();
    state.counters["ratio_notify"] = chainTime.count() / rawTime.count();
    state.counters["best_ratio_waiting"] = waitingBest / rawBest;
    state.counters["best_ratio_notify"] = chainBest / rawBest;
}
BENCHMARK(BM_Interleaved)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::lock_guard lock(g_ratesMutex);
    const auto raw = g_rates.find("RawTcp");
    if (raw == g_rates.end())
        return 0;
    for (const auto& [name, rate] : g_rates) {
        if (name == "RawTcp")
            continue;
        std::printf("%-26s %10.0f round trips/s; RawTcp %10.0f/s; ratio RawTcp/%s = %.2f\n",
                    name.c_str(), rate, raw->second, name.c_str(), raw->second / rate);
    }
    return 0;
}
