/*
 * Declares the meeting's file action, which serves the caller-facing file operations and listens
 * to the file-share component while holding only a reference to the data container. Copying is
 * deleted because the object registers itself as the component's listener and is removed by
 * address in the destructor.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "room/IMeetingFileAction.h"
#include "room/MeetingRoom.h"

namespace meetingcore {

class MeetingDataContainer;
class SessionMsg;

class MeetingRoom::MeetingFile final : public ActionBase<IMeetingFileAction>,
                                       public IFileShareComponentNotify {
public:
    // Nothing is registered here; listening starts with LoginFileServer.
    explicit MeetingFile(MeetingDataContainer& container) : container_(container) {}
    ~MeetingFile() override;
    MeetingFile(const MeetingFile&) = delete;
    MeetingFile& operator=(const MeetingFile&) = delete;

    // Registers as the component's listener, then logs in; false without a component or when the
    // login call fails.
    bool LoginFileServer(const WBASELIB::WString& dataPath) override;
    void SendFile(const std::vector<uint32_t>& receivers, const WBASELIB::Guid& file,
                  const WBASELIB::WString& name, int32_t size, const ServerParam& server) override;
    void TransDataFileStatus(uint32_t srcUserId, uint32_t dstUserId, const WBASELIB::Guid& file,
                             uint8_t recvState) override;
    bool ReName(const WBASELIB::WString& id, const WBASELIB::WString& newName) override;
    bool DelFile(const WBASELIB::WString& id) override;
    bool DelDir(const WBASELIB::WString& id) override;
    // The id argument is ignored; the server supplies the folder's id.
    bool AddDir(const WBASELIB::WString& parentId, const WBASELIB::WString& name,
                const WBASELIB::WString& id) override;
    // Null when the meeting has no file-share component.
    kx::IFileManager* GetFileManager() override;
    // Copies the file-server entry from the meeting config; false without config or entry.
    bool CopyFileServer(ServerParam& out) override;

    // Room-facing: message 6616.
    void OnFileOffered(uint32_t srcUserId, const WBASELIB::Guid& file,
                       const WBASELIB::WString& name, uint32_t size, const ServerParam& server);
    // Room-facing: relayed 6706; other ids, and bodies of another kind, are ignored.
    void OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                           const SessionMsg* body);

    // From the file-share component: passed on to the observers.
    void OnLoginResult(const FileServerLogin& login) override;
    void OnAddFile(const kx::filemanager::FileRecord& file) override;
    void OnDelFile(const kx::filemanager::FileRecord& file) override;
    void OnAddDir(const kx::filemanager::FileRecord& folder) override;
    void OnDelDir(const kx::filemanager::FileRecord& folder) override;
    void OnRenameRep(int32_t result, const WBASELIB::WString& id,
                     const WBASELIB::WString& newName) override;
    void OnMoveFileRep(int32_t result, const WBASELIB::WString& id,
                       const WBASELIB::WString& parentId) override;

private:
    MeetingDataContainer& container_;
};

}  // namespace meetingcore
