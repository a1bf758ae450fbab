// The framework's file manager against kxserver's file server, with the server's address,
// application id and credential taken from real meeting logins (the login answer's
// FilesServer).
#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FileManager.h"
#include "MediaRoomFixture.h"
#include "base/TextConv.h"
#include "kx/KXPtr.h"
#include "support/RandomBytes.h"
#include "support/TempDir.h"

namespace kxserver::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kx::FileServerConnection;
using kx::filemanager::FileRecord;
using testsupport::RandomBytes;

// Bounds every wait on the manager's callbacks, so an event that never arrives fails the test
// rather than hanging it.
constexpr auto kDeadline = 20s;

// The manager's interface takes and gives UTF-16; these two convert to and from the UTF-8 the test
// compares against.
std::string Utf8(const char16_t* text) {
    return WBASELIB::ToUtf8(text);
}

std::u16string Wide(const std::string& text) {
    return WBASELIB::FromUtf8(text);
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits on what the manager's thread records.
class Recorder {
public:
    // The predicate runs under mutex_, the same lock Record takes, so it may read the recorded
    // vectors consistently. Returns false if kDeadline passes first.
    template <class Done>
    bool WaitUntil(Done done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kDeadline, [&] { return done(); });
    }

protected:
    // Applies the change under the lock, then notifies after releasing it, so a woken waiter can
    // take the mutex at once.
    template <class Change>
    void Record(Change change) {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }
    std::mutex mutex_;

private:
    std::condition_variable changed_;
};

// Files and folders go into the same added and deleted vectors, so a deleted count of 2 can mean
// one file and one folder.
class ListEvents final : public kx::filemanager::IFileListNotify, public Recorder {
public:
    struct Reply {
        int result;
        std::string id;
        std::string text;
    };

    void OnAddFile(const FileRecord& file) override {
        Record([&] { added.push_back(file); });
    }
    void OnDelFile(const FileRecord& file) override {
        Record([&] { deleted.push_back(file); });
    }
    void OnAddDir(const FileRecord& folder) override {
        Record([&] { added.push_back(folder); });
    }
    void OnDelDir(const FileRecord& folder) override {
        Record([&] { deleted.push_back(folder); });
    }
    void OnRenameRep(int result, const char16_t* id, const char16_t* newName) override {
        Record([&] { renames.push_back({result, Utf8(id), Utf8(newName)}); });
    }
    void OnMoveFileRep(int result, const char16_t* id, const char16_t* parentId) override {
        Record([&] { moves.push_back({result, Utf8(id), Utf8(parentId)}); });
    }
    void OnLoginResult(int result, uint32_t userId, int userRight, int saveAllowed) override {
        Record([&] {
            // Stored as result, user id, right and save flag, so a whole login answer can be
            // compared in one expectation.
            logins.push_back({result, static_cast<int>(userId), userRight, saveAllowed});
        });
    }

    bool WaitLogin() {
        return WaitUntil([&] { return !logins.empty(); });
    }
    bool WaitAdded(const std::string& name) {
        return WaitUntil([&] { return Find(added, name) != nullptr; });
    }
    // Returns the first record whose UTF-8 name matches, or null when none does.
    static const FileRecord* Find(const std::vector<FileRecord>& records, const std::string& name) {
        for (const FileRecord& r : records) {
            if (Utf8(r.name) == name) {
                return &r;
            }
        }
        return nullptr;
    }

    std::vector<FileRecord> added;
    std::vector<FileRecord> deleted;
    std::vector<Reply> renames;
    std::vector<Reply> moves;
    std::vector<std::array<int, 4>> logins;
};

class TransferEvents final : public kx::IFileTransferNotify, public Recorder {
public:
    void OnTransferProgress(uint32_t transfer, uint64_t done, uint64_t total) override {
        Record([&] { progress.emplace_back(done, total); });
        // cancel is swapped for null before it is called, so it runs on the first progress report
        // only, however many follow.
        if (cancel) {
            std::exchange(cancel, nullptr)(transfer);
        }
    }
    void OnTransferDone(uint32_t transfer, int outcome, const FileRecord* file) override {
        Record([&] {
            doneTransfer = transfer;
            result = outcome;
            if (file) {
                record = *file;
            }
            ended = true;
        });
    }
    bool WaitDone() {
        return WaitUntil([&] { return ended; });
    }

