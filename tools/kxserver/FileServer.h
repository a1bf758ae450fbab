#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "FileArea.h"
#include "IConnection.h"
#include "platform/net/FilePacket.h"

namespace kxserver {

class MeetingService;

// Uploads one session may have under way at once.
inline constexpr std::size_t kMaxTransfersPerSession = 16;

struct FileServerSettings {
    std::string folder;                        // empty: a new temporary folder
    uint64_t maxFileSize = uint64_t{1} << 30;  // per file
    uint64_t roomQuota = uint64_t{4} << 30;    // per room, uploads under way counted
};

// The meeting's shared file area: sessions log in with the credential of their user's meeting
// login, list the room's area, make folders, rename, move and delete entries, upload files in
// chunks to partial files and download them in pulled chunks. Driven by the router on the
// service's one thread; it asks the meeting service who is in which room and who holds the
// chair, and hears from it when someone leaves.
class FileServer {
public:
    FileServer(const MeetingService& meeting, FileServerSettings settings);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // Makes the folder (or a temporary one) and removes the partial files of an earlier run.
    bool Start(std::string& error);
    const std::string& Folder() const { return root_; }

    void OnOpened(const ConnectionPtr& connection);
    // One packet body of a file session. False when the session must end (a malformed packet,
    // one only the server sends, anything before the login, a refused login): the reason is
    // traced, the caller closes.
    bool OnPacket(const ConnectionPtr& connection, std::span<const uint8_t> body);
    void OnClosed(const ConnectionPtr& connection);
    // The user is no longer in the room: its file session ends, its uploads are dropped.
    void OnLeft(uint32_t roomId, uint32_t userId);

private:
    struct Upload {
        platform::net::FileEntry entry;  // as it will be once done; size is the declared one
        std::vector<uint32_t> audience;
        uint64_t received = 0;
        int fd = -1;
    };
    struct Session {
        ConnectionPtr connection;
        bool loggedIn = false;
        uint32_t roomId = 0;
        uint32_t userId = 0;
        std::map<uint32_t, Upload> uploads;  // by request number
    };
    struct Room {
        std::unique_ptr<FileArea> area;
        uint64_t reserved = 0;  // declared bytes of the uploads under way
        std::size_t uploads = 0;
    };
    using Packet = platform::net::FilePacket;

    bool Login(Session& session, const Packet& login);
    platform::net::FileStatus CheckLogin(const Packet& login) const;
    bool Handle(Session& session, const Packet& packet);
    void List(Session& session, const Packet& packet);
    void Mkdir(Session& session, const Packet& packet);
    void Rename(Session& session, const Packet& packet);
    void Delete(Session& session, const Packet& packet);
    void Move(Session& session, const Packet& packet);
    void BeginUpload(Session& session, const Packet& packet);
    platform::net::FileStatus CheckUpload(Session& session, const Packet& packet);
    platform::net::FileStatus CheckMove(Session& session, const AreaEntry* entry,
                                        const Packet& packet);
    void TakeData(Session& session, const Packet& packet);
    void EndUpload(Session& session, const Packet& packet);
    void Download(Session& session, const Packet& packet);

    // The entry `id` when the session's user may see it; null otherwise (root included).
    AreaEntry* Visible(Session& session, const std::string& id);
    // Whether the session's user may rename, move or delete `entry`.
    bool MayChange(const Session& session, const AreaEntry& entry) const;
    platform::net::FileStatus CheckParent(Session& session, const std::string& parentId);
    // Records a change: RESULT to the session, EVENT to the others that may see it.
    void Changed(Session& session, uint32_t request, const AreaEntry& entry,
                 platform::net::FileEventKind kind);
    void Answer(Session& session, uint32_t request, platform::net::FileStatus status,
                const platform::net::FileEntry* entry = nullptr);
    void Send(Session& session, const Packet& packet);
    // Closes the partial file and removes it.
    void DropUpload(Session& session, uint32_t request);
    void DropUploads(Session& session);

    Room& RoomOf(uint32_t roomId);
    FileArea& AreaOf(const Session& session) { return *RoomOf(session.roomId).area; }
    Session* Find(uint64_t id);

    const MeetingService& meeting_;
    FileServerSettings settings_;
    std::string root_;
    bool ownsRoot_ = false;                 // a temporary folder, removed at the end
    std::map<uint64_t, Session> sessions_;  // by connection id
    std::map<uint32_t, Room> rooms_;        // areas opened so far
    std::vector<uint8_t> chunk_;            // the chunk being read or sent
    std::vector<uint8_t> out_;
};

}  // namespace kxserver
