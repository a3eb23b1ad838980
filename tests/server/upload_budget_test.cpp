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

// Takes a buffer for `size` bytes and charges it for all of them, as an
// upload that has arrived whole.
UploadBuffer filled_buffer(UploadBudget& budget, std::size_t size)
{
    UploadBuffer buffer = take_buffer(budget, size);
    EXPECT_TRUE(charge_buffer(budget, buffer, size));
    return buffer;
}

TEST(UploadBudget, RoundsBuffersUpToTheGrain)
{
    const struct {
        const char* why;
        std::size_t size;
        std::size_t capacity;
    } cases[] = {
        {"a body of unknown, empty size gets one grain", 0, 64 * KIB},
        {"one byte", 1, 64 * KIB},
        {"exactly a grain is not rounded up", 64 * KIB, 64 * KIB},
        {"a byte past a grain takes two", 64 * KIB + 1, 128 * KIB},
        {"exactly three grains", 192 * KIB, 192 * KIB},
        {"a byte past three grains takes four", 192 * KIB + 1, 256 * KIB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UploadBudget budget;
        budget.limit = 1024 * KIB;
        UploadBuffer buffer = take_buffer(budget, c.size);
        EXPECT_EQ(buffer.capacity, c.capacity);
        // Charged whole, it is charged its capacity and no more.
        EXPECT_TRUE(charge_buffer(budget, buffer, c.size));
        EXPECT_EQ(budget.held, c.capacity);
        give_back_buffer(budget, std::move(buffer));
        EXPECT_EQ(budget.held, 0U);
        EXPECT_EQ(budget.kept_bytes, c.capacity);
    }
}

TEST(UploadBudget, ChargesABufferOnlyWhatIsWrittenToIt)
{
    UploadBudget budget;
    budget.limit = 192 * KIB;
    UploadBuffer buffer = take_buffer(budget, 100 * KIB + 1);
    ASSERT_NE(buffer.bytes, nullptr);
    EXPECT_EQ(buffer.capacity, 128 * KIB);
    EXPECT_EQ(buffer.size, 0U);
    // Its first grain only, until more is written.
    EXPECT_EQ(budget.held, 64 * KIB);
    EXPECT_TRUE(charge_buffer(budget, buffer, 64 * KIB));
    EXPECT_EQ(budget.held, 64 * KIB);
    EXPECT_TRUE(charge_buffer(budget, buffer, 64 * KIB + 1));
    EXPECT_EQ(budget.held, 128 * KIB);
    // Never more than its capacity.
    EXPECT_TRUE(charge_buffer(budget, buffer, 1024 * KIB));
    EXPECT_EQ(budget.held, 128 * KIB);
    // A second upload announcing far more than is left starts all the same.
    UploadBuffer second = take_buffer(budget, 1024 * KIB);
    ASSERT_NE(second.bytes, nullptr);
    EXPECT_EQ(budget.held, 192 * KIB);
    // Its next byte is one too many, and nothing is charged for it.
    EXPECT_FALSE(charge_buffer(budget, second, 64 * KIB + 1));
    EXPECT_EQ(second.charged, 64 * KIB);
    EXPECT_EQ(budget.held, 192 * KIB);
    // Nothing left even for a first grain.
    EXPECT_EQ(take_buffer(budget, 1).capacity, 0U);
    give_back_buffer(budget, std::move(buffer));
    give_back_buffer(budget, std::move(second));
    EXPECT_EQ(budget.held, 0U);
    EXPECT_EQ(budget.kept_bytes, 192 * KIB);
}

TEST(UploadBudget, KeepsBuffersForUploadsTheyFit)
{
    const struct {
        const char* why;
        std::size_t kept;
        std::size_t wanted;
        bool reused;
    } cases[] = {
        {"about as large", 1024 * KIB, 900 * KIB, true},
        {"the same size", 192 * KIB, 192 * KIB, true},
        {"exactly half as large again as wanted", 192 * KIB, 128 * KIB, true},
        {"more than half as large again", 256 * KIB, 128 * KIB, false},
        {"much larger", 1024 * KIB, 100 * KIB, false},
        {"a byte too small", 192 * KIB, 192 * KIB + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UploadBudget budget;
        budget.limit = 4096 * KIB;
        UploadBuffer first = filled_buffer(budget, c.kept);
        first.size = 123;
        const char* memory = first.bytes.get();
        give_back_buffer(budget, std::move(first));
        EXPECT_EQ(budget.held, 0U);
        EXPECT_EQ(budget.kept_bytes, c.kept);
        UploadBuffer again = take_buffer(budget, c.wanted);
        EXPECT_EQ(again.bytes.get() == memory, c.reused);
        EXPECT_EQ(again.size, 0U);
        // Reused or new, it holds its first grain only, until it is written:
        // a slow upload holds no more with a kept buffer than with a new one.
        EXPECT_EQ(budget.held, 64 * KIB);
        EXPECT_EQ(budget.kept_bytes, c.reused ? 0 : c.kept);
        EXPECT_TRUE(charge_buffer(budget, again, c.wanted));
        EXPECT_EQ(budget.held, c.wanted <= 64 * KIB ? 64 * KIB : (c.wanted + 64 * KIB - 1) / (64 * KIB) * (64 * KIB));
        // What it is written is there to be read.
        again.bytes[c.wanted - 1] = 'z';
        EXPECT_EQ(again.bytes[c.wanted - 1], 'z');
        give_back_buffer(budget, std::move(again));
    }
}

TEST(UploadBudget, TakesTheSmallestKeptBufferThatFits)
{
    UploadBudget budget;
    budget.limit = 4096 * KIB;
    UploadBuffer large = filled_buffer(budget, 256 * KIB);
    UploadBuffer small = filled_buffer(budget, 192 * KIB);
    UploadBuffer tiny = filled_buffer(budget, 64 * KIB);
    const char* small_memory = small.bytes.get();
    give_back_buffer(budget, std::move(large));
    give_back_buffer(budget, std::move(small));
    give_back_buffer(budget, std::move(tiny));
    // 192 and 256 KiB both fit 129 KiB (192 KiB rounded).
    UploadBuffer taken = take_buffer(budget, 129 * KIB);
    EXPECT_EQ(taken.bytes.get(), small_memory);
    EXPECT_EQ(budget.kept_bytes, 320 * KIB);
    give_back_buffer(budget, std::move(taken));
}

TEST(UploadBudget, KeptBuffersGiveWayToRequests)
{
    UploadBudget budget;
    budget.limit = 1024 * KIB;
    give_back_buffer(budget, filled_buffer(budget, 300 * KIB));
    give_back_buffer(budget, filled_buffer(budget, 600 * KIB));
    // Both kept: 320 + 640 KiB.
    EXPECT_EQ(budget.kept_bytes, 960 * KIB);
    EXPECT_TRUE(reserve_bytes(budget, 100 * KIB));
    // The largest went first, and was enough.
    EXPECT_EQ(budget.kept_bytes, 320 * KIB);
    EXPECT_FALSE(reserve_bytes(budget, 925 * KIB));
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
                const std::size_t size = (64 + (t * 37 + i) % 100) * KIB;
                UploadBuffer buffer = take_buffer(budget, size);
                if (buffer.capacity == 0)
                    continue;
                if (!charge_buffer(budget, buffer, size)) {
                    give_back_buffer(budget, std::move(buffer));
                    continue;
                }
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
