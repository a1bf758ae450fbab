/*
 * Serves the shared file areas of meeting rooms over a packet protocol. Each connection gets a
 * Session keyed by its id from OnOpened; OnPacket decodes each body, lets only a login through
 * until the session is logged in, and passes the rest to Handle. Logins are checked against
 * MeetingService: the user must be in the room and present its file credential. Each request
 * handler validates the request, changes the room's FileArea, answers with a result and, through
 * Changed, tells the room's other logged-in sessions that may see the entry. Uploads stream into
 * partial files while Room counts reserved bytes and open uploads against the quota; rooms are
 * created on first use, under the root that Start chooses.
 */
#include "FileServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "MeetingService.h"
#include "base/Trace.h"
#include "platform/FullIo.h"

namespace kxserver {

using platform::net::FileEntry;
using platform::net::FileEventKind;
using platform::net::FilePacket;
using platform::net::FilePacketType;
using platform::net::FileStatus;
using platform::net::MakeFilePacket;

namespace {

unsigned long long Id(const IConnection& connection) {
    return static_cast<unsigned long long>(connection.Id());
}

// Wall-clock milliseconds since the epoch, used as an entry's modified time.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reads up to `length` bytes at `offset`; false on a read error.
bool ReadAt(const std::string& path, uint64_t offset, std::size_t length,
            std::vector<uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The buffer is sized to the request and then cut to the count ReadFullyAt returns. A file
    // shorter than offset plus length therefore yields a shorter out, which the caller checks; on
    // a read error out is emptied.
    out.resize(length);
    const ssize_t n = platform::ReadFullyAt(fd, out, offset);
    ::close(fd);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return n >= 0;
}

}  // namespace

FileServer::FileServer(const MeetingService& meeting, FileServerSettings settings)
    : meeting_(meeting), settings_(std::move(settings)) {}

// Drops every upload first, which closes its descriptor, removes its partial file and releases its
// reservation. A temporary root made by Start is then deleted along with every room's files, while
// a configured folder is kept.
FileServer::~FileServer() {
    for (auto& [id, session] : sessions_) {
        DropUploads(session);
    }
    if (ownsRoot_) {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
}

// Must run before any room is opened, because RoomOf builds every area path from root_.
bool FileServer::Start(std::string& error) {
    if (settings_.folder.empty()) {
        // With no folder configured, the files live in a fresh folder under TMPDIR (or /tmp) that
        // the server owns and removes when it is destroyed. mkdtemp fills in the XXXXXX in place,
        // which is why the string's own buffer is passed.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kxserver-files-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            error = "cannot make a temporary folder for the files: " +
                    std::string(std::strerror(errno));
            return false;
        }
        root_ = pattern;
        ownsRoot_ = true;
        return true;
    }
    root_ = settings_.folder;
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    if (ec || !std::filesystem::is_directory(root_)) {
        error = "cannot use " + root_ + " for the files: " + ec.message();
        return false;
    }
    // A configured folder may hold areas from earlier runs, so their partial and temporary index
    // files are cleared before any room opens.
    RemovePartialFiles(root_);
    return true;
}

// Creates the room record and its FileArea on first use. A failed Open is only traced; the area is
// kept and used anyway.
FileServer::Room& FileServer::RoomOf(uint32_t roomId) {
    Room& room = rooms_[roomId];
    if (!room.area) {
        room.area = std::make_unique<FileArea>(root_ + "/room-" + std::to_string(roomId), roomId);
        std::string error;
        if (!room.area->Open(error)) {
            KX_TRACE("kxserver files: room %u: %s.\n", roomId, error.c_str());
        }
    }
    return room;
}

FileServer::Session* FileServer::Find(uint64_t id) {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : &it->second;
}

// A session exists from the moment its connection opens, but it can do nothing except log in until
// loggedIn is set.
void FileServer::OnOpened(const ConnectionPtr& connection) {
    sessions_[connection->Id()].connection = connection;
}

// Uploads are dropped before the session is erased, so their reservations and partial files do not
// outlive the connection.
void FileServer::OnClosed(const ConnectionPtr& connection) {
    auto it = sessions_.find(connection->Id());
    if (it == sessions_.end()) {
        return;
    }
    DropUploads(it->second);
    sessions_.erase(it);
}

// Ends every logged-in file session of a user who has left the room. loggedIn is cleared before
// Close, so the session drops out of every later room check and event.
void FileServer::OnLeft(uint32_t roomId, uint32_t userId) {
    for (auto& [id, session] : sessions_) {
        if (session.loggedIn && session.roomId == roomId && session.userId == userId) {
            KX_TRACE("kxserver files session:%llu ends: user %u left room %u.\n",
                     Id(*session.connection), userId, roomId);
            DropUploads(session);
            session.loggedIn = false;
            session.connection->Close();
        }
    }
}

// Answers false for an unknown session, an undecodable packet or a non-login packet sent before
// login; otherwise it returns what Login or Handle answers.
bool FileServer::OnPacket(const ConnectionPtr& connection, std::span<const uint8_t> body) {
    Session* session = Find(connection->Id());
    if (!session) {
        return false;
    }
    std::string error;
    std::optional<FilePacket> packet = platform::net::DecodeFilePacket(body, &error);
    if (!packet) {
        KX_TRACE("kxserver files session:%llu malformed packet: %s.\n", Id(*connection),
                 error.c_str());
        return false;
    }
    // A login is handled even on a session that is already logged in, so a repeated login still
    // gets an answer.
    if (packet->type == FilePacketType::kLogin) {
        return Login(*session, *packet);
    }
    if (!session->loggedIn) {
        KX_TRACE("kxserver files session:%llu sent a %s before its login.\n", Id(*connection),
                 platform::net::FilePacketTypeName(packet->type));
        return false;
    }
    return Handle(*session, *packet);
}

// Every client request type answers true once handled, whatever status it sends back; only types
// the server itself sends answer false.
bool FileServer::Handle(Session& session, const FilePacket& packet) {
    switch (packet.type) {
        case FilePacketType::kList:
            List(session, packet);
            return true;
        case FilePacketType::kMkdir:
            Mkdir(session, packet);
            return true;
        case FilePacketType::kRename:
            Rename(session, packet);
            return true;
        case FilePacketType::kDelete:
            Delete(session, packet);
            return true;
        case FilePacketType::kMove:
            Move(session, packet);
            return true;
        case FilePacketType::kUploadBegin:
            BeginUpload(session, packet);
            return true;
        case FilePacketType::kUploadData:
            TakeData(session, packet);
            return true;
        case FilePacketType::kUploadEnd:
            EndUpload(session, packet);
            return true;
        case FilePacketType::kCancel:
            // Downloads keep nothing at the server; an upload's partial file goes.
            DropUpload(session, packet.request);
            return true;
        case FilePacketType::kDownload:
            Download(session, packet);
            return true;
        default:
            KX_TRACE("kxserver files session:%llu sent a %s, which only the server sends.\n",
                     Id(*session.connection), platform::net::FilePacketTypeName(packet.type));
            return false;
    }
}

// ---- Login ------------------------------------------------------------------------------------

FileStatus FileServer::CheckLogin(const FilePacket& login) const {
    // The room must be known before InRoom is asked. An unknown room, or a user not in it, gives
    // kNotInRoom; a credential that does not match the participant's file credential gives
    // kBadCredential.
    const Participant* user =
        meeting_.KnowsRoom(login.roomId) ? meeting_.InRoom(login.roomId, login.userId) : nullptr;
    if (!user) {
        return FileStatus::kNotInRoom;
    }
    return platform::net::SameMediaCredential(user->fileCredential, login.credential)
               ? FileStatus::kDone
               : FileStatus::kBadCredential;
}

bool FileServer::Login(Session& session, const FilePacket& login) {
    // A session that is already logged in skips the credential check entirely.
    const FileStatus status = session.loggedIn ? FileStatus::kAlreadyLoggedIn : CheckLogin(login);
    FilePacket answer = MakeFilePacket(FilePacketType::kLoginAnswer);
    answer.status = status;
    // Refused answers still carry the file size limit and the room quota.
    answer.fileLimit = settings_.maxFileSize;
    answer.roomQuota = settings_.roomQuota;
    if (status != FileStatus::kDone) {
        KX_TRACE("kxserver files session:%llu login of user %u in room %u refused, status %u.\n",
                 Id(*session.connection), login.userId, login.roomId,
                 static_cast<unsigned>(status));
        Send(session, answer);
        // A second login on a logged-in session is answered, and the session goes on.
        return status == FileStatus::kAlreadyLoggedIn;
    }
    // One file session per user and room: a new login replaces the old one.
    for (auto& [id, other] : sessions_) {
        // The other session loses its uploads and its login before its connection is closed, so it
        // stops receiving events at once.
        if (&other != &session && other.loggedIn && other.roomId == login.roomId &&
            other.userId == login.userId) {
            KX_TRACE("kxserver files session:%llu replaced by session:%llu.\n",
                     Id(*other.connection), Id(*session.connection));
            DropUploads(other);
            other.loggedIn = false;
            other.connection->Close();
        }
    }
    session.loggedIn = true;
    session.roomId = login.roomId;
    session.userId = login.userId;
    const Participant* user = meeting_.InRoom(login.roomId, login.userId);
    // userRight reflects the chair role at login time only, while MayChange asks the meeting again
    // for every change.
    answer.userRight = user && user->IsChair() ? 1 : 0;
    answer.saveAllowed = 1;
    // roomUsed counts stored files only, not bytes reserved by uploads still under way.
    answer.roomUsed = AreaOf(session).BytesUsed();
    KX_TRACE("kxserver files session:%llu logged in: user %u in room %u.\n",
             Id(*session.connection), login.userId, login.roomId);
    Send(session, answer);
    return true;
}

// ---- The area ---------------------------------------------------------------------------------

AreaEntry* FileServer::Visible(Session& session, const std::string& id) {
    // The root id is never an entry here. An entry the user may not see answers null just like a
    // missing one, so no reply shows that a hidden entry exists.
    AreaEntry* entry = id.empty() ? nullptr : AreaOf(session).Find(id);
    return entry && entry->VisibleTo(session.userId) ? entry : nullptr;
}

// The owner or a current chair may change an entry, and the chair check is made fresh on each
// call.
bool FileServer::MayChange(const Session& session, const AreaEntry& entry) const {
    if (entry.entry.ownerId == session.userId) {
        return true;
    }
    const Participant* user = meeting_.InRoom(session.roomId, session.userId);
    return user && user->IsChair();
}

// The root always qualifies as a parent, and a parent hidden from the user is reported as missing.
FileStatus FileServer::CheckParent(Session& session, const std::string& parentId) {
    if (parentId.empty()) {
        return FileStatus::kDone;
    }
    const AreaEntry* parent = Visible(session, parentId);
    if (!parent) {
        return FileStatus::kNoSuchEntry;
    }
    return parent->entry.IsFolder() ? FileStatus::kDone : FileStatus::kNotAFolder;
}

void FileServer::List(Session& session, const FilePacket& packet) {
    FilePacket answer = MakeFilePacket(FilePacketType::kListAnswer, packet.request);
    answer.entries = AreaOf(session).ListFor(session.userId);
    Send(session, answer);
}

// The checks run in a fixed order and the first failure is answered: parent, then name, then name
// clash, then the entry cap.
void FileServer::Mkdir(Session& session, const FilePacket& packet) {
    FileArea& area = AreaOf(session);
    FileStatus status = CheckParent(session, packet.parentId);
    if (status == FileStatus::kDone && !platform::net::IsValidFileName(packet.name)) {
        status = FileStatus::kBadName;
    } else if (status == FileStatus::kDone && area.NameTaken(packet.parentId, packet.name)) {
        status = FileStatus::kNameTaken;
    } else if (status == FileStatus::kDone && area.Count() >= kMaxAreaEntries) {
        status = FileStatus::kQuotaExceeded;
    }
    if (status != FileStatus::kDone) {
        Answer(session, packet.request, status);
        return;
    }
    AreaEntry folder;
    folder.entry = {
        FileArea::NewId(), packet.parentId, platform::net::kFileEntryFolder, session.userId, 0,
        NowMs(),           packet.name};
    // If the index cannot be written, the new folder is taken out of memory again so the area
    // stays in step with disk.
    if (!area.Add(folder)) {
        area.Remove(folder.entry.id);
        Answer(session, packet.request, FileStatus::kStorageError);
        return;
    }
    Changed(session, packet.request, folder, FileEventKind::kAdded);
}

// Edits the entry in place through the pointer Visible returns, then saves; the old name is
// restored if saving fails.
void FileServer::Rename(Session& session, const FilePacket& packet) {
    FileArea& area = AreaOf(session);
    AreaEntry* entry = Visible(session, packet.id);
    FileStatus status = FileStatus::kDone;
    if (!entry) {
        status = FileStatus::kNoSuchEntry;
    } else if (!MayChange(session, *entry)) {
        status = FileStatus::kNotAllowed;
    } else if (!platform::net::IsValidFileName(packet.name)) {
        status = FileStatus::kBadName;
    } else if (area.NameTaken(entry->entry.parentId, packet.name, packet.id)) {
        status = FileStatus::kNameTaken;
    }
    if (status != FileStatus::kDone) {
        Answer(session, packet.request, status);
        return;
    }
    const std::string before = entry->entry.name;
    entry->entry.name = packet.name;
    if (!area.Save()) {
        entry->entry.name = before;
        Answer(session, packet.request, FileStatus::kStorageError);
        return;
    }
    Changed(session, packet.request, *entry, FileEventKind::kRenamed);
}

void FileServer::Delete(Session& session, const FilePacket& packet) {
    FileArea& area = AreaOf(session);
    const AreaEntry* entry = Visible(session, packet.id);
    FileStatus status = FileStatus::kDone;
    if (!entry) {
        status = FileStatus::kNoSuchEntry;
    } else if (!MayChange(session, *entry)) {
        status = FileStatus::kNotAllowed;
    } else if (entry->entry.IsFolder() && area.HasChildren(packet.id)) {
        status = FileStatus::kFolderNotEmpty;
    }
    if (status != FileStatus::kDone) {
        Answer(session, packet.request, status);
        return;
    }
    // The entry is copied first because Remove erases the map element that entry points to, and
    // Changed still needs its fields.
    const AreaEntry gone = *entry;
    if (!area.Remove(packet.id)) {
        Answer(session, packet.request, FileStatus::kStorageError);
        return;
    }
    Changed(session, packet.request, gone, FileEventKind::kDeleted);
}

FileStatus FileServer::CheckMove(Session& session, const AreaEntry* entry,
                                 const FilePacket& packet) {
    if (!entry) {
        return FileStatus::kNoSuchEntry;
    }
    if (!MayChange(session, *entry)) {
        return FileStatus::kNotAllowed;
    }
    if (const FileStatus parent = CheckParent(session, packet.parentId);
        parent != FileStatus::kDone) {
        return parent;
    }
    const FileArea& area = AreaOf(session);
    // Moving folder A into A itself or into A/B would cut it off from the root: Within(B, A) walks
    // B, then A, and the move is refused. Files skip this test.
    if (entry->entry.IsFolder() && area.Within(packet.parentId, packet.id)) {
        return FileStatus::kNotAFolder;  // a folder cannot go into itself or below
    }
    // The entry keeps its name, so the clash test is made against the target folder with the entry
    // itself excepted.
    return area.NameTaken(packet.parentId, entry->entry.name, packet.id) ? FileStatus::kNameTaken
                                                                         : FileStatus::kDone;
}

void FileServer::Move(Session& session, const FilePacket& packet) {
    AreaEntry* entry = Visible(session, packet.id);
    const FileStatus status = CheckMove(session, entry, packet);
    if (status != FileStatus::kDone) {
        Answer(session, packet.request, status);
        return;
    }
    // Only parentId changes, and it is put back if the index cannot be saved.
    const std::string before = entry->entry.parentId;
    entry->entry.parentId = packet.parentId;
    if (!AreaOf(session).Save()) {
        entry->entry.parentId = before;
        Answer(session, packet.request, FileStatus::kStorageError);
        return;
    }
    Changed(session, packet.request, *entry, FileEventKind::kMoved);
}

// The requester gets a done result that carries the entry. Every other logged-in session of the
// room that may see the entry gets one event, encoded once; for a delete, the copy taken before
// removal is what goes out.
void FileServer::Changed(Session& session, uint32_t request, const AreaEntry& entry,
                         FileEventKind kind) {
    Answer(session, request, FileStatus::kDone, &entry.entry);
    FilePacket event = MakeFilePacket(FilePacketType::kEvent);
    event.eventKind = kind;
    event.entry = entry.entry;
    const std::vector<uint8_t> body = platform::net::EncodeFilePacket(event);
    for (auto& [id, other] : sessions_) {
        if (&other != &session && other.loggedIn && other.roomId == session.roomId &&
            entry.VisibleTo(other.userId)) {
            other.connection->SendPacket(body);
        }
    }
}

// ---- Uploads ----------------------------------------------------------------------------------

FileStatus FileServer::CheckUpload(Session& session, const FilePacket& packet) {
    // Uploads are keyed by request number, so a number this session already uses counts as too
    // many transfers.
    if (session.uploads.size() >= kMaxTransfersPerSession ||
        session.uploads.count(packet.request) != 0) {
        return FileStatus::kTooManyTransfers;
    }
    if (const FileStatus parent = CheckParent(session, packet.parentId);
        parent != FileStatus::kDone) {
        return parent;
    }
    if (!platform::net::IsValidFileName(packet.name)) {
        return FileStatus::kBadName;
    }
    const Room& room = RoomOf(session.roomId);
    // Names held by uploads still under way anywhere in the room count as taken, so two uploads
    // cannot both end under the same name.
    const bool uploading = std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& s) {
        return s.second.roomId == session.roomId &&
               std::any_of(s.second.uploads.begin(), s.second.uploads.end(), [&](const auto& u) {
                   return u.second.entry.parentId == packet.parentId &&
                          u.second.entry.name == packet.name;
               });
    });
    if (uploading || room.area->NameTaken(packet.parentId, packet.name)) {
        return FileStatus::kNameTaken;
    }
    if (packet.size > settings_.maxFileSize) {
        return FileStatus::kTooLarge;
    }
    // used includes bytes reserved by uploads under way. The first test keeps roomQuota - used
    // from wrapping: with quota 100, 80 bytes stored and 10 reserved, a 15-byte upload fails
    // because 15 > 10. The entry cap also counts open uploads, since each one will become an
    // entry.
    const uint64_t used = room.area->BytesUsed() + room.reserved;
    if (used > settings_.roomQuota || packet.size > settings_.roomQuota - used ||
        room.area->Count() + room.uploads >= kMaxAreaEntries) {
        return FileStatus::kQuotaExceeded;
    }
    return FileStatus::kDone;
}

