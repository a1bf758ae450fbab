/*
 * Implements the file manager client. There is one main session to a file server, which logs in,
 * keeps the room's file list and carries list requests, uploads and downloads; extra sessions are
 * opened for downloads from other servers. All session, transfer and pending-request state lives
 * on the I/O thread of io_, and public calls reach it through Run, which executes the work there
 * and waits, or Post, which does not wait. A session connects through a Connector and then sends
 * its login packet. On a good answer the main session asks for the list, and the login is reported
 * to the listener only when the list arrives. Requests are matched to answers by request number in
 * pending_ and transferOf_, and every transfer ends in Finish. The list sits under listMutex_, so
 * GetFileList can copy it from any thread.
 */
#include "FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>

#include <asio/post.hpp>

#include "base/TextConv.h"
#include "base/Trace.h"
#include "platform/FullIo.h"
#include "platform/net/Connection.h"
#include "platform/net/Connector.h"
#include "platform/net/Link.h"

namespace kx::framework {

using platform::net::Connection;
using platform::net::Connector;
using platform::net::FileEntry;
using platform::net::FileEventKind;
using platform::net::FilePacket;
using platform::net::FilePacketType;
using platform::net::FileStatus;
using platform::net::kMaxFileChunk;
using platform::net::MakeFilePacket;

namespace {

// Session type handed to the connector together with the app id.
constexpr uint16_t kFileSessionType = 1;
// A download writes to the target path plus this suffix and is renamed over the target only on
// success.
constexpr const char* kPartialSuffix = ".kxf-part";

// A null text gives an empty string.
std::string Utf8(const char16_t* text) {
    return text ? WBASELIB::ToUtf8(text) : std::string();
}

// Converts to UTF-16 and copies into a fixed array, cutting to N - 1 units so the zero terminator
// always fits; for N = 4 and "hello" the array holds "hel" followed by a zero.
template <std::size_t N>
void CopyText(char16_t (&to)[N], const std::string& from) {
    const WBASELIB::WString wide = WBASELIB::FromUtf8(from);
    const std::size_t n = std::min(wide.size(), N - 1);
    std::copy_n(wide.begin(), n, to);
    to[n] = 0;
}

// Converts a protocol entry into the listener's record; ids and names that are too long are cut by
// CopyText.
filemanager::FileRecord ToRecord(const FileEntry& entry) {
    filemanager::FileRecord record;
    CopyText(record.id, entry.id);
    CopyText(record.parentId, entry.parentId);
    record.type = entry.type;
    record.ownerId = entry.ownerId;
    record.size = entry.size;
    record.modifiedMs = entry.modifiedMs;
    CopyText(record.name, entry.name);
    return record;
}

}  // namespace

// One connection to a file server, shared by main_ or others_ and by its transfers; the network
// callbacks hold only weak pointers to it.
struct FileManager::Session {
    std::string link;
    uint16_t appId = 0;
    FilePacket login;
    // True only for the session opened by Login, whose list, events and login result the listener
    // sees.
    bool main = false;
    bool loggedIn = false;
    // Set once by EndSession; every later EndSession on it returns at once.
    bool ended = false;
    // Kept while connecting, so that EndSession can cancel it; OnConnector drops it.
    std::shared_ptr<Connector> connector;
    std::shared_ptr<Connection> connection;
    std::vector<uint32_t> waiting;  // transfers that start once logged in
};

// One upload or download. After StartTransfer it is owned by transfers_ and used only on the I/O
// thread.
struct FileManager::Transfer {
    uint32_t id = 0;
    bool upload = false;
    IFileTransferNotify* notify = nullptr;
    std::shared_ptr<Session> session;
    // The local file: read from for an upload, written to (the partial file) for a download;
    // Finish closes it.
    int fd = -1;
    uint64_t size = 0;  // a download's when known
    bool sizeKnown = false;
    uint64_t sent = 0;     // upload: bytes sent; download: the next offset asked for
    uint64_t done = 0;     // upload: bytes acknowledged; download: bytes written
    uint32_t request = 0;  // the upload's
    int inFlight = 0;      // a download's requests not answered yet
    bool atEnd = false;    // a download met the end of the file
    bool ending = false;   // an upload's end was sent
    std::string remoteId;  // a download's entry
    std::string target;    // a download's file
    // The download's target path with kPartialSuffix appended.
    std::string partial;
    FilePacket begin;  // an upload's
    // When progress was last reported, used to space reports by kProgressInterval.
    std::chrono::steady_clock::time_point told{};
    bool toldTotal = false;  // the last progress told was the whole
};

// A request waiting for the server's answer, keyed by its request number in pending_.
struct FileManager::Pending {
    Pending() = default;
    Pending(FilePacketType kind, std::string entry, std::string value)
        : type(kind), id(std::move(entry)), text(std::move(value)) {}

