// SPDX-License-Identifier: ISC

#pragma once

namespace vali {

// Far longer than any test that waits on threads takes under the sanitizers.
constexpr unsigned THREAD_TEST_SECONDS = 30;

// A program such a test runs ends well within that, so that it is killed and
// gone before the test is.
constexpr unsigned PROGRAM_IN_THREAD_TEST_SECONDS = 10;

// While one lives, this test program ends with a message and status 1 once
// `seconds` have passed: a test that waits on threads then fails in seconds
// when they deadlock, instead of hanging until the suite's own limit.
struct Deadline {
    explicit Deadline(unsigned seconds);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

}
