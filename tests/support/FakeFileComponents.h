/*
 * Stands in for the file-area, document-conversion and whiteboard components with fakes that each
 * write the requests they get as readable lines into one CallLog owned by FakeFileFactory, so a
 * test can check order and arguments across all of them. FakeFileFactory hands out its one
 * manager, converter, whiteboard and graphics helper on every CreateComponent, counting creations
 * and refusing a class whose availability flag is off. The manager and whiteboard keep the notify
 * or listener pointer given at login, so a test can call back into the core. Their return values
 * come from public answer fields a test sets beforehand.
 */
#pragma once

#include <string>

#include "base/TextConv.h"
#include "base/WString.h"
#include "kx/IComponentFactory.h"
#include "kx/IFileManager.h"
#include "kx/IMultiWhiteBoard.h"
#include "support/CallLog.h"
#include "support/FakeAVComponents.h"

// The file manager and the document conversion, recording what the core asks of them into one
// log in call order ("login ...", "rename f1 to b.txt", "convert f2"), with answers a test sets.
namespace testsupport {

// A null pointer is logged as the literal "(null)", so a missing name or id shows up in the log
// instead of being dereferenced.
inline std::string Utf8(const char16_t* text) {
    return text ? WBASELIB::ToUtf8(WBASELIB::WString(text)) : "(null)";
}

// A file-area entry with an id, a name and a kind.
inline kx::filemanager::FileRecord FileEntry(const char16_t* id, const char16_t* name,
                                             int32_t type = kx::filemanager::kEntryFile,
                                             const char16_t* parentId = u"") {
    kx::filemanager::FileRecord entry;
    // Each copy writes at most the array length minus one characters, so an over-long id, name or
    // parent id is cut short; the default empty parent id copies nothing.
    WBASELIB::WString(id).copy(entry.id, kx::filemanager::kFileIdLength - 1);
    WBASELIB::WString(name).copy(entry.name, kx::filemanager::kFileNameLength - 1);
    WBASELIB::WString(parentId).copy(entry.parentId, kx::filemanager::kFileIdLength - 1);
    entry.type = type;
    return entry;
}

// Logs the requests a test checks; moves return the shared answer without a log line, and
// transfers and cancel always fail with -1.
class FakeFileManager final : public Counted<kx::IFileManager> {
public:
    // The log is held by reference, so it must outlive this fake.
    explicit FakeFileManager(CallLog& log) : log_(log) {}

    // Only the file-manager and base ids are offered; any other id leaves out null and returns
    // KX_E_NOINTERFACE.
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IFileManager || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    int SetWorkFolder(const char16_t* folder) override {
        log_.Add("work folder " + Utf8(folder));
        return 0;
    }
    int Login(const kx::FileServerConnection& server,
              kx::filemanager::IFileListNotify* given) override {
        // The notify pointer is stored as given, with no reference taken, and is replaced on each
        // login; a test uses it to push file-list news to the core.
        notify = given;
        // With appId 3, roomId 7 and userId 9 the line reads "login <link> app 3 room 7 user 9
        // credential <credential> as <user name> in <room name>".
        log_.Add(std::string("login ") + server.link + " app " + std::to_string(server.appId) +
                 " room " + std::to_string(server.roomId) + " user " +
                 std::to_string(server.userId) + " credential " + server.credential + " as " +
                 Utf8(server.userName) + " in " + Utf8(server.roomName));
        // Login, rename, both deletes, add-folder and move all return the same answer field, so
        // one non-zero value makes every such request fail.
        return answer;
    }
    int Logout() override {
        log_.Add("logout");
        return 0;
    }
    int ReName(const char16_t* id, const char16_t* newName) override {
        log_.Add("rename " + Utf8(id) + " to " + Utf8(newName));
        return answer;
    }
    int DelFile(const char16_t* id) override {
        log_.Add("delete file " + Utf8(id));
        return answer;
    }
    int DelDir(const char16_t* id) override {
        log_.Add("delete folder " + Utf8(id));
        return answer;
    }
    int AddDir(const char16_t* parentId, const char16_t* name) override {
        log_.Add("add folder " + Utf8(name) + " in " + Utf8(parentId));
        return answer;
    }
    // Not logged, so moves never appear in the call order a test compares.
    int MoveFile(const char16_t*, const char16_t*) override { return answer; }
    int Upload(const char16_t*, const char16_t*, const uint32_t*, int, kx::IFileTransferNotify*,
               uint32_t*) override {
        return -1;
    }
    int Download(const char16_t*, const char16_t*, kx::IFileTransferNotify*, uint32_t*) override {
        return -1;
    }
    int DownloadFrom(const kx::FileServerConnection&, const char16_t*, const char16_t*,
                     kx::IFileTransferNotify*, uint32_t*) override {
        return -1;
    }
    int Cancel(uint32_t) override { return -1; }
    // Reports zero entries and fills nothing.
    int GetFileList(kx::filemanager::FileRecord*, int) override { return 0; }