    FilePacketType type = FilePacketType::kList;
    std::string id;
    std::string text;  // the new name or the new parent
    // The caller waiting for the server's status (a list request: the login's answer to pass
    // on once the list is known).
    std::shared_ptr<std::promise<int>> answered;
    // Kept from the login answer on the list request, and passed on with the login result.
    int userRight = 0;
    int saveAllowed = 0;
};

namespace {

// How long a request of the list waits for the file server's verdict.
constexpr auto kRequestAnswerTime = std::chrono::seconds(10);

// A request without a waiting caller has no promise and is skipped. Each Pending is erased as it
// is answered, so its promise is set at most once.
void Answer(const std::shared_ptr<std::promise<int>>& answered, int status) {
    if (answered) {
        answered->set_value(status);
    }
}

}  // namespace

FileManager::FileManager() : FileManager(platform::net::Limits{}) {}

FileManager::FileManager(const platform::net::Limits& limits) : limits_(limits) {}

// Logout runs its work on the I/O thread, so it is done before that thread stops.
FileManager::~FileManager() {
    Logout();
    io_.Stop();
}

KXRESULT FileManager::QueryInterface(const Guid& iid, void** out) {
    return OfferBoth<IFileManager, IRemoteFileConvert>(IID_IFileManager, IID_IRemoteFileConvert,
                                                       iid, out);
}

// Queues work on the I/O context and returns at once.
void FileManager::Post(std::function<void()> work) {
    asio::post(io_.Context(), std::move(work));
}

// Runs work on the I/O thread and waits for it; on that thread it runs directly, which avoids
// waiting on itself. If the thread cannot be started, the work is dropped and the call returns.
void FileManager::Run(const std::function<void()>& work) {
    if (!io_.Start()) {
        return;
    }
    if (io_.InThread()) {
        work();
        return;
    }
    std::promise<void> done;
    // The capture by reference relies on the wait below, which keeps work and done alive until the
    // work has run.
    Post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// ---- Work folder ------------------------------------------------------------------------------

int FileManager::SetWorkFolder(const char16_t* folder) {
    std::string path = Utf8(folder);
    // The core hands the folder with a trailing separator, either kind.
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) {
        path.pop_back();
    }
    // A null folder converts to an empty path and is refused.
    if (path.empty()) {
        return -1;
    }
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Errors from create_directories are not checked; is_directory decides.
    if (!std::filesystem::is_directory(path, ec)) {
        KX_TRACE("FileManager::SetWorkFolder cannot make %s.\n", path.c_str());
        return -1;
    }
    std::lock_guard lock(mutex_);
    workFolder_ = path;
    return 0;
}

// Absolute paths and empty text pass through unchanged. A relative path is joined to the work
// folder, so "a.txt" in "/w" gives "/w/a.txt", and it stays relative when no folder is set.
std::string FileManager::Resolve(const char16_t* localPath) const {
    const std::string path = Utf8(localPath);
    if (path.empty() || path.front() == '/') {
        return path;
    }
    std::lock_guard lock(mutex_);
    return workFolder_.empty() ? path : workFolder_ + "/" + path;
}

// Appends a tab-separated line with id, type and name to convert-requests.log in the work folder.
// It answers -1 without a folder, and otherwise 0 while the stream is still good after the write.
int FileManager::ConvertFile(const filemanager::FileRecord& file) {
    std::string folder;
    {
        std::lock_guard lock(mutex_);
        folder = workFolder_;
    }
    if (folder.empty()) {
        return -1;
    }
    std::ofstream log(folder + "/convert-requests.log", std::ios::app);
    log << Utf8(file.id) << '\t' << file.type << '\t' << Utf8(file.name) << '\n';
    return log ? 0 : -1;
}

// ---- Sessions ---------------------------------------------------------------------------------

int FileManager::Login(const FileServerConnection& server, filemanager::IFileListNotify* notify) {
    // The link and credential are checked first, so an unusable server leaves the current session
    // untouched.
    if (platform::net::ParseLink(server.link).empty() ||
        !platform::net::ParseMediaCredential(server.credential)) {
        KX_TRACE("FileManager::Login unusable link or credential [%s].\n", server.link);
        return -1;
    }
    if (!io_.Start()) {
        return -1;
    }
    // The old session and its transfers end before the new one opens.
    Logout();
    Run([&] {
        notify_ = notify;
        // Login answers 0 once the connection attempt has started; the outcome comes later through
        // OnLoginResult.
        main_ = Open(server, true);
    });
    return 0;
}

// Undoes everything on the I/O thread. notify_ is cleared first, so no callbacks reach the old
// listener. Transfers are cancelled while their sessions still exist, then the sessions end, and
// every caller waiting in Request gets -1.
int FileManager::Logout() {
    Run([&] {
        notify_ = nullptr;
        std::vector<uint32_t> ids;
        // The ids are copied first because Finish erases from transfers_.
        for (const auto& [id, transfer] : transfers_) {
            ids.push_back(id);
        }
        for (uint32_t id : ids) {
            Finish(id, kTransferCancelled);
        }
        for (auto& session : others_) {
            EndSession(session, 0);
        }
        others_.clear();
        if (main_) {
            EndSession(main_, 0);
            main_.reset();
        }
        for (auto& [request, pending] : pending_) {
            Answer(pending.answered, -1);
        }
        pending_.clear();
        transferOf_.clear();
    });
    // The list is cleared under its own lock, after the I/O work.
    std::lock_guard lock(listMutex_);
    list_.clear();
    return 0;
}

std::shared_ptr<FileManager::Session> FileManager::Open(const FileServerConnection& server,
                                                        bool main) {
    // The login packet is built now and is sent once the connector succeeds.
    auto session = std::make_shared<Session>();
    session->link = server.link;
    session->appId = server.appId;
    session->main = main;
    session->login = MakeFilePacket(FilePacketType::kLogin);
    session->login.roomId = server.roomId;
    session->login.userId = server.userId;
    // A credential that cannot be parsed falls back to a default-constructed one.
    session->login.credential = platform::net::ParseMediaCredential(server.credential)
                                    .value_or(platform::net::MediaCredential{});
    KX_TRACE("FileManager::Open %s app %u room %u user %u.\n", server.link,
             static_cast<unsigned>(server.appId), server.roomId, server.userId);
    // If the session is gone when the connector answers, a connection it made is closed.
    std::weak_ptr<Session> weak = session;
    session->connector = Connector::Start(
        io_.Context(), platform::net::ParseLink(server.link), {server.appId, kFileSessionType},
        limits_, [this, weak](Connector::Result result, std::shared_ptr<Connection> made) {
            if (auto s = weak.lock()) {
                OnConnector(s, static_cast<int>(result), std::move(made));
            } else if (made) {
                made->Close();
            }
        });
    return session;
}

void FileManager::OnConnector(const std::shared_ptr<Session>& session, int result,
                              std::shared_ptr<Connection> connection) {
    // Connecting is over; dropping the connector here means a later EndSession has nothing to
    // cancel.
    session->connector.reset();
    // A session ended while connecting, for example by Logout, discards the new connection.
    if (session->ended) {
        if (connection) {
            connection->Close();
        }
        return;
    }
    if (static_cast<Connector::Result>(result) != Connector::Result::Accepted) {
        const bool refused = static_cast<Connector::Result>(result) == Connector::Result::Refused;
        KX_TRACE("FileManager::OnConnector %s.\n", refused ? "refused" : "failed");
        // A refusal and an unreachable server give different login results; EndSession reports
        // them only for a main session that has not logged in.
        EndSession(session, refused ? kLoginHelloRefused : kLoginNoServer);
        return;
    }
    session->connection = connection;
    std::weak_ptr<Session> weak = session;
    connection->Start({[this, weak](std::vector<uint8_t> body) {
                           if (auto s = weak.lock()) {
                               OnPacket(s, body);
                           }
                       },
                       [this, weak](Connection::CloseReason) {
                           if (auto s = weak.lock()) {
                               OnClosed(s);
                           }
                       }});
    // The login is the first packet sent; OnPacket ignores everything else until its answer.
    Send(*session, session->login);
}

void FileManager::OnClosed(const std::shared_ptr<Session>& session) {
    KX_TRACE("FileManager::OnClosed the file session to %s ended.\n", session->link.c_str());
    // A session that closes after logging in ends quietly; one that closes before is reported as a
    // failed login.
    EndSession(session, session->loggedIn ? 0 : kLoginNoServer);
}

// Ends a session: its transfers fail, and a main session that had not logged in yet tells the
// listener `loginResult` (unless 0).
void FileManager::EndSession(const std::shared_ptr<Session>& session, int loginResult) {
    // Repeat calls do nothing, so each path that ends a session may call it.
    if (session->ended) {
        return;
    }
    // Set before the connector is cancelled and the connection closed, so OnConnector discards a
    // connection that still arrives.
    session->ended = true;
    if (session->connector) {
        session->connector->Cancel();
    }
    if (session->connection) {
        session->connection->Close();
    }
    // The ids are collected first because Finish erases from transfers_.
    std::vector<uint32_t> ids;
    for (const auto& [id, transfer] : transfers_) {
        if (transfer->session == session) {
            ids.push_back(id);
        }
    }
    for (uint32_t id : ids) {
        Finish(id, kTransferFailed);
    }
    // A loginResult of 0 means nothing is reported, and a session that logged in is never reported
    // here.
    if (session->main && !session->loggedIn && loginResult != 0 && notify_) {
        notify_->OnLoginResult(loginResult, session->login.userId, 0, 0);
    }
}

void FileManager::OnPacket(const std::shared_ptr<Session>& session, std::span<const uint8_t> body) {
    std::string error;
    // A packet that cannot be decoded is traced and dropped, and the session stays open.
    std::optional<FilePacket> packet = platform::net::DecodeFilePacket(body, &error);
    if (!packet) {
        KX_TRACE("FileManager::OnPacket bad packet: %s.\n", error.c_str());
        return;
    }
    if (packet->type == FilePacketType::kLoginAnswer) {
        OnLoginAnswer(session, *packet);
        return;
    }
    if (!session->loggedIn) {
        return;  // nothing but the login's answer comes before it
    }
    switch (packet->type) {
        case FilePacketType::kListAnswer:
            OnListAnswer(*packet);
            return;
        case FilePacketType::kResult:
            OnResult(*packet);
            return;
        case FilePacketType::kEvent:
            // Only the main session's events change the list the listener sees.
            if (session->main) {
                OnEvent(*packet);
            }
            return;
        case FilePacketType::kUploadAck:
            OnUploadAck(*packet);
            return;
        case FilePacketType::kDownloadData:
            OnDownloadData(*packet);
            return;
        default:
            KX_TRACE("FileManager::OnPacket a %s from the server ignored.\n",
                     platform::net::FilePacketTypeName(packet->type));
            return;
    }
}

void FileManager::OnLoginAnswer(const std::shared_ptr<Session>& session, const FilePacket& answer) {
    // A second login answer is ignored.
    if (session->loggedIn) {
        return;
    }
    if (answer.status != FileStatus::kDone) {
        KX_TRACE("FileManager::OnLoginAnswer refused, status %u.\n",
                 static_cast<unsigned>(answer.status));
        // The server's status becomes the listener's login result.
        EndSession(session, static_cast<int>(answer.status));
        return;
    }
    session->loggedIn = true;
    if (session->main) {
        // The login is told once the list is known: what comes after it is news.
        const uint32_t request = NextRequest();
        Pending list{FilePacketType::kList, {}, {}};
        list.userRight = answer.userRight;
        list.saveAllowed = answer.saveAllowed;
        // Kept in pending_ so that OnListAnswer can report the login with the rights from this
        // answer.
        pending_[request] = std::move(list);
        Send(*session, MakeFilePacket(FilePacketType::kList, request));
    }
    // Transfers queued while logging in start now; any that finished meanwhile are skipped because
    // FindTransfer no longer finds them.
    const std::vector<uint32_t> waiting = std::exchange(session->waiting, {});
    for (uint32_t id : waiting) {
        if (Transfer* transfer = FindTransfer(id)) {
            Begin(*transfer);
        }
    }
}

void FileManager::Send(Session& session, const FilePacket& packet) {
    // Without a connection the packet is dropped silently.
    if (session.connection) {
        session.connection->Send(platform::net::EncodeFilePacket(packet));
    }
}

// ---- The list ---------------------------------------------------------------------------------

void FileManager::Remember(const FileEntry& entry) {
    // Replaces the entry with the same id, or appends a new one; the search is linear.
    std::lock_guard lock(listMutex_);
    auto it = std::find_if(list_.begin(), list_.end(),
                           [&](const FileEntry& e) { return e.id == entry.id; });
    if (it == list_.end()) {
        list_.push_back(entry);
    } else {
        *it = entry;
    }
}

void FileManager::Forget(const std::string& id) {
    std::lock_guard lock(listMutex_);
    std::erase_if(list_, [&](const FileEntry& e) { return e.id == id; });
}

std::optional<FileEntry> FileManager::Known(const std::string& id) {
    std::lock_guard lock(listMutex_);
    auto it =
        std::find_if(list_.begin(), list_.end(), [&](const FileEntry& e) { return e.id == id; });
    return it == list_.end() ? std::nullopt : std::optional<FileEntry>(*it);
}

// The list is updated before the listener is told, so a listener calling GetFileList already sees
// the entry.
void FileManager::NotifyAdded(const FileEntry& entry) {
    Remember(entry);
    if (!notify_) {
        return;
    }
    const filemanager::FileRecord record = ToRecord(entry);
    if (entry.IsFolder()) {
        notify_->OnAddDir(record);
    } else {
        notify_->OnAddFile(record);
    }
}

void FileManager::NotifyDeleted(const FileEntry& entry) {
    Forget(entry.id);
    if (!notify_) {
        return;
    }
    const filemanager::FileRecord record = ToRecord(entry);
    if (entry.IsFolder()) {
        notify_->OnDelDir(record);
    } else {
        notify_->OnDelFile(record);
    }
}

// Copies at most room records into table and always returns the full count, so a null table asks
// only for the size; with 5 entries and room 3 it copies 3 and returns 5.
int FileManager::GetFileList(filemanager::FileRecord* table, int room) {
    std::lock_guard lock(listMutex_);
    const int count = static_cast<int>(list_.size());
    for (int i = 0; table && i < std::min(count, room); ++i) {
        table[i] = ToRecord(list_[static_cast<std::size_t>(i)]);
    }
    return count;
}

// Answers that are not in pending_, for example after Logout, are ignored.
void FileManager::OnListAnswer(const FilePacket& answer) {
    auto it = pending_.find(answer.request);
    if (it == pending_.end()) {
        return;
    }
    // The list is replaced, not merged: it is cleared, and then each entry is added and reported
    // as added.
    const Pending list = std::move(it->second);
    pending_.erase(it);
    {
        std::lock_guard lock(listMutex_);
        list_.clear();
    }
    for (const FileEntry& entry : answer.entries) {
        NotifyAdded(entry);
    }
    // The login is reported last, after every entry, with the rights kept from the login answer.
    if (notify_ && main_) {
        notify_->OnLoginResult(0, main_->login.userId, list.userRight, list.saveAllowed);
    }
}

void FileManager::OnEvent(const FilePacket& event) {
    // Events without an entry are dropped.
    if (!event.entry) {
        return;
    }
    const FileEntry& entry = *event.entry;
    const WBASELIB::WString id = WBASELIB::FromUtf8(entry.id);
    switch (event.eventKind) {
        case FileEventKind::kAdded:
            NotifyAdded(entry);
            return;
        case FileEventKind::kDeleted:
            NotifyDeleted(entry);
            return;
        // Renames and moves update the stored entry and report status 0 to the listener.
        case FileEventKind::kRenamed: {
            Remember(entry);
            const WBASELIB::WString name = WBASELIB::FromUtf8(entry.name);
            if (notify_) {
                notify_->OnRenameRep(0, id.c_str(), name.c_str());
            }
            return;
        }
        case FileEventKind::kMoved: {
            Remember(entry);
            const WBASELIB::WString parent = WBASELIB::FromUtf8(entry.parentId);
            if (notify_) {
                notify_->OnMoveFileRep(0, id.c_str(), parent.c_str());
            }
            return;
        }
    }
}

// ---- Requests ---------------------------------------------------------------------------------

// Answers the file server's status (0 done), or -1 without a session or an answer in time. From
// the manager's own thread (a listener's callback) it only sends: 0 once sent.
int FileManager::Request(FilePacket packet, Pending pending) {
    // On the I/O thread, waiting would block the very answer it waits for, so there the request is
    // only sent.
    const bool wait = !io_.InThread();
    auto answered = std::make_shared<std::promise<int>>();
    std::future<int> status = answered->get_future();
    if (wait) {
        // Only a waiting caller gets the promise; requests made on the I/O thread leave it empty,
        // so OnResult sets nothing.
        pending.answered = answered;
    }
    bool sent = false;
    Run([&] {
        // When not logged in, nothing is sent, pending is dropped and the caller gets -1.
        if (!main_ || !main_->loggedIn) {
            return;
        }
        // Request numbers are taken on the I/O thread, where every other caller of NextRequest in
        // this code also runs.
        packet.request = NextRequest();
        pending_[packet.request] = std::move(pending);
        Send(*main_, packet);
        sent = true;
    });
    if (!sent) {
        return -1;
    }
    if (!wait) {
        return 0;
    }
    // After a timeout the entry stays in pending_, and a late answer still reaches the listener
    // through OnResult.
    if (status.wait_for(kRequestAnswerTime) != std::future_status::ready) {
        KX_TRACE("FileManager::Request %u got no answer in time.\n", packet.request);
        return -1;
    }
    return status.get();
}

int FileManager::ReName(const char16_t* id, const char16_t* newName) {
    FilePacket rename = MakeFilePacket(FilePacketType::kRename);
    rename.id = Utf8(id);
    rename.name = Utf8(newName);
    // The pending copy keeps the id and the new name for OnRenameRep.
    return Request(rename, {FilePacketType::kRename, rename.id, rename.name});
}

int FileManager::DelFile(const char16_t* id) {
    FilePacket del = MakeFilePacket(FilePacketType::kDelete);
    del.id = Utf8(id);
    return Request(del, {FilePacketType::kDelete, del.id, {}});
}

int FileManager::DelDir(const char16_t* id) {
    return DelFile(id);  // the server tells a file from an empty folder
}

int FileManager::AddDir(const char16_t* parentId, const char16_t* name) {
    FilePacket mkdir = MakeFilePacket(FilePacketType::kMkdir);
    mkdir.parentId = Utf8(parentId);
    mkdir.name = Utf8(name);
    // Only the name is kept; the listener learns of the folder through NotifyAdded when the server
    // returns its entry.
    return Request(mkdir, {FilePacketType::kMkdir, {}, mkdir.name});
}

int FileManager::MoveFile(const char16_t* id, const char16_t* parentId) {
    FilePacket move = MakeFilePacket(FilePacketType::kMove);
    move.id = Utf8(id);
    move.parentId = Utf8(parentId);
    // The new parent is kept as the pending text for OnMoveFileRep.
    return Request(move, {FilePacketType::kMove, move.id, move.parentId});
}

void FileManager::OnResult(const FilePacket& result) {
    // A result for a transfer's request number ends that transfer, with the server's status and
    // entry.
    if (auto t = transferOf_.find(result.request); t != transferOf_.end()) {
        const uint32_t transfer = t->second;
        Finish(transfer, static_cast<int>(result.status), result.entry ? &*result.entry : nullptr);
        return;
    }
    auto it = pending_.find(result.request);
    if (it == pending_.end()) {
        return;  // a transfer that ended already
    }
    const Pending pending = std::move(it->second);
    pending_.erase(it);
    const int status = static_cast<int>(result.status);
    if (status != 0) {
        KX_TRACE("FileManager::OnResult request %u refused, status %d.\n", result.request, status);
    }
    // The listener is told before the waiting caller is released.
    NotifyResult(pending, status, result);
    Answer(pending.answered, status);
}

// Keeps the list right after the user's own request and tells the listener what changed.
void FileManager::NotifyResult(const Pending& pending, int status, const FilePacket& result) {
    const WBASELIB::WString id = WBASELIB::FromUtf8(pending.id);
    switch (pending.type) {
        case FilePacketType::kMkdir:
            // The list changes only on success with an entry; a failed mkdir or delete tells the
            // listener nothing.
            if (status == 0 && result.entry) {
                NotifyAdded(*result.entry);
            }
            return;
        case FilePacketType::kDelete:
            if (status == 0 && result.entry) {
                NotifyDeleted(*result.entry);
            }
            return;
        case FilePacketType::kRename:
        case FilePacketType::kMove: {
            // Renames and moves are reported to the listener whatever the status, so a refused
            // rename arrives with its status.
            if (status == 0 && result.entry) {
                Remember(*result.entry);
            }
            const WBASELIB::WString text = WBASELIB::FromUtf8(pending.text);
            if (!notify_) {
                return;
            }
            if (pending.type == FilePacketType::kRename) {
                notify_->OnRenameRep(status, id.c_str(), text.c_str());
            } else {
                notify_->OnMoveFileRep(status, id.c_str(), text.c_str());
            }
            return;
        }
        default:
            return;
    }
}

// ---- Transfers --------------------------------------------------------------------------------

FileManager::Transfer* FileManager::FindTransfer(uint32_t id) {
    auto it = transfers_.find(id);
    return it == transfers_.end() ? nullptr : it->second.get();
}

// The id is taken under mutex_ because callers run on any thread.
uint32_t FileManager::StartTransfer(std::unique_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        transfer->id = ++nextTransfer_;
    }
    const uint32_t id = transfer->id;
    // A shared pointer carries it: a posted function must be copyable.
    Post([this, handed = std::shared_ptr<Transfer>(std::move(transfer))] {
        // Moved out of the shared copy into the unique ownership of transfers_.
        auto owned = std::make_unique<Transfer>(std::move(*handed));
        Transfer& started = *owned;
        transfers_[started.id] = std::move(owned);
        // A session that has already ended fails the transfer at once, so the listener still gets
        // OnTransferDone.
        if (!started.session || started.session->ended) {
            Finish(started.id, kTransferFailed);
        } else if (started.session->loggedIn) {
            Begin(started);
        } else {
            // It waits here until OnLoginAnswer begins it.
            started.session->waiting.push_back(started.id);
        }
    });
    // The id is returned before the posted work has put the transfer into transfers_.
    return id;
}

