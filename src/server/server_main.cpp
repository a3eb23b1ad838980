// SPDX-License-Identifier: ISC

#include "check_upload.h"
#include "client_admission.h"
#include "connection_deadline.h"
#include "crypto_init.h"
#include "key_fingerprint.h"
#include "listen_address.h"
#include "public_key.h"
#include "server_options.h"
#include "server_routes.h"
#include "verdict_text.h"
#include "version.h"
#include "version_json.h"

#include <microhttpd.h>

#include <malloc.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vali {

namespace {

constexpr char PROGRAM[] = "vali-pelmora-server";
// What libmicrohttpd may hold for one connection's request line and headers.
constexpr std::size_t CONNECTION_MEMORY = std::size_t{32} * 1024;
// Blocks this large and larger get a mapping of their own, given back to the
// system when freed: a large answer or part list leaves the resident memory
// with it.
constexpr int OWN_MAPPING_THRESHOLD = 128 * 1024;
// Descriptors beyond the connections: the listening socket, epoll and the
// threads' wake-up channels, standard streams.
constexpr rlim_t SPARE_DESCRIPTORS = 64;
constexpr long DRAIN_POLL_NANOSECONDS = 20'000'000;

using Daemon = std::unique_ptr<MHD_Daemon, decltype(&MHD_stop_daemon)>;

void say(const std::string& text)
{
    const std::string line = std::string(PROGRAM) + ": " + text + "\n";
    // Nothing is left to tell when standard error cannot be written.
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

unsigned usable_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

void log_library_message(void* /*cls*/, const char* format, va_list arguments) noexcept
try {
    char text[512];
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    if (length < 0)
        return;
    std::string message(text, std::min(static_cast<std::size_t>(length), sizeof text - 1));
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    say("libmicrohttpd: " + printable(message));
} catch (...) {
    // A message there is no memory for is lost.
}

// Each connection needs a descriptor, and each one let go with answers still
// queued another until they are sent: raise the soft limit that far when the
// hard limit allows it. Returns how many descriptors there are room for
// beyond the connections and the spare ones, at most `connections`; none
// when the connections do not fit.
std::optional<unsigned> allow_descriptors(unsigned connections)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    const rlim_t needed = static_cast<rlim_t>(connections) + SPARE_DESCRIPTORS;
    const rlim_t wanted = needed + connections;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < needed)
            return std::nullopt;
        const rlim_t raised = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
        if (raised > limit.rlim_cur) {
            limit.rlim_cur = raised;
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return std::nullopt;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return connections;
    return static_cast<unsigned>(limit.rlim_cur - needed);
}

std::string bound_address(MHD_Daemon* daemon, const ListenAddress& listen)
{
    sockaddr_storage address = listen.socket_address;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    const std::uint16_t port = htons(info != nullptr ? info->port : 0);
    if (address.ss_family == AF_INET6) {
        sockaddr_in6 ipv6{};
        std::memcpy(&ipv6, &address, sizeof ipv6);
        ipv6.sin6_port = port;
        std::memcpy(&address, &ipv6, sizeof ipv6);
    } else {
        sockaddr_in ipv4{};
        std::memcpy(&ipv4, &address, sizeof ipv4);
        ipv4.sin_port = port;
        std::memcpy(&address, &ipv4, sizeof ipv4);
    }
    return format_socket_address(reinterpret_cast<const sockaddr*>(&address));
}

Daemon start_daemon(ServerContext& context)
{
    const ServerOptions& options = context.options;
    // poll, not epoll: libmicrohttpd 0.9.75's epoll loop sees a client hang up
    // mid-upload only at the idle timeout, and the upload's budget stays
    // spent until then.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC | MHD_USE_ERROR_LOG;
    if (options.listen.socket_address.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    // The address is only read.
    auto* address = reinterpret_cast<sockaddr*>(const_cast<sockaddr_storage*>(&options.listen.socket_address));
    // The logger comes first, so that it hears of trouble with the others;
    // one option and its values a line.
    // clang-format off
    return {MHD_start_daemon(flags, 0, &accept_client, &context, &answer_request, &context,
                MHD_OPTION_EXTERNAL_LOGGER, &log_library_message, nullptr,
                MHD_OPTION_SOCK_ADDR, address,
                MHD_OPTION_CONNECTION_LIMIT, options.max_connections,
                MHD_OPTION_CONNECTION_TIMEOUT, options.timeout_seconds,
                MHD_OPTION_CONNECTION_MEMORY_LIMIT, CONNECTION_MEMORY,
                MHD_OPTION_URI_LOG_CALLBACK, &start_request, &context,
                MHD_OPTION_NOTIFY_COMPLETED, &note_request_end, &context,
                MHD_OPTION_NOTIFY_CONNECTION, &note_connection, &context,
                // libmicrohttpd warns of a pool of one thread: then the list ends here.
                options.threads > 1 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, options.threads,
                MHD_OPTION_END),
        &MHD_stop_daemon};
    // clang-format on
}

// Waits until `done` or `deadline`; false when a second stop signal cut the
// wait short.
template <typename Done> bool wait_for(const sigset_t& stop_signals, std::time_t deadline, Done done)
{
    const timespec pause{0, DRAIN_POLL_NANOSECONDS};
    while (!done() && std::time(nullptr) < deadline) {
        if (sigtimedwait(&stop_signals, nullptr, &pause) > 0)
            return false;
    }
    return true;
}

int serve(const ServerOptions& options)
{
    if (!initialise_crypto()) {
        say("libcrypto cannot be set up");
        return 1;
    }
    (void)mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_THRESHOLD);
    // The signals are taken by sigwait below, in this thread; every thread
    // libmicrohttpd starts inherits this mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr) != 0 || std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
        say("cannot set up signal handling");
        return 1;
    }
    const std::optional<unsigned> draining_room = allow_descriptors(options.max_connections);
    if (!draining_room) {
        say("the limit on open files is too low for " + std::to_string(options.max_connections)
            + " connections; lower --max-connections or raise it (ulimit -n)");
        return 1;
    }

