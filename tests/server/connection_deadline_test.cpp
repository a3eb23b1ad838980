// SPDX-License-Identifier: ISC

#include "connection_deadline.h"

#include "deadline.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace vali {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connected pair: the server's end and the client's.
struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    ~SocketPair()
    {
        (void)close(ends[0]);
        (void)close(ends[1]);
    }
    int server() const { return ends[0]; }
    // Whether the client sees its connection ended, without waiting.
    bool ended() const
    {
        char byte = 0;
        return recv(ends[1], &byte, 1, MSG_DONTWAIT) == 0;
    }
};

TEST(ConnectionDeadline, CutsEachConnectionPastItsDeadlineOnce)
{
    ConnectionDeadlines deadlines;
    ready_deadlines(deadlines, 5s, 2);
    const SocketPair late;
    const SocketPair fresh;
    const Clock::time_point now = Clock::time_point{} + 1h;
    ASSERT_TRUE(open_timed_connection(deadlines, &late, late.server(), now - 5s));
    ASSERT_TRUE(open_timed_connection(deadlines, &fresh, fresh.server(), now - 4s));
    EXPECT_EQ(cut_late_connections(deadlines, now), 1U);
    EXPECT_TRUE(late.ended());
    EXPECT_FALSE(fresh.ended());
    EXPECT_EQ(cut_late_connections(deadlines, now + 500ms), 0U);
    EXPECT_EQ(cut_late_connections(deadlines, now + 1s), 1U);
    EXPECT_TRUE(fresh.ended());
}

TEST(ConnectionDeadline, TheNextRequestOnAConnectionStartsItsClockAgain)
{
    ConnectionDeadlines deadlines;
    ready_deadlines(deadlines, 5s, 1);
    const SocketPair pair;
    const Clock::time_point opened = Clock::time_point{} + 1h;
    ASSERT_TRUE(open_timed_connection(deadlines, &pair, pair.server(), opened));
    EXPECT_EQ(request_began(deadlines, &pair, opened + 9s), opened);
    restart_connection_clock(deadlines, &pair, opened + 4s);
    EXPECT_EQ(request_began(deadlines, &pair, opened + 9s), opened + 4s);
    EXPECT_EQ(cut_late_connections(deadlines, opened + 8s), 0U);
    EXPECT_FALSE(pair.ended());
    EXPECT_EQ(cut_late_connections(deadlines, opened + 9s), 1U);
    EXPECT_TRUE(pair.ended());
}

TEST(ConnectionDeadline, AForgottenConnectionIsNeverCut)
{
    ConnectionDeadlines deadlines;
    ready_deadlines(deadlines, 5s, 1);
    const SocketPair first;
    const SocketPair second;
    const Clock::time_point now = Clock::time_point{} + 1h;
    ASSERT_TRUE(open_timed_connection(deadlines, &first, first.server(), now));
    // The table holds as many as it was readied for.
    EXPECT_FALSE(open_timed_connection(deadlines, &second, second.server(), now));
    close_timed_connection(deadlines, &first);
    EXPECT_EQ(request_began(deadlines, &first, now + 1s), now + 1s);
    ASSERT_TRUE(open_timed_connection(deadlines, &second, second.server(), now));
    EXPECT_EQ(cut_late_connections(deadlines, now + 1h), 1U);
    EXPECT_FALSE(first.ended());
    EXPECT_TRUE(second.ended());
}

// The table is kept without gaps: closing one connection must forget that
// one, whichever place it holds, and leave the others timed.
TEST(ConnectionDeadline, ClosingOneConnectionLeavesTheOthersTimed)
{
    const struct {
        const char* why;
        std::size_t closed;
    } cases[] = {
        {"the first of three", 0},
        {"the middle one", 1},
        {"the last one", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ConnectionDeadlines deadlines;
        ready_deadlines(deadlines, 5s, 3);
        const SocketPair pairs[3];
        const Clock::time_point now = Clock::time_point{} + 1h;
        for (const SocketPair& pair : pairs)
            ASSERT_TRUE(open_timed_connection(deadlines, &pair, pair.server(), now));
        close_timed_connection(deadlines, &pairs[c.closed]);
        EXPECT_EQ(request_began(deadlines, &pairs[c.closed], now + 1s), now + 1s);
        for (std::size_t i = 0; i < 3; ++i) {
            if (i != c.closed) {
                EXPECT_EQ(request_began(deadlines, &pairs[i], now + 1s), now) << "connection " << i;
            }
        }
        EXPECT_EQ(cut_late_connections(deadlines, now + 5s), 2U);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(pairs[i].ended(), i != c.closed) << "connection " << i;
    }
}

TEST(ConnectionDeadline, TheSweepCutsALateConnectionByItself)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    ConnectionDeadlines deadlines;
    ready_deadlines(deadlines, 100ms, 1);
    const SocketPair pair;
    ASSERT_TRUE(open_timed_connection(deadlines, &pair, pair.server(), Clock::now()));
    start_deadline_sweep(deadlines);
    // The sweep's period and the deadline, many times over.
    const Clock::time_point give_up = Clock::now() + 10s;
    while (!pair.ended() && Clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    stop_deadline_sweep(deadlines);
    EXPECT_TRUE(pair.ended());
}

}

}
