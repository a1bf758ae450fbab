// Load check of kxserver on loopback: N clients join one room, then each sends chat to
// everyone. The server runs as its own process so its peak memory (VmHWM) is its own.
//
//   scripts/bench bench_kxserver
//
// Floor: BM_EntranceRoundTrip, one request and its answer on an open session. Read
// joins_per_second, messages_per_second (chat messages the server delivered) and
// server_peak_kB; compare a join's time with the floor's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KxServerProcess.h"
#include "RawClient.h"

namespace {

using kxserver::test::RawClient;

// The kxserver process shared by every benchmark of the run.
benchsupport::KxServerProcess& Server() {
    static benchsupport::KxServerProcess server;
    return server;
}

// N members of the room, or none (with the benchmark marked failed) when a join failed.
std::vector<std::unique_ptr<RawClient>> JoinAll(benchmark::State& state, uint16_t port, int n) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < n; ++i) {
        auto client = kxserver::test::JoinAnonymously(port, 1001, "load" + std::to_string(i));
        if (!client.meeting) {
            state.SkipWithError("join failed");
            return {};
        }
        clients.push_back(std::move(client.meeting));
    }
    return clients;
}

void BM_EntranceRoundTrip(benchmark::State& state) {
    benchsupport::KxServerProcess& server = Server();
    RawClient client;
    if (!server.Ok() || client.Open(server.Port(), 8) != 0) {
        state.SkipWithError("kxserver did not start");
        return;
    }
    for (auto _ : state) {
        client.Send("<cmd id=\"1000\" ver=\"1.0\"><TerminalType val=\"1\" /></cmd>");
        if (!client.WaitFor(1100)) {
            state.SkipWithError("no answer");
            return;
        }
    }
    state.counters["round_trips_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EntranceRoundTrip)->Iterations(2000)->UseRealTime();

// N clients join one room one after the other; the clients then leave (not timed).
void BM_JoinRoom(benchmark::State& state) {
    benchsupport::KxServerProcess& server = Server();
    if (!server.Ok()) {
        state.SkipWithError("kxserver did not start");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    long joins = 0;
    for (auto _ : state) {
        auto clients = JoinAll(state, server.Port(), n);
        if (clients.empty()) {
            return;
        }
        joins += n;
        state.PauseTiming();
        clients.clear();
        // Let the server see the sessions go before the next round joins.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state.ResumeTiming();
    }
    state.counters["joins_per_second"] =
        benchmark::Counter(static_cast<double>(joins), benchmark::Counter::kIsRate);
    state.counters["server_peak_kB"] = static_cast<double>(server.PeakKb());
}
BENCHMARK(BM_JoinRoom)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// N clients in one room; per iteration each sends one chat to everyone and every client
// reads all N.
void BM_ChatToAll(benchmark::State& state) {
    benchsupport::KxServerProcess& server = Server();
    if (!server.Ok()) {
        state.SkipWithError("kxserver did not start");
        return;
    }
    const int n = static_cast<int>(state.range(0));
    auto clients = JoinAll(state, server.Port(), n);
    if (clients.empty()) {
        return;
    }
    const std::string chat =
        "<cmd id=\"6512\"><DstUserID val=\"0\" /><Color val=\"0\" />"
        "<Text val=\"load test message\" /></cmd>";
    long delivered = 0;
    for (auto _ : state) {
        for (auto& client : clients) {
            client->Send(chat);
        }
        for (auto& client : clients) {
            for (int i = 0; i < n; ++i) {
                if (!client->WaitFor(6612)) {
                    state.SkipWithError("chat lost");
                    return;
                }
            }
        }
        delivered += static_cast<long>(n) * n;
    }
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    state.counters["sent_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
    state.counters["server_peak_kB"] = static_cast<double>(server.PeakKb());
}
BENCHMARK(BM_ChatToAll)
    ->Arg(16)
    ->Arg(64)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
