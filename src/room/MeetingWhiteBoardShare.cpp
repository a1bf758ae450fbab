/*
 * Connects the room's whiteboard action to two components taken from the data container. Pictures
 * go to and come from the AV share component, while login, logout and the whiteboard object come
 * from the file share component. Each call looks the component up anew and fails softly (false,
 * null or nothing) when it is absent. A successful login runs the rights callback, so the local
 * user's whiteboard rights are applied after every login.
 */
#include "room/MeetingWhiteBoardShare.h"

#include "av/AVShareComponent.h"
#include "base/Trace.h"
#include "share/IFileShareComponent.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

using Self = MeetingRoom::MeetingWhiteBoardShare;

Self::MeetingWhiteBoardShare(MeetingDataContainer& container, std::function<void()> applyRights)
    : container_(container), applyRights_(std::move(applyRights)) {}

bool Self::SendWhiteBoardData(int32_t width, int32_t height, uint32_t size, const uint8_t* data) {
    // An empty or null picture is refused before the component is reached.
    if (size == 0 || !data) {
        return false;
    }
    AVShareComponent* av = container_.GetAVShareComponent();
    // Any nonzero return from InputWhiteBoardData counts as failure.
    return av && av->InputWhiteBoardData(width, height, size, data) == 0;
}

bool Self::StartWhiteBoardStream(bool on, int32_t width, int32_t height) {
    KX_TRACE("%s(%d,%d,%d)\n",
             "meetingcore::MeetingRoom::MeetingWhiteBoardShare::StartWhiteBoardStream", on ? 1 : 0,
             width, height);
    AVShareComponent* av = container_.GetAVShareComponent();
    return av && av->SetWhiteBoardStream(on, width, height);
}

bool Self::LoginWBServer(const WBASELIB::WString& workFolder, kx::IKXUnknown* listener) {
    KX_TRACE("%s()\n", "meetingcore::MeetingRoom::MeetingWhiteBoardShare::LoginWBServer");
    IFileShareComponent* files = container_.GetFileShareComponent();
    // The rights callback runs only after the file share login reports success, and an empty
    // callback is skipped.
    if (!files || !files->LoginWBServer(workFolder, listener)) {
        return false;
    }
    if (applyRights_) {
        applyRights_();
    }
    return true;
}

void Self::LogoutWBServer() {
    if (IFileShareComponent* files = container_.GetFileShareComponent()) {
        files->LogoutWBServer();
    }
}

kx::IMultiWhiteBoard* Self::GetWhiteBoard() {
    IFileShareComponent* files = container_.GetFileShareComponent();
    return files ? files->GetWhiteBoard() : nullptr;
}

void Self::OnWhiteBoardData(int32_t width, int32_t height, const uint8_t* data, uint32_t size) {
    NotifyAll(&IMeetingWhiteBoardNotify::OnWhiteBoardData, width, height, data, size);
}

}  // namespace meetingcore
