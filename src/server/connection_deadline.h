// SPDX-License-Identifier: ISC

#pragma once

#include <microhttpd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace vali {

// How often the open connections are looked at: one is closed at most this
// long after its deadline.
constexpr std::chrono::milliseconds DEADLINE_SWEEP_PERIOD{200};

// An open connection and when its current request began: when the
// connection opened, or when the request before it on the connection ended.
struct TimedConnection {
    const void* connection = nullptr;
    int socket = -1;
    std::chrono::steady_clock::time_point since;
    bool cut = false;
    // A request on it ended without its whole answer queued: what is queued
    // is dropped when it closes.
    bool failed = false;
};

// The kernel's room for one connection's answers not yet sent (it doubles
// what it is asked for): pipelined requests are read and answered no further
// while it is full.
constexpr int ANSWER_QUEUE_BYTES = 128 * 1024;

// A connection libmicrohttpd has closed while its answers were still queued
// in the kernel: a copy of its socket, held until they are sent or `until`.
struct DrainingSocket {
    int socket = -1;
    std::chrono::steady_clock::time_point until;
};

// The connections whose request, from its first byte to the last byte of its
// answer, may take `limit`: a thread resets those past it, whatever stage
// they are in and however steadily their client sends or reads, and those
// libmicrohttpd has let go whose answers have not reached their client by
// then, or within `idle` of being let go.
struct ConnectionDeadlines {
    std::chrono::steady_clock::duration limit{};
    std::chrono::steady_clock::duration idle{};
    std::mutex lock;
    std::vector<TimedConnection> open;
    std::vector<DrainingSocket> draining;
    std::condition_variable wake;
    bool stopping = false;
    std::thread sweeper;
};

// Readies the table for `connections` at once and `draining` let go with
// answers still queued, so that opening or letting go of one never
// allocates, and sets the limit. One let go past those is reset.
void ready_deadlines(ConnectionDeadlines& deadlines, std::chrono::steady_clock::duration limit, unsigned connections,
    unsigned draining = 0);

// Notes a connection that opened at `now`; false when it cannot be noted.
bool open_timed_connection(
    ConnectionDeadlines& deadlines, const void* connection, int socket, std::chrono::steady_clock::time_point now);

// Its request has ended at `now`: the next one's time begins.
void restart_connection_clock(
    ConnectionDeadlines& deadlines, const void* connection, std::chrono::steady_clock::time_point now);

// Its request has ended unanswered (past its time, refused by closing, its
// client gone): the answers still queued are dropped when it closes.
void fail_timed_connection(ConnectionDeadlines& deadlines, const void* connection);

// When the connection's current request began; `otherwise` for one not noted.
std::chrono::steady_clock::time_point request_began(
    ConnectionDeadlines& deadlines, const void* connection, std::chrono::steady_clock::time_point otherwise);

// Forgets a connection at `now`, before its owner closes its socket; answers
// still queued in the kernel go on being sent until the deadline.
void close_timed_connection(
    ConnectionDeadlines& deadlines, const void* connection, std::chrono::steady_clock::time_point now);

// Resets the sockets of the connections past their deadline at `now`, once
// each, so that the kernel drops what it holds for them; their owner sees
// them end and closes them. Closes the sockets let go whose answers have
// been sent, and resets those past their time. Returns how many were reset.
std::size_t cut_late_connections(ConnectionDeadlines& deadlines, std::chrono::steady_clock::time_point now);

// How many sockets let go with answers still queued are held.
std::size_t held_socket_count(ConnectionDeadlines& deadlines);

// Starts and stops the thread that cuts them every DEADLINE_SWEEP_PERIOD;
// stopping resets the sockets still held.
void start_deadline_sweep(ConnectionDeadlines& deadlines);
void stop_deadline_sweep(ConnectionDeadlines& deadlines);

// libmicrohttpd's connection notice, with the ServerContext as `cls`: counts
// the connection for its client, bounds its queued answers and notes it for
// its deadline.
void note_connection(
    void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) noexcept;

// libmicrohttpd's notice of a request's end, with the ServerContext as `cls`:
// finishes the request and notes whether it was answered.
void note_request_end(
    void* cls, MHD_Connection* connection, void** request_slot, MHD_RequestTerminationCode code) noexcept;

}
