// kxserver's file server driven over the real transport by a client written with the file
// packets, with credentials from real meeting logins and the area checked on disk.
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "FileServer.h"
#include "KxServerFixture.h"
#include "base/Guid.h"
#include "platform/net/FilePacket.h"
#include "support/RandomBytes.h"
#include "support/TempDir.h"
#include "support/TraceCapture.h"

namespace kxserver::test {
namespace {

namespace fs = std::filesystem;
using platform::net::FileEntry;
using platform::net::FileEventKind;
using platform::net::FilePacket;
using platform::net::FilePacketType;
using platform::net::FileStatus;
using platform::net::kMaxFileChunk;
using platform::net::MakeFilePacket;
using platform::net::MediaCredential;
using testsupport::RandomBytes;

// Application id of the file service on the shared transport. FileClient opens its raw socket with
// it, and the login answer must name it as AppID.
constexpr uint16_t kFilesApp = 32;
constexpr uint32_t kRoom = 1001;
constexpr uint32_t kOtherRoom = 1002;
// Limits handed to the server by Configure and checked again in the login answer. One file may
// hold at most 1 MiB and a room at most 3 MiB, so three largest uploads fill a room exactly.
constexpr uint64_t kFileLimit = 1024 * 1024;
constexpr uint64_t kQuota = 3 * 1024 * 1024;

// A decoded packet that keeps the body its data points into.
struct Received {
    // Declared before packet because it owns the bytes that packet's data points into. The two
    // must be moved and kept together.
    std::vector<uint8_t> body;
    FilePacket packet;
};

// A file session written with the codec over a raw socket.
class FileClient {
public:
    // A nonzero result from Open fails the test, but the client is still built, and its later
    // calls simply find no packets.
    explicit FileClient(uint16_t port) { EXPECT_EQ(raw_.Open(port, kFilesApp), 0); }

    void Send(const FilePacket& packet) {
        EXPECT_TRUE(raw_.SendPacket(platform::net::EncodeFilePacket(packet)));
    }
    void SendBody(const std::vector<uint8_t>& body) { EXPECT_TRUE(raw_.SendPacket(body)); }

    // Returns nullopt once the socket yields no more packets. A body that fails to decode fails
    // the test and yields a default FilePacket, so callers still get a value to inspect.
    std::optional<Received> Next() {
        std::optional<std::vector<uint8_t>> body = raw_.NextPacket();
        if (!body) {
            return std::nullopt;
        }
        Received received{std::move(*body), {}};
        std::string error;
        std::optional<FilePacket> packet = platform::net::DecodeFilePacket(received.body, &error);
        EXPECT_TRUE(packet) << error;
        received.packet = packet.value_or(FilePacket{});
        return received;
    }
    // The next packet of `type`; events before it are kept for Events().
    std::optional<Received> WaitFor(FilePacketType type) {
        // Anything that is neither the wanted type nor an event, such as an upload ack met while
        // waiting for a result, is dropped here.
        for (;;) {
            std::optional<Received> next = Next();
            if (!next || next->packet.type == type) {
                return next;
            }
            if (next->packet.type == FilePacketType::kEvent) {
                events_.push_back(next->packet);
            }
        }
    }

