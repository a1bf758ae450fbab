// Mouth to ear on loopback: a 20 ms block of 48 kHz mono PCM from entering the sender's media
// processor (the framework's: Opus encode, publish on its media connection) through kxserver's
// media relay, run as its own process, to the receiver's media processor, which decodes it and
// writes it into a play source of its audio component. Both sides take their relay address and
// credential from a real meeting login, as the client does. A block enters every 20 ms, as a
// microphone gives them; each is timed on its own and matched by the sequence number the sender
// gave it, which the receiving processor reports with the decoded samples.
//
//   scripts/bench bench_mouth_to_ear
//
// The floor does the same work per block without the framework and the relay: Opus encode, a
// bare TCP socket on 127.0.0.1 to a forwarding thread, a second one to a receiving thread, Opus
// decode. Its blocks go in the same run, 10 ms after each block of the media path, so that both
// see the same machine (others' builds make a floor measured a minute apart say little).
//
// Counters, medians unless named p99, in microseconds:
//   play_source_us, play_source_p99_us  entry to the decoded block in the play source: the media
//                                       path; ratio_to_floor is its median over floor_us
//                                       (goal: at most 1.5)
//   mix_us, mix_p99_us                  entry to the block reaching the loudspeaker's play sink
//                                       at mix time (mix_ratio_to_floor, no goal): the mix runs
//                                       on its own 20 ms clock, so a block waits there for its
//                                       turn, the playback clock rather than the media path.
//                                       The wait is set by where the call's start put the two
//                                       clocks' ticks, plus 20 ms for each block that a late
//                                       arrival left standing in the play source (it keeps up
//                                       to 500 ms and plays one block a tick)
//   send_us                             the sending processor's encode and publish
//   floor_us, floor_p99_us              the floor, entry to decoded; its parts encode_us,
//                                       floor_send_us (encode and the first write),
//                                       two_hops_us and decode_us
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ComponentFactory.h"
#include "DeviceTestSupport.h"
#include "KxServerProcess.h"
#include "LoopbackSockets.h"
#include "MediaParticipant.h"
#include "MediaProcessor.h"
#include "RawClient.h"
#include "media/OpusCodec.h"
#include "media/SineTone.h"
#include "support/FakeAVComponents.h"