// On success nothing is sent here; the client's data packets are answered with kUploadAck.
void FileServer::BeginUpload(Session& session, const FilePacket& packet) {
    const FileStatus status = CheckUpload(session, packet);
    if (status != FileStatus::kDone) {
        Answer(session, packet.request, status);
        return;
    }
    Upload upload;
    // The entry takes its id now, and its modified time stays 0 until the upload ends.
    upload.entry = {FileArea::NewId(), packet.parentId, platform::net::kFileEntryFile,
                    session.userId,    packet.size,     0,
                    packet.name};
    upload.audience = packet.audience;
    // If 0 was the only user listed, the audience ends up empty and the file becomes visible to
    // the whole room.
    std::erase(upload.audience, 0u);
    const std::string partial = AreaOf(session).PartialPath(upload.entry.id);
    // O_EXCL refuses to reuse an existing partial file with the same id.
    upload.fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (upload.fd < 0) {
        KX_TRACE("kxserver files: cannot make %s: %s.\n", partial.c_str(), std::strerror(errno));
        Answer(session, packet.request, FileStatus::kStorageError);
        return;
    }
    Room& room = RoomOf(session.roomId);
    // The full declared size is reserved up front, so uploads running at the same time cannot
    // together pass the quota.
    room.reserved += packet.size;
    ++room.uploads;
    session.uploads.emplace(packet.request, std::move(upload));
}