    std::function<void(uint32_t transfer)> cancel;  // called once, from the first progress
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    bool ended = false;
    uint32_t doneTransfer = 0;
    // Starts non-zero, so a check for success cannot pass on the initial value.
    int result = 99;
    FileRecord record;
};

class FileManagerTest : public MediaRoomFixture {
protected:
    // temp_ is declared before scratch_, so it is built first and its path is ready for this
    // initializer.
    FileManagerTest() : scratch_(temp_.Path()) {}

    // snprintf copies into the fixed arrays, truncating if too long and always terminating. A
    // non-empty credential replaces the login's file credential, which lets a test present the
    // wrong one.
    static FileServerConnection Connection(const Login& login, const std::string& credential = {}) {
        FileServerConnection server;
        std::snprintf(server.link, sizeof server.link, "%s", login.files.link.c_str());
        server.appId = static_cast<uint16_t>(login.files.appId);
        server.roomId = kRoom;
        server.userId = static_cast<uint32_t>(login.member.userId);
        std::snprintf(server.credential, sizeof server.credential, "%s",
                      (credential.empty() ? login.files.credential : credential).c_str());
        return server;
    }

    // A manager working in its own folder under the scratch folder.
    kx::KXPtr<kx::framework::FileManager> Manager(const std::string& name) {
        auto manager =
            kx::KXPtr<kx::framework::FileManager>::Attach(new kx::framework::FileManager());
        // Each manager works in its own folder, so users never share files. SetWorkFolder is given
        // a trailing backslash and must create the folder, as checked below.
        const fs::path work = scratch_ / name / "~kxf.tmp";
        EXPECT_EQ(manager->SetWorkFolder(Wide(work.string() + "\\").c_str()), 0);
        EXPECT_TRUE(fs::is_directory(work));
        return manager;
    }
    // Login answers through the listener, so this waits for the first login callback and requires
    // its result to be 0.
    kx::KXPtr<kx::framework::FileManager> LoggedIn(const Login& login, ListEvents& events) {
        auto manager = Manager("user" + std::to_string(login.member.userId));
        EXPECT_EQ(manager->Login(Connection(login), &events), 0);
        EXPECT_TRUE(events.WaitLogin());
        EXPECT_EQ(events.logins.at(0)[0], 0);
        return manager;
    }
    fs::path WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = scratch_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // With an empty audience, data() may be null while the count is 0. The file's id comes from
    // the record in the done callback, so events must be fresh, or WaitDone returns on an old
    // transfer.
    static std::string UploadOf(kx::framework::FileManager& manager, const fs::path& path,
                                TransferEvents& events, std::vector<uint32_t> audience = {}) {
        uint32_t transfer = 0;
        EXPECT_EQ(manager.Upload(Wide(path.string()).c_str(), u"", audience.data(),
                                 static_cast<int>(audience.size()), &events, &transfer),
                  0);
        EXPECT_TRUE(events.WaitDone());
        EXPECT_EQ(events.doneTransfer, transfer);
        EXPECT_EQ(events.result, 0);
        return Utf8(events.record.id);
    }

    // Alice and Bob in the room, each with a logged-in manager.
    struct Pair {
        Login alice;
        Login bob;
        ListEvents aliceEvents;
        ListEvents bobEvents;
        kx::KXPtr<kx::framework::FileManager> aliceFiles;
        kx::KXPtr<kx::framework::FileManager> bobFiles;
    };
    std::unique_ptr<Pair> AliceAndBob() {
        auto pair = std::make_unique<Pair>();
        pair->alice = Enter("alice");
        pair->bob = Enter("bob");
        pair->aliceFiles = LoggedIn(pair->alice, pair->aliceEvents);
        pair->bobFiles = LoggedIn(pair->bob, pair->bobEvents);
        return pair;
    }

