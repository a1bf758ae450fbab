// People share files and a whiteboard through the orvanta program and kxserver's file and
// whiteboard servers: what one uploads the others list and download byte for byte, offers reach
// only the chosen, the area refuses what it must, and every client draws the same pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "OrvantaSession.h"
#include "media/PngFile.h"

namespace {

using namespace orvantatest;
namespace fs = std::filesystem;

// Each test's files are sized against these limits: 20 MiB is under the 25 MiB per-file limit, one
// such file fits the 30 MiB room quota, and two do not.
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kFileLimit = 25 * kMiB;
constexpr uint64_t kRoomQuota = 30 * kMiB;

// Reads the whole file as bytes for exact comparison. A file that cannot be opened yields an empty
// string.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file of `size` bytes no two tests share.
fs::path RandomFile(const fs::path& file, uint64_t size, uint32_t seed) {
    // A seeded generator makes each file's bytes reproducible and different from those of any
    // other seed.
    std::mt19937_64 random(seed);
    std::ofstream out(file, std::ios::binary);
    // 8192 64-bit words make a 64 KiB block, and each block is refilled with fresh random words
    // before it is written.
    std::vector<uint64_t> block(8192);
    for (uint64_t written = 0; written < size;) {
        for (uint64_t& word : block) {
            word = random();
        }
        // The last write is shortened: 1000 bytes take 1000 of the block's 65536, and 25 MiB + 1
        // (400 full blocks) ends with a 1-byte write.
        const uint64_t part = std::min<uint64_t>(size - written, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(part));
        written += part;
    }
    return file;
}

// The files under `folder` that are not the area's index, with their sizes.
std::vector<std::string> StoredFiles(const fs::path& folder) {
    std::vector<std::string> files;
    std::error_code error;
    // The error_code overloads of the iterator mean a missing area or a failed step ends the
    // listing instead of throwing.
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && it->path().filename() != "index.json") {
            // Each entry is "relative/path size". Callers split it at the last space, because a
            // name may contain spaces.
            files.push_back(it->path().lexically_relative(folder).string() + " " +
                            std::to_string(it->file_size()));
        }
    }
    return files;
}

class OrvantaFilesTest : public OrvantaProcessTest {
protected:
    void AdjustOptions(kxserver::KxServerOptions& options) override {
        // Points the file server at a folder inside the test's home, so the tests can inspect
        // exactly what it stored.
        options.files.folder = Area().string();
        options.files.maxFileSize = kFileLimit;
        options.files.roomQuota = kRoomQuota;
    }
    fs::path Area() const { return home.Path() / "area"; }
    fs::path Local(const std::string& name) const { return home.Path() / name; }

    // The user id the console printed beside `name` ("Demo Two (12)").
    static std::string IdOf(const ClientProcess& client, const std::string& name) {
        const std::string& output = client.Output();
        const std::string opening = name + " (";
        // Tries each occurrence of "name (" and accepts it only when one or more digits are
        // followed by ')'. For example, "Demo Two (12)" gives "12". An occurrence with no digits
        // is skipped, and the result is empty if none matches.
        for (std::size_t at = output.find(opening); at != std::string::npos;
             at = output.find(opening, at + 1)) {
            const std::size_t digits = at + opening.size();
            const std::size_t end = output.find_first_not_of("0123456789", digits);
            if (end != std::string::npos && end > digits && output[end] == ')') {
                return output.substr(digits, end - digits);
            }
        }
        return "";
    }

    // A guest joins room 1001.
    void JoinAsGuest(ClientProcess& client, const std::string& name) {
        ASSERT_TRUE(Start(client, name,
                          {"--server", Server(), "--anonymous", "--name", name, "--room", "1001"},
                          Person(name)));
        ASSERT_TRUE(client.WaitFor("In the meeting.")) << client.Output() << client.Errors();
    }
};

