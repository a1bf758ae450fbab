#include "room/MeetingFile.h"

#include "base/Trace.h"
#include "protocol/MeetingServerWriter.h"
#include "protocol/RelayedMessages.h"
#include "room/SendMeetingRequest.h"

namespace meetingcore {

using Self = MeetingRoom::MeetingFile;

// The shared file list lives in the meeting's file-share component, which the container does
// not create yet: the operations on it skip the step that needs it and answer false.

bool Self::LoginFileServer(const WBASELIB::WString& /*dataPath*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::LoginFileServer");
    return false;
}

void Self::SendFile(const std::vector<uint32_t>& receivers, const WBASELIB::Guid& file,
                    const WBASELIB::WString& name, int32_t size, const ServerParam& server) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::SendFile");
    SendMeetingRequest(container_, MeetingServerWriter::WriteSendFile, receivers, file, name, size,
                       server);
}

void Self::TransDataFileStatus(uint32_t srcUserId, uint32_t dstUserId, const WBASELIB::Guid& file,
                               uint8_t recvState) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::TransDataFileStatus");
    SendMeetingRequest(container_, RelayedMessages::WriteFileRecvState, srcUserId, dstUserId, file,
                       recvState);
}

bool Self::ReName(const WBASELIB::WString& /*id*/, const WBASELIB::WString& /*newName*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::ReName");
    return false;
}

bool Self::DelFile(const WBASELIB::WString& /*id*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::DelFile");
    return false;
}

bool Self::DelDir(const WBASELIB::WString& /*id*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::DelDir");
    return false;
}

bool Self::AddDir(const WBASELIB::WString& /*parentId*/, const WBASELIB::WString& /*name*/,
                  const WBASELIB::WString& /*id*/) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingFile::AddDir");
    return false;
}

void Self::OnFileOffered(uint32_t srcUserId, const WBASELIB::Guid& file,
                         const WBASELIB::WString& name, uint32_t size, const ServerParam& server) {
    NotifyAll(&IMeetingFileNotify::OnFileOffered, srcUserId, file, name, size, server);
}

void Self::OnTransparentData(int32_t msgId, uint32_t srcUserId, uint32_t dstUserId,
                             const SessionMsg* body) {
    if (msgId != RelayedMessages::FileRecvState) {
        return;
    }
    if (const auto* m = SessionMsgCast<RelayedMessages::FileRecvStateMsg>(body)) {
        NotifyAll(&IMeetingFileNotify::OnFileTransferState, srcUserId, dstUserId, m->Get<0>(),
                  m->Get<1>());
    }
}

}  // namespace meetingcore