    FileStatus Login(uint32_t room, uint32_t user, const MediaCredential& credential,
                     FilePacket* answer = nullptr) {
        FilePacket login = MakeFilePacket(FilePacketType::kLogin);
        login.roomId = room;
        login.userId = user;
        login.credential = credential;
        Send(login);
        std::optional<Received> got = WaitFor(FilePacketType::kLoginAnswer);
        if (!got) {
            // Returned when the session ended before any login answer came, so callers comparing
            // against a real status see a mismatch.
            return static_cast<FileStatus>(0xFFFF);
        }
        if (answer) {
            *answer = got->packet;
        }
        return got->packet.status;
    }
    // The answer to a request (RESULT), skipping acks and keeping events.
    FilePacket Result(uint32_t request) {
        // Results for other requests, such as a refused Begin whose result was never read, are
        // skipped until this request number comes. A closed session fails the test and returns an
        // empty result with the default status.
        for (;;) {
            std::optional<Received> next = WaitFor(FilePacketType::kResult);
            if (!next) {
                ADD_FAILURE() << "no result for request " << request;
                return MakeFilePacket(FilePacketType::kResult, request);
            }
            if (next->packet.request == request) {
                return next->packet;
            }
        }
    }
    FilePacket Ask(FilePacket request) {
        // Request numbers rise by one per request on this session and are shared with Begin, List
        // and Download. This lets each result be matched to its request.
        request.request = ++requests_;
        Send(request);
        return Result(request.request);
    }
    FilePacket Mkdir(const std::string& parent, const std::string& name) {
        FilePacket mkdir = MakeFilePacket(FilePacketType::kMkdir);
        mkdir.parentId = parent;
        mkdir.name = name;
        return Ask(mkdir);
    }
    FilePacket Change(FilePacketType type, const std::string& id, const std::string& text = {}) {
        FilePacket change = MakeFilePacket(type);
        change.id = id;
        (type == FilePacketType::kMove ? change.parentId : change.name) = text;
        return Ask(change);
    }
    uint32_t Begin(const std::string& name, uint64_t size, std::vector<uint32_t> audience = {},
                   const std::string& parent = {}) {
        // The upload is known by this request number from now on. Its data, end and cancel packets
        // and its final result all carry it.
        FilePacket begin = MakeFilePacket(FilePacketType::kUploadBegin, ++requests_);
        begin.parentId = parent;
        begin.name = name;
        begin.size = size;
        begin.audience = std::move(audience);
        Send(begin);
        return begin.request;
    }
    // Sends `bytes` in chunks and waits for each chunk's ack.
    void SendData(uint32_t upload, std::span<const uint8_t> bytes) {
        std::vector<uint8_t> body;
        // Chunks are at most kMaxFileChunk bytes. For 3 * kMaxFileChunk + 1234 bytes the loop
        // sends four packets. Each ack reports the running total, so the second ack reports 2 *
        // kMaxFileChunk and the last reports the whole size. Waiting for every ack keeps the
        // client in step with the server.
        for (std::size_t at = 0; at < bytes.size(); at += kMaxFileChunk) {
            platform::net::EncodeUploadData(
                upload, bytes.subspan(at, std::min(kMaxFileChunk, bytes.size() - at)), body);
            SendBody(body);
            std::optional<Received> ack = WaitFor(FilePacketType::kUploadAck);
            // ASSERT_TRUE returns only from SendData, so the caller goes on after a missing ack.
            ASSERT_TRUE(ack);
            EXPECT_EQ(ack->packet.size, std::min(bytes.size(), at + kMaxFileChunk));
        }
    }
    FilePacket End(uint32_t upload) {
        Send(MakeFilePacket(FilePacketType::kUploadEnd, upload));
        return Result(upload);
    }
    FilePacket Upload(const std::string& name, const std::vector<uint8_t>& bytes,
                      std::vector<uint32_t> audience = {}, const std::string& parent = {}) {
        const uint32_t upload = Begin(name, bytes.size(), std::move(audience), parent);
        SendData(upload, bytes);
        return End(upload);
    }
    std::vector<FileEntry> List() {
        Send(MakeFilePacket(FilePacketType::kList, ++requests_));
        std::optional<Received> answer = WaitFor(FilePacketType::kListAnswer);
        EXPECT_TRUE(answer);
        // A missing answer has already failed the test. An empty list is returned so callers can
        // go on.
        return answer ? answer->packet.entries : std::vector<FileEntry>{};
    }
    // The whole file in pulled chunks; the status of the first refusal, if any.
    FileStatus Download(const std::string& id, uint64_t size, std::vector<uint8_t>& out) {
        out.clear();
        // With size 0 the loop asks until the server sends an empty chunk. Otherwise it stops once
        // size bytes have arrived. Each request asks from the current end, so the second asks at
        // offset kMaxFileChunk.
        while (out.size() < size || size == 0) {
            FilePacket download = MakeFilePacket(FilePacketType::kDownload, ++requests_);
            download.id = id;
            download.offset = out.size();
            download.length = static_cast<uint32_t>(kMaxFileChunk);
            Send(download);
            std::optional<Received> got = Next();
            if (!got) {
                return static_cast<FileStatus>(0xFFFF);
            }
            // A RESULT in place of data carries a refusal, and its status ends the download.
            if (got->packet.type == FilePacketType::kResult) {
                return got->packet.status;
            }
            EXPECT_EQ(got->packet.offset, out.size());
            // An empty chunk marks the end of the file and stops the loop even before size bytes
            // came.
            if (got->packet.data.empty()) {
                break;
            }
            out.insert(out.end(), got->packet.data.begin(), got->packet.data.end());
        }
        return FileStatus::kDone;
    }
    // Events that came so far, then those that come before the answer to a list sent now.
    std::vector<FilePacket> Events() {
        // The list round trip ensures every event sent before it has arrived, because WaitFor
        // keeps the events it meets on the way to the list answer. The kept events are then handed
        // out and cleared.
        List();
        return std::exchange(events_, {});
    }
    bool WaitClosed() { return raw_.WaitClosed(); }
    void Close() { raw_.Close(); }

private:
    RawClient raw_;
    uint32_t requests_ = 0;
    std::vector<FilePacket> events_;
};

// Returns a pointer into entries that is valid only while that vector lives, or nullptr when no
// entry has the name. Callers test it only for truth.
const FileEntry* Named(const std::vector<FileEntry>& entries, const std::string& name) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const FileEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

// Every path below `root`, relative to it.
std::set<std::string> Tree(const fs::path& root) {
    // Paths are relative to root, so expected sets read like "room-1001/index.json".
    // fs::recursive_directory_iterator throws when root does not exist.
    std::set<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        paths.insert(fs::relative(item.path(), root).string());
    }
    return paths;
}

// Partial uploads are files ending in ".part". Any such path at any depth below root counts.
bool HasPartialFile(const fs::path& root) {
    const std::set<std::string> tree = Tree(root);
    return std::any_of(tree.begin(), tree.end(),
                       [](const std::string& p) { return p.ends_with(".part"); });
}

class FileServerTest : public KxServerFixture {
protected:
    // root_ is a subfolder of the temporary folder, so a test can check scratch_ for anything
    // written beside the area, not only inside it.
    FileServerTest() : scratch_(temp_.Path()), root_(scratch_ / "area") {}

