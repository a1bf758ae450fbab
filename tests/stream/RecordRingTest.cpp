/*
 * Checks the record ring's shared layout and behaviour from outside: each test writes through a
 * RecordRing and inspects the same named section and semaphore through a RecordRingReader opened
 * under the same key. Slots are read back both raw, by byte offset, and through the reader's Slot,
 * NextIndex and ReadNext, and each accepted write is expected to post the semaphore once.
 */
#include "stream/RecordRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <vector>

#include "RingTestData.h"
#include "support/TraceCapture.h"

namespace meetingcore {
namespace {

using namespace std::chrono_literals;
using Layout = RecordRingLayout;

using streamtest::Bytes;

// Copies through memcpy because offsets such as 2060 are not 4-aligned; the word comes back in
// host byte order.
uint32_t WordAt(std::span<const uint8_t> section, std::size_t offset) {
    uint32_t value;
    std::memcpy(&value, section.data() + offset, 4);
    return value;
}

class RecordRingTest : public ::testing::Test {
protected:
    // A fresh key per test keeps parallel test processes off each other's ring; the reader is
    // opened only after Create has made the names it opens.
    void SetUp() override {
        instance_ = streamtest::UniqueRingKey();
        ring_ = RecordRing::Create(instance_);
        ASSERT_NE(ring_, nullptr);
        reader_ = RecordRingReader::Open(instance_);
        ASSERT_NE(reader_, nullptr);
    }
    RingWrite Write(const std::vector<uint8_t>& data) {
        return ring_->Write(data.data(), static_cast<uint32_t>(data.size()));
    }

