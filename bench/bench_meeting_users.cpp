// Reading the users-enter message (6602) of a large meeting into its typed form, beside the raw
// TinyXML parse of the same text in the same run: the reading should stay within twice the parse.
// Then storing a 6602 of 10 000 users in the meeting's user manager: time and heap kept.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include "base/XmlUtil.h"
#include "protocol/MeetingServerMessages.h"
#include "model/MeetingUserManager.h"
#include "protocol/MeetingServerEventProcess.h"

// Live heap bytes, to tell what the typed users keep.
namespace {
std::atomic<long long> g_liveBytes{0};
}

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    g_liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
// This replacement pair takes its memory from malloc and gives it back to free. Once GCC 12 has
// inlined this delete into the standard containers' deallocation at -O2 and above, it sees free
// called on a pointer that came from operator new and reports -Wmismatched-new-delete: a false
// positive, since this very operator new is where the pointer came from.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    if (p) {
        g_liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)),
                              std::memory_order_relaxed);
        std::free(p);
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

constexpr int kUsers = 1000;

std::string UsersEnterText(int users) {
    std::string xml = "<cmd id=\"6602\">";
    for (int i = 1; i <= users; ++i) {
        const std::string id = std::to_string(1000 + i);
        xml += "<User><UserID val=\"" + id +
               "\" /><UserLevel val=\"1\" /><DisplayName val=\"User " + id +
               "\" /><DataState val=\"0\" /><VNCState val=\"0\" /><Name val=\"user" + id +
               "\" /><VNCAudioID val=\"0\" /><Role val=\"attendee\" /><ManagerState val=\"0\" />"
               "<DataSharerState val=\"0\" /><GroupState val=\"0\" /><CallRight val=\"0\" "
               "/><UserNodeID val=\"node-1\" />"
               "<DeptID val=\"dept-" +
               std::to_string(i % 17) + "\" /><UserIP val=\"10.0." + std::to_string(i / 250) + "." +
               std::to_string(i % 250) +
               "\" /><Tel val=\"\" /><Mobile val=\"\" /><EMail val=\"user" + id +
               "@example.org\" /><Sex val=\"0\" /><SeatList val=\"1000\" /><SuperManager val=\"0\" "
               "/><BuyServer val=\"0\" />"
               "<UserType val=\"0\" /><LanCode val=\"1033\" /><Language val=\"en\" />"
               "<Audio><ID val=\"0\" /><State val=\"" +
               std::to_string(i % 3) +
               "\" /><Name val=\"Microphone (USB Audio)\" /></Audio>"
               "<DefVideoDevID val=\"0\" />"
               "<Video><ID val=\"0\" /><Name val=\"HD Webcam\" /><State val=\"2\" /></Video>"
               "<Video><ID val=\"1\" /><Name val=\"Document Camera\" /><State val=\"0\" /></Video>"
               "<MediaShareState val=\"0\" /><AudioShareID val=\"0\" /><VideoShareID val=\"0\" "
               "/><AudioOutMute val=\"0\" />"
               "<TerminalType val=\"" +
               std::string(i % 50 == 0 ? "16" : "1") +
               "\" />"
               "<UserPermission><Chat val=\"1\" /><KickUser val=\"0\" /><UploadFile val=\"1\" "
               "/><Whiteboard val=\"2\" />"
               "<BroadcastOwnVideo val=\"1\" /></UserPermission></User>";
    }
    return xml + "</cmd>";
}

const std::string& Text() {
    static const std::string text = UsersEnterText(kUsers);
    return text;
}

void BM_TinyXmlParseOnly(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        TiXmlDocument doc;
        doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        benchmark::DoNotOptimize(doc.RootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TinyXmlParseOnly)->Unit(benchmark::kMillisecond);

// The same parse as the processor makes it (the root element straight from the frame's text).
void BM_TinyXmlElementParseOnly(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        TiXmlElement cmd("cmd");
        benchmark::DoNotOptimize(
            WBASELIB::XmlParseCmd(&cmd, text.data(), static_cast<int>(text.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TinyXmlElementParseOnly)->Unit(benchmark::kMillisecond);

// What the meeting server's processor does per frame: parse, then read into the typed message.
void BM_ParseAndRead6602(benchmark::State& state) {
    const std::string& text = Text();
    meetingcore::MeetingServerEventProcess process;
    for (auto _ : state) {
        TiXmlElement cmd("cmd");
        WBASELIB::XmlParseCmd(&cmd, text.data(), static_cast<int>(text.size()));
        meetingcore::SessionData data;
        process.Process(&cmd, &data);
        benchmark::DoNotOptimize(data.msg);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseAndRead6602)->Unit(benchmark::kMillisecond);

// The reading alone, on an element parsed once.
void BM_Read6602Only(benchmark::State& state) {
    const std::string& text = Text();
    TiXmlElement cmd("cmd");
    WBASELIB::XmlParseCmd(&cmd, text.data(), static_cast<int>(text.size()));
    meetingcore::MeetingServerEventProcess process;
    long long kept = 0;
    std::size_t users = 0;
    for (auto _ : state) {
        const long long before = g_liveBytes.load();
        meetingcore::SessionData data;
        process.Process(&cmd, &data);
        kept = g_liveBytes.load() - before;
        const auto* msg = meetingcore::SessionMsgCast<meetingcore::UsersEnterMsg>(data.msg);
        users = msg ? msg->Get<0>().size() + msg->Get<1>().size() : 0;
        benchmark::DoNotOptimize(data.msg);
    }
    state.counters["users"] = static_cast<double>(users);
    state.counters["bytes_per_user"] =
        users ? static_cast<double>(kept) / static_cast<double>(users) : 0;
    state.counters["sizeof_RoomUserInfo"] = sizeof(meetingcore::RoomUserInfo);
}
BENCHMARK(BM_Read6602Only)->Unit(benchmark::kMillisecond);

// A 6602 of 10 000 users, read once; each iteration stores its users in a fresh user manager
// (ordinary users through AddUser, terminal users as the room's merge puts them).
void BM_Store6602InUserManager(benchmark::State& state) {
    const std::string text = UsersEnterText(static_cast<int>(state.range(0)));
    TiXmlElement cmd("cmd");
    WBASELIB::XmlParseCmd(&cmd, text.data(), static_cast<int>(text.size()));
    meetingcore::MeetingServerEventProcess process;
    meetingcore::SessionData data;
    process.Process(&cmd, &data);
    const auto* msg = meetingcore::SessionMsgCast<meetingcore::UsersEnterMsg>(data.msg);
    if (!msg) {
        state.SkipWithError("the 6602 was not read");
        return;
    }
    long long kept = 0;
    int stored = 0;
    for (auto _ : state) {
        const long long before = g_liveBytes.load();
        meetingcore::MeetingUserManager users;
        for (const meetingcore::RoomUserInfo& user : msg->Get<0>()) {
            users.AddTerminalUser(user);
        }
        for (const meetingcore::RoomUserInfo& user : msg->Get<1>()) {
            users.AddUser(user);
        }
        kept = g_liveBytes.load() - before;
        stored = users.GetUserCount() - 1 + static_cast<int>(users.GetTerminalUserMap().size());
        benchmark::DoNotOptimize(users.GetUserMap());
    }
    state.counters["users"] = stored;
    state.counters["kept_MiB"] = static_cast<double>(kept) / (1024.0 * 1024.0);
    state.counters["bytes_per_user"] = stored ? static_cast<double>(kept) / stored : 0;
}
BENCHMARK(BM_Store6602InUserManager)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
