/*
 * Acts as the meeting core's root. PreInit points the configuration at its folders and loads the
 * product configuration and the component framework. Init starts the components, and after that
 * meetings are created, found by room and destroyed, each owned through a list of unique pointers.
 * Every meeting gets the same component owner and configuration, so both must outlive the list.
 * UnInit destroys all meetings before the deferred pointer releases finish, and OnDestroy releases
 * the component owner.
 */
#include "application/KXApplication.h"

#include <system_error>

#include "application/MeetingApplication.h"
#include "base/TextConv.h"
#include "base/Trace.h"
#include "core/PointerReleaseUtil.h"
#include "startup/EntranceServer.h"
#include "startup/MeetingDataContainer.h"

namespace meetingcore {

KXApplication::KXApplication() = default;

KXApplication::~KXApplication() {
    // Clearing runs each remaining meeting's destructor, which calls Destroy; after UnInit the
    // list is already empty.
    meetings_.clear();
}

bool KXApplication::PreInit(const std::filesystem::path& configPath,
                            const std::filesystem::path& programFolder,
                            const std::filesystem::path& documentsFolder,
                            const std::filesystem::path& tempFolder) {
    appConfig_.SetDataFolder(documentsFolder.u16string().c_str());
    appConfig_.SetTempFolder(tempFolder.u16string().c_str());
    appConfig_.SetProgramFolder(programFolder.u16string().c_str());
    if (!appConfig_.LoadProductConfig(configPath.u16string())) {
        return false;
    }
    // The data folder is read back from the configuration after loading rather than taken from
    // documentsFolder directly.
    const std::filesystem::path dataFolder(appConfig_.GetDataFolder());
    std::error_code error;
    // A failed existence check is treated as absent, so creation is still tried; PreInit stops
    // only when that also fails.
    if (!std::filesystem::exists(dataFolder, error) &&
        !std::filesystem::create_directories(dataFolder, error)) {
        return false;
    }
    // The framework reports success as 1; any other value counts as failure.
    return appComponent_.InitFrameWork(programFolder, dataFolder) == 1;
}

bool KXApplication::Init() {
    if (!appComponent_.Init(this)) {
        return false;
    }
    const ProductConfig product = appConfig_.CopyProductConfig();
    // The last field logs 1 when the product has default servers and 0 when that list is empty.
    KX_TRACE("KXApplication::Init ClientVision: %s,ClientProductID: %s,lsDefServer:%d. \n",
             WBASELIB::ToUtf8(product.Version).c_str(), WBASELIB::ToUtf8(product.ProductID).c_str(),
             product.DefaultServers.empty() ? 0 : 1);
    return true;
}

void KXApplication::UnInit() {
    KX_TRACE("%s()\n", "meetingcore::KXApplication::UnInit");
    // Destroy is called explicitly before clearing; the destructor's second Destroy then finds
    // nothing left to release.
    for (auto& meeting : meetings_) {
        meeting->Destroy();
    }
    meetings_.clear();
    // Lets the deferred releases finish (serving this thread's windows meanwhile) and stops
    // their thread; nothing when it was never used.
    PointerReleaseUtil::Destroy();
    KX_TRACE("KXApplication::UnInit over.\n");
}

bool KXApplication::CreateMeeting(intptr_t pumpTarget, IMeetingApplication* mainMeeting,
                                  IMeetingApplication** out) {
    if (!out) {
        return false;
    }
    // The meeting is kept only when Init succeeds; on failure the unique pointer deletes it and
    // out is left unchanged.
    auto meeting = std::make_unique<MeetingApplication>(&appComponent_, &appConfig_);
    // A main meeting that is not a MeetingApplication becomes null here, and Init then needs a
    // non-zero pump target.
    if (!meeting->Init(pumpTarget, dynamic_cast<MeetingApplication*>(mainMeeting))) {
        return false;
    }
    *out = meeting.get();
    meetings_.push_back(std::move(meeting));
    return true;
}

bool KXApplication::GetMeeting(uint32_t roomId, IMeetingApplication** out) {
    // Room 0 never matches. The list is searched in creation order and the first match wins, e.g.
    // two meetings in room 42 return the older one.
    if (roomId == 0 || !out) {
        return false;
    }
    for (auto& meeting : meetings_) {
        MeetingDataContainer* container = meeting->GetDataContainer();
        IMeetingConfig* config = container ? container->GetMeetingConfig() : nullptr;
        // Meetings without a container or configuration are skipped.
        if (config && config->ReadRoomInfo()->RoomID == roomId) {
            *out = meeting.get();
            return true;
        }
    }
    return false;
}

void KXApplication::DestoryMeeting(IMeetingApplication* meeting) {
    std::unique_ptr<MeetingApplication> owned;
    for (auto it = meetings_.begin(); it != meetings_.end(); ++it) {
        if (it->get() == meeting) {
            // The owner is moved out before erasing, so the meeting outlives its list entry until
            // Destroy has run.
            owned = std::move(*it);
            meetings_.erase(it);
            break;
        }
    }
    if (!owned) {
        // Not in the list: still destroyed, as the caller hands it over.
        owned.reset(dynamic_cast<MeetingApplication*>(meeting));
    }
    // Stays null for a null argument or one that is not a MeetingApplication, so nothing is
    // destroyed then.
    if (owned) {
        owned->Destroy();
    }
    // Resetting deletes the meeting; its destructor runs Destroy again, which finds nothing left.
    owned.reset();
    KX_TRACE("KXApplication::DestoryMeeting over.\n");
}

void KXApplication::DestoryMeetingApplication(IMeetingApplication* meeting) {
    if (!meeting) {
        return;
    }
    DestoryMeeting(meeting);
    KX_TRACE("KXApplication::DestoryMeetingApplication over.\n");
}

IEntranceServerAction* KXApplication::GetEntranceAction() {
    return appComponent_.GetEntranceServer();
}

kx::IMsgPump* KXApplication::GetEntrancePump() {
    PumpHandler* handler = appComponent_.GetAppPumpHandler();
    // Null when the component owner has no pump handler.
    return handler ? handler->GetPump() : nullptr;
}

void KXApplication::OnDestroy() {
    appComponent_.Release();
}

}  // namespace meetingcore