void FileServer::TakeData(Session& session, const FilePacket& packet) {
    auto it = session.uploads.find(packet.request);
    if (it == session.uploads.end()) {
        Answer(session, packet.request, FileStatus::kNoSuchUpload);
        return;
    }
    Upload& upload = it->second;
    // received never passes entry.size, so the subtraction cannot wrap. With size 100 and 90 bytes
    // received, a 20-byte chunk drops the upload and answers kSizeMismatch.
    if (packet.data.size() > upload.entry.size - upload.received) {
        DropUpload(session, packet.request);
        Answer(session, packet.request, FileStatus::kSizeMismatch);
        return;
    }
    if (!platform::WriteFully(upload.fd, packet.data)) {
        KX_TRACE("kxserver files: writing upload %s failed: %s.\n", upload.entry.id.c_str(),
                 std::strerror(errno));
        DropUpload(session, packet.request);
        Answer(session, packet.request, FileStatus::kStorageError);
        return;
    }
    upload.received += packet.data.size();
    FilePacket ack = MakeFilePacket(FilePacketType::kUploadAck, packet.request);
    // Each accepted chunk is acknowledged with the running total of bytes received.
    ack.size = upload.received;
    Send(session, ack);
}

void FileServer::EndUpload(Session& session, const FilePacket& packet) {
    auto it = session.uploads.find(packet.request);
    if (it == session.uploads.end()) {
        Answer(session, packet.request, FileStatus::kNoSuchUpload);
        return;
    }
    Upload& upload = it->second;
    // The full declared size must have arrived; a short upload is dropped, and its partial file is
    // removed.
    if (upload.received != upload.entry.size) {
        DropUpload(session, packet.request);
        Answer(session, packet.request, FileStatus::kSizeMismatch);
        return;
    }
    FileArea& area = AreaOf(session);
    AreaEntry done{upload.entry, upload.audience};
    done.entry.modifiedMs = NowMs();
    // The parent may have been deleted while the upload ran, because uploads under way are not
    // entries and do not keep a folder non-empty.
    const bool parentGone = !area.IsFolder(done.entry.parentId);
    // fsync before rename makes the file's bytes durable before the file appears under its id.
    const bool moved = !parentGone && ::fsync(upload.fd) == 0 &&
                       ::rename(area.PartialPath(done.entry.id).c_str(),
                                area.FilePath(done.entry.id).c_str()) == 0;
    DropUpload(session, packet.request);  // nothing left to remove once moved
    if (parentGone) {
        Answer(session, packet.request, FileStatus::kNoSuchEntry);
        return;
    }
    // If the rename failed there is no entry, and Remove does nothing. If the index save failed,
    // Remove takes the entry out again and unlinks the renamed file.
    if (!moved || !area.Add(done)) {
        area.Remove(done.entry.id);
        Answer(session, packet.request, FileStatus::kStorageError);
        return;
    }
    Changed(session, packet.request, done, FileEventKind::kAdded);
}

