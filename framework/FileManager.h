#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RefCounted.h"
#include "kx/IFileManager.h"
#include "platform/net/FilePacket.h"
#include "platform/net/IoThread.h"
#include "platform/net/Limits.h"

namespace platform::net {
class Connection;
class Connector;
}  // namespace platform::net

namespace kx::framework {

// Bytes of an upload sent and not yet acknowledged at most: well inside the transport's send
// queue, so an upload never fills it.
inline constexpr uint64_t kUploadWindow = 4 * 1024 * 1024;
// DOWNLOAD requests of one chunk each in flight per download.
inline constexpr int kDownloadWindow = 16;
// Progress is told at most this often (and at the end).
inline constexpr std::chrono::milliseconds kProgressInterval{100};
// Results of a transfer that ended without a status of the server.
inline constexpr int kTransferFailed = -1;     // the session ended, or a local file failed
inline constexpr int kTransferCancelled = -2;  // Cancel
// OnLoginResult when no server answered, or the hello was refused.
inline constexpr int kLoginNoServer = -1;
inline constexpr int kLoginHelloRefused = -2;

// The file manager: a client of kxserver's file server (one session for the logged-in area,
// more for files offered on other servers). Everything it does runs on its own io thread, one
// step at a time: the calls post their work there, and the listeners are called from there
// with no lock held. It keeps the area's list and moves files in chunks with bounded memory:
// an upload keeps at most kUploadWindow unacknowledged, a download kDownloadWindow chunks asked
// for, and each is written to its place at once.
//
// Downloads go to a partial file "<target>.kxf-part" beside the target and are renamed into
// place when the last byte came; a failed or cancelled download removes it. A relative target
// is taken in the work folder.
class FileManager final : public RefCounted<IFileManager, IRemoteFileConvert> {
public:
    FileManager();
    // Shorter time limits, for tests.
    explicit FileManager(const platform::net::Limits& limits);

    KXRESULT QueryInterface(const Guid& iid, void** out) override;

    int SetWorkFolder(const char16_t* folder) override;
    int Login(const FileServerConnection& server, filemanager::IFileListNotify* notify) override;
    int Logout() override;

    int ReName(const char16_t* id, const char16_t* newName) override;
    int DelFile(const char16_t* id) override;
    int DelDir(const char16_t* id) override;
    int AddDir(const char16_t* parentId, const char16_t* name) override;
    int MoveFile(const char16_t* id, const char16_t* parentId) override;

    int Upload(const char16_t* localPath, const char16_t* parentId, const uint32_t* audience,
               int audienceCount, IFileTransferNotify* notify, uint32_t* transfer) override;
    int Download(const char16_t* id, const char16_t* localPath, IFileTransferNotify* notify,
                 uint32_t* transfer) override;
    int DownloadFrom(const FileServerConnection& server, const char16_t* id,
                     const char16_t* localPath, IFileTransferNotify* notify,
                     uint32_t* transfer) override;
    int Cancel(uint32_t transfer) override;
    int GetFileList(filemanager::FileRecord* table, int room) override;

    // Records the request in "convert-requests.log" in the work folder and answers 0: this
    // framework converts no documents itself; the log is what a converter would be handed.
    int ConvertFile(const filemanager::FileRecord& file) override;

private:
    struct Session;
    struct Transfer;
    struct Pending;  // a request waiting for its answer

    ~FileManager() override;

    // Runs `work` on the io thread and waits for it (at once when called from there).
    void Run(const std::function<void()>& work);
    void Post(std::function<void()> work);

    std::shared_ptr<Session> Open(const FileServerConnection& server, bool main);
    void OnConnector(const std::shared_ptr<Session>& session, int result,
                     std::shared_ptr<platform::net::Connection> connection);
    void OnPacket(const std::shared_ptr<Session>& session, std::span<const uint8_t> body);
    void OnClosed(const std::shared_ptr<Session>& session);
    void OnLoginAnswer(const std::shared_ptr<Session>& session,
                       const platform::net::FilePacket& answer);
    void OnListAnswer(const platform::net::FilePacket& answer);
    void OnResult(const platform::net::FilePacket& result);
    void NotifyResult(const Pending& pending, int status, const platform::net::FilePacket& result);
    void OnEvent(const platform::net::FilePacket& event);
    void OnUploadAck(const platform::net::FilePacket& ack);
    void OnDownloadData(const platform::net::FilePacket& data);
    void EndSession(const std::shared_ptr<Session>& session, int loginResult);

    // Requests of the list: sent on the main session once logged in.
    int Request(platform::net::FilePacket packet, Pending pending);
    void Send(Session& session, const platform::net::FilePacket& packet);
    uint32_t NextRequest() { return ++requests_; }

    uint32_t StartTransfer(std::unique_ptr<Transfer> transfer);
    void Begin(Transfer& transfer);
    void PumpUpload(Transfer& transfer);
    void PumpDownload(Transfer& transfer);
    void Progress(Transfer& transfer, bool force);
    // Ends a transfer: closes its file (a download's partial file goes unless `result` is 0),
    // forgets it and tells its listener.
    void Finish(uint32_t id, int result, const platform::net::FileEntry* entry = nullptr);
    Transfer* FindTransfer(uint32_t id);

    // The list: changed on the io thread under listMutex_, copied out by GetFileList.
    void Remember(const platform::net::FileEntry& entry);
    void Forget(const std::string& id);
    std::optional<platform::net::FileEntry> Known(const std::string& id);
    void NotifyAdded(const platform::net::FileEntry& entry);
    void NotifyDeleted(const platform::net::FileEntry& entry);

    std::string Resolve(const char16_t* localPath) const;

    const platform::net::Limits limits_;
    platform::net::IoThread io_;

    // io thread only
    filemanager::IFileListNotify* notify_ = nullptr;
    std::shared_ptr<Session> main_;
    std::vector<std::shared_ptr<Session>> others_;  // DownloadFrom's sessions to other servers
    std::map<uint32_t, Pending> pending_;           // by request number
    std::map<uint32_t, std::unique_ptr<Transfer>> transfers_;  // by transfer number
    std::map<uint32_t, uint32_t> transferOf_;                  // request number -> transfer number
    uint32_t requests_ = 0;
    std::vector<uint8_t> chunk_;
    std::vector<uint8_t> body_;

    mutable std::mutex mutex_;  // the fields below
    std::string workFolder_;
    uint32_t nextTransfer_ = 0;

    std::mutex listMutex_;
    std::vector<platform::net::FileEntry> list_;
};

}  // namespace kx::framework