namespace {

using namespace kx;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUpBlocks = 25;  // half a second: codecs, caches and the relay settle
constexpr int kMeasuredBlocks = 1000;
constexpr std::size_t kMaxUnheardBlocks = 250;  // 5 s for the subscription to be taken
constexpr auto kBlockTime = std::chrono::milliseconds(20);
constexpr int kBlockSamples = media::kOpusFrameSamples;

// A block's samples, and the same as the bytes a capture thread hands over (made beforehand:
// no copy runs in the time measured).
struct Block {
    std::vector<int16_t> samples;
    std::vector<uint8_t> bytes;
};

// Blocks like speech to the codec: a tone with noise, so that no two decode alike (the play
// sink's blocks are matched to the decoded ones by their samples).
std::vector<Block> MakeBlocks(int count) {
    media::SineTone tone(700, media::kOpusSampleRate);
    uint32_t noise = 12345;
    std::vector<Block> blocks(count);
    for (Block& block : blocks) {
        block.samples.resize(kBlockSamples);
        tone.Fill(block.samples, 0.3);
        for (int16_t& sample : block.samples) {
            noise = noise * 1664525u + 1013904223u;
            sample = static_cast<int16_t>(sample + static_cast<int16_t>(noise >> 16) / 16);
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(block.samples.data());
        block.bytes.assign(bytes, bytes + block.samples.size() * sizeof(int16_t));
    }
    return blocks;
}

double Microseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::micro>(duration).count();
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(std::lround(fraction * (values.size() - 1)));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[at];
}

// A clock of turns every `period` from its start, so that late wake-ups do not add up.
class Pacer {
public:
    explicit Pacer(Clock::duration period) : period_(period) {}
    void Next() { std::this_thread::sleep_until(start_ + turns_++ * period_); }

private:
    const Clock::duration period_;
    const Clock::time_point start_ = Clock::now();
    int64_t turns_ = 0;
};

// ---- The floor: codec and two bare loopback hops
// -------------------------------------------------

// A connected pair of TCP sockets on 127.0.0.1, Nagle off as on the media connections; -1s
// when one could not be made.
struct Hop {
    int from = -1;
    int to = -1;
    bool Ok() const { return from >= 0 && to >= 0; }
    void Close() const {
        for (int fd : {from, to}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

Hop ConnectHop() {
    sockaddr_in address{};
    const int listener = benchsupport::OpenLoopbackListener(address);
    if (listener < 0) {
        return {};
    }
    Hop hop;
    hop.from = ::socket(AF_INET, SOCK_STREAM, 0);
    if (hop.from >= 0 &&
        ::connect(hop.from, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        hop.to = ::accept(listener, nullptr, nullptr);
    }
    ::close(listener);
    if (!hop.Ok() || !benchsupport::SendAtOnce(hop.from) || !benchsupport::SendAtOnce(hop.to)) {
        hop.Close();
        return {};
    }
    return hop;
}

// A packet on a hop: its length, the block's number, the Opus payload. An empty payload ends.
struct HopPacket {
    uint32_t number = 0;
    std::vector<uint8_t> payload;
};

// One write per packet, as the media connection makes.
bool SendPacket(int fd, const HopPacket& packet) {
    const uint32_t header[2] = {static_cast<uint32_t>(packet.payload.size()), packet.number};
    std::vector<char> bytes(sizeof header + packet.payload.size());
    std::memcpy(bytes.data(), header, sizeof header);
    std::copy(packet.payload.begin(), packet.payload.end(), bytes.begin() + sizeof header);
    return benchsupport::WriteAll(fd, bytes.data(), bytes.size());
}

std::optional<HopPacket> ReadPacket(int fd) {
    uint32_t header[2];
    if (!benchsupport::ReadAll(fd, reinterpret_cast<char*>(header), sizeof header)) {
        return std::nullopt;
    }
    HopPacket packet{header[1], std::vector<uint8_t>(header[0])};
    if (!benchsupport::ReadAll(fd, reinterpret_cast<char*>(packet.payload.data()),
                               packet.payload.size())) {
        return std::nullopt;
    }
    return packet;
}

// The times of one block through the floor's stages.
struct FloorTimes {
    Clock::time_point entered, encoded, sent, arrived, decoded;
};

// The floor's pipeline: blocks are encoded and written on the caller's thread, forwarded by
// a thread in the relay's place and decoded by one in the receiving processor's place.
class Floor {
public:
    explicit Floor(std::size_t blocks)
        : times_(blocks), first_(ConnectHop()), second_(ConnectHop()) {
        if (!first_.Ok() || !second_.Ok()) {
            return;
        }
        forwarder_ = std::thread([this] { Forward(); });
        receiver_ = std::thread([this] { Receive(); });
    }
    ~Floor() {
        Finish();
        first_.Close();
        second_.Close();
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;

    bool Ok() const { return forwarder_.joinable(); }
    void Send(std::size_t number, const Block& block) {
        FloorTimes& t = times_[number];
        t.entered = Clock::now();
        HopPacket packet{static_cast<uint32_t>(number), encoder_.Encode(block.samples)};
        t.encoded = Clock::now();
        encodedBytes_ += packet.payload.size();
        SendPacket(first_.from, packet);
        t.sent = Clock::now();
    }
    // Ends the pipeline once what was sent has come through.
    void Finish() {
        if (!forwarder_.joinable()) {
            return;
        }
        SendPacket(first_.from, HopPacket{});
        forwarder_.join();
        receiver_.join();
    }
    // The times of the blocks from `first` on; false when one of them did not come through.
    bool Report(benchmark::State& state, std::size_t first) const {
        std::vector<double> total, encode, send, hops, decode;
        for (std::size_t i = first; i < times_.size(); ++i) {
            const FloorTimes& t = times_[i];
            if (t.decoded == Clock::time_point{}) {
                return false;
            }
            total.push_back(Microseconds(t.decoded - t.entered));
            encode.push_back(Microseconds(t.encoded - t.entered));
            send.push_back(Microseconds(t.sent - t.entered));
            hops.push_back(Microseconds(t.arrived - t.encoded));
            decode.push_back(Microseconds(t.decoded - t.arrived));
        }
        state.counters["floor_us"] = Percentile(total, 0.5);
        state.counters["floor_p99_us"] = Percentile(total, 0.99);
        state.counters["encode_us"] = Percentile(encode, 0.5);
        state.counters["floor_send_us"] = Percentile(send, 0.5);
        state.counters["two_hops_us"] = Percentile(hops, 0.5);
        state.counters["decode_us"] = Percentile(decode, 0.5);
        state.counters["packet_bytes"] = static_cast<double>(encodedBytes_) / times_.size();
        return true;
    }

private:
    void Forward() {
        while (std::optional<HopPacket> packet = ReadPacket(first_.to)) {
            SendPacket(second_.from, *packet);
            if (packet->payload.empty()) {
                return;
            }
        }
    }
    void Receive() {
        media::OpusVoiceDecoder decoder;
        while (std::optional<HopPacket> packet = ReadPacket(second_.to)) {
            if (packet->payload.empty() || packet->number >= times_.size()) {
                return;
            }
            times_[packet->number].arrived = Clock::now();
            benchmark::DoNotOptimize(decoder.Decode(packet->payload));
            times_[packet->number].decoded = Clock::now();
        }
    }

    // Each block's entry, encode and send are written by the caller, its arrival and decode by
    // the receiving thread: read them after Finish.
    std::vector<FloorTimes> times_;
    const Hop first_;
    const Hop second_;
    media::OpusVoiceEncoder encoder_;
    std::size_t encodedBytes_ = 0;
    std::thread forwarder_;
    std::thread receiver_;
};

// ---- Mouth to ear through the framework and kxserver --------------------------------------------

uint64_t HashOf(const int16_t* samples, uint32_t count) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    for (std::size_t i = 0; i < count * sizeof(int16_t); ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

// When each decoded block went into the play source (with the sender's sequence number) and
// when each block of the source reached the loudspeaker's mix.
class Arrivals final : public framework::IReceivedAudioSink, public IAudioPlaySink {
public:
    struct Arrival {
        uint32_t sequence = 0;
        uint64_t hash = 0;
        Clock::time_point at;
    };

    Arrivals() {
        written_.reserve(2 * (kWarmUpBlocks + kMeasuredBlocks));
        mixed_.reserve(2 * (kWarmUpBlocks + kMeasuredBlocks));
    }
    void OnReceivedAudio(uint32_t, uint32_t sequence, const int16_t* samples,
                         uint32_t count) override {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        written_.push_back({sequence, HashOf(samples, count), now});
    }
    void OnPlayData(uint32_t, const int16_t* samples, uint32_t count) override {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        mixed_.push_back({0, HashOf(samples, count), now});
    }
    std::size_t Written() {
        std::lock_guard lock(mutex_);
        return written_.size();
    }
    // Forgets what came so far, keeping the room reserved.
    void Clear() {
        std::lock_guard lock(mutex_);
        written_.clear();
        mixed_.clear();
    }
    std::vector<Arrival> TakeWritten() {
        std::lock_guard lock(mutex_);
        return std::move(written_);
    }
    std::vector<Arrival> TakeMixed() {
        std::lock_guard lock(mutex_);
        return std::move(mixed_);
    }

private:
    std::mutex mutex_;
    std::vector<Arrival> written_;
    std::vector<Arrival> mixed_;
};

// The two sides of the call: the speaker's processor takes the blocks fed to its microphone,
// the listener's receives the speaker's audio into a play source its loudspeaker plays.
class Call {
public:
    explicit Call(uint16_t port)
        : speakerLogin_(kxserver::test::JoinAnonymously(port, 1001, "speaker")),
          listenerLogin_(kxserver::test::JoinAnonymously(port, 1001, "listener")) {
        speaker_ = Connect(speakerLogin_);
        listener_ = Connect(listenerLogin_);
        ready_ = speaker_ && listener_ && speaker_->ready && listener_->ready && StartSending() &&
                 StartReceiving();
    }
    ~Call() {
        if (tap_) {
            tap_->RemoveReceivedAudioSink(&arrivals);
        }
        if (sources_) {
            sources_->RemovePlaySink(&arrivals);
        }
    }

    bool Ready() const { return ready_; }
    // Hands a block to the speaker's processor as its microphone's capture thread would.
    void Feed(const Block& block) { microphone_.Capture(block.bytes); }
    // Stops the listener's probes: nothing is recorded after this returns.
    void StopListening() {
        tap_->RemoveReceivedAudioSink(&arrivals);
        sources_->RemovePlaySink(&arrivals);
        tap_.Reset();
        sources_.Reset();
    }
    uint64_t SentFrames() {
        const auto sent = speaker_->Stream(kMediaTypeAudio, 0, true);
        return sent ? sent->frames : 0;
    }
    uint32_t LostPackets() {
        const auto received = listener_->Stream(kMediaTypeAudio, 0, false);
        return received ? received->lostPackets : 0;
    }

    Arrivals arrivals;

private:
    std::unique_ptr<mediatest::Participant> Connect(const kxserver::test::JoinedMember& login) {
        if (!login.meeting || login.mediaLink.empty()) {
            return nullptr;
        }
        return std::make_unique<mediatest::Participant>(
            factory_.Get(), login.mediaLink, static_cast<uint16_t>(login.mediaAppId),
            static_cast<uint32_t>(login.roomId), static_cast<uint32_t>(login.userId),
            login.mediaGuid);
    }
    bool StartSending() {
        return speaker_->processor->SetAudioSource(&microphone_) == 0 &&
               speaker_->processor->SetSourceOption(kMediaTypeAudio, 0, kSourceOptionSend, 1) == 0;
    }
    bool StartReceiving() {
        sources_ = QueryAs<IAudioPlaySources>(listener_->audio.Get(), IID_IAudioPlaySources);
        tap_ = QueryAs<framework::IReceivedAudioTap>(listener_->processor.Get(),
                                                     framework::IID_IReceivedAudioTap);
        uint32_t source = 0;
        const std::string speaker = std::to_string(speakerLogin_.userId);
        return sources_ && tap_ && sources_->CreatePlaySource(&source) == 0 &&
               sources_->AddPlaySink(&arrivals) == 0 &&
               tap_->AddReceivedAudioSink(&arrivals) == 0 && listener_->audio->StartPlay(0) == 0 &&
               listener_->processor->StartRecvMedia2(speaker.c_str(), kMediaTypeAudio, "0", source,
                                                     1) == 0;
    }

    // The microphone outlives the processors that hold it.
    testsupport::FakeAudioComponent microphone_;
    devicetest::ProfileFile profile_{mediatest::kProfile};
    KXPtr<IComponentFactory> factory_ = KXPtr<IComponentFactory>::Attach(
        new framework::ComponentFactory({0, "", profile_.Folder()}));
    // The meeting sessions stay open beside the media sessions: leaving the room would end them.
    kxserver::test::JoinedMember speakerLogin_;
    kxserver::test::JoinedMember listenerLogin_;
    std::unique_ptr<mediatest::Participant> speaker_;
    std::unique_ptr<mediatest::Participant> listener_;
    KXPtr<IAudioPlaySources> sources_;
    KXPtr<framework::IReceivedAudioTap> tap_;
    bool ready_ = false;
};

// Microseconds from entry to each arrival of a measured block (sequence `firstMeasured` on);
// arrivals of earlier blocks, and of blocks not told apart, are left out.
std::vector<double> Latencies(const std::vector<Clock::time_point>& entered, uint32_t firstMeasured,
                              const std::vector<Arrivals::Arrival>& arrivals) {
    std::vector<double> latencies;
    for (const Arrivals::Arrival& arrival : arrivals) {
        if (arrival.sequence >= firstMeasured && arrival.sequence < entered.size()) {
            latencies.push_back(Microseconds(arrival.at - entered[arrival.sequence]));
        }
    }
    return latencies;
}

// Gives each mixed block the sequence of the decoded block with the same samples; a block whose
// samples two decoded blocks share, or none, keeps no sequence (past every measured one).
void MatchMixed(const std::vector<Arrivals::Arrival>& written,
                std::vector<Arrivals::Arrival>& mixed) {
    constexpr uint32_t kUnmatched = UINT32_MAX;
    std::map<uint64_t, uint32_t> sequenceOf;
    for (const Arrivals::Arrival& block : written) {
        auto [it, fresh] = sequenceOf.emplace(block.hash, block.sequence);
        if (!fresh) {
            it->second = kUnmatched;
        }
    }
    for (Arrivals::Arrival& block : mixed) {
        auto it = sequenceOf.find(block.hash);
        block.sequence = it == sequenceOf.end() ? kUnmatched : it->second;
    }
}

// Waits, feeding blocks on the call's turns, until the relay has taken the subscription and a
// block comes through; answers the blocks fed, each a place in `entered` (the sender numbers its
// packets from 0 in the order they are fed). Feeding goes on on the same clock afterwards, so
// that the listener's play source holds no more than the steady pace leaves in it.
std::optional<std::size_t> FeedUntilHeard(Call& call, Pacer& pacer, const Block& block,
                                          std::vector<Clock::time_point>& entered) {
    while (call.arrivals.Written() == 0) {
        if (entered.size() == kMaxUnheardBlocks) {
            return std::nullopt;
        }
        pacer.Next();
        entered.emplace_back();
        call.Feed(block);
        pacer.Next();  // the floor's turn, unused yet
    }
    call.arrivals.Clear();
    return entered.size();
}

void ReportMediaPath(benchmark::State& state, Call& call,
                     const std::vector<Clock::time_point>& entered, uint32_t firstMeasured,
                     const std::vector<double>& sending) {
    std::vector<Arrivals::Arrival> written = call.arrivals.TakeWritten();
    std::vector<Arrivals::Arrival> mixed = call.arrivals.TakeMixed();
    MatchMixed(written, mixed);
    const std::vector<double> toPlaySource = Latencies(entered, firstMeasured, written);
    const std::vector<double> toMix = Latencies(entered, firstMeasured, mixed);
    state.counters["blocks"] = kMeasuredBlocks;
    state.counters["written"] = static_cast<double>(toPlaySource.size());
    state.counters["mixed"] = static_cast<double>(toMix.size());
    state.counters["send_us"] = Percentile(sending, 0.5);
    state.counters["play_source_us"] = Percentile(toPlaySource, 0.5);
    state.counters["play_source_p99_us"] = Percentile(toPlaySource, 0.99);
    state.counters["mix_us"] = Percentile(toMix, 0.5);
    state.counters["mix_p99_us"] = Percentile(toMix, 0.99);
    const double floor = state.counters["floor_us"];
    state.counters["ratio_to_floor"] = Percentile(toPlaySource, 0.5) / floor;
    state.counters["mix_ratio_to_floor"] = Percentile(toMix, 0.5) / floor;
}

void BM_MouthToEar(benchmark::State& state) {
    benchsupport::KxServerProcess server;
    if (!server.Ok()) {
        state.SkipWithError("kxserver did not start");
        return;
    }
    const std::vector<Block> blocks = MakeBlocks(kWarmUpBlocks + kMeasuredBlocks);
    for (auto _ : state) {
        Call call(server.Port());
        Floor floor(blocks.size());
        if (!call.Ready() || !floor.Ok()) {
            state.SkipWithError("the call or the floor's sockets did not start");
            return;
        }
        // Turns every 10 ms: a block of the call, then one of the floor.
        Pacer pacer(kBlockTime / 2);
        std::vector<Clock::time_point> entered;
        entered.reserve(kMaxUnheardBlocks + blocks.size());
        const std::optional<std::size_t> unheard = FeedUntilHeard(call, pacer, blocks[0], entered);
        if (!unheard) {
            state.SkipWithError("no audio reached the listener");
            return;
        }
        std::vector<double> sending;  // encode and publish, on the feeding thread
        for (std::size_t number = 0; number < blocks.size(); ++number) {
            pacer.Next();
            entered.push_back(Clock::now());
            call.Feed(blocks[number]);
            if (number >= kWarmUpBlocks) {
                sending.push_back(Microseconds(Clock::now() - entered.back()));
            }
            pacer.Next();
            floor.Send(number, blocks[number]);
        }
        std::this_thread::sleep_for(10 * kBlockTime);  // the last blocks arrive and are played
        call.StopListening();
        floor.Finish();
        if (call.SentFrames() != entered.size() || call.LostPackets() != 0) {
            state.SkipWithError("a block was not sent or was lost: the sequences do not match");
            return;
        }
        if (!floor.Report(state, kWarmUpBlocks)) {
            state.SkipWithError("a block of the floor did not come through");
            return;
        }
        ReportMediaPath(state, call, entered, static_cast<uint32_t>(*unheard + kWarmUpBlocks),
                        sending);
    }
}
BENCHMARK(BM_MouthToEar)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
