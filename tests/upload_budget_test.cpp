/*
 * Checks that a shared byte budget grants or refuses each reservation whole and stays within its
 * limit, alone and under contention.
 */
#include "upload_budget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST(UploadBudget, RefusesWhatWouldPassTheLimit)
{
    UploadBudget budget;
    budget.limit = 100;
    EXPECT_TRUE(reserve_bytes(budget, 60));
    EXPECT_FALSE(reserve_bytes(budget, 41));
    EXPECT_EQ(budget.held.load(), 60U);
    EXPECT_TRUE(reserve_bytes(budget, 40));
    EXPECT_FALSE(reserve_bytes(budget, 1));
    release_bytes(budget, 60);
    EXPECT_TRUE(reserve_bytes(budget, 60));
    // With 100 held, a plain sum would wrap round to 99 and seem to fit.
    EXPECT_FALSE(reserve_bytes(budget, SIZE_MAX));
}

// Threads that reserve at once never hold more than the limit between them.
TEST(UploadBudget, HoldsUnderThreadsAtOnce)
{
    UploadBudget budget;
    budget.limit = 10;
    std::atomic<std::size_t> holding{0};
    std::atomic<bool> passed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                if (!reserve_bytes(budget, 3))
                    continue;
                // Raised after a grant and lowered before its release, this count never exceeds
                // what is reserved: three grants make 9, a fourth would make 12.
                if (holding.fetch_add(3) + 3 > budget.limit)
                    passed = true;
                holding.fetch_sub(3);
                release_bytes(budget, 3);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(passed.load());
    EXPECT_EQ(budget.held.load(), 0U);
}

}