int FileManager::Upload(const char16_t* localPath, const char16_t* parentId,
                        const uint32_t* audience, int audienceCount, IFileTransferNotify* notify,
                        uint32_t* transfer) {
    const std::string path = Resolve(localPath);
    // The file is opened, and checked to be a regular file, on the caller's thread before any
    // session work.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        KX_TRACE("FileManager::Upload cannot read %s.\n", path.c_str());
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    auto upload = std::make_unique<Transfer>();
    upload->upload = true;
    upload->notify = notify;
    upload->fd = fd;
    upload->size = static_cast<uint64_t>(st.st_size);
    upload->sizeKnown = true;
    upload->begin = MakeFilePacket(FilePacketType::kUploadBegin);
    upload->begin.parentId = Utf8(parentId);
    // The name on the server is the local file name without its folders.
    upload->begin.name = std::filesystem::path(path).filename().string();
    upload->begin.size = upload->size;
    for (int i = 0; audience && i < audienceCount; ++i) {
        upload->begin.audience.push_back(audience[i]);
    }
    // main_ is read on the I/O thread; without a session the file is closed and -1 returned.
    Run([&] { upload->session = main_; });
    if (!upload->session) {
        ::close(fd);
        return -1;
    }
    const uint32_t id = StartTransfer(std::move(upload));
    if (transfer) {
        *transfer = id;
    }
    return 0;
}

