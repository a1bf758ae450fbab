/*
 * Tests the file-sharing component against a fake file factory and manager, using meeting data
 * from a record container. LoginFileServer makes a file manager through the factory once and gives
 * it a work folder under the data path. It then logs it into the file server built from the
 * container's server entry, user and room. The component registers itself as the manager's notify
 * target, so tests inject server events through Manager(). Those events update the kept file list
 * and fan out to listeners. A derived fixture checks the whiteboard login, which first needs a
 * file login, step by step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/TextConv.h"
#include "model/MeetingUserManager.h"
#include "records/RoomSrvInfo.h"
#include "share/FileShareComponent.h"
#include "startup/MeetingConfig.h"
#include "support/FakeFileComponents.h"
#include "support/RecordContainer.h"
#include "support/TraceCapture.h"

namespace {

using kx::filemanager::FileRecord;
using meetingcore::FileServerLogin;
using meetingcore::FileShareComponent;
using meetingcore::IFileShareComponentNotify;
using testsupport::FileEntry;
using Lines = std::vector<std::string>;

constexpr uint32_t kLocalUser = 1;
constexpr uint32_t kRoom = 42;
// Echoed unchanged in the expected login lines below.
constexpr const char* kCredential = "{0A1B2C3D-0000-4000-8000-00000000F11E}";
// The whole login the fake records. The entry holds "files.example" with port 0, yet the link
// reads "tcp:files.example:1089;": a bare address with port 0 is written with port 1089. App 12,
// room 42, user 1, the credential, the user name and the room name all come from SetUp.
constexpr const char* kLogin =
    "login tcp:files.example:1089; app 12 room 42 user 1 credential "
    "{0A1B2C3D-0000-4000-8000-00000000F11E} as Ann in Board room";

// A listener writing one line per event; it may remove itself from the component on the first.
class Listener final : public IFileShareComponentNotify {
public:
    void OnLoginResult(const FileServerLogin& l) override {
        Add("login " + std::to_string(l.result) + " user " + std::to_string(l.userId) + " right " +
            std::to_string(l.userRight) + " save " + std::to_string(l.saveAllowed));
    }
    void OnAddFile(const FileRecord& f) override { Add("file added " + Id(f)); }
    void OnDelFile(const FileRecord& f) override { Add("file deleted " + Id(f)); }
    void OnAddDir(const FileRecord& f) override { Add("folder added " + Id(f)); }
    void OnDelDir(const FileRecord& f) override { Add("folder deleted " + Id(f)); }
    void OnRenameRep(int32_t result, const WBASELIB::WString& id,
                     const WBASELIB::WString& name) override {
        Add("renamed " + std::to_string(result) + " " + WBASELIB::ToUtf8(id) + " " +
            WBASELIB::ToUtf8(name));
    }
    void OnMoveFileRep(int32_t result, const WBASELIB::WString& id,
                       const WBASELIB::WString& parent) override {
        Add("moved " + std::to_string(result) + " " + WBASELIB::ToUtf8(id) + " " +
            WBASELIB::ToUtf8(parent));
    }

    Lines lines;
    // When set, each event is recorded first, then this listener removes itself from inside the
    // notification. The component therefore has to tolerate removal during its own callback.
    FileShareComponent* leaveOnFirstEvent = nullptr;

private:
    static std::string Id(const FileRecord& f) { return testsupport::Utf8(f.id); }
    void Add(std::string line) {
        lines.push_back(std::move(line));
        if (leaveOnFirstEvent) {
            leaveOnFirstEvent->RemoveListener(this);
        }
    }
};

// One meeting's file area over a fake file manager: the meeting server named the file server
// "files.example" (server kind 5) for room 42, whose local user is Ann (user 1).
class FileShareComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        meetingcore::RoomUserInfo local;
        local.UserID = kLocalUser;
        container.users.SetLocalUser(local);
        meetingcore::LoginParam login = container.config.CopyLoginParam();
        login.RoomID = kRoom;
        login.UserName = u"Ann";
        container.config.WriteLoginParam(login);
        meetingcore::RoomInfo room = container.config.CopyRoomInfo();
        room.Name = u"Board room";
        container.config.WriteRoomInfo(room);
        // Added last, after the user and room records that the login line also draws on; Init
        // follows with no notify.
        WriteFileServer();
        ASSERT_EQ(files.Init(&factory, &container, nullptr), kx::KX_OK);
    }

    void WriteFileServer() {
        meetingcore::ServerParam server;
        // The file-server kind, app 12, and an address without a port.
        server.Kind = meetingcore::kServerFiles;
        server.AppID = 12;
        server.Guid = *WBASELIB::Guid::Parse(kCredential);
        server.Servers = {{0, u"files.example"}};
        container.config.WriteServerParam(meetingcore::kServerFiles, server);
    }
    // The ids and names of the kept file list, "id:name@parent" in id order.
    Lines Kept() {
        Lines kept;
        // Order follows the component's FileList; parentId is empty for top-level entries, which
        // gives "d1:docs@".
        for (const FileRecord& f : files.FileList()) {
            kept.push_back(testsupport::Utf8(f.id) + ":" + testsupport::Utf8(f.name) + "@" +
                           testsupport::Utf8(f.parentId));
        }
        return kept;
    }
    // The component seen as the manager's notify interface. Calls through it stand in for events
    // from the file manager, and the login test checks that the manager's notify is exactly this.
    kx::filemanager::IFileListNotify& Manager() { return files; }

    testsupport::TraceCapture traces;
    testsupport::FakeFileFactory factory;
    testsupport::RecordContainer container{nullptr};
    FileShareComponent files;
};

TEST_F(FileShareComponentTest, AnEmptyDataPathFailsWithoutMakingAFileManager) {
    // An empty data path fails before the factory is asked, so no manager exists and only one
    // component trace appears.
    EXPECT_FALSE(files.LoginFileServer(u""));
    EXPECT_EQ(factory.managersMade, 0);
    EXPECT_TRUE(factory.log.Lines().empty());
    EXPECT_EQ(files.GetFileManager(), nullptr);
    EXPECT_EQ(traces.Matching("FileShareComponent::").size(), 1u);
    EXPECT_EQ(traces.Matching("FileShareComponent::LoginFileComponent dataPth.empty().\n").size(),
              1u);
}

TEST_F(FileShareComponentTest, LoginHandsTheManagerItsFolderAndTheFileServerConnection) {
    ASSERT_TRUE(files.LoginFileServer(u"/data/"));
    // The work folder is the data path plus "~kxf.tmp/": "/data/" gives "/data/~kxf.tmp/".
    EXPECT_EQ(factory.log.Lines(), (Lines{"work folder /data/~kxf.tmp/", kLogin}));
    EXPECT_EQ(factory.manager.notify, &Manager());
    EXPECT_EQ(files.GetFileManager(), &factory.manager);

    // A second login reuses the manager: logged out, then in again.
    factory.log.Clear();
    ASSERT_TRUE(files.LoginFileServer(u"/data/"));
    // On a second login the existing manager is logged out and logged in again, and no second
    // manager is made.
    EXPECT_EQ(factory.log.Lines(), (Lines{"logout", kLogin}));
    EXPECT_EQ(factory.managersMade, 1);
}

TEST_F(FileShareComponentTest, LoginFailsWhenTheManagerOrTheServerIsMissing) {
    // If the factory cannot make a manager, the login fails and the failure is traced once.
    factory.available = false;
    EXPECT_FALSE(files.LoginFileServer(u"/data/"));
    EXPECT_EQ(traces.Matching("FileShareComponent::InitFileComponent failed.\n").size(), 1u);

    factory.available = true;
    container.config.RemoveServerParam(meetingcore::kServerFiles);
    EXPECT_FALSE(files.LoginFileServer(u"/data/"));
    // Only the folder line appears: the manager was made and given its folder before the missing
    // server entry stopped the login.
    EXPECT_EQ(factory.log.Lines(), (Lines{"work folder /data/~kxf.tmp/"}));

    WriteFileServer();
    // Any nonzero login answer from the manager, here -5, turns the login into false.
    factory.manager.answer = -5;
    EXPECT_FALSE(files.LoginFileServer(u"/data/"));
}

TEST_F(FileShareComponentTest, OnlyTheFirstLoginAnswerAfterALoginIsPassedOn) {
    Listener listener;
    files.AddListener(&listener);
    ASSERT_TRUE(files.LoginFileServer(u"/data/"));
    // Arguments are result, user id, user right and save flag, as the trace lines below show.
    Manager().OnLoginResult(0, 1, 3, 1);
    // A second answer after the same login is traced but not passed on.
    Manager().OnLoginResult(7, 1, 0, 0);
    EXPECT_EQ(listener.lines, (Lines{"login 0 user 1 right 3 save 1"}));
    // Both answers are logged.
    EXPECT_EQ(
        traces.Matching("result 0, userid 1, user_right 3, is_enable_save_in_server 1.\n").size(),
        1u);
    EXPECT_EQ(
        traces.Matching("result 7, userid 1, user_right 0, is_enable_save_in_server 0.\n").size(),
        1u);

    // A new login waits for a new answer.
    ASSERT_TRUE(files.LoginFileServer(u"/data/"));
    // The new LoginFileServer re-armed delivery, so this answer reaches the listener.
    Manager().OnLoginResult(2, 1, 0, 0);
    EXPECT_EQ(listener.lines,
              (Lines{"login 0 user 1 right 3 save 1", "login 2 user 1 right 0 save 0"}));
}

TEST_F(FileShareComponentTest, AGroupMeetingUsesTheMainMeetingsManagerAndNeverLogsItOut) {
    testsupport::CallLog mainLog;
    testsupport::FakeFileManager mainManager(mainLog);
    {
        FileShareComponent group;
        // Given before Init, so the group component never asks the factory for a manager of its
        // own.
        group.UseParentFileManager(&mainManager);
        ASSERT_EQ(group.Init(&factory, &container, nullptr), kx::KX_OK);
        EXPECT_TRUE(group.LoginFileServer(u"/data/"));
        EXPECT_TRUE(group.ReName(u"f1", u"b.txt"));
        group.LogoutFileServer();
        EXPECT_EQ(group.GetFileManager(), nullptr);
    }
    EXPECT_EQ(factory.managersMade, 0);
    // The main manager saw only the rename: the group's login and logout reached it as no login or
    // logout line.
    EXPECT_EQ(mainLog.Lines(), (Lines{"rename f1 to b.txt"}));
    // The group's reference on the main manager is released, bringing its count back to 0.
    EXPECT_EQ(mainManager.refs, 0);
}

TEST_F(FileShareComponentTest, LogoutReleasesTheOwnManager) {
    ASSERT_TRUE(files.LoginFileServer(u"/data/"));
    // The component holds exactly one reference on its own manager while logged in.
    ASSERT_EQ(factory.manager.refs, 1);
    files.LogoutFileServer();
    EXPECT_EQ(factory.manager.refs, 0);
    EXPECT_EQ(files.GetFileManager(), nullptr);
    EXPECT_EQ(factory.log.Lines().back(), "logout");
}

TEST_F(FileShareComponentTest, RequestsGoToTheManagerAndAnswerItsVerdict) {
    struct Case {
        const char* what;
        // Each request takes a fresh component and returns the manager's verdict as a bool.
        bool (*call)(FileShareComponent&);
        const char* logged;
    };
    const Case cases[] = {
        {"rename", [](FileShareComponent& f) { return f.ReName(u"f1", u"b.txt"); },
         "rename f1 to b.txt"},
        {"delete file", [](FileShareComponent& f) { return f.DelFile(u"f1"); }, "delete file f1"},
        {"delete folder", [](FileShareComponent& f) { return f.DelDir(u"d1"); },
         "delete folder d1"},
        {"add folder", [](FileShareComponent& f) { return f.AddDir(u"d0", u"docs"); },
         "add folder docs in d0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh component per case lets the pre-login check run with no manager. The factory's
        // manager is shared across cases.
        FileShareComponent fresh;
        ASSERT_EQ(fresh.Init(&factory, &container, nullptr), kx::KX_OK);
        EXPECT_FALSE(c.call(fresh)) << "no manager before the login";
        // Reset because the previous case left the answer at 3, and a login needs answer 0.
        factory.manager.answer = 0;
        ASSERT_TRUE(fresh.LoginFileServer(u"/data/"));
        factory.log.Clear();
        EXPECT_TRUE(c.call(fresh));
        factory.manager.answer = 3;
        EXPECT_FALSE(c.call(fresh));
        // The call with answer 3 also reached the manager, so its line appears twice; the verdict
        // alone made the call fail.
        EXPECT_EQ(factory.log.Lines(), (Lines{c.logged, c.logged}));
    }
}

TEST_F(FileShareComponentTest, EventsUpdateTheFileListAndReachTheActiveListeners) {
    Listener leaving;
    Listener staying;
    leaving.leaveOnFirstEvent = &files;
    files.AddListener(&leaving);
    files.AddListener(&staying);

    Manager().OnAddDir(FileEntry(u"d1", u"docs", kx::filemanager::kEntryFolder));
    // A file without a kind argument is a plain entry.
    Manager().OnAddFile(FileEntry(u"f1", u"a.txt"));
    Manager().OnAddFile(FileEntry(u"f2", u"b.txt"));
    Manager().OnRenameRep(0, u"f1", u"c.txt");
    // A refused rename still reaches listeners with its result 9.
    Manager().OnRenameRep(9, u"f2", u"refused.txt");
    Manager().OnMoveFileRep(0, u"f1", u"d1");
    Manager().OnDelFile(FileEntry(u"f2", u"b.txt"));
    // The accepted rename and move are applied to f1, and the deleted f2 is gone.
    EXPECT_EQ(Kept(), (Lines{"d1:docs@", "f1:c.txt@d1"}));
    Manager().OnDelDir(FileEntry(u"d1", u"docs", kx::filemanager::kEntryFolder));
    // Deleting folder d1 removes only that entry; f1 stays in the list with parent d1.
    EXPECT_EQ(Kept(), (Lines{"f1:c.txt@d1"}));

    // The leaving listener removed itself on its first event, so it saw just that event; the
    // staying listener saw all eight.
    EXPECT_EQ(leaving.lines, (Lines{"folder added d1"}));
    EXPECT_EQ(staying.lines, (Lines{"folder added d1", "file added f1", "file added f2",
                                    "renamed 0 f1 c.txt", "renamed 9 f2 refused.txt",
                                    "moved 0 f1 d1", "file deleted f2", "folder deleted d1"}));
    for (const char* name :
         {"OnAddFile", "OnDelFile", "OnAddDir", "OnDelDir", "OnRenameRep", "OnMoveFileRep"}) {
        // Each handler leaves a trace naming it.
        EXPECT_FALSE(traces.Matching(std::string("FileShareComponent::") + name).empty()) << name;
    }

    files.ClearListeners();
    // After ClearListeners events still arrive but reach no listener.
    Manager().OnAddFile(FileEntry(u"f3", u"d.txt"));
    EXPECT_EQ(staying.lines.size(), 8u);
}

TEST_F(FileShareComponentTest, DocumentsGoToTheConversionComponentOnceItExists) {
    // Before the conversion component exists, documents are not converted, and they are not
    // converted later either.
    Manager().OnAddFile(FileEntry(u"f1", u"slides.ppt", kx::filemanager::kEntryDocument));
    EXPECT_TRUE(factory.log.Lines().empty());

    ASSERT_TRUE(files.InitRemoteFileConvertComponent());
    Manager().OnAddFile(FileEntry(u"f2", u"notes.txt"));
    Manager().OnAddFile(FileEntry(u"f3", u"slides2.ppt", kx::filemanager::kEntryDocument));
    // Only the entry of document kind, f3, is sent for conversion; the plain f2 is not.
    EXPECT_EQ(factory.log.Lines(), (Lines{"convert f3"}));
}

TEST_F(FileShareComponentTest, ConversionComponentFailureIsTraced) {
    // With the factory refusing, the conversion component is not made and the failure is traced
    // once.
    factory.available = false;
    EXPECT_FALSE(files.InitRemoteFileConvertComponent());
    EXPECT_EQ(
        traces.Matching("FileShareComponent::InitRemoteFileConvertComponent failed.\n").size(), 1u);
}

// The whiteboard logs into the whiteboard server (kind 6) once everything it needs is there;
// each missing piece ends the login with its trace, in this order.
class WhiteboardLoginTest : public FileShareComponentTest {
protected:
    // The file login comes first because the whiteboard is initialised with the file manager. The
    // logs are cleared so tests see only whiteboard lines.
    void SetUp() override {
        FileShareComponentTest::SetUp();
        WriteWhiteboardServer();
        ASSERT_TRUE(files.LoginFileServer(u"/data/"));
        factory.log.Clear();
        traces.Clear();
    }
    void WriteWhiteboardServer() {
        meetingcore::ServerParam server;
        // Whiteboard-server kind, app 33 and an address without a port, which becomes
        // "tcp:wb.example:1089;" in the login.
        server.Kind = meetingcore::kServerWBDoc;
        server.AppID = 33;
        server.Guid = *WBASELIB::Guid::Parse(kCredential);
        server.Servers = {{0, u"wb.example"}};
        container.config.WriteServerParam(meetingcore::kServerWBDoc, server);
    }
    void EnableWhiteboard(bool on) {
        meetingcore::RoomConfig room = container.config.CopyRoomConfig();
        // The room's EnableWB flag, one of the conditions the whiteboard login checks.
        room.EnableWB = on ? 1 : 0;
        container.config.WriteRoomConfig(room);
    }
};

TEST_F(WhiteboardLoginTest, RefusesInOrder) {
    struct Case {
        const char* name;
        const char16_t* folder;
        bool listener;
        bool server;
        bool enableWB;
        bool whiteboard;
        int initialize;
        bool graphics;
        Lines traces;  // the component's traces of the attempt
    };
    const char* fail = "FileShareComponent::LoginFileComponent Fail.\n";
    // Each case is the working setup with one piece removed, and the earlier cases also lack later
    // pieces. So "no folder" proves the folder is checked before the listener and the server, and
    // "no listener" proves the listener is checked before the server.
    const Case cases[] = {
        {"no folder", u"", false, false, true, true, 0, true,
         {"FileShareComponent::LoginFileComponent workFolder invalid.\n"}},
        {"no listener", u"/wb/", false, true, true, true, 0, true,
         {"FileShareComponent::LoginFileComponent notify == nullptr.\n"}},
        {"no whiteboard server", u"/wb/", true, false, true, true, 0, true,
         {"FileShareComponent::LoginFileComponent No Login Address.\n"}},
        {"EnableWB off", u"/wb/", true, true, false, true, 0, true, {fail}},
        {"no whiteboard component", u"/wb/", true, true, true, false, 0, true,
         {"Create MultiWhiteBoard Component Failed.\n", fail}},
        {"initialize fails", u"/wb/", true, true, true, true, -1, true,
         {"Create MultiWhiteBoard Component success.\n", "Initialize MultiWhiteBoard Failed.\n",
          fail}},
        {"no graphics helper", u"/wb/", true, true, true, true, 0, false,
         {"Create MultiWhiteBoard Component success.\n",
          "Create MultiWBGraphicsHelper Component Failed.\n", fail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed every time and written back only when the case wants it, so no case inherits the
        // previous one's server entry.
        container.config.RemoveServerParam(meetingcore::kServerWBDoc);
        if (c.server) {
            WriteWhiteboardServer();
        }
        EnableWhiteboard(c.enableWB);
        factory.whiteboardAvailable = c.whiteboard;
        factory.whiteBoard.initializeAnswer = c.initialize;
        factory.graphicsAvailable = c.graphics;
        traces.Clear();
        factory.log.Clear();
        EXPECT_FALSE(files.LoginWBServer(c.folder, c.listener ? &factory : nullptr));
        Lines seen;
        // Only traces from the whiteboard path and LoginFileComponent are compared; other traces
        // are ignored.
        for (const std::string& line : traces.Texts()) {
            if (line.find("WhiteBoard") != std::string::npos ||
                line.find("WBGraphics") != std::string::npos ||
                line.find("LoginFileComponent") != std::string::npos) {
                seen.push_back(line);
            }
        }
        EXPECT_EQ(seen, c.traces);
        // Even after the whiteboard was created, a failure keeps neither the whiteboard nor the
        // helper, and nothing is logged in.
        EXPECT_EQ(files.GetWhiteBoard(), nullptr);
        EXPECT_EQ(files.GetGraphicsHelper(), nullptr);
        EXPECT_EQ(factory.whiteBoard.listener, nullptr);  // never logged in
    }
}

TEST_F(WhiteboardLoginTest, LogsInWithItsFolderAndTheWhiteboardServerThenLogsOut) {
    EnableWhiteboard(true);
    ASSERT_TRUE(files.LoginWBServer(u"/wb/", &factory));
    // The successful order is initialise with the manager, set the helper, set the folder ("/wb/"
    // plus "~kxwb.tmp/"), set the meeting id and room name, then log in user 1.
    EXPECT_EQ(factory.log.Lines(),
              (Lines{"whiteboard initialize with manager", "whiteboard helper set",
                     "whiteboard folder /wb/~kxwb.tmp/", "whiteboard meeting 42 Board room",
                     "whiteboard login user 1 kind 2 tcp:wb.example:1089; app 33 credential "
                     "{0A1B2C3D-0000-4000-8000-00000000F11E}"}));
    // The listener passed to LoginWBServer becomes the whiteboard's listener.
    EXPECT_EQ(factory.whiteBoard.listener, &factory);
    EXPECT_EQ(files.GetWhiteBoard(), &factory.whiteBoard);
    EXPECT_EQ(files.GetGraphicsHelper(), &factory.graphics);

    // A second login keeps the whiteboard it made.
    factory.log.Clear();
    ASSERT_TRUE(files.LoginWBServer(u"/wb/", &factory));
    // The whiteboard made by the first login is reused.
    EXPECT_EQ(factory.whiteboardsMade, 1);

    factory.log.Clear();
    files.LogoutWBServer();
    // Logout logs out of the server and then clears the helper; the whiteboard and helper
    // references both drop to 0.
    EXPECT_EQ(factory.log.Lines(), (Lines{"whiteboard logout", "whiteboard helper none"}));
    EXPECT_EQ(files.GetWhiteBoard(), nullptr);
    EXPECT_EQ(factory.whiteBoard.refs.load(), 0);
    EXPECT_EQ(factory.graphics.refs.load(), 0);
}

TEST_F(WhiteboardLoginTest, AServerRefusalEndsTheLoginWithFalse) {
    EnableWhiteboard(true);
    // Any nonzero login answer, here 5, ends the whiteboard login with false.
    factory.whiteBoard.loginAnswer = 5;
    EXPECT_FALSE(files.LoginWBServer(u"/wb/", &factory));
}

}  // namespace