    testsupport::TempDir temp_;
    fs::path scratch_;
};

TEST_F(FileManagerTest, AnUploadReachesTheOthersListAndDownloadsIdentical) {
    const std::unique_ptr<Pair> pair = AliceAndBob();
    const Login& alice = pair->alice;
    const Login& bob = pair->bob;
    ASSERT_EQ(alice.files.appId, 32) << "no FilesServer in the login answer";
    ListEvents& aliceEvents = pair->aliceEvents;
    ListEvents& bobEvents = pair->bobEvents;
    auto& aliceFiles = pair->aliceFiles;
    auto& bobFiles = pair->bobFiles;
    EXPECT_EQ(aliceEvents.logins[0], (std::array<int, 4>{0, alice.member.userId, 0, 1}));

    const std::vector<uint8_t> bytes = RandomBytes(5 * 1024 * 1024 + 333, 1);
    TransferEvents upload;
    const std::string id = UploadOf(*aliceFiles, WriteFile("big.bin", bytes), upload);
    EXPECT_EQ(Utf8(upload.record.name), "big.bin");
    EXPECT_EQ(upload.record.size, bytes.size());
    ASSERT_FALSE(upload.progress.empty());
    EXPECT_EQ(upload.progress.back(),
              std::make_pair(uint64_t{bytes.size()}, uint64_t{bytes.size()}));
    // done and total are compared as pairs with total fixed, so sorted means the done count never
    // goes back.
    EXPECT_TRUE(std::is_sorted(upload.progress.begin(), upload.progress.end()));

    ASSERT_TRUE(bobEvents.WaitAdded("big.bin"));
    FileRecord table[4];
    // The table has room for 4 entries but only one is listed. Passing null and 0 returns just the
    // count.
    ASSERT_EQ(bobFiles->GetFileList(table, 4), 1);
    EXPECT_EQ(Utf8(table[0].id), id);
    EXPECT_EQ(aliceFiles->GetFileList(nullptr, 0), 1);

    TransferEvents download;
    uint32_t transfer = 0;
    ASSERT_EQ(bobFiles->Download(Wide(id).c_str(), u"copy.bin", &download, &transfer), 0);
    ASSERT_TRUE(download.WaitDone());
    EXPECT_EQ(download.result, 0);
    const fs::path copy =
        scratch_ / ("user" + std::to_string(bob.member.userId)) / "~kxf.tmp" / "copy.bin";
    EXPECT_TRUE(ReadAll(copy) == bytes) << "the download differs from the upload";
    // After a finished download, no partial file is left beside the copy.
    EXPECT_FALSE(fs::exists(copy.string() + ".kxf-part"));
    EXPECT_EQ(download.progress.back().first, bytes.size());

    // A manager that logs in later hears of the area's entries from its list.
    ListEvents lateEvents;
    const Login carol = Enter("carol");
    auto carolFiles = LoggedIn(carol, lateEvents);
    EXPECT_TRUE(lateEvents.WaitAdded("big.bin"));
}