TEST_F(OrvantaFilesTest, AnUploadedFileReachesTheOtherByteForByteAndOnlyOwnersAndTheChairChangeIt) {
    ClientProcess one;
    ClientProcess two;
    JoinTheDemoRoom(one, two);
    // The upload and download are each allowed up to 120 s.
    const fs::path big = RandomFile(Local("big.bin"), 20 * kMiB, 21);

    one.Send("/upload " + big.string());
    ASSERT_TRUE(one.WaitFor("Uploaded big.bin (20.0 MB) as #1.", std::chrono::seconds(120)))
        << one.Output() << one.Errors();
    ASSERT_TRUE(two.WaitFor("added big.bin (20.0 MB) as #1.")) << two.Output();
    two.Send("/files");
    ASSERT_TRUE(two.WaitFor("#1  big.bin  20.0 MB  by Demo One (")) << two.Output();

    const fs::path copy = Local("copy.bin");
    two.Send("/download 1 " + copy.string());
    ASSERT_TRUE(two.WaitFor("Downloaded big.bin (20.0 MB) to " + copy.string() + ".",
                            std::chrono::seconds(120)))
        << two.Output() << two.Errors();
    // Because == is compared inside EXPECT_TRUE, a failure prints only the message and not two 20
    // MiB strings.
    EXPECT_TRUE(ReadAll(copy) == ReadAll(big)) << "the download differs from the upload";

    // Only the owner or the chair renames or deletes.
    two.Send("/rename 1 mine.bin");
    EXPECT_TRUE(two.WaitFor("Renaming #1 was refused: only its owner or the chair may do that."))
        << two.Output();
    two.Send("/rm 1");
    EXPECT_TRUE(two.WaitFor("Deleting big.bin was refused: only its owner or the chair may do "
                            "that."))
        << two.Output();
    one.Send("/rename 1 report.bin");
    EXPECT_TRUE(two.WaitFor("#1 is now called report.bin.")) << two.Output();

    // The chair (Demo One) deletes what Demo Two uploaded.
    const fs::path small = RandomFile(Local("small.bin"), 1000, 22);
    two.Send("/upload " + small.string());
    ASSERT_TRUE(two.WaitFor("Uploaded small.bin (1000 bytes) as #2.")) << two.Output();
    ASSERT_TRUE(one.WaitFor("added small.bin")) << one.Output();
    one.Send("/rm 2");
    EXPECT_TRUE(two.WaitFor("small.bin was deleted.")) << two.Output();
    QuitAndEndCleanly({&one, &two});
}

TEST_F(OrvantaFilesTest, BadNamesAndSizesAreRefusedAndNothingLandsOutsideTheArea) {
    ClientProcess one;
    ClientProcess two;
    JoinTheDemoRoom(one, two);
    // Covers climbing out of the area, an absolute path, a control character, the bare parent name
    // and a nested path.
    const char* refusedNames[] = {"../x", "/etc/passwd", "a\x01z", "..", "x/y"};
    for (const char* name : refusedNames) {
        SCOPED_TRACE(name);
        two.Send(std::string("/mkdir ") + name);
        EXPECT_TRUE(two.WaitFor("that name is not allowed")) << two.Output();
    }
    // If none of the refused names leaked, no x exists in the test's home or in the area.
    EXPECT_FALSE(fs::exists(home.Path() / "x"));
    EXPECT_FALSE(fs::exists(Area() / "x"));
    EXPECT_FALSE(fs::exists(Area().parent_path() / "x"));

    // Larger than a file may be.
    const fs::path huge = RandomFile(Local("huge.bin"), kFileLimit + 1, 23);
    two.Send("/upload " + huge.string());
    EXPECT_TRUE(two.WaitFor("The upload of huge.bin failed: the file is larger than the file "
                            "server takes.",
                            std::chrono::seconds(60)))
        << two.Output();

    // The room's quota: 20 MB fit, 20 MB more do not.
    const fs::path first = RandomFile(Local("first.bin"), 20 * kMiB, 24);
    two.Send("/upload " + first.string());
    ASSERT_TRUE(two.WaitFor("Uploaded first.bin (20.0 MB) as #1.", std::chrono::seconds(120)))
        << two.Output();
    // 20 MiB already stored plus 20 MiB more is 40 MiB, over the 30 MiB room quota.
    const fs::path second = RandomFile(Local("second.bin"), 20 * kMiB, 25);
    one.Send("/upload " + second.string());
    EXPECT_TRUE(one.WaitFor("The upload of second.bin failed: the room's file space is full.",
                            std::chrono::seconds(60)))
        << one.Output();
    one.Send("/files");
    ASSERT_TRUE(one.WaitFor("The file area (1):")) << one.Output();
    // index.json is excluded, so this counts the stored files only: the first upload, and no
    // leftover from the refused one.
    EXPECT_EQ(StoredFiles(Area()).size(), 1u) << "only the first file is stored";
    QuitAndEndCleanly({&one, &two});
}

