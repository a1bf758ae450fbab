// Load check of kxserver's media relay on loopback: 8 publishers, each sending a microphone's
// audio (80-byte packets every 20 ms) and a 320x240 camera's VP8-sized video (3 to 8 KB at
// 15 frames a second, a 15 KB key frame every 2 s), to 8 subscribers that take every stream.
// The server runs as its own process, so its processor time is its own.
//
//   scripts/bench bench_relay
//
// Floor: BM_RawForwarding, one thread of this program doing the same forwarding over the same
// kind of sockets (read a packet, add the publisher, write it to every subscriber) without the
// relay's checks, subscriptions and queues. Read forwarded_per_second and cpu_us_per_forwarded;
// BM_RelayForwarding's relay_to_floor is its processor time per forwarded packet over the
// median of the floor's (goal: at most 2). Each runs three times: read the medians.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KxServerProcess.h"
#include "RawClient.h"
#include "platform/net/Handshake.h"
#include "platform/net/MediaPacket.h"

namespace {

using kxserver::test::RawClient;
using platform::net::MediaPacket;
using platform::net::MediaPacketType;
using Clock = std::chrono::steady_clock;

constexpr int kPublishers = 8;
constexpr int kSubscribers = 8;
constexpr std::chrono::seconds kRun{4};
constexpr std::chrono::milliseconds kAudioEvery{20};
constexpr std::chrono::microseconds kFrameEvery{66667};
constexpr int kFramesPerKeyFrame = 30;
constexpr std::size_t kAudioSize = 80;
constexpr std::size_t kKeyFrameSize = 15000;

double ThreadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::vector<uint8_t> PublishBody(uint8_t mediaType, uint32_t sequence, bool keyFrame,
                                 std::size_t size) {
    MediaPacket media;
    media.type = MediaPacketType::kPublish;
    media.mediaType = mediaType;
    media.flags = keyFrame ? platform::net::kMediaKeyFrame : 0;
    media.sequence = sequence;
    media.timestamp = sequence;
    const std::vector<uint8_t> payload(size, static_cast<uint8_t>(sequence));
    media.payload = payload;
    return platform::net::EncodeMediaPacket(media);
}

// Every publisher sends its microphone and camera at their pace for the run; answers how many
// packets went out in all.
long Publish(const std::vector<RawClient*>& publishers) {
    const auto start = Clock::now();
    long sent = 0;
    uint32_t audio = 0;
    uint32_t frames = 0;
    for (auto next = start; next < start + kRun; next += kAudioEvery, ++audio) {
        std::this_thread::sleep_until(next);
        const bool frameDue = start + frames * kFrameEvery <= next;
        const bool keyFrame = frameDue && frames % kFramesPerKeyFrame == 0;
        const std::vector<uint8_t> voice = PublishBody(platform::net::kMediaAudio, audio, false,
                                                       kAudioSize);
        const std::vector<uint8_t> frame = PublishBody(
            platform::net::kMediaVideo, frames, keyFrame,
            keyFrame ? kKeyFrameSize : 3000 + (frames * 997) % 5000);
        for (RawClient* publisher : publishers) {
            sent += publisher->SendPacket(voice) ? 1 : 0;
            if (frameDue) {
                sent += publisher->SendPacket(frame) ? 1 : 0;
            }
        }
        frames += frameDue ? 1 : 0;
    }
    return sent;
}

// Counts what reaches the subscribers, one thread each, until `expected` came or the wait ends.
class Receivers {
public:
    explicit Receivers(const std::vector<RawClient*>& subscribers) {
        for (RawClient* subscriber : subscribers) {
            threads_.emplace_back([this, subscriber] {
                // A short wait only for the start of a packet: a packet is never read in part.
                while (!stop_) {
                    if (subscriber->Readable(std::chrono::milliseconds(100)) &&
                        subscriber->NextPacket()) {
                        ++received_;
                    }
                }
            });
        }
    }
    ~Receivers() {
        stop_ = true;
        for (std::thread& t : threads_) {
            t.join();
        }
    }
    // Waits until `expected` packets came, at most a few seconds; answers how many did.
    long WaitFor(long expected) {
        const auto until = Clock::now() + std::chrono::seconds(5);
        while (received_ < expected && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return received_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> received_{0};
    std::vector<std::thread> threads_;
};

void Report(benchmark::State& state, long forwarded, double wall, double cpu) {
    state.counters["forwarded_per_second"] = static_cast<double>(forwarded) / wall;
    state.counters["cpu_us_per_forwarded"] = cpu / static_cast<double>(forwarded) * 1e6;
}

// The floor's processor time per forwarded packet in each of its repetitions, for the relay's
// ratio (to their median: the machine's other work makes single runs vary).
std::vector<double> g_floorCpuPerPacket;

double FloorCpuPerPacket() {
    std::vector<double> runs = g_floorCpuPerPacket;
    if (runs.empty()) {
        return 0;
    }
    std::nth_element(runs.begin(), runs.begin() + runs.size() / 2, runs.end());
    return runs[runs.size() / 2];
}

// A forwarder without the relay's logic: one thread reads the publishers' packets and writes
// each, with the publisher's id added, to every subscriber.
class RawForwarder {
public:
    RawForwarder() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, kPublishers + kSubscribers);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~RawForwarder() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (int fd : publishers_) ::close(fd);
        for (int fd : subscribers_) ::close(fd);
        ::close(listener_);
    }
    uint16_t Port() const { return port_; }