// Requires a main session, then hands DownloadFrom a default-constructed server connection.
int FileManager::Download(const char16_t* id, const char16_t* localPath,
                          IFileTransferNotify* notify, uint32_t* transfer) {
    std::shared_ptr<Session> session;
    Run([&] { session = main_; });
    if (!session) {
        return -1;
    }
    FileServerConnection none;
    return DownloadFrom(none, id, localPath, notify, transfer);
}

int FileManager::DownloadFrom(const FileServerConnection& server, const char16_t* id,
                              const char16_t* localPath, IFileTransferNotify* notify,
                              uint32_t* transfer) {
    const std::string target = Resolve(localPath);
    if (target.empty() || !id || !*id) {
        return -1;
    }
    auto download = std::make_unique<Transfer>();
    download->notify = notify;
    download->remoteId = Utf8(id);
    download->target = target;
    download->partial = target + kPartialSuffix;
    // A size from the known list limits the requests; without one the download runs until a short
    // chunk arrives.
    if (std::optional<FileEntry> known = Known(download->remoteId)) {
        download->size = known->size;
        download->sizeKnown = true;
    }
    // The partial file is created or truncated before any session is chosen.
    download->fd =
        ::open(download->partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (download->fd < 0) {
        KX_TRACE("FileManager::DownloadFrom cannot write %s.\n", download->partial.c_str());
        return -1;
    }
    Run([&] {
        // The logged-in session serves its own server's files; another server gets a session.
        const bool own = server.link[0] == 0 ||
                         (main_ && main_->link == server.link && main_->appId == server.appId);
        if (own) {
            download->session = main_;
            return;
        }
        // A download session is reused only for the same link, app, user and room while it has not
        // ended. Ended ones are pruned before a new one is added.
        auto same = std::find_if(others_.begin(), others_.end(), [&](const auto& s) {
            return !s->ended && s->link == server.link && s->appId == server.appId &&
                   s->login.userId == server.userId && s->login.roomId == server.roomId;
        });
        if (same == others_.end()) {
            std::erase_if(others_, [](const auto& s) { return s->ended; });
            others_.push_back(Open(server, false));
            same = std::prev(others_.end());
        }
        download->session = *same;
    });
    const uint32_t number = StartTransfer(std::move(download));
    if (transfer) {
        *transfer = number;
    }
    return 0;
}

// Returns -1 for an unknown or finished transfer. A begun upload also tells the server to cancel.
// A download's outstanding answers are dropped, because Finish removes its request numbers.
int FileManager::Cancel(uint32_t transfer) {
    int result = -1;
    Run([&] {
        Transfer* t = FindTransfer(transfer);
        if (!t) {
            return;
        }
        if (t->upload && t->request != 0 && t->session) {
            Send(*t->session, MakeFilePacket(FilePacketType::kCancel, t->request));
        }
        Finish(transfer, kTransferCancelled);
        result = 0;
    });
    return result;
}

void FileManager::Begin(Transfer& transfer) {
    if (!transfer.upload) {
        PumpDownload(transfer);
        return;
    }
    // The upload's single request number tags its begin packet, all its data, the acks and the
    // final result.
    transfer.request = NextRequest();
    transferOf_[transfer.request] = transfer.id;
    transfer.begin.request = transfer.request;
    Send(*transfer.session, transfer.begin);
    PumpUpload(transfer);
}

void FileManager::PumpUpload(Transfer& transfer) {
    // Keeps sent minus done below kUploadWindow, so unacknowledged bytes stay bounded; each ack in
    // OnUploadAck raises done and lets more chunks go.
    while (transfer.sent < transfer.size && transfer.sent - transfer.done < kUploadWindow) {
        const std::size_t length = static_cast<std::size_t>(
            std::min<uint64_t>(kMaxFileChunk, transfer.size - transfer.sent));
        // chunk_ and body_ are buffers reused for every chunk.
        chunk_.resize(length);
        if (platform::ReadFullyAt(transfer.fd, chunk_, transfer.sent) !=
            static_cast<ssize_t>(length)) {
            KX_TRACE("FileManager::PumpUpload reading the local file failed.\n");
            Send(*transfer.session, MakeFilePacket(FilePacketType::kCancel, transfer.request));
            Finish(transfer.id, kTransferFailed);
            return;
        }
        platform::net::EncodeUploadData(transfer.request, chunk_, body_);
        // A missing connection or a refused send fails the transfer.
        if (!transfer.session->connection || !transfer.session->connection->Send(body_)) {
            Finish(transfer.id, kTransferFailed);
            return;
        }
        transfer.sent += length;
    }
    // The end is sent once, after every byte is acknowledged; an empty file gets it right after
    // the begin packet.
    if (transfer.done == transfer.size && !transfer.ending) {
        transfer.ending = true;
        Send(*transfer.session, MakeFilePacket(FilePacketType::kUploadEnd, transfer.request));
    }
}

void FileManager::OnUploadAck(const FilePacket& ack) {
    auto it = transferOf_.find(ack.request);
    Transfer* transfer = it == transferOf_.end() ? nullptr : FindTransfer(it->second);
    // Acks that claim more than was sent are ignored.
    if (!transfer || !transfer->upload || ack.size > transfer->sent) {
        return;
    }
    transfer->done = ack.size;
    const uint32_t id = transfer->id;
    Progress(*transfer, false);
    // The listener may have cancelled it.
    if (Transfer* still = FindTransfer(id)) {
        PumpUpload(*still);
    }
}

// Keeps up to kDownloadWindow requests outstanding. With a known size it asks only up to the size,
// with the last request cut to the rest, so a size of 2.5 chunks gives requests of one chunk, one
// chunk and half a chunk. With an unknown size it asks for full chunks until a short answer marks
// the end.
void FileManager::PumpDownload(Transfer& transfer) {
    while (!transfer.atEnd && transfer.inFlight < kDownloadWindow &&
           (!transfer.sizeKnown || transfer.sent < transfer.size)) {
        FilePacket ask = MakeFilePacket(FilePacketType::kDownload, NextRequest());
        ask.id = transfer.remoteId;
        ask.offset = transfer.sent;
        ask.length = static_cast<uint32_t>(
            transfer.sizeKnown ? std::min<uint64_t>(kMaxFileChunk, transfer.size - transfer.sent)
                               : kMaxFileChunk);
        transferOf_[ask.request] = transfer.id;
        Send(*transfer.session, ask);
        // sent counts the bytes asked for, not the bytes received.
        transfer.sent += ask.length;
        ++transfer.inFlight;
    }
    const bool allThere = transfer.sizeKnown ? transfer.done == transfer.size : transfer.atEnd;
    // Success needs every request answered as well as all bytes present.
    if (transfer.inFlight == 0 && allThere) {
        Finish(transfer.id, 0);
    }
}

void FileManager::OnDownloadData(const FilePacket& data) {
    auto it = transferOf_.find(data.request);
    if (it == transferOf_.end()) {
        return;  // a cancelled download's
    }
    const uint32_t id = it->second;
    // Each download request is answered once, so its number is forgotten here.
    transferOf_.erase(it);
    Transfer* transfer = FindTransfer(id);
    if (!transfer || transfer->upload) {
        return;
    }
    --transfer->inFlight;
    if (transfer->atEnd) {
        PumpDownload(*transfer);  // answers asked past the end carry nothing
        return;
    }
    // Chunks come in the order asked: each one continues the file.
    if (data.offset != transfer->done ||
        !platform::WriteFully(transfer->fd, data.data, static_cast<int64_t>(data.offset))) {
        KX_TRACE("FileManager::OnDownloadData chunk at %llu not written.\n",
                 static_cast<unsigned long long>(data.offset));
        Finish(id, kTransferFailed);
        return;
    }
    // done grows by what arrived, which may be less than was asked.
    transfer->done += data.data.size();
    // A short chunk ends a download of unknown size; with a known size the loop stops at the size
    // instead.
    if (data.data.size() < kMaxFileChunk && !transfer->sizeKnown) {
        transfer->atEnd = true;
    }
    // An empty answer before the known size is reached fails the download with the size mismatch
    // status.
    if (transfer->sizeKnown && data.data.size() == 0 && transfer->done < transfer->size) {
        Finish(id, static_cast<int>(FileStatus::kSizeMismatch));  // the file is shorter now
        return;
    }
    Progress(*transfer, false);
    if (Transfer* still = FindTransfer(id)) {  // the listener may have cancelled it
        PumpDownload(*still);
    }
}

// Reports at most once per kProgressInterval unless forced or at the total, and reports the total
// only once. When the size is unknown, total equals done, so after the first report the later ones
// are skipped.
void FileManager::Progress(Transfer& transfer, bool force) {
    const auto now = std::chrono::steady_clock::now();
    const uint64_t total = transfer.sizeKnown ? transfer.size : transfer.done;
    const bool atTotal = transfer.done == total;
    if (!transfer.notify || (atTotal && transfer.toldTotal) ||
        (!force && !atTotal && now - transfer.told < kProgressInterval)) {
        return;
    }
    transfer.told = now;
    transfer.toldTotal = atTotal;
    transfer.notify->OnTransferProgress(transfer.id, transfer.done, total);
}

// Removes the transfer and all its request numbers, closes its file, places or deletes a
// download's partial file, and tells the listener. An unknown id does nothing, so repeated calls
// have no further effect.
void FileManager::Finish(uint32_t id, int result, const FileEntry* entry) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) {
        return;
    }
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    transfers_.erase(it);
    std::erase_if(transferOf_, [id](const auto& item) { return item.second == id; });
    if (transfer->fd >= 0) {
        ::close(transfer->fd);
    }
    if (!transfer->upload) {
        // A download is placed by renaming the partial file over the target; if that fails, the
        // partial file is deleted and a result of 0 becomes kTransferFailed.
        const bool placed =
            result == 0 && ::rename(transfer->partial.c_str(), transfer->target.c_str()) == 0;
        if (!placed) {
            ::unlink(transfer->partial.c_str());
            result = result == 0 ? kTransferFailed : result;
        }
    }
    if (result == 0 && transfer->upload && entry) {
        NotifyAdded(*entry);  // the own upload is in the list like the others'
    }
    if (result == 0) {
        // Forced, so the last count is reported even inside the interval, unless the total was
        // already told.
        Progress(*transfer, true);
    }
    if (transfer->notify) {
        // The record lives until the call returns; the listener gets null when the server sent no
        // entry.
        const filemanager::FileRecord record = entry ? ToRecord(*entry) : filemanager::FileRecord{};
        transfer->notify->OnTransferDone(id, result, entry ? &record : nullptr);
    }
}

}  // namespace kx::framework