TEST_F(FileManagerTest, FoldersRenamesAndDeletionsKeepBothListsRight) {
    const std::unique_ptr<Pair> pair = AliceAndBob();
    ListEvents& aliceEvents = pair->aliceEvents;
    ListEvents& bobEvents = pair->bobEvents;
    auto& aliceFiles = pair->aliceFiles;
    auto& bobFiles = pair->bobFiles;
    TransferEvents upload;
    const std::string file = UploadOf(*aliceFiles, WriteFile("a.txt", RandomBytes(100, 2)), upload);

    ASSERT_EQ(aliceFiles->AddDir(u"", u"docs"), 0);
    ASSERT_TRUE(aliceEvents.WaitAdded("docs"));
    ASSERT_TRUE(bobEvents.WaitAdded("docs"));
    const std::string folder = Utf8(ListEvents::Find(aliceEvents.added, "docs")->id);

    // Bob may not rename Alice's file (the request answers the server's verdict, and his
    // listener hears it too); she may, and Bob hears of it.
    EXPECT_EQ(bobFiles->ReName(Wide(file).c_str(), u"b.txt"), 6);
    // Bob's refused rename still reaches his listener, with the same code the call returned.
    ASSERT_TRUE(bobEvents.WaitUntil([&] { return !bobEvents.renames.empty(); }));
    EXPECT_EQ(bobEvents.renames[0].result, 6);
    EXPECT_EQ(bobFiles->DelFile(Wide(file).c_str()), 6);
    // A name containing "../" is refused with a code different from the permission refusal.
    EXPECT_EQ(bobFiles->AddDir(u"", u"../x"), 4);
    ASSERT_EQ(aliceFiles->ReName(Wide(file).c_str(), u"b.txt"), 0);
    ASSERT_TRUE(aliceEvents.WaitUntil([&] { return !aliceEvents.renames.empty(); }));
    EXPECT_EQ(aliceEvents.renames[0].result, 0);
    // Bob hears his own refused rename and then Alice's, so the second reply is hers and carries
    // the new name.
    ASSERT_TRUE(bobEvents.WaitUntil([&] { return bobEvents.renames.size() == 2; }));
    EXPECT_EQ(bobEvents.renames[1].result, 0);
    EXPECT_EQ(bobEvents.renames[1].text, "b.txt");

    ASSERT_EQ(aliceFiles->MoveFile(Wide(file).c_str(), Wide(folder).c_str()), 0);
    ASSERT_TRUE(bobEvents.WaitUntil([&] { return !bobEvents.moves.empty(); }));
    // For a move, the reply text is the new parent's id.
    EXPECT_EQ(bobEvents.moves[0].text, folder);

    ASSERT_EQ(aliceFiles->DelFile(Wide(file).c_str()), 0);
    ASSERT_EQ(aliceFiles->DelDir(Wide(folder).c_str()), 0);
    ASSERT_TRUE(bobEvents.WaitUntil([&] { return bobEvents.deleted.size() == 2; }));
    ASSERT_TRUE(aliceEvents.WaitUntil([&] { return aliceEvents.deleted.size() == 2; }));
    // DelDir was called after DelFile, so the second deletion heard is the folder.
    EXPECT_EQ(aliceEvents.deleted[1].type, kx::filemanager::kEntryFolder);
    EXPECT_EQ(aliceFiles->GetFileList(nullptr, 0), 0);
    EXPECT_EQ(bobFiles->GetFileList(nullptr, 0), 0);
}

TEST_F(FileManagerTest, DownloadFromFetchesAnOfferedFileOnItsOwnSessionOrTheLoggedInOne) {
    const Login alice = Enter("alice");
    const Login bob = Enter("bob");
    const Login carol = Enter("carol");
    ListEvents aliceEvents;
    auto aliceFiles = LoggedIn(alice, aliceEvents);
    const std::vector<uint8_t> bytes = RandomBytes(700 * 1024, 3);
    TransferEvents upload;
    const std::string id = UploadOf(*aliceFiles, WriteFile("offer.bin", bytes), upload,
                                    {static_cast<uint32_t>(bob.member.userId)});

    // Bob is logged in nowhere: the offer's server gets a session of its own.
    auto bobFiles = Manager("bob");
    TransferEvents fetched;
    const fs::path target = scratch_ / "offer-copy.bin";
    ASSERT_EQ(bobFiles->DownloadFrom(Connection(bob), Wide(id).c_str(),
                                     Wide(target.string()).c_str(), &fetched, nullptr),
              0);
    ASSERT_TRUE(fetched.WaitDone());
    EXPECT_EQ(fetched.result, 0);
    EXPECT_TRUE(ReadAll(target) == bytes);

    // Carol is not in the offer's audience: the server says there is no such file.
    ListEvents carolEvents;
    auto carolFiles = LoggedIn(carol, carolEvents);
    TransferEvents refused;
    const fs::path nothing = scratch_ / "not-for-carol.bin";
    ASSERT_EQ(carolFiles->DownloadFrom(Connection(carol), Wide(id).c_str(),
                                       Wide(nothing.string()).c_str(), &refused, nullptr),
              0);
    ASSERT_TRUE(refused.WaitDone());
    // The refusal arrives as the transfer's outcome, not as the call's return value, and neither
    // the target nor a partial file is created.
    EXPECT_EQ(refused.result, 5);
    EXPECT_FALSE(fs::exists(nothing));
    EXPECT_FALSE(fs::exists(nothing.string() + ".kxf-part"));
    EXPECT_EQ(carolFiles->GetFileList(nullptr, 0), 0);
}

