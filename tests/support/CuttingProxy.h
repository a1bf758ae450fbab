#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace testsupport {

// A TCP proxy on loopback between clients and one server that cuts a connection where a test
// says: the first connection of a kind (the application id of the session's hello) once a
// number of bytes has passed it, or every open connection of a kind at once. Cutting closes
// both sides at once: each peer gets what passed, then the end of its connection. Everything
// else is passed on as it comes.
//
// It also plays a network that goes away and comes back: Reset closes every connection and
// turns new ones away, BlackHole stops passing anything on without closing (new connections
// are taken and held), Delay holds every chunk for a while before passing it on, and Up brings
// the network back (held connections go on where they stood).
class CuttingProxy {
public:
    // Bytes of the hello that opens a session; its application id is big-endian at offset 4.
    static constexpr std::size_t kHelloSize = 8;

    CuttingProxy() = default;
    CuttingProxy(const CuttingProxy&) = delete;
    CuttingProxy& operator=(const CuttingProxy&) = delete;
    ~CuttingProxy() { Stop(); }

    // Listens on 127.0.0.1 at a free port and starts passing connections on to `upstream`
    // (which may be set later, before the first client connects).
    bool Start() {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof address;
        if (listen_ < 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0 ||
            bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listen_, 16) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return false;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        if (thread_.joinable()) {
            stopping_ = true;
            Wake();
            thread_.join();
        }
        for (Link& link : links_) {
            Close(link);
        }
        links_.clear();
        for (int* fd : {&listen_, &wake_[0], &wake_[1]}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
    }

    uint16_t Port() const { return port_; }
    void SetUpstream(uint16_t port) { upstream_ = port; }

    // The next connection of `appId` is cut once `bytes` bytes (both ways, after its hello)
    // have passed; 0 cuts it as soon as its hello arrived. Forgets the previous plan.
    void CutAfter(uint16_t appId, uint64_t bytes) {
        std::lock_guard lock(mutex_);
        plan_ = Plan{appId, bytes};
        cut_ = false;
    }
    // Cuts every open connection of `appId` now (and forgets the plan); false when none was.
    // One caller at a time.
    bool CutNow(uint16_t appId) {
        {
            std::lock_guard lock(mutex_);
            plan_.reset();
            cutNow_ = appId;
            cutNowFound_.reset();
        }
        Wake();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return cutNowFound_.has_value(); });
        return *cutNowFound_;
    }
    // The faults below strike only the connections of this process (0: of every process), so
    // that one client loses its network while the others keep theirs.
    void Target(pid_t pid) {
        target_ = pid;
        Wake();
    }

    // The network is down: every open connection is closed and new ones are closed as they come.
    void Reset() { SetMode(Mode::kDown); }
    // The network swallows everything: nothing is passed on, nothing closed.
    void BlackHole() { SetMode(Mode::kBlackHole); }
    // Every chunk is passed on `delay` after it came (0: at once).
    void Delay(std::chrono::milliseconds delay) {
        delay_ = delay;
        Wake();
    }
    // The network is back.
    void Up() { SetMode(Mode::kUp); }

    // Whether a connection was cut since the last plan.
    bool HasCut() {
        std::lock_guard lock(mutex_);
        return cut_;
    }
    // The bytes that passed connections of `appId` after their hellos, since the start.
    uint64_t Bytes(uint16_t appId) {
        std::lock_guard lock(mutex_);
        return bytes_[appId];
    }