    // What every request answers (0: accepted).
    int answer = 0;
    // Null until the first Login.
    kx::filemanager::IFileListNotify* notify = nullptr;

private:
    CallLog& log_;
};

// Reached through the factory under the file-manager class with the conversion interface id; it
// logs only the id of each record, so an entry with id f2 gives "convert f2", and always returns
// 0.
class FakeFileConvert final : public Counted<kx::IRemoteFileConvert> {
public:
    explicit FakeFileConvert(CallLog& log) : log_(log) {}

    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IRemoteFileConvert || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    int ConvertFile(const kx::filemanager::FileRecord& file) override {
        log_.Add("convert " + Utf8(file.id));
        return 0;
    }

private:
    CallLog& log_;
};

// Logs setup and login steps in order; page and drawing calls are not faked.
class FakeWhiteBoard final : public Counted<kx::IMultiWhiteBoard> {
public:
    explicit FakeWhiteBoard(CallLog& log) : log_(log) {}

    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IMultiWhiteBoard || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    int Initialize(kx::IFileManager* fileManager) override {
        // The log shows only whether a manager was passed, which lets a test see the whiteboard
        // was tied to the file area.
        log_.Add(std::string("whiteboard initialize") + (fileManager ? " with manager" : ""));
        return initializeAnswer;
    }
    int SetGraphicsHelper(kx::IMultiWBGraphicsHelper* helper) override {
        log_.Add(std::string("whiteboard helper ") + (helper ? "set" : "none"));
        return 0;
    }
    int SetWorkFolder(const char16_t* folder) override {
        log_.Add("whiteboard folder " + Utf8(folder));
        return 0;
    }
    int SetMeetingInfo(uint32_t roomId, const char16_t* roomName) override {
        log_.Add("whiteboard meeting " + std::to_string(roomId) + " " + Utf8(roomName));
        return 0;
    }
    int Login(uint32_t userId, int kind, const kx::FileServerConnection& server,
              kx::IKXUnknown* given) override {
        // Stored as given, with no reference taken, so a test can send whiteboard events back
        // through it.
        listener = given;
        log_.Add("whiteboard login user " + std::to_string(userId) + " kind " +
                 std::to_string(kind) + " " + server.link + " app " +
                 std::to_string(server.appId) + " credential " + server.credential);
        // Separate from initializeAnswer, so a test can fail initialization and login
        // independently.
        return loginAnswer;
    }
    int Logout() override {
        log_.Add("whiteboard logout");
        return 0;
    }
    int SetRights(uint32_t mask, int mode) override {
        log_.Add("whiteboard rights " + std::to_string(mask) + " mode " + std::to_string(mode));
        return 0;
    }
    // Reports no rights; AddPage, Draw, ClearPage and RenderPage fail with -1 and GetPages lists
    // nothing.
    uint32_t GetRights() override { return 0; }
    int AddPage() override { return -1; }
    int Draw(const kx::whiteboard::Stroke&) override { return -1; }
    int ClearPage(uint32_t) override { return -1; }
    int GetPages(kx::whiteboard::PageInfo*, int) override { return 0; }
    int RenderPage(uint32_t, int32_t, int32_t, uint8_t*, int32_t) override { return -1; }

    int initializeAnswer = 0;
    int loginAnswer = 0;
    kx::IKXUnknown* listener = nullptr;

private:
    CallLog& log_;
};

// Has no log; rendering always fails with -1.
class FakeGraphicsHelper final : public Counted<kx::IMultiWBGraphicsHelper> {
public:
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IMultiWBGraphicsHelper || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    int RenderStrokes(const kx::whiteboard::Stroke*, int, int32_t, int32_t, uint8_t*,
                      int32_t) override {
        return -1;
    }
};

// Offers one file manager and one conversion component (the same component class), one
// whiteboard and its graphics helper; counts how often each was made.
class FakeFileFactory final : public Counted<kx::IComponentFactory> {
public:
    kx::KXRESULT QueryInterface(const kx::Guid& iid, void** out) override {
        if (iid == kx::IID_IComponentFactory || iid == kx::IID_IKXUnknown)
            return Hand(this, out);
        *out = nullptr;
        return kx::KX_E_NOINTERFACE;
    }
    // Whiteboard and helper classes are checked first; a switched-off one falls through to the
    // file-manager check and gets KX_E_CLASSNOTAVAILABLE.
    kx::KXRESULT CreateComponent(const kx::Guid& clsid, const kx::Guid& iid, kx::IKXUnknown*,
                                 void** out) override {
        *out = nullptr;
        // The count rises before the interface is asked for, so a refused interface id still
        // counts as made.
        if (clsid == kx::CLSID_MultiWhiteBoard && whiteboardAvailable) {
            ++whiteboardsMade;
            return whiteBoard.QueryInterface(iid, out);
        }
        if (clsid == kx::CLSID_MultiWBGraphicsHelper && graphicsAvailable)
            return graphics.QueryInterface(iid, out);
        // The available flag gates only the file-manager class, which serves two interfaces:
        // IFileManager gives the manager, IRemoteFileConvert the converter, each counted
        // separately.
        if (clsid != kx::CLSID_FileManager || !available)
            return kx::KX_E_CLASSNOTAVAILABLE;
        if (iid == kx::IID_IFileManager) {
            ++managersMade;
            return manager.QueryInterface(iid, out);
        }
        if (iid == kx::IID_IRemoteFileConvert) {
            ++convertsMade;
            return convert.QueryInterface(iid, out);
        }
        // The file-manager class was asked for some third interface.
        return kx::KX_E_NOINTERFACE;
    }

    // Declared before the fakes so it is constructed before they bind their references to it.
    CallLog log;
    bool available = true;
    // Counts successful interface matches only; a refused class leaves all counts unchanged.
    int managersMade = 0;
    int convertsMade = 0;
    bool whiteboardAvailable = true;
    bool graphicsAvailable = true;
    int whiteboardsMade = 0;
    FakeFileManager manager{log};
    FakeFileConvert convert{log};
    FakeWhiteBoard whiteBoard{log};
    FakeGraphicsHelper graphics;
};

}  // namespace testsupport