// Releases the reservation and the upload slot, closes the descriptor and removes the partial
// file. An unknown request is ignored, so cancelling an unknown or finished transfer does nothing.
void FileServer::DropUpload(Session& session, uint32_t request) {
    auto it = session.uploads.find(request);
    if (it == session.uploads.end()) {
        return;
    }
    Room& room = RoomOf(session.roomId);
    room.reserved -= it->second.entry.size;
    --room.uploads;
    ::close(it->second.fd);
    ::unlink(room.area->PartialPath(it->second.entry.id).c_str());  // gone already when moved
    session.uploads.erase(it);
}

void FileServer::DropUploads(Session& session) {
    // The loop always drops the first remaining upload, because DropUpload erases it from the map.
    while (!session.uploads.empty()) {
        DropUpload(session, session.uploads.begin()->first);
    }
}

// ---- Downloads --------------------------------------------------------------------------------

void FileServer::Download(Session& session, const FilePacket& packet) {
    // Each download packet asks for one chunk, and nothing is kept between chunks.
    const AreaEntry* entry = Visible(session, packet.id);
    if (!entry) {
        Answer(session, packet.request, FileStatus::kNoSuchEntry);
        return;
    }
    // A folder has no bytes to send and is answered with kNotAFolder.
    if (entry->entry.IsFolder()) {
        Answer(session, packet.request, FileStatus::kNotAFolder);
        return;
    }
    const uint64_t size = entry->entry.size;
    // The length is clipped to the file: size 100, offset 80 and length 50 give 20, while an
    // offset of 100 or more gives 0 and an empty chunk.
    const std::size_t length =
        packet.offset >= size
            ? 0
            : static_cast<std::size_t>(std::min<uint64_t>(packet.length, size - packet.offset));
    // A short read, such as from a file that shrank on disk, is treated as a storage error. chunk_
    // and out_ are member buffers reused by every download.
    if (!ReadAt(AreaOf(session).FilePath(packet.id), packet.offset, length, chunk_) ||
        chunk_.size() != length) {
        KX_TRACE("kxserver files: reading %s failed.\n", packet.id.c_str());
        Answer(session, packet.request, FileStatus::kStorageError);
        return;
    }
    platform::net::EncodeDownloadData(packet.request, packet.offset, chunk_, out_);
    session.connection->SendPacket(out_);
}

// ---- Sending ----------------------------------------------------------------------------------

void FileServer::Answer(Session& session, uint32_t request, FileStatus status,
                        const FileEntry* entry) {
    // Each request's status travels in one kResult packet tagged with its request number; the
    // entry is included only when one is given.
    FilePacket result = MakeFilePacket(FilePacketType::kResult, request);
    result.status = status;
    if (entry) {
        result.entry = *entry;
    }
    Send(session, result);
}

void FileServer::Send(Session& session, const FilePacket& packet) {
    session.connection->SendPacket(platform::net::EncodeFilePacket(packet));
}

}  // namespace kxserver
