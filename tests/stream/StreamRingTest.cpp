/*
 * Tests StreamRing, the writer of a shared-memory ring, against StreamRingReader, which opens the
 * same section, mutex and semaphore by media type and key. The tests pin the layout byte for byte:
 * an 8-byte header, 1000 entries of 20 bytes from offset 8, and the data area from offset 20008,
 * whose size depends on the media type. They also cover wrapping of the entry index and of the
 * data position, refusal of oversized blocks, reading in order through the semaphore, catching up,
 * skipping bad entries, reset, isolation by key and type, and unlinking by the creator.
 */
#include "stream/StreamRing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <numeric>
#include <vector>

#include "RingTestData.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using namespace std::chrono_literals;
using Layout = StreamRingLayout;

using streamtest::Bytes;

// Copies `size` bytes starting at `offset` of the section, for comparison with expected byte
// vectors.
std::vector<uint8_t> At(std::span<const uint8_t> section, std::size_t offset, std::size_t size) {
    return {section.begin() + offset, section.begin() + offset + size};
}

// A writer and the helper's reader on one ring of the given media type.
class StreamRingTest : public ::testing::Test {
protected:
    void Open(uint8_t mediaType) {
        // A fresh key on every call gives each Open its own names, and reassigning ring_ and
        // reader_ drops the previous pair.
        key_ = streamtest::UniqueRingKey();
        ring_ = StreamRing::Create(mediaType, key_);
        ASSERT_NE(ring_, nullptr);
        reader_ = StreamRingReader::Open(mediaType, key_);
        ASSERT_NE(reader_, nullptr);
    }
    RingWrite Write(const std::vector<uint8_t>& data, uint8_t mediaId = 0) {
        // Writes with the ring's own media type and zeros in the third and last fields, so tests
        // vary only data and media id.
        return ring_->Write(ring_->MediaType(), mediaId, 0, data.data(),
                            static_cast<uint32_t>(data.size()), 0);
    }

    testsupport::TraceCapture traces_;
    uint32_t key_ = 0;
    std::unique_ptr<StreamRing> ring_;
    std::unique_ptr<StreamRingReader> reader_;
};

TEST_F(StreamRingTest, SectionSizeFollowsTheMediaType) {
    struct Case {
        uint8_t mediaType;
        std::size_t sectionSize;
    };
    for (const Case& c :
         {Case{1, 2068008}, Case{2, 67128872}, Case{3, 67128872}, Case{6, 67128872}}) {
        Open(c.mediaType);
        EXPECT_EQ(reader_->Section().size(), c.sectionSize) << int{c.mediaType};
        EXPECT_EQ(Layout::SectionSize(c.mediaType), c.sectionSize);
    }
}

TEST_F(StreamRingTest, EntriesAndDataLieByteForByteWhereTheHelperReadsThem) {
    Open(2);
    const std::vector<uint8_t> first = Bytes(5, 0xA0);
    const std::vector<uint8_t> second = Bytes(3, 0xB0);
    ASSERT_EQ(ring_->Write(2, 7, 0x11223344, first.data(), 5, 0x55667788), RingWrite::kWritten);
    ASSERT_EQ(ring_->Write(1, 253, 9, second.data(), 3, 10), RingWrite::kWritten);

    const std::span<const uint8_t> s = reader_->Section();
    EXPECT_EQ(At(s, 0, 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(At(s, 4, 4), (std::vector<uint8_t>{2, 0, 0, 0}));
    // Entry 0 begins at offset 8: media type, media id, two zero bytes, then three little-endian
    // 32-bit fields (the third argument, the size 5, the last argument) and its data offset 0.
    EXPECT_EQ(At(s, 8, 20), (std::vector<uint8_t>{2, 7, 0,    0,    0x44, 0x33, 0x22, 0x11, 5, 0,
                                                  0, 0, 0x88, 0x77, 0x66, 0x55, 0,    0,    0, 0}));
    // Entry 1 follows 20 bytes later. Its data offset is 5 because its data is placed right after
    // the first block's 5 bytes.
    EXPECT_EQ(At(s, 28, 20), (std::vector<uint8_t>{1, 253, 0,  0, 9, 0, 0, 0, 3, 0,
                                                   0, 0,   10, 0, 0, 0, 5, 0, 0, 0}));
    // The data area starts after the 1000 entries: 8 + 1000 × 20 = 20008.
    EXPECT_EQ(At(s, 20008, 5), first);
    EXPECT_EQ(At(s, 20013, 3), second);
    EXPECT_EQ(At(s, 48, 20), std::vector<uint8_t>(20, 0)) << "entry 2 is untouched";
}

TEST_F(StreamRingTest, IndexWrapsFrom999ToEntry0) {
    Open(1);
    const std::vector<uint8_t> block = Bytes(4, 1);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(Write(block, static_cast<uint8_t>(i)), RingWrite::kWritten);
    }
    // After 1000 writes the next index reads 1000, not 0. It wraps only when the next write takes
    // entry 0.
    EXPECT_EQ(reader_->NextIndex(), 1000u);
    EXPECT_EQ(reader_->Entry(999).mediaId, static_cast<uint8_t>(999));
    EXPECT_EQ(reader_->Entry(999).dataOffset, 999u * 4);

    ASSERT_EQ(Write(block, 77), RingWrite::kWritten);
    EXPECT_EQ(reader_->NextIndex(), 1u);
    EXPECT_EQ(reader_->Entry(0).mediaId, 77);
    // Only the entry index wraps. The data position keeps growing, because 1001 × 4 bytes still
    // fit in the data area.
    EXPECT_EQ(reader_->Entry(0).dataOffset, 1000u * 4);
    EXPECT_EQ(reader_->Entry(1).mediaId, 1) << "entry 1 still holds the second block";
    // The semaphore is posted once per write, 1001 in all, because nothing read yet.
    EXPECT_EQ(reader_->SemaphoreCount(), 1001);
}

TEST_F(StreamRingTest, DataThatDoesNotFitBehindThePositionStartsAgainAtZero) {
    Open(1);  // a data area of 2048000 bytes
    struct Case {
        uint32_t size;
        uint32_t offset;
    };
    // The second block fills the area to its last byte; the third cannot follow it.
    const Case cases[] = {{1000000, 0}, {1048000, 1000000}, {2, 0}, {2047998, 2}, {1, 0}};
    for (uint32_t n = 0; n < std::size(cases); ++n) {
        const std::vector<uint8_t> block = Bytes(cases[n].size, static_cast<uint8_t>(n * 40));
        ASSERT_EQ(Write(block), RingWrite::kWritten);
        const StreamEntry entry = reader_->Entry(n);
        EXPECT_EQ(entry.dataOffset, cases[n].offset) << "block " << n;
        EXPECT_EQ(entry.size, cases[n].size);
        const std::span<const uint8_t> data = reader_->Data(entry);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), block.begin(), block.end()));
    }
}

