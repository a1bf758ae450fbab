#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "PumpCall.h"
#include "kx/IFileManager.h"
#include "kx/IMultiWhiteBoard.h"
#include "room/IMeetingFileAction.h"
#include "room/IMeetingWhiteBoardAction.h"

namespace meetingcore {
class IMeetingApplication;
}  // namespace meetingcore

namespace uiframework {

class Console;
class ConsoleRoomWatch;

// The meeting's shared file area and whiteboard on the console: the list with short numbers,
// uploads and downloads with a progress line, folders, renames and deletions, files offered to
// chosen people, and the whiteboard's pages drawn on and saved as pictures. Changes made by
// others are announced.
class ConsoleFiles final : public meetingcore::IMeetingFileNotify,
                           public kx::IFileTransferNotify,
                           public kx::IMultiWhiteBoardNotify {
public:
    // How far a receiver got with an offered file (relayed 6706).
    static constexpr uint8_t kOfferReceiving = 1;
    static constexpr uint8_t kOfferReceived = 2;
    static constexpr uint8_t kOfferFailed = 3;

    ConsoleFiles(Console* console, const ConsoleRoomWatch& watch);
    ~ConsoleFiles();
    ConsoleFiles(const ConsoleFiles&) = delete;
    ConsoleFiles& operator=(const ConsoleFiles&) = delete;

    // On the meeting's pump once the meeting started: logs into the file server and the
    // whiteboard server with `dataFolder` as the working folder's parent.
    void Begin(meetingcore::IMeetingApplication* meeting, std::shared_ptr<PumpCall> pump,
               uint32_t localUserId);
    // On the meeting's pump before the meeting's components go: stops transfers and logs out.
    void End();

    // A file or whiteboard command (its answer printed), or none when `command` is not one.
    std::optional<bool> Handle(const std::string& command, const std::string& rest);

    // IMeetingFileNotify (the meeting's pump and the file manager's thread)
    void OnFileOffered(uint32_t srcUserId, const WBASELIB::Guid& file,
                       const WBASELIB::WString& name, uint32_t size,
                       const meetingcore::ServerParam& server) override;
    void OnFileTransferState(uint32_t srcUserId, uint32_t dstUserId, const WBASELIB::Guid& file,
                             uint8_t recvState) override;
    void OnFileServerLogin(const meetingcore::FileServerLogin& login) override;
    void OnFileAdded(const kx::filemanager::FileRecord& file) override;
    void OnFileDeleted(const kx::filemanager::FileRecord& file) override;
    void OnDirAdded(const kx::filemanager::FileRecord& folder) override;
    void OnDirDeleted(const kx::filemanager::FileRecord& folder) override;
    void OnRenameReply(int32_t result, const WBASELIB::WString& id,
                       const WBASELIB::WString& newName) override;
    void OnMoveFileReply(int32_t result, const WBASELIB::WString& id,
                         const WBASELIB::WString& parentId) override;

    // IFileTransferNotify (the file manager's thread)
    void OnTransferProgress(uint32_t transfer, uint64_t done, uint64_t total) override;
    void OnTransferDone(uint32_t transfer, int result,
                        const kx::filemanager::FileRecord* file) override;

    // IMultiWhiteBoardNotify (the whiteboard's thread); the console owns itself.
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override;
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    void OnWBLoginResult(int result) override;
    void OnWBPageAdded(const kx::whiteboard::PageInfo& page) override;
    void OnWBStroke(const kx::whiteboard::Stroke& stroke) override;
    void OnWBPageCleared(uint32_t pageId) override;
    void OnWBSynced() override;
    void OnWBError(int status) override;

    // Why the file server refused something, in words.
    static std::string RefusalText(int status);
    // "20.0 MB", "512 bytes".
    static std::string SizeText(uint64_t bytes);

private:
    struct Objects {
        std::shared_ptr<PumpCall> pump;
        meetingcore::IMeetingFileAction* files = nullptr;
        meetingcore::IMeetingWhiteBoardAction* board = nullptr;
        uint32_t self = 0;
        uint32_t roomId = 0;
    };
    enum class TransferKind { kUpload, kDownload, kOffer, kAccept };
    struct Transfer {
        TransferKind kind = TransferKind::kUpload;
        std::string name;
        std::string localPath;
        std::vector<uint32_t> receivers;  // an offer's
        uint32_t sender = 0;              // an accepted offer's
        WBASELIB::Guid guid;              // an accepted offer's
    };
    struct Offer {
        uint32_t sender = 0;
        WBASELIB::Guid guid;
        std::string name;
        uint32_t size = 0;
        meetingcore::ServerParam server;
    };
    struct Entry {
        kx::filemanager::FileRecord record;
        uint32_t number = 0;
    };

    static bool IsUpload(TransferKind kind) {
        return kind == TransferKind::kUpload || kind == TransferKind::kOffer;
    }
    Objects Take();
    kx::IFileManager* Manager(const Objects& objects);

    bool List(const Objects& objects);
    bool Upload(const Objects& objects, const std::string& rest);
    bool Download(const Objects& objects, const std::string& rest);
    bool MakeFolder(const Objects& objects, const std::string& rest);
    bool Rename(const Objects& objects, const std::string& rest);
    bool Remove(const Objects& objects, const std::string& rest);
    bool OfferFile(const Objects& objects, const std::string& rest);
    bool Accept(const Objects& objects, const std::string& rest);
    bool ShowBoard(const Objects& objects);
    bool Draw(const Objects& objects, const std::string& rest);
    bool BoardPage(const Objects& objects, const std::string& rest);
    bool SaveBoardPage(const Objects& objects, const std::string& rest);
    bool ClearBoardPage(const Objects& objects, const std::string& rest);

    // Keeps `transfer` under the number `start` answers; prints why it did not start.
    bool StartTransfer(Transfer transfer, const std::function<int(uint32_t* number)>& start);
    // Starts an upload of `path` into `parentId` (for `receivers` only when given).
    bool StartUpload(const Objects& objects, const std::string& path, const std::string& parentId,
                     TransferKind kind, std::vector<uint32_t> receivers);
    // The entry a command names: "#N", "N" or its id; none (the refusal printed) otherwise.
    std::optional<Entry> FindEntry(const std::string& word);
    // Where a download of `name` goes: `given` (a folder takes the name), or the current
    // folder; none (the refusal printed) when a file is there already.
    std::optional<std::string> DownloadPath(const std::string& given, const std::string& name);
    // Keeps `record` under a number of its own; answers the number.
    uint32_t Keep(const kx::filemanager::FileRecord& record);
    void Forget(const kx::filemanager::FileRecord& record);
    // The transfer of `transfer`, taken out; none when it is not kept yet (its end is then kept
    // for StartTransfer).
    std::optional<Transfer> TakeTransfer(uint32_t transfer, int result,
                                         const kx::filemanager::FileRecord* file);
    // Tells how a transfer ended.
    void Finish(const Transfer& transfer, int result, const kx::filemanager::FileRecord* file);
    // The page with the 1-based position `word`; none (the refusal printed) otherwise.
    std::optional<kx::whiteboard::PageInfo> FindPage(const Objects& objects,
                                                     const std::string& word);
    // Tells the offer's sender how far this user got.
    void TellSender(const Transfer& transfer, uint8_t state);

    Console* console_;
    const ConsoleRoomWatch& watch_;
    std::mutex mutex_;
    Objects objects_;
    // The area as this client knows it, by id, with the numbers commands use.
    std::map<WBASELIB::WString, Entry> entries_;
    uint32_t nextNumber_ = 1;
    bool listed_ = false;  // the login's list arrived; entries after it are news
    std::map<uint32_t, Transfer> transfers_;
    // Ends of transfers reported before StartTransfer kept their numbers.
    struct EarlyEnd {
        int result = 0;
        std::optional<kx::filemanager::FileRecord> file;
    };
    std::map<uint32_t, EarlyEnd> earlyEnds_;
    std::map<uint32_t, Offer> offers_;
    uint32_t nextOffer_ = 1;
    bool boardSynced_ = false;
};

}  // namespace uiframework