    const char* DeploymentText() const override {
        return R"({
  "accounts": [{"user": "chair", "password": "pw-chair", "role": "chairman"}],
  "rooms": [
    {"id": 1001, "name": "Files room", "anonymous": true},
    {"id": 1002, "name": "Other room", "anonymous": true}
  ]
})";
    }
    // The fixture's SetUp calls this before it builds the server, so these settings apply to every
    // server this test starts, including after Restart.
    void Configure(KxServerOptions& options) override {
        options.files.folder = root_.string();
        options.files.maxFileSize = kFileLimit;
        options.files.roomQuota = kQuota;
    }

    // What a login answer says of the file server and of the screen-sharing relay.
    struct Login {
        Member member;
        int appId = 0;
        // Stays -1 when the answer has no FilesServer element, so the check for 0 also proves the
        // element came.
        int checkCode = -1;
        std::string addr;
        std::string guid;
        MediaCredential credential{};
        MediaCredential screenCredential{};
        uint32_t Id() const { return static_cast<uint32_t>(member.userId); }
    };
    Login Enter(const std::string& name, uint32_t room = kRoom, const char* password = nullptr) {
        Login login;
        login.member = Knock(name, password, static_cast<int>(room));
        // Waits for the meeting login answer 6601. A member without a meeting session leaves
        // answer null, and the login comes back empty after the expectation fails.
        auto answer = login.member.meeting ? login.member.meeting->WaitFor(6601) : nullptr;
        EXPECT_TRUE(answer && Int(*answer, "Result") == 0);
        if (!answer) {
            return login;
        }
        if (const TiXmlElement* files = answer->FirstChildElement("FilesServer")) {
            login.appId = Int(*files, "AppID");
            login.checkCode = Int(*files, "CheckCode");
            login.addr = Text(*files, "Addr");
            login.guid = Text(*files, "Guid");
            // A Guid text that does not parse leaves a default credential, which the first test
            // checks the real one against.
            login.credential =
                platform::net::ParseMediaCredential(login.guid).value_or(MediaCredential{});
        }
        if (const TiXmlElement* vnc = answer->FirstChildElement("VNCServer")) {
            login.screenCredential =
                platform::net::ParseMediaCredential(Text(*vnc, "Guid")).value_or(MediaCredential{});
        }
        // Messages up to 6641 are read and dropped, then 6517 is sent. This mirrors CompleteJoin
        // without checking each id.
        IdsUntil(*login.member.meeting, 6641);
        login.member.meeting->Send("<cmd id=\"6517\" />");
        return login;
    }
    // A member whose file session has logged in.
    std::unique_ptr<FileClient> Files(const Login& login, uint32_t room = kRoom) {
        // The client is returned even when its login fails. The failed expectation marks the test,
        // and later calls meet a closed session.
        auto client = std::make_unique<FileClient>(port_);
        EXPECT_EQ(client->Login(room, login.Id(), login.credential), FileStatus::kDone);
        return client;
    }
    fs::path RoomFolder(uint32_t room = kRoom) const {
        return root_ / ("room-" + std::to_string(room));
    }
    void Restart() {
        // Stop, then SetUp builds a new server with the same options over the same folder and
        // reads port_ again. This is how the area is tested across a restart.
        server_->Stop();
        SetUp();
    }

    // Declared before scratch_ and root_, which are initialised from its path. Members are built
    // in declaration order, so this order is needed.
    testsupport::TempDir temp_;
    fs::path scratch_;
    fs::path root_;
};

