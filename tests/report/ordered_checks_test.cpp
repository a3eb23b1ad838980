// SPDX-License-Identifier: ISC

#include "deadline.h"
#include "ordered_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vali {

namespace {

struct Plan {
    std::size_t logs;
    std::size_t jobs;
    std::size_t window;
    // The delivery after which deliver returns false; logs for none.
    std::size_t stop_after;
};

struct Outcome {
    std::vector<std::string> delivered;
    std::size_t taken = 0;
    std::size_t most_in_flight = 0;
    bool checked_in_place = true;
    // Every delivery that called the list complete came once `next` had said so.
    bool complete_only_once_read = true;
};

// Each check takes a random time, so that logs finish out of order.
Outcome run(const Plan& plan)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    Outcome outcome;
    // Checks run on several threads at once and each takes its own number, hence the atomic.
    // `outcome` and `list_read` are plain, so `next` and `deliver` must not run at the same time
    // as each other.
    std::atomic<std::size_t> seed{0};
    bool list_read = false;
    const auto next = [&](LogCheck& item) {
        // The end of the list shows only when one more log is asked for after the last; until then
        // the total is not known.
        if (outcome.taken == plan.logs) {
            list_read = true;
            return false;
        }
        item.log.path = std::to_string(outcome.taken);
        ++outcome.taken;
        // Logs in flight are those taken and not yet delivered, the new one included: after the
        // fifth is taken with two delivered, three are in flight.
        outcome.most_in_flight = std::max(outcome.most_in_flight, outcome.taken - outcome.delivered.size());
        return true;
    };
    const auto check = [&](LogCheck& item) {
        std::mt19937 random(static_cast<unsigned>(seed++));
        // The wait is between 0 and 299 microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
        // The number in the path is copied to `bytes`, so that `deliver` can tell whether the item
        // it gets was checked and still holds its own result.
        item.bytes = std::stoull(item.log.path);
    };
    const auto deliver = [&](const LogCheck& item, ListProgress list) {
        outcome.checked_in_place = outcome.checked_in_place && std::to_string(item.bytes) == item.log.path;
        // The log being delivered is not in the vector yet, hence the 1 added.
        EXPECT_LE(outcome.delivered.size() + 1, list.taken);
        // The progress line shows the total only when it is known.
        if (list.complete)
            outcome.complete_only_once_read = outcome.complete_only_once_read && list_read && list.taken == plan.logs;
        outcome.delivered.push_back(item.log.path);
        // The log counts as delivered before the answer is given: with stop_after at 10, the tenth
        // delivery is kept and returns false.
        return outcome.delivered.size() != plan.stop_after;
    };
    check_in_order(plan.jobs, plan.window, next, check, deliver);
    return outcome;
}

std::vector<std::string> numbers(std::size_t count)
{
    std::vector<std::string> text;
    for (std::size_t i = 0; i < count; ++i)
        text.push_back(std::to_string(i));
    return text;
}

TEST(CheckInOrder, DeliversInTheOrderTakenWithABoundedWindow)
{
    const struct {
        const char* why;
        Plan plan;
    } cases[] = {
        {"many threads, a window of a few logs each", {600, 8, 32, 600}},
        {"a window as small as the threads", {200, 4, 4, 200}},
        {"one thread, one log at a time", {50, 1, 1, 50}},
        {"more threads than logs", {3, 16, 64, 3}},
        {"no logs", {0, 4, 16, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Outcome outcome = run(c.plan);
        EXPECT_EQ(outcome.delivered, numbers(c.plan.logs));
        EXPECT_LE(outcome.most_in_flight, c.plan.window);
        EXPECT_TRUE(outcome.checked_in_place);
        EXPECT_TRUE(outcome.complete_only_once_read);
    }
}

TEST(CheckInOrder, TakesNoMoreOnceDeliveringFails)
{
    const Plan stopping{1000, 4, 8, 10};
    const Outcome outcome = run(stopping);
    EXPECT_EQ(outcome.delivered, numbers(10));
    // After the tenth delivery a window of 8 may already have been taken, so at most 18 of the
    // 1000 logs are.
    EXPECT_LE(outcome.taken, 10 + stopping.window);
}

}

}
