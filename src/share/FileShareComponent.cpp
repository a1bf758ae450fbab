/*
 * Runs a meeting's shared file area by creating a file manager, or borrowing the main meeting's,
 * and logging it into the file server named by the meeting server. The whiteboard and its graphics
 * helper are built on top of that manager. Session records come from FillServerConnection, with
 * the room and user names added. The file manager's callbacks update a map of entries keyed by id
 * under filesMutex_ and are then forwarded to the listeners. The whiteboard has to be logged out
 * before the manager it was initialized with.
 */
#include "share/FileShareComponent.h"

#include <filesystem>

#include "base/Trace.h"
#include "core/IMeetingConfig.h"
#include "core/IMeetingDataContainer.h"
#include "records/RoomSrvInfo.h"
#include "share/ServerConnection.h"

namespace meetingcore {

namespace {

using kx::filemanager::FileRecord;

// The platform's path separator as a UTF-16 unit: '/' on POSIX systems and '\\' on Windows.
constexpr auto kSeparator = static_cast<char16_t>(std::filesystem::path::preferred_separator);

// The file manager's sub-folder of the data path.
WBASELIB::WString FileWorkFolder(const WBASELIB::WString& dataPath) {
    // Assumes dataPath already ends in a separator, and the result ends in one too, so "D:\data\"
    // becomes "D:\data\~kxf.tmp\".
    return dataPath + u"~kxf.tmp" + kSeparator;
}

// The whiteboard's sub-folder of its work folder.
WBASELIB::WString WhiteboardWorkFolder(const WBASELIB::WString& workFolder) {
    return workFolder + u"~kxwb.tmp" + kSeparator;
}

// The whiteboard logs in as a meeting participant.
constexpr int kWhiteboardParticipant = 2;

// Cuts the text to N - 1 units and always ends the field; with N = 4, "abcdef" becomes "abc" plus
// the terminator, and an empty text leaves only the terminator.
template <std::size_t N>
void CopyWide(const WBASELIB::WString& text, char16_t (&out)[N]) {
    const std::size_t length = std::min(text.size(), N - 1);
    std::copy_n(text.begin(), length, out);
    out[length] = u'\0';
}

// Turns a null pointer from the file manager into an empty string, so listeners always receive a
// valid WString.
WBASELIB::WString Text(const char16_t* text) {
    return text ? WBASELIB::WString(text) : WBASELIB::WString();
}

void TraceCallback(const char* name) {
    KX_TRACE("%s()\n", name);
}

}  // namespace

FileShareComponent::~FileShareComponent() {
    // The whiteboard holds the file manager: it goes first.
    LogoutWBServer();
    // A borrowed parent manager stays logged in; only the own manager is logged out and released.
    LogoutFileServer();
    // The converter is released last because nothing else here depends on it.
    convert_.Reset();
}

kx::KXRESULT FileShareComponent::Init(kx::IComponentFactory* framework,
                                      IMeetingDataContainer* container, PumpHandler* owner) {
    framework_ = framework;
    container_ = container;
    owner_ = owner;
    return kx::KX_OK;
}

// A null manager is ignored and the current manager is kept. Otherwise parentManager_ makes the
// login and logout calls leave the borrowed manager alone.
void FileShareComponent::UseParentFileManager(kx::IFileManager* manager) {
    if (!manager) {
        return;
    }
    ownManager_.Reset();
    manager_ = manager;
    parentManager_ = true;
}

// ---- the file server ------------------------------------------------------------------------

bool FileShareComponent::InitFileComponent(const WBASELIB::WString& dataPath) {
    // PutVoid lets CreateComponent fill ownManager_; on failure it is reset so no half-made
    // pointer is left behind.
    if (!framework_ || framework_->CreateComponent(kx::CLSID_FileManager, kx::IID_IFileManager,
                                                   nullptr, ownManager_.PutVoid()) != kx::KX_OK) {
        KX_TRACE("FileShareComponent::InitFileComponent failed.\n");
        ownManager_.Reset();
        return false;
    }
    // Covers a factory that reports success but hands back nothing.
    if (!ownManager_) {
        KX_TRACE("CConfDataContainer::InitFileComponent failed2.\n");
        return false;
    }
    manager_ = ownManager_.Get();
    // The manager works in the "~kxf.tmp" sub-folder of the data path.
    manager_->SetWorkFolder(FileWorkFolder(dataPath).c_str());
    return true;
}

// FillServerConnection fails when there is no meeting config, so config cannot be null by the time
// the names are copied.
bool FileShareComponent::Connection(int32_t kind, kx::FileServerConnection& out) {
    if (!container_ || !FillServerConnection(*container_, kind, out)) {
        return false;
    }
    IMeetingConfig* config = container_->GetMeetingConfig();
    CopyWide(config->CopyRoomInfo().Name, out.roomName);
    CopyWide(config->CopyLoginParam().UserName, out.userName);
    return true;
}

// True only means the manager accepted the request; the server's answer arrives later through
// OnLoginResult.
bool FileShareComponent::LoginFileServer(const WBASELIB::WString& dataPath) {
    if (dataPath.empty()) {
        KX_TRACE("FileShareComponent::LoginFileComponent dataPth.empty().\n");
        return false;
    }
    // The main meeting logs its file manager in and out.
    if (manager_ && parentManager_) {
        return true;
    }
    {
        // Clears the previous answer before the request goes out, so the first answer to this
        // login is the one that counts.
        std::lock_guard lock(loginMutex_);
        loginAnswered_ = false;
        loginResult_ = -1;
    }
    // An existing own manager is logged out and reused; otherwise one is created in the data
    // path's sub-folder.
    if (manager_) {
        manager_->Logout();
    } else if (!InitFileComponent(dataPath)) {
        return false;
    }
    kx::FileServerConnection connection;
    if (!Connection(kServerFiles, connection)) {
        return false;
    }
    // This object is the manager's notify sink, which is why the file callbacks below are called
    // on the manager's threads.
    return manager_->Login(connection, this) == 0;
}

void FileShareComponent::LogoutFileServer() {
    if (manager_ && !parentManager_) {
        manager_->Logout();
        ownManager_.Reset();
    }
    // manager_ is cleared in both cases, so GetFileManager returns null after a logout.
    manager_ = nullptr;
}

// The converter comes from the file manager's class through a second interface. OnAddFile only
// uses it once this call has succeeded.
bool FileShareComponent::InitRemoteFileConvertComponent() {
    if (!framework_ ||
        framework_->CreateComponent(kx::CLSID_FileManager, kx::IID_IRemoteFileConvert, nullptr,
                                    convert_.PutVoid()) != kx::KX_OK) {
        KX_TRACE("FileShareComponent::InitRemoteFileConvertComponent failed.\n");
        convert_.Reset();
        return false;
    }
    if (!convert_) {
        KX_TRACE("CConfDataContainer::InitRemoteFileConvertComponent failed2.\n");
        return false;
    }
    return true;
}

// Like the other three requests, this fails without a manager; the rename itself is reported later
// through OnRenameRep.
bool FileShareComponent::ReName(const WBASELIB::WString& id, const WBASELIB::WString& newName) {
    return manager_ && manager_->ReName(id.c_str(), newName.c_str()) == 0;
}

bool FileShareComponent::DelFile(const WBASELIB::WString& id) {
    return manager_ && manager_->DelFile(id.c_str()) == 0;
}

bool FileShareComponent::DelDir(const WBASELIB::WString& id) {
    return manager_ && manager_->DelDir(id.c_str()) == 0;
}

bool FileShareComponent::AddDir(const WBASELIB::WString& parentId, const WBASELIB::WString& name) {
    return manager_ && manager_->AddDir(parentId.c_str(), name.c_str()) == 0;
}

// ---- the whiteboard server ------------------------------------------------------------------

bool FileShareComponent::WhiteboardEnabled() {
    // The whiteboard counts as off when there is no container or meeting config.
    IMeetingConfig* config = container_ ? container_->GetMeetingConfig() : nullptr;
    return config && config->CopyRoomConfig().EnableWB != 0;
}

bool FileShareComponent::InitWBComponent() {
    // The whiteboard is initialized with manager_, so a file login (or a parent manager) must come
    // first.
    if (!framework_ || !manager_ || !WhiteboardEnabled()) {
        return false;
    }
    if (framework_->CreateComponent(kx::CLSID_MultiWhiteBoard, kx::IID_IMultiWhiteBoard, nullptr,
                                    whiteBoard_.PutVoid()) != kx::KX_OK ||
        !whiteBoard_) {
        KX_TRACE("Create MultiWhiteBoard Component Failed.\n");
        whiteBoard_.Reset();
        return false;
    }
    KX_TRACE("Create MultiWhiteBoard Component success.\n");
    // On every failure path both the whiteboard and its helper are reset, so a non-null
    // whiteBoard_ always has its graphics helper set.
    if (whiteBoard_->Initialize(manager_) != 0) {
        KX_TRACE("Initialize MultiWhiteBoard Failed.\n");
        whiteBoard_.Reset();
        return false;
    }
    if (framework_->CreateComponent(kx::CLSID_MultiWBGraphicsHelper,
                                    kx::IID_IMultiWBGraphicsHelper, nullptr,
                                    graphics_.PutVoid()) != kx::KX_OK ||
        !graphics_) {
        KX_TRACE("Create MultiWBGraphicsHelper Component Failed.\n");
        graphics_.Reset();
        whiteBoard_.Reset();
        return false;
    }
    whiteBoard_->SetGraphicsHelper(graphics_.Get());
    return true;
}

bool FileShareComponent::LoginWBServer(const WBASELIB::WString& workFolder,
                                       kx::IKXUnknown* listener) {
    if (workFolder.empty()) {
        KX_TRACE("FileShareComponent::LoginFileComponent workFolder invalid.\n");
        return false;
    }
    if (!listener) {
        KX_TRACE("FileShareComponent::LoginFileComponent notify == nullptr.\n");
        return false;
    }
    kx::FileServerConnection connection;
    if (!Connection(kServerWBDoc, connection)) {
        KX_TRACE("FileShareComponent::LoginFileComponent No Login Address.\n");
        return false;
    }
    // An existing whiteboard is reused across logins, and the components are only made once the
    // session record is known to exist.
    if (!whiteBoard_ && !InitWBComponent()) {
        KX_TRACE("FileShareComponent::LoginFileComponent Fail.\n");
        return false;
    }
    whiteBoard_->SetWorkFolder(WhiteboardWorkFolder(workFolder).c_str());
    whiteBoard_->SetMeetingInfo(connection.roomId, connection.roomName);
    // Logs in as a participant, using the local user id from the session record.
    return whiteBoard_->Login(connection.userId, kWhiteboardParticipant, connection, listener) ==
           0;
}

void FileShareComponent::LogoutWBServer() {
    if (whiteBoard_) {
        whiteBoard_->Logout();
        // The helper is detached from the whiteboard before either reference is released.
        whiteBoard_->SetGraphicsHelper(nullptr);
    }
    whiteBoard_.Reset();
    graphics_.Reset();
}

// ---- the file list ---------------------------------------------------------------------------

std::vector<FileRecord> FileShareComponent::FileList() {
    // Copies the entries under the lock so the caller gets a snapshot ordered by id.
    std::lock_guard lock(filesMutex_);
    std::vector<FileRecord> list;
    list.reserve(files_.size());
    for (const auto& [id, entry] : files_) {
        list.push_back(entry);
    }
    return list;
}

void FileShareComponent::Keep(const FileRecord& entry) {
    std::lock_guard lock(filesMutex_);
    // Inserts or replaces by id, so a repeated add overwrites the earlier record.
    files_[WBASELIB::WString(entry.id)] = entry;
}

void FileShareComponent::Forget(const FileRecord& entry) {
    std::lock_guard lock(filesMutex_);
    files_.erase(WBASELIB::WString(entry.id));
}

template <class Change>
void FileShareComponent::Update(int result, const char16_t* id, Change&& change) {
    // Failed requests and null ids leave the map unchanged, and so does an id that was never kept.
    if (result != 0 || !id) {
        return;
    }
    std::lock_guard lock(filesMutex_);
    auto found = files_.find(WBASELIB::WString(id));
    if (found != files_.end()) {
        change(found->second);
    }
}

void FileShareComponent::OnAddFile(const FileRecord& file) {
    TraceCallback("FileShareComponent::OnAddFile");
    Keep(file);
    // Only document entries go to the converter, and only when the converter component was
    // created.
    if (file.type == kx::filemanager::kEntryDocument && convert_) {
        convert_->ConvertFile(file);
    }
    // The map is updated before listeners are told, so a listener calling FileList already sees
    // the change.
    listeners_.Notify(&IFileShareComponentNotify::OnAddFile, file);
}

void FileShareComponent::OnDelFile(const FileRecord& file) {
    TraceCallback("FileShareComponent::OnDelFile");
    Forget(file);
    listeners_.Notify(&IFileShareComponentNotify::OnDelFile, file);
}

void FileShareComponent::OnAddDir(const FileRecord& folder) {
    TraceCallback("FileShareComponent::OnAddDir");
    Keep(folder);
    listeners_.Notify(&IFileShareComponentNotify::OnAddDir, folder);
}

void FileShareComponent::OnDelDir(const FileRecord& folder) {
    TraceCallback("FileShareComponent::OnDelDir");
    Forget(folder);
    listeners_.Notify(&IFileShareComponentNotify::OnDelDir, folder);
}

void FileShareComponent::OnRenameRep(int result, const char16_t* id, const char16_t* newName) {
    TraceCallback("FileShareComponent::OnRenameRep");
    // The new name is cut to the record's name field and a null name becomes empty; listeners are
    // notified whether or not the rename succeeded.
    Update(result, id, [&](FileRecord& entry) { CopyWide(Text(newName), entry.name); });
    listeners_.Notify(&IFileShareComponentNotify::OnRenameRep, int32_t{result}, Text(id),
                      Text(newName));
}

void FileShareComponent::OnMoveFileRep(int result, const char16_t* id, const char16_t* parentId) {
    TraceCallback("FileShareComponent::OnMoveFileRep");
    // Records the entry's new parent folder after a successful move.
    Update(result, id, [&](FileRecord& entry) { CopyWide(Text(parentId), entry.parentId); });
    listeners_.Notify(&IFileShareComponentNotify::OnMoveFileRep, int32_t{result}, Text(id),
                      Text(parentId));
}

void FileShareComponent::OnLoginResult(int result, uint32_t userId, int userRight,
                                       int saveAllowed) {
    TraceCallback("FileShareComponent::OnLoginResult");
    KX_TRACE("result %d, userid %d, user_right %d, is_enable_save_in_server %d.\n", result,
             static_cast<int>(userId), userRight, saveAllowed);
    {
        // Only the first answer after a login counts.
        std::lock_guard lock(loginMutex_);
        // Extra answers to the same login are dropped until LoginFileServer resets the flag.
        if (loginAnswered_) {
            return;
        }
        loginAnswered_ = true;
        loginResult_ = result;
    }
    // Listeners are notified outside loginMutex_, so a listener that starts a new login does not
    // deadlock.
    const FileServerLogin login{result, userId, userRight, saveAllowed};
    listeners_.Notify(&IFileShareComponentNotify::OnLoginResult, login);
}

}  // namespace meetingcore