TEST_F(FileServerTest, TheLoginAnswerNamesTheServerWithACredentialOfItsOwn) {
    // Captures the server's traces from here on, so the test can check that the FilesServer
    // element is traced but its credential is not.
    testsupport::TraceCapture traces;
    const Login alice = Enter("alice");
    const Login bob = Enter("bob");
    EXPECT_EQ(alice.appId, kFilesApp);
    EXPECT_EQ(alice.checkCode, 0);
    EXPECT_EQ(alice.addr, "tcp:127.0.0.1:" + std::to_string(port_) + ";");
    // Each login gets its own credential, different from other users' and from the same user's
    // screen-relay credential.
    EXPECT_NE(alice.credential, MediaCredential{});
    EXPECT_NE(alice.credential, bob.credential);
    EXPECT_NE(alice.credential, alice.screenCredential);
    EXPECT_FALSE(traces.Matching("<FilesServer>").empty());
    // The 36 characters of the Guid text after its first character must appear in no trace.
    EXPECT_TRUE(traces.Matching(alice.guid.substr(1, 36)).empty()) << "the credential is traced";

    FileClient files(port_);
    FilePacket answer;
    ASSERT_EQ(files.Login(kRoom, alice.Id(), alice.credential, &answer), FileStatus::kDone);
    EXPECT_EQ(answer.userRight, 0);
    EXPECT_EQ(answer.saveAllowed, 1);
    EXPECT_EQ(answer.fileLimit, kFileLimit);
    EXPECT_EQ(answer.roomQuota, kQuota);
    EXPECT_EQ(answer.roomUsed, 0u);
    // A second login on the session is answered and changes nothing.
    EXPECT_EQ(files.Login(kRoom, alice.Id(), alice.credential), FileStatus::kAlreadyLoggedIn);
    EXPECT_TRUE(files.List().empty());
}

TEST_F(FileServerTest, LoginsThatDoNotProveTheirUserAreRefusedAndClosed) {
    const Login alice = Enter("alice");
    const Login bob = Enter("bob");
    const Login other = Enter("olga", kOtherRoom);
    const struct {
        const char* name;
        uint32_t room;
        uint32_t user;
        MediaCredential credential;
        FileStatus status;
    } cases[] = {
        {"not in that room", kRoom, other.Id(), other.credential, FileStatus::kNotInRoom},
        {"no such room", 4242, alice.Id(), alice.credential, FileStatus::kNotInRoom},
        {"another user's credential", kRoom, alice.Id(), bob.credential,
         FileStatus::kBadCredential},
        {"the screen relay's credential", kRoom, alice.Id(), alice.screenCredential,
         FileStatus::kBadCredential},
    };
    // Each case uses a fresh session, which must be refused with its status and then closed by the
    // server.
    for (const auto& c : cases) {
        FileClient files(port_);
        EXPECT_EQ(files.Login(c.room, c.user, c.credential), c.status) << c.name;
        EXPECT_TRUE(files.WaitClosed()) << c.name;
    }
}

TEST_F(FileServerTest, AnythingBeforeTheLoginOrMalformedEndsTheSession) {
    const Login alice = Enter("alice");
    {
        // A request before any login closes the session. No answer is waited for.
        FileClient early(port_);
        early.Send(MakeFilePacket(FilePacketType::kList, 1));
        EXPECT_TRUE(early.WaitClosed());
    }
    // Three bodies, each sent on a freshly logged-in session: an unknown type byte, a list type
    // byte followed by two zero bytes, and an upload ack, a type only the server sends. Each must
    // close the session.
    const std::vector<std::vector<uint8_t>> bad = {
        {99},
        {static_cast<uint8_t>(FilePacketType::kList), 0, 0},
        platform::net::EncodeFilePacket(MakeFilePacket(FilePacketType::kUploadAck, 1))};
    for (const auto& body : bad) {
        auto files = Files(alice);
        files->SendBody(body);
        EXPECT_TRUE(files->WaitClosed()) << body.size() << " bytes";
    }
}

