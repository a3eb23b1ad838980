// SPDX-License-Identifier: ISC

#include "connection_deadline.h"

#include "deadline.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

namespace vali {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connected pair: the server's end and the client's.
struct SocketPair {
    // -1 is no descriptor, so if socketpair fails, the closes in the destructor touch no other
    // open file.
    int ends[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    // A copy would close the same two descriptors again, when their numbers may already belong to
    // another socket.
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
        // recv gives 0 only at the end of the stream; an open connection with nothing waiting
        // gives -1 and counts as not ended. A waiting byte would be consumed by the call.
        return recv(ends[1], &byte, 1, MSG_DONTWAIT) == 0;
    }
};

// The deadline is 5s and counts as passed when exactly reached: the connection opened at now - 5s
// is cut at now, the one opened at now - 4s is still open at 4.5s and is cut at now + 1s. The zero
// in between also shows that the first is not counted twice.
TEST(ConnectionDeadline, CutsEachConnectionPastItsDeadlineOnce)
{
    ConnectionDeadlines deadlines;
    ready_deadlines(deadlines, 5s, 2);
    const SocketPair late;
    const SocketPair fresh;
    // Times are handed in, so the test needs no sleeping; an hour past the clock's epoch leaves
    // room to subtract from it.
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
    // The time passed in is only the answer for a connection that is not in the table; this one
    // is, so its stored start comes back.
    EXPECT_EQ(request_began(deadlines, &pair, opened + 9s), opened);
    restart_connection_clock(deadlines, &pair, opened + 4s);
    EXPECT_EQ(request_began(deadlines, &pair, opened + 9s), opened + 4s);
    // By the first clock the connection would be 3s late here, but by the restarted one it is only
    // 4s old. Its new deadline falls at opened + 9s.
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
    // Frees the table's only place, which lets the second connection in below.
    close_timed_connection(deadlines, &first, now);
    // Once forgotten, the connection has no stored start, so the time passed in is returned.
    EXPECT_EQ(request_began(deadlines, &first, now + 1s), now + 1s);
    ASSERT_TRUE(open_timed_connection(deadlines, &second, second.server(), now));
    // An hour on, both would be long past 5s; the count of 1 is the second connection alone.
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
        // The address of each pair is the key it was opened under, so closing must use the same
        // one.
        close_timed_connection(deadlines, &pairs[c.closed], now);
        EXPECT_EQ(request_began(deadlines, &pairs[c.closed], now + 1s), now + 1s);
        for (std::size_t i = 0; i < 3; ++i) {
            if (i != c.closed) {
                EXPECT_EQ(request_began(deadlines, &pairs[i], now + 1s), now) << "connection " << i;
            }
        }
        // All three were opened at the same moment, so exactly the two still in the table fall due
        // together.
        EXPECT_EQ(cut_late_connections(deadlines, now + 5s), 2U);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(pairs[i].ended(), i != c.closed) << "connection " << i;
    }
}

// A client's end of a connection whose server end is let go: what it reads
// without waiting, and whether it sees the connection end.
struct ClientView {
    std::size_t bytes = 0;
    bool ended = false;
};

// Reads until recv has nothing more to give. A result of 0 is the end of the stream; a negative
// one, as when nothing is waiting, leaves ended false.
ClientView read_waiting(int client)
{
    ClientView view;
    char piece[4096];
    for (;;) {
        const ssize_t got = recv(client, piece, sizeof piece, MSG_DONTWAIT);
        if (got <= 0) {
            view.ended = got == 0;
            return view;
        }
        view.bytes += static_cast<std::size_t>(got);
    }
}

TEST(ConnectionDeadline, AnswersQueuedWhenAConnectionIsLetGoAreSentUntilTheDeadline)
{
    // Small enough for one send to take whole, and for one 4096-byte read to fetch.
    constexpr std::size_t ANSWER = 1000;
    const std::vector<char> answer(ANSWER, 'a');
    // (what it shows, room for sockets let go, whether its request failed,
    // whether the client reads before the sweep, the sweep's time after the
    // letting go, how many the sweep resets, whether a copy is held then)
    struct Row {
        const char* what;
        unsigned room;
        bool failed;
        bool read_first;
        std::chrono::seconds sweep_after;
        std::size_t reset;
        bool held_before_sweep;
    };
    const Row rows[] = {
        {"read before the deadline, then closed", 1, false, true, 1s, 0, true},
        {"unread at the deadline, reset", 1, false, false, 5s, 1, true},
        {"unread before the deadline, still held", 1, false, false, 4s, 0, true},
        {"its request failed: not held", 1, true, false, 1s, 0, false},
        {"no room to hold it: not held", 0, false, false, 1s, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ConnectionDeadlines deadlines;
        // The last argument is how many let-go sockets may be held; with 0 the connection is
        // dropped at once, even with its answer unread.
        ready_deadlines(deadlines, 5s, 1, row.room);
        int ends[2] = {-1, -1};
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        const Clock::time_point now = Clock::time_point{} + 1h;
        ASSERT_TRUE(open_timed_connection(deadlines, &ends, ends[0], now));
        ASSERT_EQ(send(ends[0], answer.data(), answer.size(), 0), static_cast<ssize_t>(ANSWER));
        // Must come before the close, which forgets the connection and with it the key.
        if (row.failed)
            fail_timed_connection(deadlines, &ends);
        close_timed_connection(deadlines, &ends, now);
        // Its owner closes its descriptor once it is forgotten.
        (void)close(ends[0]);
        // A held copy keeps the stream open although the owner has closed its own descriptor.
        EXPECT_EQ(deadlines.draining.size(), row.held_before_sweep ? 1U : 0U);
        ClientView first{};
        if (row.read_first) {
            first = read_waiting(ends[1]);
            EXPECT_EQ(first.bytes, ANSWER);
            // All 1000 bytes are read, yet the end is not seen, because the held copy is let go
            // only by the sweep that follows.
            EXPECT_FALSE(first.ended);
        }
        EXPECT_EQ(cut_late_connections(deadlines, now + row.sweep_after), row.reset);
        // True only for the row swept at 4s: the answer is unread and the 5s are not up. Reading
        // it first, or reaching the deadline, empties the list.
        const bool still_held = row.held_before_sweep && !row.read_first && row.reset == 0;
        EXPECT_EQ(deadlines.draining.size(), still_held ? 1U : 0U);
        const ClientView last = read_waiting(ends[1]);
        // What was sent already waits at the client's end of this local pair, so every row, even
        // the reset one, delivers the full answer over the two reads.
        EXPECT_EQ(first.bytes + last.bytes, ANSWER);
        EXPECT_EQ(last.ended, !still_held);
        stop_deadline_sweep(deadlines);
        (void)close(ends[1]);
    }
}

// Unlike the tests above, this one uses the real clock and a running sweep, so nothing here calls
// cut_late_connections itself.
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
    // Polls so that the test finishes soon after the cut; the 10s limit, a hundred times the 100ms
    // deadline, only bounds a failing run.
    while (!pair.ended() && Clock::now() < give_up)
        std::this_thread::sleep_for(10ms);
    // Locals are destroyed in reverse order, so the pair closes its descriptors before the table
    // goes. Stopping the sweep first keeps it from meeting a closed descriptor.
    stop_deadline_sweep(deadlines);
    EXPECT_TRUE(pair.ended());
}

}

}
