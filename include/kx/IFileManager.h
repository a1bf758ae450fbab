#pragma once

#include <cstdint>

#include "kx/IKXUnknown.h"

namespace kx {

// The meeting's shared file area: the file manager is a client of the file server the meeting
// server names ("FilesServer", server kind 5). One component class offers the file manager and
// the remote document conversion.
inline constexpr Guid CLSID_FileManager = MakeGuid("{B54ADC65-1B1A-4E08-9A17-18689E6F15AD}");
inline constexpr Guid IID_IFileManager = MakeGuid("{4057514F-9AB9-4ED8-B593-DFC870987697}");
inline constexpr Guid IID_IRemoteFileConvert = MakeGuid("{235FF232-D305-4B77-9704-570BE74D2364}");

namespace filemanager {

inline constexpr int kFileIdLength = 64;
inline constexpr int kFileNameLength = 256;

// Kinds of entries.
inline constexpr int32_t kEntryFile = 0;
inline constexpr int32_t kEntryFolder = 1;
inline constexpr int32_t kEntryDocument = 4;  // a file the conversion component turns into pages

// One entry of the area. Ids are texts the server hands out; the root folder's id is empty.
struct FileRecord {
    char16_t id[kFileIdLength] = {};
    char16_t parentId[kFileIdLength] = {};
    int32_t type = kEntryFile;
    uint32_t ownerId = 0;
    uint64_t size = 0;
    int64_t modifiedMs = 0;  // ms since the epoch
    char16_t name[kFileNameLength] = {};
};

// What the file manager tells its listener, on the manager's own thread.
class IFileListNotify {
public:
    virtual void OnAddFile(const FileRecord& file) = 0;
    virtual void OnDelFile(const FileRecord& file) = 0;
    virtual void OnAddDir(const FileRecord& folder) = 0;
    virtual void OnDelDir(const FileRecord& folder) = 0;
    // 0 when done; otherwise why not (the server's refusal code).
    virtual void OnRenameRep(int result, const char16_t* id, const char16_t* newName) = 0;
    virtual void OnMoveFileRep(int result, const char16_t* id, const char16_t* parentId) = 0;
    // 0 when logged in, told once the area's entries were reported (what comes after is news);
    // the user's right and whether the server keeps files.
    virtual void OnLoginResult(int result, uint32_t userId, int userRight, int saveAllowed) = 0;

protected:
    ~IFileListNotify() = default;
};

}  // namespace filemanager

// The session to a file (or whiteboard) server: its link, application id, the room and user,
// the user's names, and the credential of the room login.
struct FileServerConnection {
    char link[1024] = {};  // "tcp:HOST:PORT;" pieces
    uint16_t appId = 0;
    uint32_t roomId = 0;
    uint32_t userId = 0;
    char credential[64] = {};
    char16_t roomName[128] = {};
    char16_t userName[128] = {};
};

// A transfer's progress, on the manager's thread.
class IFileTransferNotify {
public:
    virtual void OnTransferProgress(uint32_t transfer, uint64_t done, uint64_t total) = 0;
    // 0 when the whole file arrived; the entry of an upload.
    virtual void OnTransferDone(uint32_t transfer, int result,
                                const filemanager::FileRecord* file) = 0;

protected:
    ~IFileTransferNotify() = default;
};

class IFileManager : public IKXUnknown {
public:
    // Where downloads and partial files are kept (UTF-16 path).
    virtual int SetWorkFolder(const char16_t* folder) = 0;
    // Starts the login; the answer comes as OnLoginResult.
    virtual int Login(const FileServerConnection& server, filemanager::IFileListNotify* notify) = 0;
    virtual int Logout() = 0;

    // These wait for the file server's verdict and answer its status (0 done; -1 without a login
    // or an answer in time); the listener hears of the change as of anyone's.
    virtual int ReName(const char16_t* id, const char16_t* newName) = 0;
    virtual int DelFile(const char16_t* id) = 0;
    virtual int DelDir(const char16_t* id) = 0;
    virtual int AddDir(const char16_t* parentId, const char16_t* name) = 0;
    virtual int MoveFile(const char16_t* id, const char16_t* parentId) = 0;

    // Transfers in chunks; each answers its transfer number at once. An upload with an audience
    // (user ids; none = the whole room) is seen and fetched by its owner and that audience only:
    // a file offered to chosen people.
    virtual int Upload(const char16_t* localPath, const char16_t* parentId,
                       const uint32_t* audience, int audienceCount, IFileTransferNotify* notify,
                       uint32_t* transfer) = 0;
    virtual int Download(const char16_t* id, const char16_t* localPath,
                         IFileTransferNotify* notify, uint32_t* transfer) = 0;
    // A file offered by another user, from the server the offer names.
    virtual int DownloadFrom(const FileServerConnection& server, const char16_t* id,
                             const char16_t* localPath, IFileTransferNotify* notify,
                             uint32_t* transfer) = 0;
    virtual int Cancel(uint32_t transfer) = 0;

    // Fills up to `room` entries; answers how many there are.
    virtual int GetFileList(filemanager::FileRecord* table, int room) = 0;

protected:
    ~IFileManager() = default;
};

// Turns a document of the area into pages (its own business; it may be a recorded stand-in).
class IRemoteFileConvert : public IKXUnknown {
public:
    virtual int ConvertFile(const filemanager::FileRecord& file) = 0;

protected:
    ~IRemoteFileConvert() = default;
};

}  // namespace kx
