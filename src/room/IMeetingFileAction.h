#pragma once

#include <cstdint>
#include <vector>

#include "base/Guid.h"
#include "base/WString.h"
#include "core/IAction.h"
#include "records/ServerParam.h"
#include "share/IFileShareComponent.h"

namespace meetingcore {

class IMeetingFileNotify {
public:
    virtual ~IMeetingFileNotify() = default;
    // 6616: `srcUserId` offers a file lying on the file server `server`.
    virtual void OnFileOffered(uint32_t srcUserId, const WBASELIB::Guid& file,
                               const WBASELIB::WString& name, uint32_t size,
                               const ServerParam& server) = 0;
    // Relayed 6706: how far `srcUserId` got with receiving a file of `dstUserId`.
    virtual void OnFileTransferState(uint32_t srcUserId, uint32_t dstUserId,
                                     const WBASELIB::Guid& file, uint8_t recvState) = 0;
    // The meeting's shared file area, as the file-share component reports it.
    virtual void OnFileServerLogin(const FileServerLogin& login) = 0;
    virtual void OnFileAdded(const kx::filemanager::FileRecord& file) = 0;
    virtual void OnFileDeleted(const kx::filemanager::FileRecord& file) = 0;
    virtual void OnDirAdded(const kx::filemanager::FileRecord& folder) = 0;
    virtual void OnDirDeleted(const kx::filemanager::FileRecord& folder) = 0;
    virtual void OnRenameReply(int32_t result, const WBASELIB::WString& id,
                               const WBASELIB::WString& newName) = 0;
    virtual void OnMoveFileReply(int32_t result, const WBASELIB::WString& id,
                                 const WBASELIB::WString& parentId) = 0;
};

// Files offered between the participants and the meeting's shared file list.
class IMeetingFileAction : public IAction<IMeetingFileNotify> {
public:
    // The shared file list lives in the meeting's file-share component; without it these
    // answer false. LoginFileServer registers the action as the component's listener.
    virtual bool LoginFileServer(const WBASELIB::WString& dataPath) = 0;
    virtual void SendFile(const std::vector<uint32_t>& receivers, const WBASELIB::Guid& file,
                          const WBASELIB::WString& name, int32_t size,
                          const ServerParam& server) = 0;  // 6516
    virtual void TransDataFileStatus(uint32_t srcUserId, uint32_t dstUserId,
                                     const WBASELIB::Guid& file,
                                     uint8_t recvState) = 0;  // relayed 6706
    virtual bool ReName(const WBASELIB::WString& id, const WBASELIB::WString& newName) = 0;
    virtual bool DelFile(const WBASELIB::WString& id) = 0;
    virtual bool DelDir(const WBASELIB::WString& id) = 0;
    virtual bool AddDir(const WBASELIB::WString& parentId, const WBASELIB::WString& name,
                        const WBASELIB::WString& id) = 0;

    // The user interface moves files through the meeting's file manager itself (uploads,
    // downloads, the list); none before LoginFileServer made it.
    virtual kx::IFileManager* GetFileManager() = 0;
    // Where the meeting server says the file area lies (the server record of an offer, 6516);
    // false when it named none.
    virtual bool CopyFileServer(ServerParam& out) = 0;
};

}  // namespace meetingcore
