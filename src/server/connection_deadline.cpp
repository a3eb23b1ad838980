// SPDX-License-Identifier: ISC

#include "connection_deadline.h"

#include "client_admission.h"
#include "server_routes.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

namespace vali {

namespace {

using Clock = std::chrono::steady_clock;

// Linear search by the connection pointer, which serves only as a key and is never followed. The
// iterator points into a vector that other threads change, so the caller must hold the lock for as
// long as it uses the result.
std::vector<TimedConnection>::iterator find_connection(ConnectionDeadlines& deadlines, const void* connection)
{
    return std::find_if(deadlines.open.begin(), deadlines.open.end(),
        [connection](const TimedConnection& open) { return open.connection == connection; });
}

// Unsent bytes are dropped, not left to the kernel, and the client gets a
// reset: on a TCP socket, disconnecting does that at once, whoever closes the
// descriptor later; the shutdown ends a socket of another kind.
void reset_socket(int socket)
{
    // Lingering on with a time of zero makes a close drop what is queued and send a reset instead
    // of an orderly end.
    const linger drop{1, 0};
    (void)setsockopt(socket, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
    sockaddr unspecified{};
    // Connecting to an address of family AF_UNSPEC is how Linux is asked to dissolve a TCP
    // connection.
    unspecified.sa_family = AF_UNSPEC;
    (void)connect(socket, &unspecified, sizeof unspecified);
    (void)shutdown(socket, SHUT_RDWR);
}

// For TCP, SIOCOUTQ also counts bytes sent but not yet acknowledged, so zero means the peer's
// system has taken everything. A failed call counts as nothing queued.
std::size_t queued_bytes(int socket)
{
    int queued = 0;
    return ioctl(socket, SIOCOUTQ, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued) : 0;
}

// The caller holds the lock, which keeps each socket open: its connection is
// forgotten before libmicrohttpd closes it.
std::size_t cut_late(ConnectionDeadlines& deadlines, Clock::time_point now)
{
    std::size_t cut = 0;
    for (TimedConnection& open : deadlines.open) {
        // A connection is late from the exact limit on: with a limit of 30 s, one begun at 100 s
        // is cut at 130 s. An entry already cut stays in the table until its connection closes,
        // and the flag keeps it from being reset and counted again.
        if (open.cut || now - open.since < deadlines.limit)
            continue;
        reset_socket(open.socket);
        open.cut = true;
        ++cut;
    }
    std::vector<DrainingSocket>& draining = deadlines.draining;
    for (std::size_t i = 0; i < draining.size();) {
        const DrainingSocket held = draining[i];
        const bool sent = queued_bytes(held.socket) == 0;
        // Kept only while bytes remain and time is left. A socket that has drained is closed
        // without a reset and is not counted as cut.
        if (!sent && now < held.until) {
            ++i;
            continue;
        }
        if (!sent) {
            reset_socket(held.socket);
            ++cut;
        }
        (void)close(held.socket);
        // The last entry fills the gap, so `i` stays put to look at the moved one next.
        draining[i] = draining.back();
        draining.pop_back();
    }
    return cut;
}

void sweep(ConnectionDeadlines& deadlines)
{
    // The wait releases this lock while it sleeps, so connections can be recorded between sweeps.
    // An early wakeup merely causes an early sweep.
    std::unique_lock hold(deadlines.lock);
    while (!deadlines.stopping) {
        (void)deadlines.wake.wait_for(hold, DEADLINE_SWEEP_PERIOD);
        (void)cut_late(deadlines, Clock::now());
    }
}

}

// Must run before other threads use the table, since it takes no lock. The reserved capacities
// then act as the bounds of both lists, which are checked before each insertion and so never grow.
void ready_deadlines(ConnectionDeadlines& deadlines, Clock::duration limit, unsigned connections, unsigned draining)
{
    deadlines.limit = limit;
    deadlines.open.reserve(connections);
    deadlines.draining.reserve(draining);
}

bool open_timed_connection(ConnectionDeadlines& deadlines, const void* connection, int socket, Clock::time_point now)
{
    const std::scoped_lock hold(deadlines.lock);
    if (deadlines.open.size() == deadlines.open.capacity())
        return false;
    deadlines.open.push_back({connection, socket, now, false, false});
    return true;
}

void restart_connection_clock(ConnectionDeadlines& deadlines, const void* connection, Clock::time_point now)
{
    const std::scoped_lock hold(deadlines.lock);
    const auto open = find_connection(deadlines, connection);
    if (open != deadlines.open.end())
        open->since = now;
}

void fail_timed_connection(ConnectionDeadlines& deadlines, const void* connection)
{
    const std::scoped_lock hold(deadlines.lock);
    const auto open = find_connection(deadlines, connection);
    if (open != deadlines.open.end())
        open->failed = true;
}

// Gives `otherwise` for a connection that is not in the table, such as one refused when it was
// full.
Clock::time_point request_began(ConnectionDeadlines& deadlines, const void* connection, Clock::time_point otherwise)
{
    const std::scoped_lock hold(deadlines.lock);
    const auto open = find_connection(deadlines, connection);
    return open != deadlines.open.end() ? open->since : otherwise;
}

void close_timed_connection(ConnectionDeadlines& deadlines, const void* connection, Clock::time_point now)
{
    const std::scoped_lock hold(deadlines.lock);
    const auto open = find_connection(deadlines, connection);
    if (open == deadlines.open.end())
        return;
    if (!open->cut && queued_bytes(open->socket) > 0) {
        // Closing does not extend the deadline. With a limit of 60 s and an idle time of 30 s, a
        // connection begun at 0 s and closed at 10 s may drain until 40 s, but one closed at 50 s
        // only until 60 s.
        Clock::time_point until = open->since + deadlines.limit;
        if (deadlines.idle > Clock::duration::zero())
            until = std::min(until, now + deadlines.idle);
        // The copy keeps the socket this program's, and thus under the
        // deadline, once its owner has closed the descriptor.
        const int copy = !open->failed && deadlines.draining.size() < deadlines.draining.capacity()
            ? fcntl(open->socket, F_DUPFD_CLOEXEC, 0)
            : -1;
        if (copy >= 0)
            deadlines.draining.push_back({copy, until});
        else
            reset_socket(open->socket);
    }
    *open = deadlines.open.back();
    deadlines.open.pop_back();
}

std::size_t cut_late_connections(ConnectionDeadlines& deadlines, Clock::time_point now)
{
    const std::scoped_lock hold(deadlines.lock);
    return cut_late(deadlines, now);
}

std::size_t held_socket_count(ConnectionDeadlines& deadlines)
{
    const std::scoped_lock hold(deadlines.lock);
    return deadlines.draining.size();
}

void start_deadline_sweep(ConnectionDeadlines& deadlines)
{
    deadlines.sweeper = std::thread(&sweep, std::ref(deadlines));
}

void stop_deadline_sweep(ConnectionDeadlines& deadlines)
{
    if (deadlines.sweeper.joinable()) {
        {
            const std::scoped_lock hold(deadlines.lock);
            // Set under the lock, so the sweeper cannot miss it between testing the flag and
            // starting to wait. The lock is released before the join, because the sweeper needs it
            // to wake and leave its loop.
            deadlines.stopping = true;
        }
        deadlines.wake.notify_all();
        deadlines.sweeper.join();
    }
    // The sweeper has ended by now, so the sockets still draining are reset here, whatever time
    // they had left.
    for (const DrainingSocket& socket : deadlines.draining) {
        reset_socket(socket.socket);
        (void)close(socket.socket);
    }
    deadlines.draining.clear();
}

void note_connection(
    void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) noexcept
{
    try {
        auto& context = *static_cast<ServerContext*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            close_timed_connection(context.deadlines, connection, Clock::now());
        } else {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            // Without its socket it is left to the idle timeout.
            if (info != nullptr) {
                const int queue = ANSWER_QUEUE_BYTES;
                (void)setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue);
                (void)open_timed_connection(context.deadlines, connection, info->connect_fd, Clock::now());
            }
        }
    } catch (...) {
        // A lock that cannot be taken leaves the connection to the idle timeout.
    }
    // Outside the try block, so clients are still counted and given back when the deadline table
    // fails.
    track_connection(cls, connection, socket_context, code);
}

void note_request_end(
    void* cls, MHD_Connection* connection, void** request_slot, MHD_RequestTerminationCode code) noexcept
{
    // Runs first and for every outcome; only a request that did not complete goes on to mark its
    // connection, which makes close_timed_connection reset unsent bytes rather than let them
    // drain.
    finish_request(cls, connection, request_slot, code);
    if (code == MHD_REQUEST_TERMINATED_COMPLETED_OK)
        return;
    try {
        fail_timed_connection(static_cast<ServerContext*>(cls)->deadlines, connection);
    } catch (...) {
        // A lock that cannot be taken leaves its answers to be sent until the deadline.
    }
}

}