TEST_F(FileServerTest, AnUploadIsListedEventedAndDownloadedByteForByte) {
    const Login alice = Enter("alice");
    const Login bob = Enter("bob");
    auto aliceFiles = Files(alice);
    auto bobFiles = Files(bob);
    // Three full chunks plus 1234 bytes, so both the upload and the download take four chunks, the
    // last one partial.
    const std::vector<uint8_t> bytes = RandomBytes(3 * kMaxFileChunk + 1234, 1);

    const FilePacket result = aliceFiles->Upload("slides.pdf", bytes);
    ASSERT_EQ(result.status, FileStatus::kDone);
    ASSERT_TRUE(result.entry);
    EXPECT_EQ(result.entry->size, bytes.size());
    EXPECT_EQ(result.entry->ownerId, alice.Id());
    EXPECT_TRUE(WBASELIB::Guid::Parse(result.entry->id)) << result.entry->id;

    // Bob hears exactly one event, an addition whose entry equals the one in the upload's result.
    const std::vector<FilePacket> events = bobFiles->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventKind, FileEventKind::kAdded);
    EXPECT_EQ(events[0].entry, result.entry);
    const std::vector<FileEntry> list = bobFiles->List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], *result.entry);

    std::vector<uint8_t> fetched;
    ASSERT_EQ(bobFiles->Download(result.entry->id, bytes.size(), fetched), FileStatus::kDone);
    EXPECT_TRUE(fetched == bytes) << "the download differs from the upload";
    // The file on disk is named by its id, never by its name, and no partial file stays.
    EXPECT_EQ(Tree(root_), (std::set<std::string>{"room-1001", "room-1001/index.json",
                                                  "room-1001/" + result.entry->id}));
    // Nothing of it is seen from another room.
    const Login other = Enter("olga", kOtherRoom);
    auto otherFiles = Files(other, kOtherRoom);
    EXPECT_TRUE(otherFiles->List().empty());
    // The id from room 1001 is unknown in room 1002, so the download is refused as no such entry.
    EXPECT_EQ(otherFiles->Download(result.entry->id, bytes.size(), fetched),
              FileStatus::kNoSuchEntry);
}

TEST_F(FileServerTest, AFileWithAnAudienceIsSeenAndFetchedByItAndItsOwnerOnly) {
    const Login alice = Enter("alice");
    const Login bob = Enter("bob");
    const Login carol = Enter("carol");
    auto aliceFiles = Files(alice);
    auto bobFiles = Files(bob);
    auto carolFiles = Files(carol);
    const std::vector<uint8_t> bytes = RandomBytes(1000, 2);
    // The audience is bob alone. Alice, as the owner, still sees the file.
    const FilePacket result = aliceFiles->Upload("for-bob.txt", bytes, {bob.Id()});
    ASSERT_EQ(result.status, FileStatus::kDone);
    const std::string id = result.entry->id;

    EXPECT_EQ(bobFiles->Events().size(), 1u);
    // Carol is outside the audience and gets no event at all.
    EXPECT_TRUE(carolFiles->Events().empty());
    EXPECT_TRUE(Named(aliceFiles->List(), "for-bob.txt"));
    EXPECT_TRUE(Named(bobFiles->List(), "for-bob.txt"));
    EXPECT_FALSE(Named(carolFiles->List(), "for-bob.txt"));
    std::vector<uint8_t> fetched;
    EXPECT_EQ(bobFiles->Download(id, bytes.size(), fetched), FileStatus::kDone);
    // To carol the file does not exist. Both her download and her rename answer kNoSuchEntry
    // rather than kNotAllowed.
    EXPECT_EQ(carolFiles->Download(id, bytes.size(), fetched), FileStatus::kNoSuchEntry);
    EXPECT_EQ(carolFiles->Change(FilePacketType::kRename, id, "mine.txt").status,
              FileStatus::kNoSuchEntry);
}

