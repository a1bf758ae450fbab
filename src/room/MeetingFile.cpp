/*
 * Links shared-file work between callers, the server and the file-share component. Offers and
 * receive-state reports go out as meeting requests; list operations go to the component and answer
 * false while the meeting has none. Component callbacks and room messages are handed unchanged to
 * the observers. LoginFileServer registers this object as the component's listener and the
 * destructor removes it, so component callbacks only arrive after a login.
 */
#include "room/MeetingFile.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "protocol/RelayedMessages.h"
#include "records/RoomSrvInfo.h"
#include "room/SendMeetingRequest.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

using Self = MeetingRoom::MeetingFile;

// The shared file list lives in the meeting's file-share component; without it the operations
// on it answer false.

Self::~MeetingFile() {
    // The component is looked up again here; removal runs even if no login ever added the
    // listener.
    if (IFileShareComponent* files = container_.GetFileShareComponent()) {
        files->RemoveListener(this);
    }
}

bool Self::LoginFileServer(const WBASELIB::WString& dataPath) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::LoginFileServer");
    IFileShareComponent* files = container_.GetFileShareComponent();
    if (!files) {
        return false;
    }
    // The listener is added before the login so that the login result reaches the observers.
    files->AddListener(this);
    return files->LoginFileServer(dataPath);
}

void Self::SendFile(const std::vector<uint32_t>& receivers, const WBASELIB::Guid& file,
                    const WBASELIB::WString& name, int32_t size, const ServerParam& server) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::SendFile");
    // One request carries the receivers, file id, name, size and server; receivers learn of it as
    // an offer through OnFileOffered.
    SendMeetingRequest(container_, MeetingServerWriter::WriteSendFile, receivers, file, name, size,
                       server);
}

void Self::TransDataFileStatus(uint32_t srcUserId, uint32_t dstUserId, const WBASELIB::Guid& file,
                               uint8_t recvState) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::TransDataFileStatus");
    // Relayed from source to destination; the receiving side sees it in OnTransparentData.
    SendMeetingRequest(container_, RelayedMessages::WriteFileRecvState, srcUserId, dstUserId, file,
                       recvState);
}

bool Self::ReName(const WBASELIB::WString& id, const WBASELIB::WString& newName) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::ReName");
    IFileShareComponent* files = container_.GetFileShareComponent();
    // False both when the component is missing and when it refuses the rename.
    return files && files->ReName(id, newName);
}

bool Self::DelFile(const WBASELIB::WString& id) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::DelFile");
    IFileShareComponent* files = container_.GetFileShareComponent();
    return files && files->DelFile(id);
}

bool Self::DelDir(const WBASELIB::WString& id) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::DelDir");
    IFileShareComponent* files = container_.GetFileShareComponent();
    return files && files->DelDir(id);
}

// The new folder's id comes from the server with the folder's entry.
bool Self::AddDir(const WBASELIB::WString& parentId, const WBASELIB::WString& name,
                  const WBASELIB::WString& /*id*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::AddDir");
    IFileShareComponent* files = container_.GetFileShareComponent();
    // The caller's id is dropped; only the parent and name reach the component.
    return files && files->AddDir(parentId, name);
}

kx::IFileManager* Self::GetFileManager() {
    IFileShareComponent* files = container_.GetFileShareComponent();
    // Null while the meeting has no file-share component.
    return files ? files->GetFileManager() : nullptr;
}

bool Self::CopyFileServer(ServerParam& out) {
    IMeetingConfig* config = container_.GetMeetingConfig();
    // False without meeting config or when it has no file-server entry.
    return config && config->CopyServerParam(kServerFiles, out);
}

void Self::OnFileOffered(uint32_t srcUserId, const WBASELIB::Guid& file,
                         const WBASELIB::WString& name, uint32_t size, const ServerParam& server) {
    NotifyAll(&IMeetingFileNotify::OnFileOffered, srcUserId, file, name, size, server);
}

void Self::OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                             const SessionMsg* body) {
    // Other relayed ids belong to other actions and are left alone.
    if (msgId != RelayedMessages::FileRecvState) {
        return;
    }
    // A body of another kind casts to null and is dropped; otherwise both fields go to observers
    // with the source and destination.
    if (const auto* m = SessionMsgCast<RelayedMessages::FileRecvStateMsg>(body)) {
        NotifyAll(&IMeetingFileNotify::OnFileTransferState, srcUserId, dstUserId, m->Get<0>(),
                  m->Get<1>());
    }
}

void Self::OnLoginResult(const FileServerLogin& login) {
    NotifyAll(&IMeetingFileNotify::OnFileServerLogin, login);
}

void Self::OnAddFile(const kx::filemanager::FileRecord& file) {
    NotifyAll(&IMeetingFileNotify::OnFileAdded, file);
}

void Self::OnDelFile(const kx::filemanager::FileRecord& file) {
    NotifyAll(&IMeetingFileNotify::OnFileDeleted, file);
}

void Self::OnAddDir(const kx::filemanager::FileRecord& folder) {
    NotifyAll(&IMeetingFileNotify::OnDirAdded, folder);
}

void Self::OnDelDir(const kx::filemanager::FileRecord& folder) {
    NotifyAll(&IMeetingFileNotify::OnDirDeleted, folder);
}

void Self::OnRenameRep(int32_t result, const WBASELIB::WString& id,
                       const WBASELIB::WString& newName) {
    NotifyAll(&IMeetingFileNotify::OnRenameReply, result, id, newName);
}

void Self::OnMoveFileRep(int32_t result, const WBASELIB::WString& id,
                         const WBASELIB::WString& parentId) {
    NotifyAll(&IMeetingFileNotify::OnMoveFileReply, result, id, parentId);
}

}  // namespace meetingcore
