// The orvanta program in a room while its connections fail: a proxy between the client and
// kxserver cuts the client's meeting-server (or front-server) connection at a point a seed
// chooses. Wherever the cut falls, the client must end in a state a person can act on: still in
// the meeting, out of it with the console's words and /join working again, or, when the
// start-up itself failed, ended with the start-up's error.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ClientProcess.h"
#include "Deployment.h"
#include "KxServer.h"
#include "support/CuttingProxy.h"
#include "support/TempDir.h"

namespace {

using testsupport::ClientProcess;
using testsupport::CuttingProxy;
using namespace std::chrono_literals;

// The application ids of the client's sessions (its product configuration's).
constexpr uint16_t kFrontApp = 20;
constexpr uint16_t kMeetingApp = 11;

const std::string kInMeeting = "In the meeting.";
const std::string kLost = "The connection to the meeting server was lost.";
const std::string kLeft = "You left the meeting. Type /join to join again, /quit to end.";
const std::string kRejoined = "Rejoined after ";
// A start-up that fails ends the client with a line that starts so.
const std::string kStartupFailed = "orvanta: ";
const std::string kStartupEnded = "the start-up ended with its error";
const std::string kRejoinedByItself = "rejoined by itself";

// One cut: which connection, after how many bytes; when those bytes never pass (the client is
// in the meeting and quiet by then), the cut comes this long after the client says it is in.
struct Fault {
    uint32_t seed = 0;
    uint16_t app = 0;
    uint64_t bytes = 0;
    std::chrono::milliseconds late{0};

    std::string Describe() const {
        return "seed " + std::to_string(seed) + " (" + (app == kMeetingApp ? "meeting" : "front") +
               " connection, after " + std::to_string(bytes) + " bytes or " +
               std::to_string(late.count()) + " ms in the meeting)";
    }
};

// kxserver with the demo deployment, reached only through a proxy: the front server names the
// proxy as the meeting server too.
class ProxiedServer {
public:
    bool Start(std::string& error) {
        if (!proxy.Start()) {
            error = "the proxy could not listen";
            return false;
        }
        kxserver::Deployment deployment;
        if (!kxserver::LoadDeploymentFile(ORVANTA_DEMO_DEPLOYMENT, deployment, error)) {
            return false;
        }
        kxserver::KxServerOptions options;
        options.port = 0;
        options.advertisedPort = proxy.Port();
        server = std::make_unique<kxserver::KxServer>(std::move(deployment), options);
        if (!server->Start(error)) {
            return false;
        }
        proxy.SetUpstream(server->Port());
        return true;
    }
    ~ProxiedServer() {
        proxy.Stop();
        if (server) {
            server->Stop();
        }
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(proxy.Port()); }

    CuttingProxy proxy;
    std::unique_ptr<kxserver::KxServer> server;
};

class OrvantaFaultTest : public testing::Test {
protected:
    // A guest of room 1001 with a documents folder of its own.
    bool StartGuest(ClientProcess& client, const ProxiedServer& server, const std::string& name) {
        const auto folder = home.Path() / name;
        std::filesystem::create_directories(folder);
        return client.Start(
            ORVANTA_PATH,
            {"--server", server.Address(), "--anonymous", "--name", name, "--room", "1001"},
            {{"HOME", home.Path().string()},
             {"XDG_DOCUMENTS_DIR", folder.string()},
             {"KX_TRACE_STDERR", ""}},
            home.Path() / (name + ".err"));
    }

    // Chat lines come back from the meeting server to their sender: the meeting is alive. A
    // line sent before the meeting has started is not relayed, so it is said again until one
    // comes back. The index among `others` when one of them comes first, -1 when nothing came.
    static int Probe(ClientProcess& client, const std::string& text,
                     const std::vector<std::string>& others = {}) {
        std::vector<std::string> awaited = others;
        awaited.push_back("] " + text);
        for (int attempt = 0; attempt < 40; ++attempt) {
            client.Send(text);
            const int found = client.WaitForAny(awaited, 250ms);
            if (found >= 0) {
                return found == static_cast<int>(others.size()) ? kAnswered : found;
            }
        }
        return -1;
    }
    static constexpr int kAnswered = 100;
    static bool Answered(ClientProcess& client, const std::string& text) {
        return Probe(client, text) == kAnswered;
    }