TEST_F(FileServerTest, OnlyTheOwnerOrTheChairRenamesMovesAndDeletes) {
    const Login alice = Enter("alice");
    const Login bob = Enter("bob");
    const Login chair = Enter("chair", kRoom, "pw-chair");
    auto aliceFiles = Files(alice);
    auto bobFiles = Files(bob);
    // The chair's session logs in by hand so its login answer can be read. userRight is 1 for the
    // chairman role, while the first test shows 0 for an anonymous member.
    auto chairFiles = std::make_unique<FileClient>(port_);
    FilePacket answer;
    ASSERT_EQ(chairFiles->Login(kRoom, chair.Id(), chair.credential, &answer), FileStatus::kDone);
    EXPECT_EQ(answer.userRight, 1);

    const std::string id = aliceFiles->Upload("notes.txt", RandomBytes(10, 3)).entry->id;
    const std::string folder = bobFiles->Mkdir("", "Bob's").entry->id;
    // Bob is neither the owner nor the chair, so each of his three changes is refused.
    EXPECT_EQ(bobFiles->Change(FilePacketType::kRename, id, "stolen.txt").status,
              FileStatus::kNotAllowed);
    EXPECT_EQ(bobFiles->Change(FilePacketType::kMove, id, folder).status, FileStatus::kNotAllowed);
    EXPECT_EQ(bobFiles->Change(FilePacketType::kDelete, id).status, FileStatus::kNotAllowed);
    aliceFiles->Events();  // the folder's
    bobFiles->Events();    // the file's

    // The chair renames a file it does not own.
    const FilePacket renamed = chairFiles->Change(FilePacketType::kRename, id, "Notes.txt");
    ASSERT_EQ(renamed.status, FileStatus::kDone);
    EXPECT_EQ(renamed.entry->name, "Notes.txt");
    const FilePacket moved = aliceFiles->Change(FilePacketType::kMove, id, folder);
    ASSERT_EQ(moved.status, FileStatus::kDone);
    EXPECT_EQ(moved.entry->parentId, folder);
    std::vector<FilePacket> seen = bobFiles->Events();
    // Bob is neither owner nor chair, yet he still hears both changes, in the order they were
    // made.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].eventKind, FileEventKind::kRenamed);
    EXPECT_EQ(seen[1].eventKind, FileEventKind::kMoved);

    // The folder still holds the file, so even its owner may not delete it until the chair has
    // deleted the file.
    EXPECT_EQ(bobFiles->Change(FilePacketType::kDelete, folder).status,
              FileStatus::kFolderNotEmpty);
    EXPECT_EQ(chairFiles->Change(FilePacketType::kDelete, id).status, FileStatus::kDone);
    EXPECT_EQ(bobFiles->Change(FilePacketType::kDelete, folder).status, FileStatus::kDone);
    seen = aliceFiles->Events();
    ASSERT_EQ(seen.size(), 3u);  // renamed by the chair, then both deletions
    // seen[1] is the file's deletion and seen[2] the folder's.
    EXPECT_EQ(seen[1].eventKind, FileEventKind::kDeleted);
    EXPECT_EQ(seen[1].entry->id, id);
    EXPECT_TRUE(aliceFiles->List().empty());
    // Only the room's index is left on disk once both entries are gone.
    EXPECT_EQ(Tree(root_), (std::set<std::string>{"room-1001", "room-1001/index.json"}));
}

TEST_F(FileServerTest, FoldersHoldEntriesAndRefuseWhatDoesNotFit) {
    const Login alice = Enter("alice");
    auto files = Files(alice);
    const std::string outer = files->Mkdir("", "outer").entry->id;
    const std::string inner = files->Mkdir(outer, "inner").entry->id;
    const std::string file = files->Upload("f.bin", RandomBytes(5, 4), {}, inner).entry->id;
    // The same name under the same parent is refused as taken.
    EXPECT_EQ(files->Mkdir("", "outer").status, FileStatus::kNameTaken);
    EXPECT_EQ(files->Mkdir(file, "x").status, FileStatus::kNotAFolder);
    EXPECT_EQ(files->Mkdir("{00000000-0000-0000-0000-000000000000}", "x").status,
              FileStatus::kNoSuchEntry);
    // Moving outer into its own child inner is refused with kNotAFolder.
    EXPECT_EQ(files->Change(FilePacketType::kMove, outer, inner).status, FileStatus::kNotAFolder);
    EXPECT_EQ(files->Change(FilePacketType::kDelete, outer).status, FileStatus::kFolderNotEmpty);
    std::vector<uint8_t> fetched;
    // Asking to download a folder is answered with kNotAFolder.
    EXPECT_EQ(files->Download(inner, 1, fetched), FileStatus::kNotAFolder);
    // Parents come before their children.
    const std::vector<FileEntry> list = files->List();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, outer);
    EXPECT_EQ(list[1].id, inner);
    EXPECT_EQ(list[2].id, file);
}

