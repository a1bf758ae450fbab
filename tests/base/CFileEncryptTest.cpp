/*
 * Drives CFileEncrypt::ReadEncryptedFile against files packed with the suite's key pairs. The
 * cases cover good files of many sizes, the check block, a shortened payload length, damaged or
 * truncated layouts, wrong keys or masks, random damage and unreadable paths. Keys and a work
 * folder are built once per suite and shared by every test. Each test packs text with key A into
 * one file and reads bytes back through another, so the files are overwritten from test to test.
 * Damage is applied by splitting a good file into FileParts, changing one field and joining it
 * again. A refused read must return 0, leave the payload empty and, where checked, write one trace
 * naming the reason.
 */
#include "base/CFileEncrypt.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "support/PackedFiles.h"
#include "support/TraceCapture.h"

namespace {

using testsupport::FileParts;
using testsupport::PackKey;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
using WBASELIB::CFileEncrypt;

// XORed with a plain payload length to give the stored masked length, as every test that rewrites
// maskedLength does.
constexpr uint32_t kLengthMask = 0x1F2E3D4C;
// XORed with each stored key-block character; Masked applies the same XOR so a damage can plant a
// chosen plain character.
constexpr uint8_t kByteMask = 0x3A;

// Two key pairs made by kxpack once for the whole suite.
class EncryptedFileTest : public ::testing::Test {
protected:
    // Runs once before any fixture object is built, which the reference members below rely on; the
    // keys and the work folder are shared by every test.
    static void SetUpTestSuite() {
        keys_ = std::make_unique<testsupport::SuiteKeys>(kLengthMask, kByteMask);
    }
    static void TearDownTestSuite() { keys_.reset(); }

    // Every test uses fixed names in the shared folder, so each call to Packed or Read overwrites
    // the file the previous call left.
    std::filesystem::path File(const std::string& name) const { return keys_->folder / name; }

    // Packs `plain` with key A and returns the file's bytes.
    std::string Packed(const std::string& plain, const std::string& check = {}) const {
        const auto file = File("packed.data");
        EXPECT_TRUE(testsupport::PackText(keyA_, plain, file, check));
        return ReadBytes(file);
    }

    // Writes the given bytes to a file and reads it back with key A, or with key when one is
    // given. An empty check passes length 0, the form the system's readers use. Returns the
    // reader's answer: the payload length, or 0 on refusal.
    uint32_t Read(const std::string& bytes, std::string& payload, const std::string& check = {},
                  const WBASELIB::EncryptedFileKey* key = nullptr) const {
        const auto file = File("read.data");
        WriteBytes(file, bytes);
        return CFileEncrypt(key ? *key : keyA_.fileKey)
            .ReadEncryptedFile(file, payload, reinterpret_cast<const uint8_t*>(check.data()),
                               static_cast<uint32_t>(check.size()));
    }

    static inline std::unique_ptr<testsupport::SuiteKeys> keys_;
    const PackKey& keyA_ = keys_->main;
    const PackKey& keyB_ = keys_->other;
};

// Repeats parameter lines with a multi-byte UTF-8 value until at least size bytes exist, then cuts
// to exactly size. A cut can therefore fall inside a character, and the reader must pass those
// bytes through unchanged; size 1 gives just "<".
std::string Text(std::size_t size) {
    std::string text;
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += "<Param Name=\"n" + std::to_string(i) + "\" Value=\"\xE4\xBC\x9A\xE8\xAE\xAE\"/>\n";
    }
    text.resize(size);
    return text;
}

TEST_F(EncryptedFileTest, PackedTextsOfEverySizeReadBackWithATerminatingZero) {
    // Sizes around the 16-byte unit and the 65536-byte chunk of the reader.
    for (std::size_t size : {1u, 15u, 16u, 17u, 4000u, 65535u, 65536u, 65537u, 200000u}) {
        const std::string plain = Text(size);
        std::string payload;
        // ASSERT ends the loop at the first size whose length is wrong, so later sizes are not
        // tried after a failure.
        ASSERT_EQ(Read(Packed(plain), payload), size) << size;
        EXPECT_EQ(payload, plain) << size;
        EXPECT_EQ(payload.c_str()[size], '\0');
    }
}

