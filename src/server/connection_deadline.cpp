// SPDX-License-Identifier: ISC

#include "connection_deadline.h"

#include "client_admission.h"
#include "server_routes.h"

#include <sys/socket.h>

#include <algorithm>
#include <functional>

namespace vali {

namespace {

using Clock = std::chrono::steady_clock;

// Searches the table from the front by handle and returns its end for a connection not noted. The
// caller must hold the lock, and keep it while using the iterator, since a close moves entries.
std::vector<TimedConnection>::iterator find_connection(ConnectionDeadlines& deadlines, const void* connection)
{
    return std::find_if(deadlines.open.begin(), deadlines.open.end(),
        [connection](const TimedConnection& open) { return open.connection == connection; });
}

// The caller holds the lock, which keeps each socket open: its connection is
// forgotten before libmicrohttpd closes it.
std::size_t cut_late(ConnectionDeadlines& deadlines, Clock::time_point now)
{
    std::size_t cut = 0;
    for (TimedConnection& open : deadlines.open) {
        // A connection exactly at the limit is late: with a limit of 30 s, one begun 30 s ago is
        // cut.
        if (open.cut || now - open.since < deadlines.limit)
            continue;
        // Unsent bytes of the answer are dropped, not left to the kernel.
        const linger drop{1, 0};
        (void)setsockopt(open.socket, SOL_SOCKET, SO_LINGER, &drop, sizeof drop);
        (void)shutdown(open.socket, SHUT_RDWR);
        // The entry stays until the close notice removes it; without this mark each later sweep
        // would count it again.
        open.cut = true;
        ++cut;
    }
    return cut;
}

// Runs on the sweeper thread. wait_for gives up the lock while it waits, which lets connections be
// noted and closed between sweeps; a spurious wake merely sweeps early.
void sweep(ConnectionDeadlines& deadlines)
{
    std::unique_lock hold(deadlines.lock);
    while (!deadlines.stopping) {
        (void)deadlines.wake.wait_for(hold, DEADLINE_SWEEP_PERIOD);
        (void)cut_late(deadlines, Clock::now());
    }
}

}

// Takes no lock, so it must run before the sweeper starts or a connection is noted.
void ready_deadlines(ConnectionDeadlines& deadlines, Clock::duration limit, unsigned connections)
{
    deadlines.limit = limit;
    deadlines.open.reserve(connections);
}

bool open_timed_connection(ConnectionDeadlines& deadlines, const void* connection, int socket, Clock::time_point now)
{
    const std::scoped_lock hold(deadlines.lock);
    // Refusing at capacity keeps push_back from allocating or moving the entries.
    if (deadlines.open.size() == deadlines.open.capacity())
        return false;
    deadlines.open.push_back({connection, socket, now, false});
    return true;
}

// Leaves the cut mark alone: a connection already shut down gets no second life from a new start
// time.
void restart_connection_clock(ConnectionDeadlines& deadlines, const void* connection, Clock::time_point now)
{
    const std::scoped_lock hold(deadlines.lock);
    const auto open = find_connection(deadlines, connection);
    if (open != deadlines.open.end())
        open->since = now;
}

Clock::time_point request_began(ConnectionDeadlines& deadlines, const void* connection, Clock::time_point otherwise)
{
    const std::scoped_lock hold(deadlines.lock);
    const auto open = find_connection(deadlines, connection);
    return open != deadlines.open.end() ? open->since : otherwise;
}

void close_timed_connection(ConnectionDeadlines& deadlines, const void* connection)
{
    const std::scoped_lock hold(deadlines.lock);
    const auto open = find_connection(deadlines, connection);
    if (open == deadlines.open.end())
        return;
    *open = deadlines.open.back();
    // Order in the table means nothing, so the last entry fills the gap and no others shift.
    deadlines.open.pop_back();
}

std::size_t cut_late_connections(ConnectionDeadlines& deadlines, Clock::time_point now)
{
    const std::scoped_lock hold(deadlines.lock);
    return cut_late(deadlines, now);
}

// The thread keeps a reference to the table, which must outlive it; stop_deadline_sweep has to
// join it before the table is destroyed.
void start_deadline_sweep(ConnectionDeadlines& deadlines)
{
    deadlines.sweeper = std::thread(&sweep, std::ref(deadlines));
}

void stop_deadline_sweep(ConnectionDeadlines& deadlines)
{
    // Makes a stop without a start, or a second stop, do nothing.
    if (!deadlines.sweeper.joinable())
        return;
    {
        // Set under the lock so the sweeper cannot miss it between its test and its wait. The lock
        // is released before the join, because the sweeper needs it to wake and leave.
        const std::scoped_lock hold(deadlines.lock);
        deadlines.stopping = true;
    }
    deadlines.wake.notify_all();
    deadlines.sweeper.join();
}

void note_connection(
    void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) noexcept
{
    try {
        auto& context = *static_cast<ServerContext*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            close_timed_connection(context.deadlines, connection);
        } else {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            // Without its socket it is left to the idle timeout.
            if (info != nullptr)
                (void)open_timed_connection(context.deadlines, connection, info->connect_fd, Clock::now());
        }
    } catch (...) {
        // A lock that cannot be taken leaves the connection to the idle timeout.
    }
    // Outside the try, so a failure above does not skip counting the client or, on close, giving
    // its slot back.
    track_connection(cls, connection, socket_context, code);
}

}
