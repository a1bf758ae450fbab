#pragma once

#include <map>
#include <mutex>

#include "core/NotifyList.h"
#include "kx/KXPtr.h"
#include "share/IFileShareComponent.h"

namespace meetingcore {

// The meeting's shared file area: the file manager logged into the file server the meeting
// server named (server kind 5), a copy of its file list, and the meeting's listeners. A group
// meeting shares its main meeting's file manager. The whiteboard (server kind 6) draws with its
// graphics helper and reaches documents through the file manager.
class FileShareComponent final : public IFileShareComponent,
                                 public kx::filemanager::IFileListNotify {
public:
    FileShareComponent() = default;
    ~FileShareComponent() override;
    FileShareComponent(const FileShareComponent&) = delete;
    FileShareComponent& operator=(const FileShareComponent&) = delete;

    kx::KXRESULT Init(kx::IComponentFactory* framework, IMeetingDataContainer* container,
                      PumpHandler* owner) override;
    void UseParentFileManager(kx::IFileManager* manager) override;
    kx::IFileManager* GetFileManager() override { return manager_; }

    bool LoginFileServer(const WBASELIB::WString& dataPath) override;
    void LogoutFileServer() override;
    bool LoginWBServer(const WBASELIB::WString& workFolder, kx::IKXUnknown* listener) override;
    void LogoutWBServer() override;
    kx::IMultiWhiteBoard* GetWhiteBoard() override { return whiteBoard_.Get(); }
    kx::IMultiWBGraphicsHelper* GetGraphicsHelper() override { return graphics_.Get(); }
    bool InitRemoteFileConvertComponent() override;

    bool ReName(const WBASELIB::WString& id, const WBASELIB::WString& newName) override;
    bool DelFile(const WBASELIB::WString& id) override;
    bool DelDir(const WBASELIB::WString& id) override;
    bool AddDir(const WBASELIB::WString& parentId, const WBASELIB::WString& name) override;

    void AddListener(IFileShareComponentNotify* listener) override { listeners_.Add(listener); }
    void RemoveListener(IFileShareComponentNotify* listener) override {
        listeners_.Remove(listener);
    }
    void ClearListeners() override { listeners_.Clear(); }

    std::vector<kx::filemanager::FileRecord> FileList() override;

    // From the file manager, on its threads.
    void OnAddFile(const kx::filemanager::FileRecord& file) override;
    void OnDelFile(const kx::filemanager::FileRecord& file) override;
    void OnAddDir(const kx::filemanager::FileRecord& folder) override;
    void OnDelDir(const kx::filemanager::FileRecord& folder) override;
    void OnRenameRep(int result, const char16_t* id, const char16_t* newName) override;
    void OnMoveFileRep(int result, const char16_t* id, const char16_t* parentId) override;
    void OnLoginResult(int result, uint32_t userId, int userRight, int saveAllowed) override;

private:
    bool InitFileComponent(const WBASELIB::WString& dataPath);
    bool InitWBComponent();
    bool WhiteboardEnabled();
    // The session record for the server of `kind` (files 5, whiteboard 6).
    bool Connection(int32_t kind, kx::FileServerConnection& out);

    void Keep(const kx::filemanager::FileRecord& entry);
    void Forget(const kx::filemanager::FileRecord& entry);
    // Changes the kept entry `id` (a field given by `change`) when the manager reports success.
    template <class Change>
    void Update(int result, const char16_t* id, Change&& change);

    kx::IComponentFactory* framework_ = nullptr;
    IMeetingDataContainer* container_ = nullptr;
    PumpHandler* owner_ = nullptr;

    // The manager in use: the own one, or the main meeting's.
    kx::IFileManager* manager_ = nullptr;
    kx::KXPtr<kx::IFileManager> ownManager_;
    bool parentManager_ = false;
    kx::KXPtr<kx::IRemoteFileConvert> convert_;
    kx::KXPtr<kx::IMultiWhiteBoard> whiteBoard_;
    kx::KXPtr<kx::IMultiWBGraphicsHelper> graphics_;

    std::mutex loginMutex_;
    bool loginAnswered_ = false;
    int loginResult_ = -1;

    std::mutex filesMutex_;
    std::map<WBASELIB::WString, kx::filemanager::FileRecord> files_;

    NotifyList<IFileShareComponentNotify> listeners_;
};

}  // namespace meetingcore
