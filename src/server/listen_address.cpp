// SPDX-License-Identifier: ISC

#include "listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace vali {

namespace {

// Turns listening address text into a socket address with its length, and socket addresses back
// into text of the same shape. Parsing splits at the last colon, checks the port first, then lets
// brackets alone choose IPv6 over IPv4. inet_pton takes numeric addresses only, so no host name is
// looked up. This size covers the longest IPv6 text and its terminating zero, for both directions.
constexpr std::size_t ADDRESS_TEXT_SIZE = INET6_ADDRSTRLEN;

bool parse_port(std::string_view text, std::uint16_t& port)
{
    // Five digits cannot overflow `value`. Leading zeros count: "00080" reads as 80, "000080" is
    // refused.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so "80x" leaves `end` short of the text and fails.
    if (error != std::errc() || end != text.data() + text.size() || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}

bool parse_listen_address(std::string_view text, ListenAddress& address)
{
    // The last colon, since IPv6 text holds colons too: "[::1]:8080" splits into "[::1]" and
    // "8080".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view host = text.substr(0, colon);
    std::uint16_t port = 0;
    if (!parse_port(text.substr(colon + 1), port))
        return false;
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed)
        host = host.substr(1, host.size() - 2);
    // A host of exactly the buffer's size would leave no room for the zero inet_pton needs.
    if (host.empty() || host.size() >= ADDRESS_TEXT_SIZE)
        return false;
    char host_text[ADDRESS_TEXT_SIZE] = {};
    std::memcpy(host_text, host.data(), host.size());

    // A failure after this line leaves `address` empty; an earlier one leaves it as the caller had
    // it.
    address = ListenAddress{};
    if (bracketed) {
        sockaddr_in6 ipv6{};
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(port);
        if (inet_pton(AF_INET6, host_text, &ipv6.sin6_addr) != 1)
            return false;
        std::memcpy(&address.socket_address, &ipv6, sizeof ipv6);
        address.length = sizeof ipv6;
        return true;
    }
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = htons(port);
    if (inet_pton(AF_INET, host_text, &ipv4.sin_addr) != 1)
        return false;
    std::memcpy(&address.socket_address, &ipv4, sizeof ipv4);
    address.length = sizeof ipv4;
    return true;
}

std::string format_socket_address(const sockaddr* address)
{
    char host[ADDRESS_TEXT_SIZE] = {};
    if (address == nullptr)
        return "-";
    if (address->sa_family == AF_INET) {
        sockaddr_in ipv4{};
        std::memcpy(&ipv4, address, sizeof ipv4);
        if (inet_ntop(AF_INET, &ipv4.sin_addr, host, sizeof host) == nullptr)
            return "-";
        return std::string(host) + ':' + std::to_string(ntohs(ipv4.sin_port));
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 ipv6{};
        std::memcpy(&ipv6, address, sizeof ipv6);
        if (inet_ntop(AF_INET6, &ipv6.sin6_addr, host, sizeof host) == nullptr)
            return "-";
        return '[' + std::string(host) + "]:" + std::to_string(ntohs(ipv6.sin6_port));
    }
    return "-";
}

}
