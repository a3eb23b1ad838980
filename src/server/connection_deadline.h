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
};

// The connections whose request, from its first byte to the last byte of its
// answer, may take `limit`: a thread closes those past it, whatever stage
// they are in and however steadily their client sends or reads.
struct ConnectionDeadlines {
    std::chrono::steady_clock::duration limit{};
    std::mutex lock;
    std::vector<TimedConnection> open;
    std::condition_variable wake;
    bool stopping = false;
    std::thread sweeper;
};

// Readies the table for `connections` at once, so that opening one never
// allocates, and sets the limit.
void ready_deadlines(ConnectionDeadlines& deadlines, std::chrono::steady_clock::duration limit, unsigned connections);

// Notes a connection that opened at `now`; false when it cannot be noted.
bool open_timed_connection(
    ConnectionDeadlines& deadlines, const void* connection, int socket, std::chrono::steady_clock::time_point now);

// Its request has ended at `now`: the next one's time begins.
void restart_connection_clock(
    ConnectionDeadlines& deadlines, const void* connection, std::chrono::steady_clock::time_point now);

// When the connection's current request began; `otherwise` for one not noted.
std::chrono::steady_clock::time_point request_began(
    ConnectionDeadlines& deadlines, const void* connection, std::chrono::steady_clock::time_point otherwise);

// Forgets a connection, before its socket is closed.
void close_timed_connection(ConnectionDeadlines& deadlines, const void* connection);

// Shuts down the sockets of the connections past their deadline at `now`,
// once each; their owner sees them end and closes them. Returns how many.
std::size_t cut_late_connections(ConnectionDeadlines& deadlines, std::chrono::steady_clock::time_point now);

// Starts and stops the thread that cuts them every DEADLINE_SWEEP_PERIOD.
void start_deadline_sweep(ConnectionDeadlines& deadlines);
void stop_deadline_sweep(ConnectionDeadlines& deadlines);

// libmicrohttpd's connection notice, with the ServerContext as `cls`: counts
// the connection for its client and notes it for its deadline.
void note_connection(
    void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) noexcept;

}