private:
    enum class Mode { kUp, kDown, kBlackHole };
    void SetMode(Mode mode) {
        mode_ = mode;
        Wake();
    }
    // A chunk waiting for its time under Delay.
    struct Held {
        std::chrono::steady_clock::time_point due;
        bool toServer;
        std::vector<uint8_t> bytes;
    };

    struct Plan {
        uint16_t appId;
        uint64_t bytes;
    };
    struct Link {
        int client = -1;
        int server = -1;
        uint8_t hello[kHelloSize] = {};
        std::size_t helloBytes = 0;
        uint16_t appId = 0;
        std::optional<uint64_t> budget;  // bytes left before the planned cut
        bool done = false;
        pid_t owner = 0;  // the process whose connection it is, when a target was set
        std::list<Held> held;  // under Delay, in arrival order
    };

    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    static bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    static void Close(Link& link) {
        for (int* fd : {&link.client, &link.server}) {
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        }
        link.done = true;
    }
    void Wake() {
        const uint8_t byte = 1;
        [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
    }
    // The cut is recorded before the sockets close: the client may see the close, and the test
    // ask HasCut, before this thread would otherwise get to record it.
    void Cut(Link& link) {
        {
            std::lock_guard lock(mutex_);
            cut_ = true;
        }
        Close(link);
    }

    void Run() {
        pid_t lookedUpFor = 0;  // the target the links' owners were looked up for
        while (!stopping_) {
            if (target_ != lookedUpFor) {
                lookedUpFor = target_;
                for (Link& link : links_) {
                    link.owner = OwnerOf(link.client);
                }
            }
            const Mode mode = mode_;
            if (mode == Mode::kDown) {
                // Both peers see their connections reset, as when a network drops them.
                for (Link& link : links_) {
                    if (!Struck(link)) {
                        continue;
                    }
                    for (int fd : {link.client, link.server}) {
                        const linger reset{1, 0};
                        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                    }
                    Close(link);
                }
            }
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
            std::vector<std::pair<Link*, bool>> owners;  // the link of each further entry
            int timeout = -1;
            {
                const auto now = std::chrono::steady_clock::now();
                for (Link& link : links_) {
                    if (link.done || (mode == Mode::kBlackHole && Struck(link))) {
                        continue;
                    }
                    fds.push_back({link.client, POLLIN, 0});
                    owners.emplace_back(&link, true);
                    if (link.server >= 0) {
                        fds.push_back({link.server, POLLIN, 0});
                        owners.emplace_back(&link, false);
                    }
                    if (!link.held.empty()) {
                        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                            link.held.front().due - now);
                        const int ms = static_cast<int>(std::max<int64_t>(wait.count(), 0));
                        timeout = timeout < 0 ? ms : std::min(timeout, ms);
                    }
                }
            }
            if (poll(fds.data(), fds.size(), timeout) < 0) {
                continue;
            }
            if (fds[0].revents) {
                uint8_t drain[64];
                while (read(wake_[0], drain, sizeof drain) > 0) {
                }
                CutRequested();
            }
            if (fds[1].revents & POLLIN) {
                Accept();
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                auto [link, fromClient] = owners[i - 2];
                if (!link->done && fds[i].revents) {
                    Pass(*link, fromClient);
                }
            }
            for (Link& link : links_) {
                if (!(mode_ == Mode::kBlackHole && Struck(link))) {
                    SendDue(link);
                }
            }
            links_.remove_if([](const Link& link) { return link.done; });
        }
    }

    // Whether the faults strike this link.
    bool Struck(const Link& link) const {
        const pid_t target = target_;
        return target == 0 || link.owner == target;
    }

    // The process holding the client's end of an accepted connection: its socket's inode from
    // the kernel's TCP table, then the process among the target's whose descriptors hold it.
    pid_t OwnerOf(int accepted) const {
        const pid_t target = target_;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (target == 0 ||
            getpeername(accepted, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
            return 0;
        }
        char wanted[32];
        // The client's end: local port the peer's, remote 127.0.0.1 (as the table writes it) at
        // the proxy's port.
        std::snprintf(wanted, sizeof wanted, ":%04X 0100007F:%04X", ntohs(peer.sin_port),
                      static_cast<unsigned>(port_));
        std::ifstream table("/proc/net/tcp");
        std::string line;
        while (std::getline(table, line)) {
            if (line.find(wanted) == std::string::npos) {
                continue;
            }
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 10 && fields >> field; ++i) {
            }
            const std::string socket = "socket:[" + field + "]";
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(
                     "/proc/" + std::to_string(target) + "/fd", error)) {
                std::error_code ignored;
                if (std::filesystem::read_symlink(entry.path(), ignored).string() == socket) {
                    return target;
                }
            }
            return 0;
        }
        return 0;
    }

    // Passes on the held chunks whose time has come.
    void SendDue(Link& link) {
        const auto now = std::chrono::steady_clock::now();
        while (!link.done && !link.held.empty() && link.held.front().due <= now) {
            Held& chunk = link.held.front();
            if (!WriteAll(chunk.toServer ? link.server : link.client, chunk.bytes.data(),
                          chunk.bytes.size())) {
                Close(link);
                return;
            }
            link.held.pop_front();
        }
    }

    void CutRequested() {
        std::optional<uint16_t> kind;
        {
            std::lock_guard lock(mutex_);
            kind.swap(cutNow_);
        }
        if (!kind) {
            return;
        }
        bool found = false;
        for (Link& link : links_) {
            if (!link.done && link.appId == *kind) {
                Cut(link);
                found = true;
            }
        }
        std::lock_guard lock(mutex_);
        cutNowFound_ = found;
        changed_.notify_all();
    }

    void Accept() {
        const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            return;
        }
        const pid_t owner = OwnerOf(client);
        if (mode_ == Mode::kDown && (target_ == 0 || owner == target_)) {
            // Turned away: the peer sees its connection reset.
            const linger reset{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(client);
            return;
        }
        const int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Link& link = links_.emplace_back();
        link.client = client;
        link.owner = owner;
    }

    // The hello names the kind; then the link to the server is made and the hello passed on.
    bool Connect(Link& link) {
        link.appId = static_cast<uint16_t>((link.hello[4] << 8) | link.hello[5]);
        {
            std::lock_guard lock(mutex_);
            if (plan_ && plan_->appId == link.appId) {
                link.budget = plan_->bytes;
                plan_.reset();
            }
        }
        if (link.budget == 0u) {
            Cut(link);
            return false;
        }
        link.server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(upstream_);
        const int on = 1;
        setsockopt(link.server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (link.server < 0 ||
            connect(link.server, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                0 ||
            !WriteAll(link.server, link.hello, kHelloSize)) {
            Close(link);
            return false;
        }
        return true;
    }

    void Pass(Link& link, bool fromClient) {
        const int from = fromClient ? link.client : link.server;
        const int to = fromClient ? link.server : link.client;
        uint8_t buffer[65536];
        if (link.server < 0) {  // still reading the hello
            const ssize_t got =
                recv(link.client, link.hello + link.helloBytes, kHelloSize - link.helloBytes, 0);
            if (got <= 0) {
                Close(link);
                return;
            }
            link.helloBytes += static_cast<std::size_t>(got);
            if (link.helloBytes == kHelloSize) {
                Connect(link);
            }
            return;
        }
        const ssize_t got = recv(from, buffer, sizeof buffer, 0);
        if (got <= 0) {
            Close(link);
            return;
        }
        std::size_t size = static_cast<std::size_t>(got);
        const bool cutting = link.budget && *link.budget <= size;
        if (link.budget) {
            size = static_cast<std::size_t>(std::min<uint64_t>(size, *link.budget));
            *link.budget -= size;
        }
        {
            std::lock_guard lock(mutex_);
            bytes_[link.appId] += size;
        }
        if (delay_.load().count() > 0 || !link.held.empty()) {
            link.held.push_back(Held{std::chrono::steady_clock::now() + delay_.load(), fromClient,
                                     std::vector<uint8_t>(buffer, buffer + size)});
        } else if (!WriteAll(to, buffer, size)) {
            Close(link);
            return;
        }
        if (cutting) {
            Cut(link);
        }
    }

    int listen_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<uint16_t> upstream_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<Mode> mode_{Mode::kUp};
    std::atomic<pid_t> target_{0};
    std::atomic<std::chrono::milliseconds> delay_{std::chrono::milliseconds(0)};
    std::thread thread_;
    std::list<Link> links_;  // the proxy's thread only

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Plan> plan_;
    bool cut_ = false;
    std::optional<uint16_t> cutNow_;   // asked for, not yet done
    std::optional<bool> cutNowFound_;  // what it found, once done
    std::map<uint16_t, uint64_t> bytes_;
};

}  // namespace testsupport