TEST_F(FileServerTest, BadNamesAreRefusedAndNothingIsWrittenOutsideTheArea) {
    const Login alice = Enter("alice");
    auto files = Files(alice);
    const std::string ok = files->Mkdir("", "ok").entry->id;
    // Taken after ok is made, so the later comparison shows only what the refused names could have
    // written anywhere under scratch_.
    const std::set<std::string> before = Tree(scratch_);
    // The literal "a\x01" "b" is split so that b is not read as part of the hex escape. Each name
    // is tried three ways: as a new folder, as a rename of ok, and as an upload, whose refusal
    // comes as a result to its Begin.
    const std::string names[] = {"../x",
                                 "/etc/passwd",
                                 "a\x01"
                                 "b",
                                 "..",
                                 "",
                                 ".",
                                 "a\\b"};
    for (const std::string& name : names) {
        EXPECT_EQ(files->Mkdir("", name).status, FileStatus::kBadName) << name;
        EXPECT_EQ(files->Change(FilePacketType::kRename, ok, name).status, FileStatus::kBadName)
            << name;
        const uint32_t upload = files->Begin(name, 3);
        EXPECT_EQ(files->Result(upload).status, FileStatus::kBadName) << name;
    }
    EXPECT_EQ(Tree(scratch_), before);
    // Only the folder ok is listed, so none of the refused names left an entry.
    EXPECT_EQ(files->List().size(), 1u);
}

TEST_F(FileServerTest, TheFileLimitAndTheQuotaCountUploadsUnderWay) {
    const Login alice = Enter("alice");
    const Login bob = Enter("bob");
    auto aliceFiles = Files(alice);
    auto bobFiles = Files(bob);
    // One byte over the file limit is refused at Begin, before any data.
    const uint32_t tooBig = aliceFiles->Begin("big", kFileLimit + 1);
    EXPECT_EQ(aliceFiles->Result(tooBig).status, FileStatus::kTooLarge);

    // Three uploads of the largest size fill the quota before a byte has come.
    const uint32_t first = aliceFiles->Begin("a", kFileLimit);
    // Together with first, this reserves 2 MiB while neither upload has sent a byte.
    aliceFiles->Begin("b", kFileLimit);
    ASSERT_EQ(aliceFiles->Upload("done", RandomBytes(1000, 5)).status, FileStatus::kDone);
    // Two open uploads reserve 2 MiB and the finished 1000 bytes count too. That leaves 3145728 -
    // 2097152 - 1000 = 1047576 bytes, and asking for 1047577 gives kQuotaExceeded.
    const uint32_t over = bobFiles->Begin("c", kQuota - 2 * kFileLimit - 1000 + 1);
    EXPECT_EQ(bobFiles->Result(over).status, FileStatus::kQuotaExceeded);
    // A name under way is taken.
    const uint32_t same = bobFiles->Begin("a", 1);
    EXPECT_EQ(bobFiles->Result(same).status, FileStatus::kNameTaken);
    // A cancel gives its bytes back.
    aliceFiles->Send(MakeFilePacket(FilePacketType::kCancel, first));
    aliceFiles->List();  // the cancel has been handled once the list comes
    // With first's 1 MiB given back, 3145728 - 1048576 (b) - 1000 = 2096152 bytes are free, so a
    // full 1 MiB upload fits and completes.
    const uint32_t fits = bobFiles->Begin("c", kFileLimit);
    bobFiles->SendData(fits, RandomBytes(kFileLimit, 6));
    EXPECT_EQ(bobFiles->End(fits).status, FileStatus::kDone);
}