TEST_F(OrvantaFilesTest, AnUploadCutOffHalfwayLeavesNothingBehind) {
    ClientProcess one;
    ClientProcess two;
    JoinTheDemoRoom(one, two);
    const fs::path big = RandomFile(Local("cut.bin"), 24 * kMiB, 26);
    one.Send("/upload " + big.string());
    // The client dies once part of the file reached the server (a partial file, "….part").
    bool partial = false;
    // Polls up to 4000 times at 3 ms intervals for a .part file whose size is not zero, so the
    // kill lands mid-upload.
    for (int wait = 0; wait < 4000 && !partial; ++wait) {
        for (const std::string& stored : StoredFiles(Area())) {
            // The name is everything before the last space and the size everything after it.
            const std::string name = stored.substr(0, stored.rfind(' '));
            partial = partial || (name.ends_with(".part") &&
                                  stored.substr(stored.rfind(' ') + 1) != "0");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_TRUE(partial) << "no part of the upload reached the server";
    one.Kill();
    ASSERT_TRUE(two.WaitFor("Demo One (")) << two.Output();
    // The server drops the partial file when the session ends.
    bool empty = false;
    // Gives the server up to 500 × 20 ms to remove the partial file after the session ends.
    for (int wait = 0; wait < 500 && !empty; ++wait) {
        empty = StoredFiles(Area()).empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(empty) << StoredFiles(Area()).front();
    two.Send("/files");
    EXPECT_TRUE(two.WaitFor("The file area is empty.")) << two.Output();
    QuitAndEndCleanly({&two});
}

TEST_F(OrvantaFilesTest, AnOfferReachesOnlyTheChosenUserWhoFetchesIt) {
    ClientProcess one;
    ClientProcess two;
    ClientProcess guest;
    JoinTheDemoRoom(one, two);
    JoinAsGuest(guest, "Gus");
    ASSERT_TRUE(one.WaitFor("Gus (")) << one.Output();
    // The id is read from Demo One's own console, which printed Demo Two beside its number.
    const std::string twoId = IdOf(one, "Demo Two");
    ASSERT_FALSE(twoId.empty()) << one.Output();

    // 3 MiB + 7 bytes is still displayed as 3.0 MB. The extra 7 bytes make the byte comparison
    // also check the final partial chunk.
    const fs::path offered = RandomFile(Local("offer.bin"), 3 * kMiB + 7, 27);
    one.Send("/offer " + twoId + " " + offered.string());
    ASSERT_TRUE(one.WaitFor("Offered offer.bin to Demo Two (" + twoId + ").")) << one.Output();
    ASSERT_TRUE(two.WaitFor("Demo One (")) << two.Output();
    ASSERT_TRUE(two.WaitFor("offers you offer.bin (3.0 MB): /accept 1 [PATH] fetches it."))
        << two.Output();
    const fs::path fetched = Local("fetched.bin");
    two.Send("/accept 1 " + fetched.string());
    ASSERT_TRUE(two.WaitFor("Downloaded offer.bin (3.0 MB) to " + fetched.string() + ".",
                            std::chrono::seconds(60)))
        << two.Output() << two.Errors();
    EXPECT_TRUE(ReadAll(fetched) == ReadAll(offered));
    EXPECT_TRUE(one.WaitFor("Demo Two (" + twoId + ") received offer.bin.")) << one.Output();

    // The guest heard nothing of it, and its list does not hold it.
    guest.Send("/files");
    ASSERT_TRUE(guest.WaitFor("The file area is empty.")) << guest.Output();
    // Searching the guest's whole output, not just its file list, shows it never heard of the
    // offer.
    EXPECT_EQ(guest.Output().find("offer.bin"), std::string::npos) << guest.Output();
    QuitAndEndCleanly({&one, &two, &guest});
}

TEST_F(OrvantaFilesTest, StrokesReachEveryoneAndLateJoinersDrawTheSamePage) {
    ClientProcess one;
    ClientProcess two;
    JoinTheDemoRoom(one, two);
    one.Send("/draw 1 100,100 640,360 1180,100");
    one.Send("/draw 1 100,620 1180,620");
    // The strokes may still be on their way: ask until both arrived.
    bool seen = false;
    // Asks for /wb up to 50 times, 200 ms each, until both strokes are counted on page 1.
    for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
        two.Send("/wb");
        seen = two.WaitForAny({"page 1: 2 strokes"}, std::chrono::milliseconds(200)) == 0;
    }
    ASSERT_TRUE(seen) << two.Output();

    // Pages: the chair adds one; Demo Two's role may not.
    one.Send("/wbpage new");
    EXPECT_TRUE(two.WaitFor("Whiteboard page 2 added.")) << two.Output();
    two.Send("/wbpage new");
    EXPECT_TRUE(two.WaitFor("You may not add whiteboard pages.")) << two.Output();

    ClientProcess late;
    JoinAsGuest(late, "Lena");
    seen = false;
    // The late joiner must rebuild both strokes from the server, and also see the empty page 2 the
    // chair added.
    for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
        late.Send("/wb");
        seen = late.WaitForAny({"page 1: 2 strokes"}, std::chrono::milliseconds(200)) == 0;
    }
    ASSERT_TRUE(seen) << late.Output();
    EXPECT_TRUE(late.WaitFor("page 2: 0 strokes")) << late.Output();

    const fs::path mine = Local("one.png");
    const fs::path theirs = Local("late.png");
    one.Send("/wbsave 1 " + mine.string());
    ASSERT_TRUE(one.WaitFor("Wrote whiteboard page 1 (2 strokes) to " + mine.string()))
        << one.Output();
    late.Send("/wbsave 1 " + theirs.string());
    ASSERT_TRUE(late.WaitFor("Wrote whiteboard page 1 (2 strokes) to " + theirs.string()))
        << late.Output();
    // Identical PNG bytes mean both clients rendered page 1 the same way.
    EXPECT_TRUE(ReadAll(mine) == ReadAll(theirs)) << "the two clients drew page 1 differently";

    // The picture holds the lines: dark on them, white away from them.
    std::string error;
    const std::optional<media::I420Picture> picture = media::ReadPng(mine, &error);
    ASSERT_TRUE(picture) << error;
    ASSERT_EQ(picture->width, 1280);
    // Reads the Y plane row by row at the width of 1280 asserted just above.
    auto luma = [&](int x, int y) { return picture->y[static_cast<std::size_t>(y) * 1280 + x]; };
    // (640,360) is the middle vertex of the first polyline, (640,620) lies on the horizontal
    // second line, and (640,500) lies between the two.
    EXPECT_LT(luma(640, 360), 80) << "the first line's corner";
    EXPECT_LT(luma(640, 620), 80) << "the second line";
    EXPECT_GT(luma(640, 500), 200) << "between the lines";
    QuitAndEndCleanly({&one, &two, &late});
}

}  // namespace