    ServerContext context;
    context.options = options;
    context.budget.limit = upload_budget_limit(options.threads, options.max_upload);
    context.clients.limit = options.max_connections_per_client;
    start_request_refs(context.refs);
    context.version_body = version_json(options.max_upload);
    ready_deadlines(context.deadlines, std::chrono::seconds(options.request_timeout_seconds), options.max_connections,
        *draining_room);
    context.deadlines.idle = std::chrono::seconds(options.timeout_seconds);
    start_deadline_sweep(context.deadlines);
    Daemon daemon = start_daemon(context);
    if (!daemon) {
        stop_deadline_sweep(context.deadlines);
        say("cannot listen on "
            + format_socket_address(reinterpret_cast<const sockaddr*>(&options.listen.socket_address)) + ": "
            + std::strerror(errno));
        return 1;
    }
    say("listening on http://" + bound_address(daemon.get(), options.listen) + "/");

    int signal_number = 0;
    if (sigwait(&stop_signals, &signal_number) != 0) {
        stop_deadline_sweep(context.deadlines);
        return 1;
    }
    context.stopping.store(true);
    const MHD_socket listener = MHD_quiesce_daemon(daemon.get());
    // The socket stays open until libmicrohttpd has stopped, but stops
    // listening now: a new client is refused instead of waiting in the queue.
    if (listener != MHD_INVALID_SOCKET)
        (void)shutdown(listener, SHUT_RDWR);
    // Said once it is true, so that whoever reads the line can rely on it.
    say(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
    // The requests under way get until the idle timeout to finish, and then
    // their answers still queued in the kernel until the same time to reach
    // their clients; a second signal cuts that short.
    const std::time_t deadline = std::time(nullptr) + static_cast<std::time_t>(options.timeout_seconds);
    const bool waiting
        = wait_for(stop_signals, deadline, [&context] { return context.requests_in_flight.load() == 0; });
    daemon.reset();
    if (waiting)
        (void)wait_for(stop_signals, deadline, [&context] { return held_socket_count(context.deadlines) == 0; });
    stop_deadline_sweep(context.deadlines);
    if (listener != MHD_INVALID_SOCKET)
        (void)close(listener);
    return 0;
}

void print_version()
{
    std::printf("%s %s\n", PROGRAM, VALI_VERSION);
    for (std::size_t i = 0; i < BUILTIN_KEY_COUNT; ++i)
        std::printf("built-in key %s: SHA-256 fingerprint %s\n", BUILTIN_KEYS[i].name,
            key_fingerprint(BUILTIN_KEYS[i]).c_str());
    if (demonstration_build())
        std::printf("%s\n", DEMONSTRATION_NOTICE);
}

}

}

int main(int argc, char* argv[])
{
    using namespace vali;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CommandLine line = parse_server_command_line(arguments, usable_cpus());
    switch (line.command) {
    case Command::help:
        (void)std::fputs(server_usage().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case Command::version:
        print_version();
        return std::fflush(stdout) == 0 ? 0 : 1;
    case Command::usage_error:
        say(line.error + "\nTry 'vali-pelmora-server --help'.");
        return 2;
    case Command::serve:
        break;
    }
    return serve(line.options);
}
