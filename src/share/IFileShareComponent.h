#pragma once

#include <cstdint>
#include <vector>

#include "base/WString.h"
#include "kx/IComponentFactory.h"
#include "kx/IFileManager.h"
#include "kx/IMultiWhiteBoard.h"

namespace meetingcore {

class IMeetingDataContainer;
class PumpHandler;

// The file server's answer to a login.
struct FileServerLogin {
    int32_t result = -1;  // 0 when logged in
    uint32_t userId = 0;
    int32_t userRight = 0;
    int32_t saveAllowed = 0;  // whether the server keeps files

    friend bool operator==(const FileServerLogin&, const FileServerLogin&) = default;
};

// What the meeting's file-share component tells its listeners (the meeting's file action), on
// the file manager's threads.
class IFileShareComponentNotify {
public:
    virtual ~IFileShareComponentNotify() = default;
    virtual void OnLoginResult(const FileServerLogin& login) = 0;
    virtual void OnAddFile(const kx::filemanager::FileRecord& file) = 0;
    virtual void OnDelFile(const kx::filemanager::FileRecord& file) = 0;
    virtual void OnAddDir(const kx::filemanager::FileRecord& folder) = 0;
    virtual void OnDelDir(const kx::filemanager::FileRecord& folder) = 0;
    virtual void OnRenameRep(int32_t result, const WBASELIB::WString& id,
                             const WBASELIB::WString& newName) = 0;
    virtual void OnMoveFileRep(int32_t result, const WBASELIB::WString& id,
                               const WBASELIB::WString& parentId) = 0;
};

// One meeting's shared file area on the meeting's file server (and, with the whiteboard work,
// its whiteboard server).
class IFileShareComponent {
public:
    virtual ~IFileShareComponent() = default;

    virtual kx::KXRESULT Init(kx::IComponentFactory* framework, IMeetingDataContainer* container,
                              PumpHandler* owner) = 0;
    // A group meeting works on its main meeting's file area: the main meeting's file manager,
    // which this component never logs out.
    virtual void UseParentFileManager(kx::IFileManager* manager) = 0;
    virtual kx::IFileManager* GetFileManager() = 0;

    // `dataPath` ends with a separator; the file manager works in its sub-folder "~kxf.tmp".
    virtual bool LoginFileServer(const WBASELIB::WString& dataPath) = 0;
    virtual void LogoutFileServer() = 0;
    // The whiteboard's listener is the whiteboard's own interface; it comes with the whiteboard.
    virtual bool LoginWBServer(const WBASELIB::WString& workFolder, kx::IKXUnknown* listener) = 0;
    virtual void LogoutWBServer() = 0;
    // The whiteboard and its graphics helper, once a whiteboard login made them.
    virtual kx::IMultiWhiteBoard* GetWhiteBoard() = 0;
    virtual kx::IMultiWBGraphicsHelper* GetGraphicsHelper() = 0;
    virtual bool InitRemoteFileConvertComponent() = 0;

    // Forwarded to the file manager; true when it accepted the request.
    virtual bool ReName(const WBASELIB::WString& id, const WBASELIB::WString& newName) = 0;
    virtual bool DelFile(const WBASELIB::WString& id) = 0;
    virtual bool DelDir(const WBASELIB::WString& id) = 0;
    virtual bool AddDir(const WBASELIB::WString& parentId, const WBASELIB::WString& name) = 0;

    virtual void AddListener(IFileShareComponentNotify* listener) = 0;
    virtual void RemoveListener(IFileShareComponentNotify* listener) = 0;
    virtual void ClearListeners() = 0;

    // The entries the file manager has reported, ordered by id.
    virtual std::vector<kx::filemanager::FileRecord> FileList() = 0;
};

}  // namespace meetingcore