    // Takes the connections made so far: publishers first, then subscribers; starts forwarding.
    void Start() {
        for (int i = 0; i < kPublishers + kSubscribers; ++i) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            (i < kPublishers ? publishers_ : subscribers_).push_back(fd);
        }
        thread_ = std::thread([this] { Run(); });
    }
    void Stop() {
        stop_ = true;
        thread_.join();
    }
    double CpuSeconds() const { return cpu_; }

private:
    void Run() {
        const double before = ThreadCpuSeconds();
        std::vector<std::vector<uint8_t>> input(publishers_.size());
        std::vector<pollfd> polled;
        for (int fd : publishers_) {
            polled.push_back({fd, POLLIN, 0});
        }
        std::vector<uint8_t> out;
        while (!stop_) {
            if (::poll(polled.data(), polled.size(), 50) <= 0) {
                continue;
            }
            for (std::size_t p = 0; p < polled.size(); ++p) {
                if (polled[p].revents & POLLIN) {
                    Read(p, input[p], out);
                }
            }
        }
        cpu_ = ThreadCpuSeconds() - before;
    }
    void Read(std::size_t publisher, std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
        uint8_t chunk[65536];
        const ssize_t n = ::recv(publishers_[publisher], chunk, sizeof chunk, 0);
        if (n <= 0) {
            return;
        }
        in.insert(in.end(), chunk, chunk + n);
        std::size_t pos = 0;
        while (in.size() - pos >= 4) {
            const uint32_t length = platform::net::GetU32(&in[pos]);
            if (in.size() - pos - 4 < length) {
                break;
            }
            const std::span<const uint8_t> body(&in[pos + 4], length);
            platform::net::EncodeForwardedMedia(static_cast<uint32_t>(publisher + 1), body,
                                                forwarded_);
            out.resize(4 + forwarded_.size());
            platform::net::PutU32(out.data(), static_cast<uint32_t>(forwarded_.size()));
            std::copy(forwarded_.begin(), forwarded_.end(), out.begin() + 4);
            for (int fd : subscribers_) {
                ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            }
            pos += 4 + length;
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(pos));
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::vector<int> publishers_;
    std::vector<int> subscribers_;
    std::vector<uint8_t> forwarded_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    double cpu_ = 0;
};

std::vector<RawClient*> Pointers(const std::vector<std::unique_ptr<RawClient>>& clients) {
    std::vector<RawClient*> pointers;
    for (const auto& client : clients) {
        pointers.push_back(client.get());
    }
    return pointers;
}

void BM_RawForwarding(benchmark::State& state) {
    for (auto _ : state) {
        RawForwarder forwarder;
        std::vector<std::unique_ptr<RawClient>> publishers;
        std::vector<std::unique_ptr<RawClient>> subscribers;
        for (int i = 0; i < kPublishers + kSubscribers; ++i) {
            auto client = std::make_unique<RawClient>();
            if (!client->Connect(forwarder.Port())) {
                state.SkipWithError("cannot connect");
                return;
            }
            (i < kPublishers ? publishers : subscribers).push_back(std::move(client));
        }
        forwarder.Start();
        Receivers receivers(Pointers(subscribers));
        const auto start = Clock::now();
        const long sent = Publish(Pointers(publishers));
        const long forwarded = receivers.WaitFor(sent * kSubscribers);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        forwarder.Stop();
        Report(state, forwarded, wall, forwarder.CpuSeconds());
        state.counters["expected"] = static_cast<double>(sent * kSubscribers);
        g_floorCpuPerPacket.push_back(forwarder.CpuSeconds() / static_cast<double>(forwarded));
    }
}
BENCHMARK(BM_RawForwarding)->Iterations(1)->Repetitions(3)->UseRealTime()->Unit(benchmark::kSecond);

// A member of the demo room whose media session has joined the relay. The meeting session stays
// open beside the media session: leaving the room would end it.
struct RelayMember {
    std::unique_ptr<RawClient> meeting;
    std::unique_ptr<RawClient> media;  // none when a step failed
    uint32_t userId = 0;
};

RelayMember JoinRelay(uint16_t port, const std::string& name) {
    kxserver::test::JoinedMember joined = kxserver::test::JoinAnonymously(port, 1001, name);
    const auto credential = platform::net::ParseMediaCredential(joined.mediaGuid);
    RelayMember member{std::move(joined.meeting), std::make_unique<RawClient>(),
                       static_cast<uint32_t>(joined.userId)};
    if (!member.meeting || !credential || member.media->Open(port, 30) != 0) {
        return {};
    }
    MediaPacket join;
    join.type = MediaPacketType::kJoin;
    join.roomId = static_cast<uint32_t>(joined.roomId);
    join.userId = member.userId;
    join.credential = *credential;
    member.media->SendPacket(platform::net::EncodeMediaPacket(join));
    const std::optional<std::vector<uint8_t>> answer = member.media->NextPacket();
    MediaPacket decoded;
    std::string error;
    if (!answer || !platform::net::DecodeMediaPacket(*answer, decoded, error) ||
        decoded.status != platform::net::MediaStatus::kAccepted) {
        return {};
    }
    return member;
}

// Subscribes to every publisher's audio and video; answers once the relay has taken it all.
bool SubscribeToAll(RawClient& subscriber, const std::vector<RelayMember>& publishers) {
    MediaPacket subscribe;
    subscribe.type = MediaPacketType::kSubscribe;
    for (const RelayMember& publisher : publishers) {
        subscribe.userId = publisher.userId;
        for (uint8_t type : {platform::net::kMediaAudio, platform::net::kMediaVideo}) {
            subscribe.mediaType = type;
            subscriber.SendPacket(platform::net::EncodeMediaPacket(subscribe));
        }
    }
    MediaPacket stats;
    stats.type = MediaPacketType::kStatsRequest;
    subscriber.SendPacket(platform::net::EncodeMediaPacket(stats));
    const std::optional<std::vector<uint8_t>> answer = subscriber.NextPacket();
    return answer && !answer->empty() &&
           (*answer)[0] == static_cast<uint8_t>(MediaPacketType::kStatsAnswer);
}

void BM_RelayForwarding(benchmark::State& state) {
    benchsupport::KxServerProcess server;
    if (!server.Ok()) {
        state.SkipWithError("kxserver did not start");
        return;
    }
    for (auto _ : state) {
        std::vector<RelayMember> publishers;
        std::vector<RelayMember> subscribers;
        for (int i = 0; i < kPublishers + kSubscribers; ++i) {
            RelayMember member = JoinRelay(server.Port(), "load" + std::to_string(i));
            if (!member.media) {
                state.SkipWithError("join failed");
                return;
            }
            (i < kPublishers ? publishers : subscribers).push_back(std::move(member));
        }
        std::vector<RawClient*> publishing;
        std::vector<RawClient*> receiving;
        for (const RelayMember& publisher : publishers) {
            publishing.push_back(publisher.media.get());
        }
        for (const RelayMember& subscriber : subscribers) {
            if (!SubscribeToAll(*subscriber.media, publishers)) {
                state.SkipWithError("subscriptions not taken");
                return;
            }
            receiving.push_back(subscriber.media.get());
        }
        Receivers receivers(receiving);
        const double cpuBefore = server.CpuSeconds();
        const auto start = Clock::now();
        const long sent = Publish(publishing);
        const long forwarded = receivers.WaitFor(sent * kSubscribers);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = server.CpuSeconds() - cpuBefore;
        Report(state, forwarded, wall, cpu);
        state.counters["expected"] = static_cast<double>(sent * kSubscribers);
        state.counters["server_peak_kB"] = static_cast<double>(server.PeakKb());
        if (const double floor = FloorCpuPerPacket(); floor > 0) {
            state.counters["relay_to_floor"] = cpu / static_cast<double>(forwarded) / floor;
        }
    }
}
BENCHMARK(BM_RelayForwarding)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