    // Lets the shell's notices of the start-up be delivered before the client is told to end:
    // the diagnosis answers through the same queue, after them. A notice still queued when the
    // shell ends is freed after the framework library that made its parameter is unloaded.
    static bool NoticesDelivered(ClientProcess& client) {
        client.Send("/devices");
        return client.WaitFor("Devices:");
    }

    // The bytes a clean join moves over each connection, until the meeting has answered.
    std::map<uint16_t, uint64_t> JoinTraffic() {
        ProxiedServer server;
        std::string error;
        EXPECT_TRUE(server.Start(error)) << error;
        ClientProcess client;
        EXPECT_TRUE(StartGuest(client, server, "calibration"));
        EXPECT_TRUE(client.WaitFor(kInMeeting)) << client.Output() << client.Errors();
        EXPECT_TRUE(Answered(client, "calibrated")) << client.Output();
        std::map<uint16_t, uint64_t> bytes{{kFrontApp, server.proxy.Bytes(kFrontApp)},
                                           {kMeetingApp, server.proxy.Bytes(kMeetingApp)}};
        EXPECT_TRUE(NoticesDelivered(client)) << client.Output();
        client.Send("/quit");
        EXPECT_EQ(client.Wait(), 0) << client.Errors();
        return bytes;
    }

    // A guest joins through `server` while `fault` cuts one of its connections. Empty when the
    // client ended in a known state (`outcome` names it), otherwise what went wrong.
    std::string Run(ProxiedServer& server, const Fault& fault, std::string& outcome) {
        ClientProcess client;
        const std::string name = "guest" + std::to_string(fault.seed);
        server.proxy.CutAfter(fault.app, fault.bytes);
        if (!StartGuest(client, server, name)) {
            return "the client did not start";
        }
        std::string failure = Follow(client, server.proxy, fault, outcome);
        // A start-up that failed ends the program with 1 (the join failed); every other way out
        // here is the person's /quit, which ends it with 0.
        const int expectedExit = outcome == kStartupEnded ? 1 : 0;
        if (failure.empty() && client.Wait() != expectedExit) {
            failure = "the client did not end with " + std::to_string(expectedExit);
        }
        if (failure.empty() && !testsupport::Clean(client.Errors())) {
            failure = "a sanitizer report";
        }
        if (!failure.empty()) {
            failure +=
                "\n--- output ---\n" + client.Output() + "--- errors ---\n" + client.Errors();
        }
        return failure;
    }

    // Follows the client from its start to its end, cutting as the fault says.
    static std::string Follow(ClientProcess& client, CuttingProxy& proxy, const Fault& fault,
                              std::string& outcome) {
        const int joined = client.WaitForAny({kInMeeting, kStartupFailed});
        if (joined == 1) {
            if (!proxy.HasCut()) {
                return "the start-up failed with no connection cut";
            }
            outcome = kStartupEnded;
            return "";
        }
        if (joined != 0) {
            return "the start-up neither finished nor failed";
        }
        if (!proxy.HasCut()) {
            std::this_thread::sleep_for(fault.late);
            // The planned cut may still have come meanwhile, with what the start sent.
            if (!proxy.CutNow(fault.app) && !proxy.HasCut()) {
                return "no connection to cut once in the meeting";
            }
        }
        const std::string ping = "ping " + std::to_string(fault.seed);
        switch (Probe(client, ping, {kLeft, kStartupFailed})) {
            case kAnswered:
                if (fault.app == kMeetingApp) {
                    // A lost meeting connection is rejoined by the client itself.
                    if (client.Output().find(kRejoined) == std::string::npos) {
                        return "the meeting answered after its connection was cut";
                    }
                    outcome = kRejoinedByItself;
                    break;
                }
                outcome = "in the meeting";
                break;
            case 0:
                if (client.Output().find(kLost) == std::string::npos) {
                    return "left the meeting without saying why";
                }
                client.Send("/join");
                if (!client.WaitFor(kInMeeting) || !Answered(client, "again " + ping)) {
                    return "/join did not bring the client back into a live meeting";
                }
                outcome = "left with the console's message, and joined again";
                break;
            case 1:
                return "a start-up error after the meeting had started";
            default:
                return "neither in a live meeting nor out of it";
        }
        if (!NoticesDelivered(client)) {
            return "the diagnosis did not answer";
        }
        client.Send("/quit");
        return "";
    }

