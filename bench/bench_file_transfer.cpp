// A file of 20 MB and of 100 MB up to and down from kxserver's file server (in this process, on
// loopback) through the framework's file manager: windowed 256 KiB chunks, partial files,
// acknowledgements and pulled downloads.
//
//   scripts/bench bench_file_transfer
//
// Floor: BM_RawCopy, the same bytes read from a file, sent over a bare loopback TCP socket by
// one thread and written to a file by another, in 256 KiB pieces. Read mb_per_second; the
// transfers' to_raw is their rate over the floor's of the same size (goal: at least 0.5 each
// way). peak_rss_mb is the process's peak resident memory so far: it must not grow from the
// 20 MB file to the 100 MB one (the sizes run in that order).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FileManager.h"
#include "KxServer.h"
#include "LoopbackSockets.h"
#include "RawClient.h"
#include "base/TextConv.h"
#include "kx/KXPtr.h"

namespace {

namespace fs = std::filesystem;
// The raw copy's read and recv size, equal to the chunk size the header gives for the file
// manager.
constexpr std::size_t kPiece = 256 * 1024;
constexpr std::size_t kMiB = 1024 * 1024;

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB. It is the whole process's
// peak so far and never falls.
double PeakRssMb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The floor's rate per file size, for the transfers' ratio.
std::map<int64_t, double>& RawRates() {
    // BM_RawCopy fills one entry per size. Report adds to_raw only when the entry exists, so the
    // floor must run first for that size.
    static std::map<int64_t, double> rates;
    return rates;
}

// Waits for the end of one transfer.
class Done final : public kx::IFileTransferNotify {
public:
    void OnTransferProgress(uint32_t, uint64_t, uint64_t) override {}
    // Stores the outcome and, when a record is given, its id, then wakes Wait.
    void OnTransferDone(uint32_t, int outcome, const kx::filemanager::FileRecord* file) override {
        std::lock_guard lock(mutex_);
        result_ = outcome;
        if (file) {
            id_ = file->id;
        }
        ended_ = true;
        changed_.notify_all();
    }
    // Clears ended_ after waking so one Done can wait for the next transfer. This holds only while
    // one transfer runs at a time.
    int Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_; });
        ended_ = false;
        return result_;
    }
    std::u16string Id() {
        std::lock_guard lock(mutex_);
        return id_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    int result_ = 0;
    std::u16string id_;
};

// Only OnLoginResult matters here; the list events are ignored.
class Logins final : public kx::filemanager::IFileListNotify {
public:
    void OnAddFile(const kx::filemanager::FileRecord&) override {}
    void OnDelFile(const kx::filemanager::FileRecord&) override {}
    void OnAddDir(const kx::filemanager::FileRecord&) override {}
    void OnDelDir(const kx::filemanager::FileRecord&) override {}
    void OnRenameRep(int, const char16_t*, const char16_t*) override {}
    void OnMoveFileRep(int, const char16_t*, const char16_t*) override {}
    void OnLoginResult(int result, uint32_t, int, int) override {
        std::lock_guard lock(mutex_);
        result_ = result;
        changed_.notify_all();
    }
    int Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return result_ != kNone; });
        return result_;
    }

private:
    // Marks "no result yet". Wait blocks until OnLoginResult stores another value.
    static constexpr int kNone = 1000;
    std::mutex mutex_;
    std::condition_variable changed_;
    int result_ = kNone;
};

// kxserver with a temporary file area, one member logged in to it, and the source files.
class Setting {
public:
    // One instance for all three benchmarks. The server, login and files are built once and torn
    // down at exit.
    static Setting& Get() {
        static Setting setting;
        return setting;
    }
    bool Ready() const { return ready_; }
    kx::framework::FileManager& Files() { return *files_; }
    const fs::path& Folder() const { return folder_; }

