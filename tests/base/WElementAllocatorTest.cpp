/*
 * Tests WElementAllocator. It grows by whole blocks only when its free list is empty, and hands
 * freed elements out again in the order they were freed. It also survives a failed block
 * allocation, using an AllocateBlock override to force the failure.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/Message.h"
#include "base/WElementAllocator.h"

namespace {

using commonutil::Message;

TEST(WElementAllocator, GrowsByWholeBlocksOnlyWhenTheFreeListIsEmpty) {
    WBASELIB::WElementAllocator<Message> pool(100);
    EXPECT_EQ(pool.TotalAllocated(), 0u);
    std::set<Message*> distinct;
    for (int i = 0; i < 100; ++i) distinct.insert(pool.Alloc());
    EXPECT_EQ(distinct.size(), 100u);
    EXPECT_EQ(pool.TotalAllocated(), 100u);
    Message* first_of_next = pool.Alloc();
    ASSERT_NE(first_of_next, nullptr);
    EXPECT_EQ(distinct.count(first_of_next), 0u);
    // The 101st Alloc adds a second block of 100, doubling the total.
    EXPECT_EQ(pool.TotalAllocated(), 200u);
}

TEST(WElementAllocator, FreedElementsGoToTheEndOfTheFreeList) {
    WBASELIB::WElementAllocator<Message> pool(3);
    Message* a = pool.Alloc();
    Message* b = pool.Alloc();
    Message* c = pool.Alloc();
    pool.Free(b);
    pool.Free(a);
    a->next = reinterpret_cast<Message*>(0x1);  // Free must not trust the stale link
    pool.Free(c);
    // Freed in the order b, a, c, they come back first-in first-out.
    EXPECT_EQ(pool.Alloc(), b);
    EXPECT_EQ(pool.Alloc(), a);
    EXPECT_EQ(pool.Alloc(), c);
    EXPECT_EQ(pool.TotalAllocated(), 3u);
}

// A pool whose next block cannot be had.
class ExhaustiblePool : public WBASELIB::WElementAllocator<Message> {
public:
    using WElementAllocator::WElementAllocator;
    bool fail = false;

protected:
    // Returns no block while fail is set, otherwise the base allocation.
    std::unique_ptr<Message[]> AllocateBlock(std::size_t count) override {
        return fail ? nullptr : WElementAllocator::AllocateBlock(count);
    }
};

TEST(WElementAllocator, AFailedGrowthAnswersNoneAndTheElementsAlreadyThereStillCycle) {
    ExhaustiblePool pool(2);
    Message* a = pool.Alloc();
    Message* b = pool.Alloc();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    pool.fail = true;
    EXPECT_EQ(pool.Alloc(), nullptr);
    pool.Free(a);
    EXPECT_EQ(pool.Alloc(), a);
    // The free list is empty again and growth still fails, so TotalAllocated stays at the first
    // block's 2.
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.TotalAllocated(), 2u);
}

}  // namespace
