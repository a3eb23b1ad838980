// SPDX-License-Identifier: ISC

#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>

namespace vali {

struct ListenAddress {
    sockaddr_storage socket_address{};
    socklen_t length = 0;
};

// Reads "ADDR:PORT": a numeric IPv4 address, or an IPv6 address in brackets
// ("[::1]:8080"), and a port from 0 to 65535 (0: one the system picks).
// False when `text` is neither.
bool parse_listen_address(std::string_view text, ListenAddress& address);

// The address as "ADDR:PORT" or "[ADDR]:PORT".
std::string format_socket_address(const sockaddr* address);

}