TEST_F(StreamRingTest, ABlockLargerThanTheDataAreaIsRefusedAndNothingChanges) {
    Open(1);
    const std::vector<uint8_t> block = Bytes(2048001, 0);
    // 2048001 exceeds the 2048000-byte area by one. The refusal posts nothing and takes no entry.
    EXPECT_EQ(Write(block), RingWrite::kRefused);
    EXPECT_EQ(reader_->NextIndex(), 0u);
    EXPECT_EQ(reader_->SemaphoreCount(), 0);
    EXPECT_FALSE(traces_.Matching("refused a block of 2048001 bytes").empty());
    EXPECT_EQ(Write(Bytes(2048000, 0)), RingWrite::kWritten) << "a block of the whole area fits";
}

TEST_F(StreamRingTest, ReaderTakesTheBlocksInOrderThenWaitsInVain) {
    Open(2);
    // A block of zero bytes is written and read like any other.
    const std::vector<std::vector<uint8_t>> blocks = {Bytes(10, 0), Bytes(0, 0), Bytes(3000, 9)};
    for (uint8_t id = 0; id < blocks.size(); ++id) {
        ASSERT_EQ(Write(blocks[id], id), RingWrite::kWritten);
    }
    EXPECT_EQ(reader_->SemaphoreCount(), 3);
    for (uint8_t id = 0; id < blocks.size(); ++id) {
        // Each ReadNext consumes one semaphore count and returns the entries in write order.
        const auto block = reader_->ReadNext(5s);
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(block->entry.mediaId, id);
        EXPECT_EQ(block->data, blocks[id]);
    }
    EXPECT_FALSE(reader_->ReadNext(10ms).has_value());
}

TEST_F(StreamRingTest, AReaderThatCatchesUpTakesOnlyWhatIsWrittenAfterwards) {
    Open(2);
    for (uint8_t id = 0; id < 5; ++id) {
        ASSERT_EQ(Write(Bytes(100, id), id), RingWrite::kWritten);
    }
    // CatchUp drains the semaphore, so blocks written before it are never returned.
    ASSERT_TRUE(reader_->CatchUp(1s));
    EXPECT_EQ(reader_->SemaphoreCount(), 0);
    EXPECT_FALSE(reader_->ReadNext(10ms).has_value()) << "nothing new yet";
    ASSERT_EQ(Write(Bytes(7, 42), 9), RingWrite::kWritten);
    const auto block = reader_->ReadNext(5s);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->entry.mediaId, 9);
    EXPECT_EQ(block->data, Bytes(7, 42));
}