    // Declared first, so it is built before and destroyed after the ring and reader whose traces
    // the tests look for.
    testsupport::TraceCapture traces_;
    uint32_t instance_ = 0;
    std::unique_ptr<RecordRing> ring_;
    std::unique_ptr<RecordRingReader> reader_;
};

TEST_F(RecordRingTest, SlotsLieEvery2052BytesFromOffset4) {
    // 4104008 is where slot 1999's data ends: 4 + 1999 * 2052 for the slot, then 4 empty bytes, 4
    // size bytes and 2048 data bytes.
    ASSERT_EQ(reader_->Section().size(), 4104008u);
    const std::vector<uint8_t> full = Bytes(2048, 1);
    const std::vector<uint8_t> small = Bytes(3, 200);
    ASSERT_EQ(Write(full), RingWrite::kWritten);
    ASSERT_EQ(Write(small), RingWrite::kWritten);

    const std::span<const uint8_t> s = reader_->Section();
    // The next index at offset 4 sits in slot 0's empty lead word, so slot 0's size is at 8 and
    // its data at 12; slot 1 starts at 2056, with its size at 2060 and data at 2064.
    EXPECT_EQ(WordAt(s, 0), 0u);
    EXPECT_EQ(WordAt(s, 4), 2u) << "next index";
    EXPECT_EQ(WordAt(s, 8), 2048u) << "slot 0's size";
    EXPECT_TRUE(std::equal(full.begin(), full.end(), s.begin() + 12));
    EXPECT_EQ(WordAt(s, 2056 + 4), 3u) << "slot 1's size";
    EXPECT_TRUE(std::equal(small.begin(), small.end(), s.begin() + 2056 + 8));
    // Slot 0's data runs into slot 1's first four bytes, which carry nothing.
    EXPECT_EQ(s[2056 + 3], full.back());
    // Slot 2's size word is still 0 because only two blocks were written.
    EXPECT_EQ(WordAt(s, Layout::SlotOffset(2) + 4), 0u);
}

TEST_F(RecordRingTest, IndexWrapsFrom1999ToSlot0) {
    // After these 2000 writes the index reads 2000 rather than 0; the wrap comes with the next
    // write, which lands in slot 0 and leaves the index at 1. Slot 1999 holds 1 + 1999 % 7 = 5
    // bytes.
    for (uint32_t i = 0; i < 2000; ++i) {
        ASSERT_EQ(Write(Bytes(1 + i % 7, static_cast<uint8_t>(i))), RingWrite::kWritten);
    }
    EXPECT_EQ(reader_->NextIndex(), 2000u);
    EXPECT_EQ(reader_->Slot(1999).size(), 1u + 1999 % 7);

    ASSERT_EQ(Write(Bytes(9, 42)), RingWrite::kWritten);
    EXPECT_EQ(reader_->NextIndex(), 1u);
    const std::span<const uint8_t> slot0 = reader_->Slot(0);
    EXPECT_EQ(std::vector<uint8_t>(slot0.begin(), slot0.end()), Bytes(9, 42));
    // Nothing was read, so all 2001 posts are still pending.
    EXPECT_EQ(reader_->SemaphoreCount(), 2001);
}

TEST_F(RecordRingTest, ABlockOver2048BytesIsRefusedAndNeverWritten) {
    EXPECT_EQ(Write(Bytes(2049, 5)), RingWrite::kRefused);
    EXPECT_EQ(reader_->NextIndex(), 0u);
    EXPECT_EQ(reader_->SemaphoreCount(), 0);
    const std::span<const uint8_t> s = reader_->Section();
    // 4200 bytes cover the header, slot 0 where the refused block would have gone, and slot 1.
    EXPECT_TRUE(std::all_of(s.begin(), s.begin() + 4200, [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(traces_.Matching("refused a block of 2049 bytes").empty());
    // 2048, one byte under the refused size, is still accepted.
    EXPECT_EQ(Write(Bytes(2048, 5)), RingWrite::kWritten);
}

TEST_F(RecordRingTest, ReaderTakesEachReleasedSlotOnce) {
    // The empty block shows that a zero-length write still takes a slot and a post.
    const std::vector<std::vector<uint8_t>> blocks = {Bytes(1920, 0), Bytes(0, 0), Bytes(7, 7)};
    for (const auto& block : blocks) {
        ASSERT_EQ(Write(block), RingWrite::kWritten);
    }
    EXPECT_EQ(reader_->SemaphoreCount(), 3);
    for (const auto& block : blocks) {
        const auto data = reader_->ReadNext(5s);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(*data, block);
    }
    EXPECT_EQ(reader_->SemaphoreCount(), 0);
    EXPECT_FALSE(reader_->ReadNext(10ms).has_value());
}

TEST_F(RecordRingTest, AReaderOpenedAfterWritesCatchesUpAndTakesOnlyNewBlocks) {
    for (uint8_t i = 0; i < 3; ++i) {
        ASSERT_EQ(Write(Bytes(100, i)), RingWrite::kWritten);
    }
    // A reader that comes late stands at the writer's index with three releases pending: without
    // catching up it would take slots the writer has not filled yet.
    auto late = RecordRingReader::Open(instance_);
    ASSERT_NE(late, nullptr);
    // CatchUp drops the three pending releases, so the count is 0, a short ReadNext finds nothing,
    // and only the block written afterwards is read.
    late->CatchUp();
    EXPECT_EQ(late->SemaphoreCount(), 0);
    EXPECT_FALSE(late->ReadNext(10ms).has_value());
    ASSERT_EQ(Write(Bytes(5, 77)), RingWrite::kWritten);
    const auto block = late->ReadNext(5s);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(*block, Bytes(5, 77));
}

TEST(RecordRingCreate, ALeftoverSectionOfTheSameNameIsReplacedByAZeroFilledOne) {
    const uint32_t instance = streamtest::UniqueRingKey();
    // What a client that died would leave behind: the name, full of old audio.
    auto leftover = SharedSection::Create(RecordRingLayout::SectionName(instance),
                                          RecordRingLayout::kSectionSize);
    ASSERT_NE(leftover, nullptr);
    // Fills the stale section so that any byte carried into the new ring would show as 0x5A.
    std::memset(leftover->Data(), 0x5A, leftover->Size());

    auto ring = RecordRing::Create(instance);
    ASSERT_NE(ring, nullptr);
    auto reader = RecordRingReader::Open(instance);
    ASSERT_NE(reader, nullptr);
    const std::span<const uint8_t> s = reader->Section();
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](uint8_t b) { return b == 0; }));
    // The old mapping keeps its 0x5A bytes, so Create made a new object under the name rather than
    // clearing the old one.
    EXPECT_EQ(leftover->Data()[100], 0x5A) << "whoever mapped the old one keeps its pages";
}

TEST(RecordRingCreate, DestroyingTheRingUnlinksItsNames) {
    const uint32_t instance = streamtest::UniqueRingKey();
    auto ring = RecordRing::Create(instance);
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(RecordRingReader::Open(instance), nullptr);
    ring.reset();
    // Once the ring is reset, neither its section nor its semaphore can be opened by name.
    EXPECT_EQ(RecordRingReader::Open(instance), nullptr);
    EXPECT_EQ(NamedSemaphore::Open(RecordRingLayout::SemaphoreName(instance)), nullptr);
}

}  // namespace
}  // namespace meetingcore
