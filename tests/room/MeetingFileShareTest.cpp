/*
 * Tests the meeting's file-share action, reached through RoomActions, on a container whose
 * components come from a fake file factory. Logging in sets the fake manager's work folder and
 * hooks its notify pointer. The manager's callbacks then reach a recorder, and file-list requests
 * end up as lines in the fake's log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MeetingOnFakeSessions.h"
#include "RoomActions.h"
#include "records/RoomSrvInfo.h"
#include "support/FakeFileComponents.h"
#include "support/FakeRoom.h"

namespace roomtest {
namespace {

using Lines = std::vector<std::string>;
using testsupport::FileEntry;

// The fake file manager must exist before the meeting's components are made from it.
struct FileFramework {
    testsupport::FakeFileFactory files;
};

// The meeting's file action over the container's own file-share component, whose file manager
// is a fake: the meeting server named the file server "files.example".
class MeetingFileShareTest : private FileFramework, public testsupport::MeetingOnFakeSessions {
protected:
    MeetingFileShareTest() : MeetingOnFakeSessions({.localId = kLocalUser, .components = &files}) {}

    // The file server's parameters are written before RoomActions is made, so the action exists
    // only after the server is configured.
    void SetUp() override {
        MeetingOnFakeSessions::SetUp();
        ServerParam server;
        server.Kind = kServerFiles;
        server.AppID = 12;
        server.Servers = {{0, u"files.example"}};
        Config()->WriteServerParam(kServerFiles, server);
        actions = std::make_unique<RoomActions>(*container_, room);
        actions->file.AddNotify(&recorder);
    }
    // The room's actions go before the container, as in a meeting.
    void TearDown() override {
        // The actions are released before the base destroys the container they hold a reference
        // to.
        actions.reset();
        MeetingOnFakeSessions::TearDown();
    }

    testsupport::FakeFileFactory& Files() { return files; }

    testsupport::FakeRoom room;
    std::unique_ptr<RoomActions> actions;
    Recorder recorder;
};

// Logging in writes two lines to the fake's log, the first being the work folder, the given path
// plus "~kxf.tmp/". Each manager callback then becomes one recorder line, in order.
TEST_F(MeetingFileShareTest, LoginRegistersTheActionAndItsObserversHearTheFileArea) {
    ASSERT_NE(container_->GetFileShareComponent(), nullptr);
    ASSERT_TRUE(actions->file.LoginFileServer(u"/data/"));
    ASSERT_EQ(Files().log.Lines().size(), 2u);
    EXPECT_EQ(Files().log.Lines()[0], "work folder /data/~kxf.tmp/");
    kx::filemanager::IFileListNotify* manager = Files().manager.notify;
    ASSERT_NE(manager, nullptr);

    manager->OnLoginResult(0, kLocalUser, 3, 1);
    manager->OnAddFile(FileEntry(u"f1", u"a.txt"));
    manager->OnDelFile(FileEntry(u"f1", u"a.txt"));
    manager->OnAddDir(FileEntry(u"d1", u"docs", kx::filemanager::kEntryFolder));
    manager->OnDelDir(FileEntry(u"d1", u"docs", kx::filemanager::kEntryFolder));
    manager->OnRenameRep(0, u"f2", u"b.txt");
    manager->OnMoveFileRep(4, u"f2", u"d2");
    EXPECT_EQ(recorder.Lines(),
              (Lines{"FileServerLogin 0 501 3 1", "FileAdded f1/a.txt", "FileDeleted f1/a.txt",
                     "DirAdded d1/docs", "DirDeleted d1/docs", "RenameReply 0 f2 b.txt",
                     "MoveFileReply 4 f2 d2"}));

    // A deleted action is no longer the component's listener.
    actions.reset();
    manager->OnAddFile(FileEntry(u"f3", u"c.txt"));
    // After the reset the count stays at the seven lines already recorded, so the last callback
    // reached nobody.
    EXPECT_EQ(recorder.Lines().size(), 7u);
}

// Each request returns true while the fake manager's answer is left at its default. With the
// answer set to 2, DelFile fails but is still logged.
TEST_F(MeetingFileShareTest, FileListRequestsGoThroughTheComponentToTheManager) {
    ASSERT_TRUE(actions->file.LoginFileServer(u"/data/"));
    Files().log.Clear();
    EXPECT_TRUE(actions->file.ReName(u"f1", u"b.txt"));
    EXPECT_TRUE(actions->file.DelFile(u"f1"));
    EXPECT_TRUE(actions->file.DelDir(u"d1"));
    EXPECT_TRUE(actions->file.AddDir(u"d0", u"docs", u""));
    Files().manager.answer = 2;
    EXPECT_FALSE(actions->file.DelFile(u"f2"));
    EXPECT_EQ(Files().log.Lines(),
              (Lines{"rename f1 to b.txt", "delete file f1", "delete folder d1",
                     "add folder docs in d0", "delete file f2"}));
}

}  // namespace
}  // namespace roomtest
