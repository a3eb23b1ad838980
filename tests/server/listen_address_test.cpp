// SPDX-License-Identifier: ISC

#include "listen_address.h"

#include <gtest/gtest.h>

#include <netinet/in.h>

#include <string>

namespace vali {

namespace {

// Each accepted text is parsed, then written back, which checks the stored address and port
// together. The text written may be shorter than the one read: 2001:db8:0:0:0:0:0:1 returns as
// 2001:db8::1.
TEST(ListenAddress, ReadsNumericAddressesAndPorts)
{
    const struct {
        const char* why;
        const char* text;
        // What format_socket_address writes back; "" for text that is refused.
        const char* address;
        // Compared only for accepted text; the 0 in refused rows is a filler.
        int family;
    } cases[] = {
        {"IPv4 loopback", "127.0.0.1:8080", "127.0.0.1:8080", AF_INET},
        {"every IPv4 interface, the system's port", "0.0.0.0:0", "0.0.0.0:0", AF_INET},
        {"the highest port", "10.1.2.3:65535", "10.1.2.3:65535", AF_INET},
        {"IPv6 loopback in brackets", "[::1]:8080", "[::1]:8080", AF_INET6},
        {"every IPv6 interface", "[::]:443", "[::]:443", AF_INET6},
        {"a full IPv6 address", "[2001:db8:0:0:0:0:0:1]:80", "[2001:db8::1]:80", AF_INET6},
        {"a port past 65535", "127.0.0.1:65536", "", 0},
        {"no port", "127.0.0.1", "", 0},
        {"an empty port", "127.0.0.1:", "", 0},
        {"a signed port", "127.0.0.1:+80", "", 0},
        {"a host name", "localhost:8080", "", 0},
        {"IPv6 without brackets", "::1:8080", "", 0},
        {"IPv4 in brackets", "[127.0.0.1]:80", "", 0},
        {"no address", ":8080", "", 0},
        {"an IPv4 address with a fifth part", "1.2.3.4.5:80", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new object for each row keeps one row's result from satisfying the next.
        ListenAddress address;
        const bool read = parse_listen_address(c.text, address);
        // An empty expected address marks a row that must be refused.
        EXPECT_EQ(read, *c.address != '\0');
        if (!read)
            continue;
        EXPECT_EQ(address.socket_address.ss_family, c.family);
        // The length has to be that of the family's own structure, not of the larger storage that
        // holds either.
        EXPECT_EQ(address.length, c.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        EXPECT_EQ(format_socket_address(reinterpret_cast<const sockaddr*>(&address.socket_address)), c.address);
    }
}

// A null pointer is valid input here and gives a dash instead of being read.
TEST(ListenAddress, WritesADashForNoAddress) { EXPECT_EQ(format_socket_address(nullptr), "-"); }

}

}