TEST_F(EncryptedFileTest, CheckBlockMustMatchWhatTheReaderExpects) {
    const std::string file = Packed("<root/>", "orvanta-check");
    std::string payload;
    EXPECT_EQ(Read(file, payload, "orvanta-check"), 7u);
    EXPECT_EQ(payload, "<root/>");
    // Differs from the packed check only in letter case, so the comparison must be byte-exact.
    EXPECT_EQ(Read(file, payload, "orvanta-chECK"), 0u);
    EXPECT_EQ(Read(file, payload, "orvanta-chec"), 0u) << "another expected length";
    // The readers of this system expect no check block.
    EXPECT_EQ(Read(file, payload), 0u);
    EXPECT_TRUE(payload.empty());
}

TEST_F(EncryptedFileTest, APayloadLengthBelowTheDecryptedSizeYieldsOnlyThatManyBytes) {
    FileParts parts = FileParts::Split(Packed("hello world, this is the payload"));
    // Stores 5 as the payload length, masked like a real one; the decrypted data holds more, and
    // the reader keeps only the first 5 bytes, "hello".
    parts.maskedLength = 5 ^ kLengthMask;
    std::string payload;
    ASSERT_EQ(Read(parts.Join(), payload), 5u);
    EXPECT_EQ(payload, "hello");
    EXPECT_EQ(payload.c_str()[5], '\0');
}

// One way to break a good file. name labels the failure, reason must appear in exactly one trace
// line "refused: <reason>.", and apply edits the split file in place.
struct Damage {
    const char* name;
    const char* reason;  // the reason the reader's trace gives
    std::function<void(FileParts&)> apply;
};

// Stores c the way the key block stores its characters.
char Masked(char c) {
    return static_cast<char>(c ^ kByteMask);
}

// Each damage turns a good file into one the reader must refuse, for the reason given.
const Damage kDamages[] = {
    // A leading zero keeps the number the same: only the length limit refuses it.
    {"key block of 257 bytes", "key block length",
     [](FileParts& p) { p.keyBlock.insert(p.keyBlock.begin(), Masked('0')); }},
    {"key block that is not hexadecimal", "key block",
     [](FileParts& p) { p.keyBlock[10] = Masked('g'); }},
    {"key block of a different number", "key block",
     [](FileParts& p) { p.keyBlock[7] = Masked(p.keyBlock[7] == Masked('1') ? '2' : '1'); }},
    {"empty key block", "key block", [](FileParts& p) { p.keyBlock.clear(); }},
    {"payload area of 65540 bytes", "payload is not a multiple of 16 bytes",
     [](FileParts& p) { p.payload.append(4, '\x55'); }},  // the good file has 65536
    {"non-zero check length", "check length",
     [](FileParts& p) {
         // A consistent 16-byte check block, which the reader must still refuse because it is
         // given no expected check.
         p.checkLength = 16;
         p.checkBlock.assign(16, '\x11');
     }},
    {"payload length equal to the file size", "payload length",
     [](FileParts& p) { p.maskedLength = static_cast<uint32_t>(p.Join().size()) ^ kLengthMask; }},
    {"payload length beyond the payload area", "payload shorter than its length",
     [](FileParts& p) {
         // Claims one 16-byte unit more than the payload area holds.
         p.maskedLength = static_cast<uint32_t>(p.payload.size() + 16) ^ kLengthMask;
     }},
    {"payload area not a multiple of 16", "payload is not a multiple of 16 bytes",
     [](FileParts& p) { p.payload.pop_back(); }},
    {"no payload area", "payload shorter than its length",
     [](FileParts& p) {
         // With no payload bytes, any positive length exceeds the area.
         p.payload.clear();
         p.maskedLength = 100 ^ kLengthMask;  // still below the file size
     }},
};

TEST_F(EncryptedFileTest, EveryDamagedLayoutIsRefused) {
    // 65536 bytes of text make a payload area of 65536 bytes, a multiple of 16; the 4-byte and
    // 1-byte edits below turn it into 65540 and 65535.
    const std::string good = Packed(Text(65536));
    std::string payload;
    ASSERT_EQ(Read(good, payload), 65536u) << "the undamaged file reads";
    // The first damage relies on this: one inserted character makes 257.
    ASSERT_EQ(FileParts::Split(good).keyBlock.size(), 256u);
    for (const Damage& damage : kDamages) {
        FileParts parts = FileParts::Split(good);
        damage.apply(parts);
        // Pre-filled so the check below proves a refusal clears the payload.
        payload = "left over";
        // Scoped to one damage, so only this read's traces are counted.
        testsupport::TraceCapture traces;
        EXPECT_EQ(Read(parts.Join(), payload), 0u) << damage.name;
        EXPECT_TRUE(payload.empty()) << damage.name;
        EXPECT_EQ(traces.Matching(std::string("refused: ") + damage.reason + ".\n").size(), 1u)
            << damage.name;
    }
}

