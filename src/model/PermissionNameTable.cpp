/*
 * Holds one process-wide list of permission names in which a name's position is its permission
 * index. The list is seeded from the built-in array and grows as unknown names are looked up. The
 * mutex and the list are function-local statics, so each is built once on first use, and the list
 * already equals the built-in names even if Reset is never called. Every access to the list takes
 * the mutex first, except the empty-name shortcut in IndexOf, which does not touch the list.
 */
#include "model/PermissionNameTable.h"

#include <mutex>
#include <vector>

namespace meetingcore {

namespace {

// Position in this array is the permission index, and entry 0 is empty so that no real name gets
// index 0. The declared bound is kBuiltInCount, so a name added here needs that constant raised.
constexpr const char16_t* kBuiltInNames[PermissionNameTable::kBuiltInCount] = {
    u"",
    u"Audio",
    u"AudioCanBeBroadcasted",
    u"BroadcastOthersAudio",
    u"ApplyBroadcastOwnAudio",
    u"BroadcastOwnAudio",
    u"StopBroadcastOwnAudio",
    u"AutoBroadcastOwnAudio",
    u"VoicePrivateChat",
    u"ConfigOthersAudio",
    u"ConfigOthersAudioMute",
    u"Video",
    u"VideoCanBeBroadcasted",
    u"ViewOthersVideo",
    u"ApplyBroadcastOwnVideo",
    u"BroadcastOthersVideo",
    u"BroadcastOwnVideo",
    u"StopBroadcastOwnVideo",
    u"AutoBroadcastOwnVideo",
    u"ConfigOthersVideo",
    u"ConfigVideoSubtitles",
    u"ConfigOthersPtzCamera",
    u"CreateVideoSourceShare",
    u"CreateManualRollcall",
    u"OperateVoiceMotivation",
    u"OperateMeetingRecord",
    u"ServerRecord",
    u"CreateLocalVideoPolling",
    u"OperateBroadcastVideoPolling",
    u"Whiteboard",
    u"CreateWhiteboard",
    u"MarkWhiteboard",
    u"ConfigOthersWhiteboardMark",
    u"SaveWhiteboard",
    u"ConfigOwnWhiteboardPage",
    u"Mediashare",
    u"CreateMediashare",
    u"Appshare",
    u"CreateAppshare",
    u"ApplyAppshareControl",
    u"FileManager",
    u"FileShare",
    u"UploadFile",
    u"OperateOthersFile",
    u"Chat",
    u"OperatePublicChat",
    u"OperatePrivateChat",
    u"ConfigOthersPublicChat",
    u"ConfigOthersPrivateChat",
    u"ConfigChatCheck",
    u"CheckChat",
    u"Voteshare",
    u"ConfigWaterMark",
    u"PhoneInvitation",
    u"H323Invitation",
    u"OnlineInvitation",
    u"GroupMeeting",
    u"CreateGroupMeeting",
    u"PullUserIntoGroupMeeting",
    u"ConfigMeetingSubtitles",
    u"ConfigQuicklyRollcall",
    u"ConfigFollowLayout",
    u"BroadcastOwnLayout",
    u"ApplyAdminPermissions",
    u"ConfigOthersAdminPermissions",
    u"ApplyPresenter",
    u"ConfigOthersPresenter",
    u"KickUser",
    u"OperateMeetingUserPermissions",
    u"CloseMeeting",
    u"ViewUserInfo",
    u"ModifyUserInfo",
    u"LockMeeting",
    u"CreateMeetingMute",
    u"ViewParticipant",
    u"ConfigCreateWhiteboardShare",
    u"ConfigCreateMediaShare",
    u"ConfigCreateAppShare",
    u"CloseOthersWhiteboard",
    u"CloseOthersMediashare",
    u"CloseOthersAppshare",
    u"ConfigBroadcastLayout",
    u"RegainBroadcastLayout",
    u"WhiteboardTurnPage",
    u"ConfigOthersApplyBroadcastAudo",
    u"ManualBroadcastOwnLayout",
    u"TipChatMessage",
    u"TipApplyMessage",
    u"ConfigMultiDataSharer",
    u"MenteeSort",
    u"PushLiveStream",
    u"ConfigEnableAssistUser",
};

// Several meetings share the table, each from its own pump.
std::mutex& TableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<WBASELIB::WString>& Table() {
    // Built on the first call from any thread; the language runs the initialization of a
    // function-local static only once.
    static std::vector<WBASELIB::WString> table(std::begin(kBuiltInNames), std::end(kBuiltInNames));
    return table;
}

}  // namespace

void PermissionNameTable::Reset() {
    std::lock_guard guard(TableMutex());
    // Drops every appended name, so the indices handed out for them stop naming anything. NameOf
    // answers none for them until IndexOf appends names again, possibly in another order.
    Table().assign(std::begin(kBuiltInNames), std::end(kBuiltInNames));
}

int PermissionNameTable::IndexOf(WBASELIB::WStringView name) {
    if (name.empty()) {
        return 0;  // names no permission
    }
    std::lock_guard guard(TableMutex());
    auto& table = Table();
    // Starts at 1 because entry 0 is the empty slot. The search is linear, so its cost grows with
    // the number of appended names.
    for (size_t i = 1; i < table.size(); ++i) {
        if (table[i] == name) {
            return static_cast<int>(i);
        }
    }
    // An unknown name is appended and gets the next index. On a fresh table the first new name
    // gets 92, and Size then answers 93. The search and the append happen under one lock, so two
    // callers with the same new name get the same index.
    table.emplace_back(name);
    return static_cast<int>(table.size()) - 1;
}

std::optional<WBASELIB::WString> PermissionNameTable::NameOf(int index) {
    std::lock_guard guard(TableMutex());
    const auto& table = Table();
    // IndexOf never appends an empty name, so only index 0 holds one, and this check makes index 0
    // answer none.
    if (index < 0 || static_cast<size_t>(index) >= table.size() || table[index].empty()) {
        return std::nullopt;
    }
    // The name is returned by value, so the caller keeps it after the lock is released and after a
    // later Reset.
    return table[index];
}

int PermissionNameTable::Size() {
    std::lock_guard guard(TableMutex());
    return static_cast<int>(Table().size());
}

}  // namespace meetingcore