TEST_F(FileManagerTest, ACancelledTransferLeavesNothing) {
    const std::unique_ptr<Pair> pair = AliceAndBob();
    ListEvents& bobEvents = pair->bobEvents;
    auto& aliceFiles = pair->aliceFiles;
    auto& bobFiles = pair->bobFiles;
    // The file is large enough that the first progress report, where cancel runs, comes well
    // before the transfer ends.
    const std::vector<uint8_t> bytes = RandomBytes(12 * 1024 * 1024, 4);
    const fs::path source = WriteFile("cancel.bin", bytes);

    TransferEvents upload;
    uint32_t transfer = 0;
    upload.cancel = [&](uint32_t id) { EXPECT_EQ(aliceFiles->Cancel(id), 0); };
    ASSERT_EQ(
        aliceFiles->Upload(Wide(source.string()).c_str(), u"", nullptr, 0, &upload, &transfer), 0);
    ASSERT_TRUE(upload.WaitDone());
    EXPECT_EQ(upload.result, kx::framework::kTransferCancelled);

    TransferEvents kept;
    // A fresh listener uploads the same source again. Only this upload is listed, which shows the
    // cancelled one never was.
    const std::string id = UploadOf(*aliceFiles, source, kept);
    ASSERT_TRUE(bobEvents.WaitAdded("cancel.bin"));
    EXPECT_EQ(bobFiles->GetFileList(nullptr, 0), 1) << "the cancelled upload was listed";

    TransferEvents download;
    const fs::path target = scratch_ / "cancelled-copy.bin";
    download.cancel = [&](uint32_t number) { EXPECT_EQ(bobFiles->Cancel(number), 0); };
    ASSERT_EQ(
        bobFiles->Download(Wide(id).c_str(), Wide(target.string()).c_str(), &download, &transfer),
        0);
    ASSERT_TRUE(download.WaitDone());
    EXPECT_EQ(download.result, kx::framework::kTransferCancelled);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.string() + ".kxf-part"));
}

TEST_F(FileManagerTest, ARefusedLoginAnswersItsStatusAndNoServerANegativeResult) {
    const Login alice = Enter("alice");
    ListEvents refused;
    auto files = Manager("alice");
    // The screen credential is not the file server's, so login is refused. The call itself returns
    // 0 because the verdict comes through the callback.
    ASSERT_EQ(files->Login(Connection(alice, alice.screen.credential), &refused), 0);
    ASSERT_TRUE(refused.WaitLogin());
    EXPECT_EQ(refused.logins[0][0], 2);

    FileServerConnection nowhere = Connection(alice);
    // Nothing answers on this loopback port, so the callback reports a negative result.
    std::snprintf(nowhere.link, sizeof nowhere.link, "tcp:127.0.0.1:1;");
    ListEvents failed;
    ASSERT_EQ(files->Login(nowhere, &failed), 0);
    ASSERT_TRUE(failed.WaitLogin());
    EXPECT_LT(failed.logins[0][0], 0);
    // An empty connection is refused at once with -1, and no callback is awaited.
    EXPECT_EQ(files->Login(FileServerConnection{}, &failed), -1);
}

}  // namespace
}  // namespace kxserver::test