TEST_F(EncryptedFileTest, TruncatedFilesAreRefused) {
    const std::string good = Packed(Text(300));
    // 8 leading bytes, the 256-byte key block and a 4-byte field, as the cut sizes below assume.
    const std::size_t header = 8 + 256 + 4;
    // Cuts inside and at the end of the leading bytes, inside and at the end of the key block, at
    // the end of the header, and after one payload unit. It also cuts one unit and one byte short
    // of the full file.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{3}, std::size_t{7}, std::size_t{8}, std::size_t{100},
          std::size_t{8 + 256}, header, header + 16, good.size() - 16, good.size() - 1}) {
        std::string payload;
        EXPECT_EQ(Read(good.substr(0, size), payload), 0u) << "cut at " << size;
    }
}

TEST_F(EncryptedFileTest, AFileOfAnotherKeyPairOrOtherMasksIsRefused) {
    const auto file = File("other.data");
    ASSERT_TRUE(testsupport::PackText(keyB_, "<root><ProductID>X</ProductID></root>", file));
    std::string payload;
    EXPECT_EQ(Read(ReadBytes(file), payload), 0u) << "key pair A cannot open B's file";
    // Key pair B opens its own file; 37 is the length of the packed text.
    EXPECT_EQ(Read(ReadBytes(file), payload, {}, &keyB_.fileKey), 37u);

    WBASELIB::EncryptedFileKey otherByteMask = keyB_.fileKey;
    // A single changed bit in either mask is enough to refuse the file.
    otherByteMask.byteMask ^= 0x40;
    EXPECT_EQ(Read(ReadBytes(file), payload, {}, &otherByteMask), 0u);
    WBASELIB::EncryptedFileKey otherLengthMask = keyB_.fileKey;
    otherLengthMask.lengthMask ^= 0x00100000;
    EXPECT_EQ(Read(ReadBytes(file), payload, {}, &otherLengthMask), 0u);
}

// Random damage anywhere in a file: the reader answers 0 or a payload of exactly the length it
// returns, and never reads outside what it owns (the sanitizers watch).
TEST_F(EncryptedFileTest, RandomDamageIsAnsweredConsistently) {
    const std::string good = Packed(Text(100));
    // A fixed seed makes every run damage the same bytes.
    std::mt19937 random(20261213);
    for (int round = 0; round < 300; ++round) {
        std::string damaged = good;
        // One to four changes per round.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            // Mostly the header and key block, where the checks are.
            const std::size_t limit = random() % 4 == 0 ? damaged.size() : 8 + 256 + 4;
            // XOR with 1 to 255 always changes the byte, though two flips can hit the same byte
            // and cancel.
            damaged[random() % limit] ^= static_cast<char>(1 + random() % 255);
        }
        if (random() % 5 == 0) {
            // One round in five is also cut to a random shorter size, possibly 0.
            damaged.resize(random() % damaged.size());
        }
        std::string payload;
        const uint32_t length = Read(damaged, payload);
        // A flip inside the payload may still read, so only the match between answer and payload
        // size is checked, not refusal.
        EXPECT_EQ(payload.size(), length) << "round " << round;
    }
}

TEST_F(EncryptedFileTest, AMissingFileOrAFolderIsRefusedWithATrace) {
    // A path that does not exist and the suite folder itself; both must give 0 and exactly one
    // trace line containing " refused: ".
    for (const auto& path : {File("missing.data"), keys_->folder.Path()}) {
        testsupport::TraceCapture traces;
        std::string payload;
        EXPECT_EQ(CFileEncrypt(keyA_.fileKey).ReadEncryptedFile(path, payload, nullptr, 0), 0u)
            << path;
        EXPECT_EQ(traces.Matching(" refused: ").size(), 1u) << path;
    }
}

}  // namespace
