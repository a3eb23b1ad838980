// SPDX-License-Identifier: ISC

#include "upload_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vali {

namespace {

constexpr std::size_t KIB = 1024;

TEST(UploadBudget, RefusesWhatWouldPassTheLimit)
{
    UploadBudget budget;
    budget.limit = 100;
    EXPECT_TRUE(reserve_bytes(budget, 60));
    EXPECT_FALSE(reserve_bytes(budget, 41));
    EXPECT_EQ(budget.held, 60U);
    EXPECT_TRUE(reserve_bytes(budget, 40));
    EXPECT_FALSE(reserve_bytes(budget, 1));
    release_bytes(budget, 60);
    EXPECT_TRUE(reserve_bytes(budget, 60));
    EXPECT_FALSE(reserve_bytes(budget, SIZE_MAX));
    EXPECT_EQ(budget.held, 100U);
}

TEST(UploadBudget, ChargesABufferItsWholeCapacity)
{
    UploadBudget budget;
    budget.limit = 1024 * KIB;
    const UploadBuffer buffer = take_buffer(budget, 100 * KIB + 1);
    ASSERT_NE(buffer.bytes, nullptr);
    EXPECT_EQ(buffer.capacity, 128 * KIB);
    EXPECT_EQ(buffer.size, 0U);
    EXPECT_EQ(budget.held, 128 * KIB);
    // 1024 - 128 KiB are left: a body of 897 KiB needs 960.
    const UploadBuffer refused = take_buffer(budget, 897 * KIB);
    EXPECT_EQ(refused.capacity, 0U);
    EXPECT_EQ(refused.bytes, nullptr);
    EXPECT_EQ(budget.held, 128 * KIB);
}

TEST(UploadBudget, KeepsBuffersForUploadsTheyFit)
{
    UploadBudget budget;
    budget.limit = 4096 * KIB;
    UploadBuffer first = take_buffer(budget, 1000 * KIB);
    first.size = 123;
    const char* memory = first.bytes.get();
    give_back_buffer(budget, std::move(first));
    EXPECT_EQ(budget.held, 0U);
    EXPECT_EQ(budget.kept_bytes, 1024 * KIB);

    // Much smaller: a fresh buffer, the kept one stays.
    UploadBuffer small = take_buffer(budget, 100 * KIB);
    EXPECT_NE(small.bytes.get(), memory);
    EXPECT_EQ(budget.kept_bytes, 1024 * KIB);
    // About as large: the kept one, emptied.
    UploadBuffer again = take_buffer(budget, 900 * KIB);
    EXPECT_EQ(again.bytes.get(), memory);
    EXPECT_EQ(again.size, 0U);
    EXPECT_EQ(budget.kept_bytes, 0U);
    EXPECT_EQ(budget.held, 1152 * KIB);
    give_back_buffer(budget, std::move(small));
    give_back_buffer(budget, std::move(again));
    EXPECT_EQ(budget.held, 0U);
}

TEST(UploadBudget, KeptBuffersGiveWayToRequests)
{
    UploadBudget budget;
    budget.limit = 1024 * KIB;
    give_back_buffer(budget, take_buffer(budget, 300 * KIB));
    give_back_buffer(budget, take_buffer(budget, 600 * KIB));
    // Both kept: 320 + 640 KiB.
    EXPECT_EQ(budget.kept_bytes, 960 * KIB);
    EXPECT_TRUE(reserve_bytes(budget, 100 * KIB));
    // The largest went first, and was enough.
    EXPECT_EQ(budget.kept_bytes, 320 * KIB);
    const UploadBuffer large = take_buffer(budget, 900 * KIB);
    EXPECT_EQ(large.capacity, 0U);
    EXPECT_EQ(budget.kept_bytes, 320 * KIB);
    EXPECT_TRUE(reserve_bytes(budget, 700 * KIB));
    EXPECT_EQ(budget.kept_bytes, 0U);
    EXPECT_EQ(budget.held, 800 * KIB);
}

// Threads that take and give back at once never hold, with what is kept,
// more than the limit between them.
TEST(UploadBudget, HoldsUnderThreadsAtOnce)
{
    UploadBudget budget;
    budget.limit = 512 * KIB;
    std::atomic<std::size_t> holding{0};
    std::atomic<bool> passed{false};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < 2000; ++i) {
                UploadBuffer buffer = take_buffer(budget, (64 + (t * 37 + i) % 100) * KIB);
                if (buffer.capacity == 0)
                    continue;
                if (holding.fetch_add(buffer.capacity) + buffer.capacity > budget.limit)
                    passed = true;
                buffer.bytes[buffer.capacity - 1] = 'x';
                holding.fetch_sub(buffer.capacity);
                give_back_buffer(budget, std::move(buffer));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(passed.load());
    EXPECT_EQ(budget.held, 0U);
    EXPECT_LE(budget.kept_bytes, budget.limit);
}

}

}