TEST_F(StreamRingTest, ReaderSkipsAnEntryPointingOutsideTheDataArea) {
    Open(1);
    ASSERT_EQ(Write(Bytes(8, 1)), RingWrite::kWritten);
    ASSERT_EQ(Write(Bytes(8, 2)), RingWrite::kWritten);
    // Corrupt entry 0's data offset through a mapping of our own, as a faulty writer would.
    auto raw = SharedSection::Open(Layout::SectionName(1, key_), Layout::SectionSize(1));
    ASSERT_NE(raw, nullptr);
    // With size 8, this offset runs 4 bytes past the end of the data area. Offset 16 within the
    // entry holds the data offset.
    const uint32_t badOffset = Layout::kAudioDataSize - 4;
    std::memcpy(raw->Data() + Layout::EntryOffset(0) + 16, &badOffset, 4);

    // The bad entry still consumes its semaphore count and is traced, so the following ReadNext
    // moves on to entry 1.
    EXPECT_FALSE(reader_->ReadNext(5s).has_value());
    EXPECT_FALSE(traces_.Matching("outside the data area").empty());
    const auto next = reader_->ReadNext(5s);
    ASSERT_TRUE(next.has_value()) << "the reader goes on with the next entry";
    EXPECT_EQ(next->data, Bytes(8, 2));
}

TEST_F(StreamRingTest, ResetZeroesTheDataDrainsTheSemaphoreAndWritesFromZero) {
    Open(1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Write(Bytes(5000, 1)), RingWrite::kWritten);
    }
    // Reset zeroes the data area, sets the data position to 0 and drains the semaphore, but leaves
    // the entry index at 3.
    ASSERT_EQ(ring_->Reset(), RingWrite::kWritten);
    EXPECT_EQ(reader_->SemaphoreCount(), 0);
    EXPECT_EQ(ring_->DataPosition(), 0u);
    const std::span<const uint8_t> area = reader_->Section().subspan(Layout::kDataOffset);
    EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0; }));

    // The reader is lined up with the writer after the reset, so the next ReadNext returns the
    // block written afterwards.
    reader_->SyncToWriter();
    ASSERT_EQ(Write(Bytes(6, 50)), RingWrite::kWritten);
    EXPECT_EQ(reader_->NextIndex(), 4u) << "the entries go on where they were";
    EXPECT_EQ(reader_->Entry(3).dataOffset, 0u);
    const auto block = reader_->ReadNext(5s);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->data, Bytes(6, 50));
}

TEST_F(StreamRingTest, RingsOfOtherKeysOrTypesDoNotShareAnything) {
    const uint32_t key = streamtest::UniqueRingKey();
    const uint32_t otherKey = streamtest::UniqueRingKey();
    auto ring = StreamRing::Create(1, key);
    auto otherKeyRing = StreamRing::Create(1, otherKey);
    auto otherTypeRing = StreamRing::Create(2, key);
    ASSERT_TRUE(ring && otherKeyRing && otherTypeRing);
    const std::vector<uint8_t> block = Bytes(16, 3);
    ASSERT_EQ(ring->Write(1, 0, 0, block.data(), 16, 0), RingWrite::kWritten);

    // Another key with the same type, or the same key with another type, opens a ring that saw no
    // write.
    for (auto [type, k] : {std::pair<uint8_t, uint32_t>{1, otherKey}, {2, key}}) {
        auto reader = StreamRingReader::Open(type, k);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->NextIndex(), 0u);
        EXPECT_EQ(reader->SemaphoreCount(), 0);
    }
    EXPECT_EQ(StreamRingReader::Open(1, key)->NextIndex(), 1u);
}

TEST(StreamRingLifetime, TheCreatorUnlinksSectionMutexAndSemaphore) {
    const uint32_t key = streamtest::UniqueRingKey();
    auto ring = StreamRing::Create(3, key);
    ASSERT_NE(ring, nullptr);
    const std::string names[] = {PosixName(StreamRingLayout::SectionName(3, key)),
                                 PosixName(StreamRingLayout::MutexName(3, key))};
    const std::string semaphore = PosixName(StreamRingLayout::SemaphoreName(3, key));
    auto reader = StreamRingReader::Open(3, key);
    ASSERT_NE(reader, nullptr);
    // Destroying a reader leaves the names in place, so another reader can still open them.
    reader.reset();  // a reader leaves the names alone
    ASSERT_NE(StreamRingReader::Open(3, key), nullptr);

    // Destroying the creating ring unlinks the section, the mutex and the semaphore, so opening
    // any of them by name fails afterwards.
    ring.reset();
    for (const std::string& name : names) {
        errno = 0;
        EXPECT_LT(shm_open(name.c_str(), O_RDONLY, 0), 0) << name;
        EXPECT_EQ(errno, ENOENT) << name;
    }
    EXPECT_EQ(sem_open(semaphore.c_str(), 0), SEM_FAILED);
    EXPECT_EQ(StreamRingReader::Open(3, key), nullptr);
}

}  // namespace
}  // namespace meetingcore