    // Files are named by their MiB count and reused if present. Every 64th byte of block i gets
    // i*31 + k as a char; for example, block 1 at offset 64 gets 95.
    fs::path Source(int64_t mb) {
        const fs::path path = folder_ / ("source-" + std::to_string(mb) + ".bin");
        if (fs::exists(path)) {
            return path;
        }
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::vector<char> block(kMiB);
        for (int64_t i = 0; i < mb; ++i) {
            for (std::size_t k = 0; k < block.size(); k += 64) {
                block[k] = static_cast<char>(i * 31 + static_cast<int64_t>(k));
            }
            std::fwrite(block.data(), 1, block.size(), out);
        }
        std::fclose(out);
        return path;
    }

private:
    // Each failed step returns early and leaves ready_ false. Transfer checks Ready; BM_RawCopy
    // only needs the folder.
    Setting() {
        std::string pattern = (fs::temp_directory_path() / "bench-files-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            return;
        }
        folder_ = pattern;
        kxserver::KxServerOptions options;
        // Port 0 lets the system choose. Port() then reports the real one to the join below.
        options.port = 0;
        options.files.folder = (folder_ / "area").string();
        server_ = std::make_unique<kxserver::KxServer>(kxserver::DemoDeployment(), options);
        std::string error;
        if (!server_->Start(error)) {
            std::fprintf(stderr, "kxserver: %s\n", error.c_str());
            return;
        }
        // The joined member supplies the link, app id, room, user and credential copied into the
        // connection below.
        member_ = kxserver::test::JoinAnonymously(server_->Port(), 1001, "bench");
        if (!member_.meeting || member_.filesGuid.empty()) {
            return;
        }
        kx::FileServerConnection server;
        // snprintf with %s copies into the fixed arrays, truncating to fit and always terminating.
        std::snprintf(server.link, sizeof server.link, "%s", member_.filesLink.c_str());
        server.appId = static_cast<uint16_t>(member_.filesAppId);
        server.roomId = static_cast<uint32_t>(member_.roomId);
        server.userId = static_cast<uint32_t>(member_.userId);
        std::snprintf(server.credential, sizeof server.credential, "%s", member_.filesGuid.c_str());
        files_ = kx::KXPtr<kx::framework::FileManager>::Attach(new kx::framework::FileManager());
        files_->SetWorkFolder(WBASELIB::FromUtf8((folder_ / "work").string()).c_str());
        // Ready needs both a zero return from Login and a zero result delivered later through
        // logins_.
        ready_ = files_->Login(server, &logins_) == 0 && logins_.Wait() == 0;
    }
    // Logs out and releases the file manager while the server still runs, then stops the server.
    ~Setting() {
        if (files_) {
            files_->Logout();
        }
        files_ = {};
        if (server_) {
            server_->Stop();
        }
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    fs::path folder_;
    std::unique_ptr<kxserver::KxServer> server_;
    kxserver::test::JoinedMember member_;
    Logins logins_;
    kx::KXPtr<kx::framework::FileManager> files_;
    bool ready_ = false;
};

void Report(benchmark::State& state, int64_t bytes, double seconds, bool withRatio) {
    // Rate in MiB/s. For example, 2 iterations of 20 MiB in 0.5 s give 80. to_raw divides it by
    // the floor's rate for the same size.
    const double rate = seconds > 0 ? static_cast<double>(bytes) / kMiB / seconds : 0;
    state.counters["mb_per_second"] = rate;
    state.counters["peak_rss_mb"] = PeakRssMb();
    if (withRatio && RawRates().count(state.range(0)) != 0) {
        state.counters["to_raw"] = rate / RawRates()[state.range(0)];
    }
}

void BM_RawCopy(benchmark::State& state) {
    Setting& setting = Setting::Get();
    const fs::path source = setting.Source(state.range(0));
    const fs::path target = setting.Folder() / "raw-copy.bin";
    sockaddr_in addr{};
    // One listener serves every iteration. Each iteration connects a fresh sender thread to it.
    const int listener = benchsupport::OpenLoopbackListener(addr);
    double seconds = 0;
    for (auto _ : state) {
        // A fresh file, as each upload and download makes: truncating the last copy is not timed.
        fs::remove(target);
        // Timing starts after the remove, so deleting the last copy is not counted.
        const auto start = std::chrono::steady_clock::now();
        std::thread sender([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            const int in = ::open(source.c_str(), O_RDONLY);
            std::vector<char> piece(kPiece);
            ssize_t n = 0;
            while ((n = ::read(in, piece.data(), piece.size())) > 0) {
                benchsupport::WriteAll(fd, piece.data(), static_cast<std::size_t>(n));
            }
            ::close(in);
            ::close(fd);
        });
        // Accepting after the thread starts is fine: the backlog lets the sender's connect finish
        // first.
        const int peer = ::accept(listener, nullptr, nullptr);
        const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> piece(kPiece);
        ssize_t n = 0;
        // recv returns 0 once the sender closes its socket after the last piece, which ends the
        // loop.
        while ((n = ::recv(peer, piece.data(), piece.size(), 0)) > 0) {
            if (::write(out, piece.data(), static_cast<std::size_t>(n)) != n) {
                break;
            }
        }
        ::close(out);
        ::close(peer);
        // Joined before the clock stops, so the sender's final close is inside the measured time.
        sender.join();
        // Seconds are summed by hand, and Report uses them instead of the framework's timer.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ::close(listener);
    fs::remove(target);
    // Bytes are MiB times iterations; for example, 100 × 1048576 × 2 for the larger file.
    const int64_t bytes = state.range(0) * static_cast<int64_t>(kMiB) * state.iterations();
    RawRates()[state.range(0)] = static_cast<double>(bytes) / kMiB / seconds;
    Report(state, bytes, seconds, false);
}

// Uploads the file (and, for downloads, fetches it back) once per iteration; the entry is
// deleted afterwards so the room's quota never fills.
void Transfer(benchmark::State& state, bool download) {
    Setting& setting = Setting::Get();
    if (!setting.Ready()) {
        state.SkipWithError("no file server session");
        return;
    }
    const fs::path source = setting.Source(state.range(0));
    const fs::path target = setting.Folder() / "download.bin";
    // One Done serves both upload and download, relying on Wait resetting ended_.
    Done done;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        uint32_t transfer = 0;
        setting.Files().Upload(WBASELIB::FromUtf8(source.string()).c_str(), u"", nullptr, 0, &done,
                               &transfer);
        // Any nonzero outcome marks the run failed and ends it.
        if (done.Wait() != 0) {
            state.SkipWithError("upload failed");
            return;
        }
        // The uploaded file's id is used both to fetch it and to delete it.
        const std::u16string id = done.Id();
        if (download) {
            // For downloads only the fetch is added to seconds. The upload before it is not
            // counted.
            const auto fetchStart = std::chrono::steady_clock::now();
            setting.Files().Download(id.c_str(), WBASELIB::FromUtf8(target.string()).c_str(), &done,
                                     &transfer);
            if (done.Wait() != 0) {
                state.SkipWithError("download failed");
                return;
            }
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - fetchStart)
                           .count();
        } else {
            seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // Deleting the entry and the local copy stays out of the framework's time as well as out
        // of seconds.
        state.PauseTiming();
        setting.Files().DelFile(id.c_str());
        fs::remove(target);
        state.ResumeTiming();
    }
    // Same byte count as the floor, so to_raw compares like with like.
    Report(state, state.range(0) * static_cast<int64_t>(kMiB) * state.iterations(), seconds, true);
}

void BM_Upload(benchmark::State& state) {
    Transfer(state, false);
}

void BM_Download(benchmark::State& state) {
    Transfer(state, true);
}

}  // namespace

// Registered first, so RawRates holds each size's floor before the transfers report. Exactly two
// iterations per size, timed in real time because the work runs on other threads.
BENCHMARK(BM_RawCopy)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Runs 20 before 100, the order in which peak_rss_mb is read.
BENCHMARK(BM_Upload)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Download)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
