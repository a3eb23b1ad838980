// SPDX-License-Identifier: ISC

#include "held_answer.h"

#include <gtest/gtest.h>

#include <string>

namespace vali {

namespace {

constexpr std::size_t BOUND = 4096;

// An answer is charged the most it may take while it is built, then the
// memory its text holds: its characters and the terminating byte after them.
TEST(HeldAnswer, IsChargedWhatItsTextHoldsOnceBuilt)
{
    const struct {
        const char* why;
        std::size_t size;
    } cases[] = {
        {"an empty answer", 0},
        {"a short answer", 40},
        {"a tenth of the bound", 400},
        {"half the bound", BOUND / 2},
        {"a byte past half the bound, which is not copied", BOUND / 2 + 1},
        {"the whole bound", BOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UploadBudget budget;
        budget.limit = 2 * BOUND;
        HeldAnswerPointer answer = hold_answer(budget, BOUND);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(budget.held, BOUND);
        EXPECT_GE(answer->text.capacity(), BOUND);
        answer->text.assign(c.size, 'x');
        settle_answer(*answer);
        EXPECT_EQ(answer->text, std::string(c.size, 'x'));
        // The bound stays charged when the text holds all of it.
        const std::size_t holds = answer->text.capacity() + 1;
        EXPECT_EQ(budget.held, holds < BOUND ? holds : BOUND) << "capacity " << answer->text.capacity();
        EXPECT_EQ(answer->charged, budget.held);
        answer.reset();
        EXPECT_EQ(budget.held, 0U);
    }
}

TEST(HeldAnswer, IsNotMadeWhenTheBudgetCannotHoldItsBound)
{
    UploadBudget budget;
    budget.limit = BOUND;
    ASSERT_TRUE(reserve_bytes(budget, 1));
    EXPECT_EQ(hold_answer(budget, BOUND), nullptr);
    EXPECT_EQ(budget.held, 1U);
    HeldAnswerPointer fits = hold_answer(budget, BOUND - 1);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(budget.held, BOUND);
    fits.reset();
    EXPECT_EQ(budget.held, 1U);
}

}

}
