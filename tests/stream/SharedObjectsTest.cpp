/*
 * Checks the shared-object layer the rings are built on: how system-style names become POSIX
 * names, which names each ring uses, that the objects exist in the filesystem under those names,
 * and the limits of semaphores and sections.
 */
#include "stream/SharedObjects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "RingTestData.h"
#include "stream/RecordRing.h"
#include "stream/StreamRing.h"

namespace meetingcore {
namespace {

TEST(PosixName, DropsTheNamespaceAndReplacesWhatPosixNamesCannotHold) {
    struct Case {
        std::string systemName;
        std::string posixName;
    };
    // Only one leading Global or Local namespace, spelt exactly so, is dropped; backslash, slash,
    // space and colon then become underscores while dots and hyphens stay, all behind a fixed
    // prefix.
    const Case cases[] = {
        {"Global\\SemStream1_9088", "/orvanta.SemStream1_9088"},
        {"Local\\SemStream2_9090", "/orvanta.SemStream2_9090"},
        {"MemStream6_9088Mutex", "/orvanta.MemStream6_9088Mutex"},
        {"Global\\Global\\x", "/orvanta.Global_x"},  // only one leading namespace goes
        {"Session\\1/a b:c.d-e", "/orvanta.Session_1_a_b_c.d-e"},
        {"global\\x", "/orvanta.global_x"},  // the namespace is spelt as the system spells it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PosixName(c.systemName), c.posixName) << c.systemName;
    }
}

TEST(RingNames, AreTheHelpersNames) {
    EXPECT_EQ(StreamRingLayout::SemaphoreName(1, 9088), "Global\\SemStream1_9088");
    EXPECT_EQ(StreamRingLayout::SectionName(6, 9092), "MemStream6_9092");
    EXPECT_EQ(StreamRingLayout::MutexName(2, 0), "MemStream2_0Mutex");
    EXPECT_EQ(RecordRingLayout::SemaphoreName(9088), "Global\\SemScreenRecord9088");
    EXPECT_EQ(RecordRingLayout::SectionName(9088), "MemScreenRecord9088");
}

// On Linux POSIX shared memory appears under /dev/shm by name and glibc keeps named semaphores
// there with a sem. prefix, so each mapped name can be checked as a file; the mutex appears as
// shared memory of its own.
TEST(RingNames, TheObjectsExistUnderTheMappedNames) {
    const uint32_t key = streamtest::UniqueRingKey();
    auto ring = StreamRing::Create(1, key);
    ASSERT_NE(ring, nullptr);
    const std::string suffix = "1_" + std::to_string(key);
    EXPECT_EQ(access(("/dev/shm/orvanta.MemStream" + suffix).c_str(), F_OK), 0);
    EXPECT_EQ(access(("/dev/shm/orvanta.MemStream" + suffix + "Mutex").c_str(), F_OK), 0);
    EXPECT_EQ(access(("/dev/shm/sem.orvanta.SemStream" + suffix).c_str(), F_OK), 0);
}

TEST(NamedSemaphore, APostAtTheMaximumCountDoesNothing) {
    auto semaphore =
        NamedSemaphore::Create("Global\\SemTest" + std::to_string(streamtest::UniqueRingKey()));
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(semaphore->Count(), 0);
    // Each post up to kMaxCount succeeds; the one past it returns false and leaves the count where
    // it was, and Drain brings it back to 0 so posting works again.
    for (int i = 0; i < NamedSemaphore::kMaxCount; ++i) {
        ASSERT_TRUE(semaphore->Post()) << i;
    }
    EXPECT_FALSE(semaphore->Post());
    EXPECT_EQ(semaphore->Count(), NamedSemaphore::kMaxCount);
    semaphore->Drain();
    EXPECT_EQ(semaphore->Count(), 0);
    EXPECT_TRUE(semaphore->Post());
}

TEST(SharedSection, OpenRefusesASectionShorterThanAsked) {
    const std::string name = "MemTest" + std::to_string(streamtest::UniqueRingKey());
    auto section = SharedSection::Create(name, 4096);
    ASSERT_NE(section, nullptr);
    // Open accepts the section's own size but returns null for a larger size or a name that does
    // not exist.
    EXPECT_NE(SharedSection::Open(name, 4096), nullptr);
    EXPECT_EQ(SharedSection::Open(name, 4097), nullptr);
    EXPECT_EQ(SharedSection::Open(name + "x", 1), nullptr);
}

TEST(SharedSection, ZeroClearsExactlyTheRangeAcrossPageEdges) {
    const std::string name = "MemTest" + std::to_string(streamtest::UniqueRingKey());
    const std::size_t size = 5 * 4096 + 100;
    auto section = SharedSection::Create(name, size);
    ASSERT_NE(section, nullptr);
    std::memset(section->Data(), 0xFF, size);
    // Offset 10 with length size - 20 ends 10 bytes before the end, so only the first and last 10
    // bytes keep 0xFF.
    section->Zero(10, size - 20);  // ragged at both ends, whole pages between
    for (std::size_t i = 0; i < size; ++i) {
        const bool inside = i >= 10 && i < size - 10;
        ASSERT_EQ(section->Data()[i], inside ? 0 : 0xFF) << i;
    }
}

}  // namespace
}  // namespace meetingcore