    // The seeds firstSeed, firstSeed + 1, ... (count of them), or those ORVANTA_FAULT_SEEDS
    // names (a comma-separated list, to run a failing seed again).
    static std::vector<uint32_t> Seeds(uint32_t firstSeed, uint32_t count) {
        std::vector<uint32_t> seeds;
        if (const char* chosen = std::getenv("ORVANTA_FAULT_SEEDS"); chosen && *chosen) {
            std::stringstream list(chosen);
            std::string seed;
            while (std::getline(list, seed, ',')) {
                seeds.push_back(static_cast<uint32_t>(std::stoul(seed)));
            }
            return seeds;
        }
        for (uint32_t i = 0; i < count; ++i) {
            seeds.push_back(firstSeed + i);
        }
        return seeds;
    }

    // Runs the faults of the seeds over `lanes` servers at once; each failure is reported with
    // its seed. Prints how often each outcome came.
    void RunSeeds(uint16_t app, uint32_t firstSeed, uint32_t count, int lanes) {
        const std::vector<uint32_t> seeds = Seeds(firstSeed, count);
        const std::map<uint16_t, uint64_t> traffic = JoinTraffic();
        ASSERT_GT(traffic.at(app), 0u);
        std::mutex mutex;
        std::map<std::string, int> outcomes;
        std::vector<std::thread> threads;
        for (int lane = 0; lane < lanes; ++lane) {
            threads.emplace_back([&, lane] {
                ProxiedServer server;
                std::string error;
                if (!server.Start(error)) {
                    std::lock_guard lock(mutex);
                    ADD_FAILURE() << error;
                    return;
                }
                for (std::size_t i = static_cast<std::size_t>(lane); i < seeds.size();
                     i += static_cast<std::size_t>(lanes)) {
                    const Fault fault = FaultOf(seeds[i], app, traffic.at(app));
                    std::string outcome;
                    const std::string failure = Run(server, fault, outcome);
                    std::lock_guard lock(mutex);
                    if (!failure.empty()) {
                        ADD_FAILURE() << fault.Describe() << ": " << failure;
                        continue;
                    }
                    ++outcomes[outcome];
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (const auto& [outcome, times] : outcomes) {
            std::printf("  %3d x %s\n", times, outcome.c_str());
        }
    }

    // Half the seeds cut within the bytes a join moves, the other half once the client is in.
    static Fault FaultOf(uint32_t seed, uint16_t app, uint64_t joinBytes) {
        std::mt19937 random(seed);
        Fault fault;
        fault.seed = seed;
        fault.app = app;
        const bool whileJoining = std::uniform_int_distribution<int>(0, 1)(random) == 0;
        fault.bytes = whileJoining ? std::uniform_int_distribution<uint64_t>(0, joinBytes)(random)
                                   : UINT64_MAX;
        fault.late = std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(random));
        return fault;
    }

    testsupport::TempDir home;
};

// How many clients run at once (each against its own server and proxy).
constexpr int kLanes = 3;

// The meeting connection ends just as the start-up reports the client in the meeting, before
// or while the meeting frame takes the room over: the client rejoins by itself and the meeting
// is alive again, every time.
TEST_F(OrvantaFaultTest, AMeetingConnectionLostAsTheMeetingStartsIsRejoined) {
    ProxiedServer server;
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    for (uint32_t attempt = 1; attempt <= 5; ++attempt) {
        const Fault fault{attempt, kMeetingApp, UINT64_MAX, 0ms};
        std::string outcome;
        EXPECT_EQ(Run(server, fault, outcome), "") << fault.Describe();
        EXPECT_EQ(outcome, kRejoinedByItself);
    }
}

TEST_F(OrvantaFaultTest, ACutMeetingConnectionLeavesTheClientInAKnownState) {
    RunSeeds(kMeetingApp, 1, 150, kLanes);
}

TEST_F(OrvantaFaultTest, ACutFrontConnectionLeavesTheClientInAKnownState) {
    RunSeeds(kFrontApp, 10001, 50, kLanes);
}

}  // namespace