TEST_F(FileServerTest, SizeMismatchesAndUnknownUploadsAreRefusedAndLeaveNothing) {
    const Login alice = Enter("alice");
    auto files = Files(alice);
    const uint32_t shortUpload = files->Begin("short", 100);
    files->SendData(shortUpload, RandomBytes(99, 7));
    // 99 bytes against a declared 100 is refused only at the end, as a size mismatch.
    EXPECT_EQ(files->End(shortUpload).status, FileStatus::kSizeMismatch);

    const uint32_t longUpload = files->Begin("long", 10);
    std::vector<uint8_t> body;
    platform::net::EncodeUploadData(longUpload, RandomBytes(11, 8), body);
    files->SendBody(body);
    // The eleventh byte beyond the declared 10 is refused at once as a result. The upload is then
    // gone, so its end finds no such upload.
    EXPECT_EQ(files->Result(longUpload).status, FileStatus::kSizeMismatch);
    EXPECT_EQ(files->End(longUpload).status, FileStatus::kNoSuchUpload);

    EXPECT_TRUE(files->List().empty());
    // Neither refused upload leaves an entry or a .part file.
    EXPECT_FALSE(HasPartialFile(root_));
    // An empty file needs no data.
    EXPECT_EQ(files->End(files->Begin("empty", 0)).status, FileStatus::kDone);
}

TEST_F(FileServerTest, ASessionHoldsSixteenUploadsAtMost) {
    const Login alice = Enter("alice");
    auto files = Files(alice);
    // Begin does not wait for an answer, so these go out back to back and fill the session's count
    // of open uploads.
    for (std::size_t i = 0; i < kMaxTransfersPerSession; ++i) {
        files->Begin("part" + std::to_string(i), 10);
    }
    const uint32_t extra = files->Begin("one more", 10);
    EXPECT_EQ(files->Result(extra).status, FileStatus::kTooManyTransfers);
}

TEST_F(FileServerTest, AnUploadCutOffLeavesNoEntryAndNoPartialFile) {
    const Login alice = Enter("alice");
    const Login bob = Enter("bob");
    auto bobFiles = Files(bob);
    {
        auto aliceFiles = Files(alice);
        const std::vector<uint8_t> bytes = RandomBytes(2 * kMaxFileChunk, 9);
        // Declares four chunks but sends two. The .part file exists while the upload is open.
        const uint32_t upload = aliceFiles->Begin("cut.bin", 4 * kMaxFileChunk);
        aliceFiles->SendData(upload, bytes);
        EXPECT_TRUE(HasPartialFile(root_));
        aliceFiles->Close();
    }
    // The server hears of the close in its own time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms for up to 10 s until the .part file is gone.
    while (HasPartialFile(root_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(HasPartialFile(root_));
    // The cut-off upload produces no event and no entry for bob.
    EXPECT_TRUE(bobFiles->Events().empty());
    EXPECT_TRUE(bobFiles->List().empty());
}

TEST_F(FileServerTest, LeavingTheRoomOrLoggingInAgainEndsTheFileSession) {
    Login alice = Enter("alice");
    auto first = Files(alice);
    // A second file login by the same user closes the first file session.
    auto second = Files(alice);
    EXPECT_TRUE(first->WaitClosed());
    const uint32_t upload = second->Begin("open", 100);
    second->SendData(upload, RandomBytes(50, 10));
    // Closing the meeting session ends the file session and drops the open upload's .part file.
    // The fixture's seatGrace of 0 makes the leave take effect at once.
    alice.member.meeting->Close();
    EXPECT_TRUE(second->WaitClosed());
    EXPECT_FALSE(HasPartialFile(root_));
}

TEST_F(FileServerTest, TheAreaSurvivesARestartAndStalePartialFilesGo) {
    std::string file;
    std::string folder;
    const std::vector<uint8_t> bytes = RandomBytes(kMaxFileChunk + 7, 11);
    {
        const Login alice = Enter("alice");
        auto files = Files(alice);
        folder = files->Mkdir("", "kept").entry->id;
        file = files->Upload("kept.bin", bytes, {}, folder).entry->id;
    }
    Restart();
    // Planted in the room folder between two restarts, named like an entry id. The second start
    // must remove it.
    std::ofstream(RoomFolder() / "{11111111-2222-3333-4444-555555555555}.part") << "stale";
    Restart();
    EXPECT_FALSE(HasPartialFile(root_));
    const Login alice = Enter("alice");
    auto files = Files(alice);
    const std::vector<FileEntry> list = files->List();
    // The folder comes before the file, as parents do, and the file keeps its parent across the
    // restarts.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, folder);
    EXPECT_EQ(list[1].id, file);
    EXPECT_EQ(list[1].parentId, folder);
    std::vector<uint8_t> fetched;
    ASSERT_EQ(files->Download(file, bytes.size(), fetched), FileStatus::kDone);
    EXPECT_TRUE(fetched == bytes);
}

}  // namespace
}  // namespace kxserver::test
