// A front-server room list of 1000 rooms through a session processor: encode and send, then
// receive, decode and type it on the processor's pump and hand it to the owner's pump. Beside
// it, in the same run, the floor: the raw TinyXML parse plus the zlib inflate of the same frame.
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>
#include <tinyxml.h>
#include <zlib.h>

#include "base/XmlUtil.h"
#include "protocol/FrontServerMessages.h"
#include "protocol/FrontServerEventProcess.h"
#include "session/ServerMsgProcessor.h"
#include "support/FakeSessions.h"
#include "support/OwnerPump.h"

namespace {

using namespace meetingcore;

constexpr int kRooms = 1000;

TiXmlElement RoomListAnswer() {
    TiXmlElement cmd("cmd");
    WBASELIB::XmlSetCmdId(&cmd, 30003);
    WBASELIB::XmlAddInt(&cmd, "Result", 0);
    WBASELIB::XmlAddText(&cmd, "RoomNodeID", "node-1");
    WBASELIB::XmlAddInt(&cmd, "IsTopNode", 1);
    // A frame carries at most 65535 bytes of text: 1000 rooms fit with a short name and the id
    // (the other fields read as 0 when absent); with all five fields they would not.
    for (int i = 1; i <= kRooms; ++i) {
        auto* room = cmd.LinkEndChild(new TiXmlElement("RoomInfo"))->ToElement();
        char name[16];
        std::snprintf(name, sizeof name, "R%d", i);
        WBASELIB::XmlAddText(room, "Name", name);
        WBASELIB::XmlAddInt(room, "RoomID", 1000 + i);
    }
    return cmd;
}

// A processor on the real framework's pumps, over a session manager that hands each sent frame
// straight back as a received one.
class Bench {
public:
    Bench() {
        pumps_.Start();
        app_.sessions = &sessions_;
        app_.pumps = pumps_.Factory();
        processor_ =
            std::make_unique<ServerMsgProcessor>(std::make_unique<FrontServerEventProcess>());
        processor_->Init(&app_, &pumps_.owner);
        session_ = processor_->Create1(u"tcp:127.0.0.1:1089;", u"", 20,
                                       [this](int, SessionData* data) { OnResult(data); });
    }
    ~Bench() {
        processor_.reset();
        pumps_.Stop();
    }

    std::vector<uint8_t> Send(const TiXmlElement& cmd) {
        processor_->SendData(&cmd);
        return sessions_.TakeLastSent();
    }
    // Hands the frame over as received and waits for the typed list on the owner's pump.
    std::size_t Receive(std::vector<uint8_t> frame) {
        sessions_.Queue(session_, kx::SESSION_EVENT_DATA, std::move(frame));
        sessions_.Notify(session_);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return rooms_ != 0; });
        return std::exchange(rooms_, 0);
    }

private:
    void OnResult(SessionData* data) {
        const auto* list = SessionMsgCast<FrontRoomListMsg>(data->msg);
        std::lock_guard lock(mutex_);
        rooms_ = list ? list->Get<1>().size() : std::size_t(-1);
        done_.notify_one();
    }

    testsupport::FakeSessions sessions_;
    testsupport::FakeApp app_;
    testsupport::OwnerPump pumps_;
    std::unique_ptr<ServerMsgProcessor> processor_;
    uint16_t session_ = 0;
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t rooms_ = 0;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

const TiXmlElement& Answer() {
    static const TiXmlElement answer = RoomListAnswer();
    return answer;
}

const std::vector<uint8_t>& AnswerFrame() {
    static const std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> sent = TheBench().Send(Answer());
        if (sent.empty() || TheBench().Receive(sent) != kRooms) {
            std::fprintf(stderr, "the room list does not travel in one frame\n");
            std::abort();
        }
        return sent;
    }();
    return frame;
}

// The whole way: encode and send, receive, decode, type, deliver.
void BM_SendReceiveDecodeType(benchmark::State& state) {
    Bench& bench = TheBench();
    for (auto _ : state) {
        std::vector<uint8_t> frame = bench.Send(Answer());
        benchmark::DoNotOptimize(bench.Receive(std::move(frame)));
    }
    state.counters["frame_bytes"] = static_cast<double>(AnswerFrame().size());
    state.counters["text_bytes"] =
        static_cast<double>(WBASELIB::XmlToCompactString(Answer()).size());
}
BENCHMARK(BM_SendReceiveDecodeType)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The receiving half alone: decode, type and deliver a frame received.
void BM_ReceiveDecodeType(benchmark::State& state) {
    Bench& bench = TheBench();
    const std::vector<uint8_t>& frame = AnswerFrame();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.Receive(frame));
    }
}
BENCHMARK(BM_ReceiveDecodeType)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The receiving half's work without the two pump hand-offs: decode and type on one thread.
void BM_DecodeTypeOnOneThread(benchmark::State& state) {
    const std::vector<uint8_t>& frame = AnswerFrame();
    ServerMsgCodec codec;
    codec.Init();
    FrontServerEventProcess process;
    for (auto _ : state) {
        TiXmlElement cmd("cmd");
        codec.Decode(frame, &cmd);
        SessionData data;
        process.Process(&cmd, &data);
        benchmark::DoNotOptimize(data.msg);
    }
}
BENCHMARK(BM_DecodeTypeOnOneThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The sending half alone: print, compress, hand to the session manager.
void BM_EncodeSend(benchmark::State& state) {
    Bench& bench = TheBench();
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.Send(Answer()));
    }
}
BENCHMARK(BM_EncodeSend)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: zlib inflate and TinyXML parse of the same frame.
void BM_FloorInflateParse(benchmark::State& state) {
    const std::vector<uint8_t>& frame = AnswerFrame();
    std::string text(65536, '\0');
    for (auto _ : state) {
        uLongf size = 65535;
        uncompress(reinterpret_cast<Bytef*>(text.data()), &size, frame.data() + 1,
                   static_cast<uLong>(frame.size() - 1));
        text[size] = '\0';
        TiXmlDocument doc;
        doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        benchmark::DoNotOptimize(doc.RootElement());
    }
}
BENCHMARK(BM_FloorInflateParse)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
