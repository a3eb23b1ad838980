// SPDX-License-Identifier: ISC

#pragma once

#include "client_address.h"
#include "client_limit.h"
#include "listen_address.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vali {

constexpr char DEFAULT_LISTEN[] = "127.0.0.1:8080";
constexpr std::size_t DEFAULT_MAX_UPLOAD = std::size_t{32} << 20;
constexpr unsigned DEFAULT_MAX_CONNECTIONS = 1000;
constexpr unsigned DEFAULT_TIMEOUT_SECONDS = 30;
constexpr unsigned DEFAULT_REQUEST_TIMEOUT_SECONDS = 300;
// A site gets a /64 or more: its addresses are one client, however many it uses.
constexpr unsigned DEFAULT_IPV6_CLIENT_PREFIX = 64;

struct ServerOptions {
    ListenAddress listen;
    unsigned threads = 1;
    std::size_t max_upload = DEFAULT_MAX_UPLOAD;
    unsigned max_connections = DEFAULT_MAX_CONNECTIONS;
    unsigned timeout_seconds = DEFAULT_TIMEOUT_SECONDS;
    // The whole of a request, from its first byte to the last of its answer.
    unsigned request_timeout_seconds = DEFAULT_REQUEST_TIMEOUT_SECONDS;
    // The value of Access-Control-Allow-Origin; empty for none.
    std::string allow_origin;
    // Peers whose client_header is believed.
    std::vector<AddressRange> trusted_proxies;
    ClientHeader client_header = ClientHeader::x_forwarded_for;
    unsigned max_connections_per_client = DEFAULT_MAX_CONNECTIONS_PER_CLIENT;
    // How many leading bits of an IPv6 address name its client.
    unsigned ipv6_client_prefix = DEFAULT_IPV6_CLIENT_PREFIX;
};

enum class Command { serve, help, version, usage_error };

struct CommandLine {
    Command command = Command::serve;
    ServerOptions options;
    // What was wrong, for a usage error.
    std::string error;
};

// Reads the arguments after the program's name; `cpus` is the default for
// --threads.
CommandLine parse_server_command_line(const std::vector<std::string>& arguments, unsigned cpus);

// The text --help prints.
std::string server_usage();

}
