// SPDX-License-Identifier: ISC

#include "client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>

namespace vali {

namespace {

ClientAddress address(const char* text)
{
    ClientAddress out;
    out.family = std::strchr(text, ':') != nullptr ? AF_INET6 : AF_INET;
    EXPECT_EQ(inet_pton(out.family, text, out.bytes), 1) << text;
    return out;
}

TEST(ClientAddress, RangesHoldTheAddressesOfTheirPrefix)
{
    const struct {
        const char* range;
        const char* address;
        bool inside;
    } cases[] = {
        {"10.0.0.0/8", "10.255.1.2", true},
        {"10.0.0.0/8", "11.0.0.0", false},
        // A prefix that ends inside a byte.
        {"192.0.2.64/26", "192.0.2.127", true},
        {"192.0.2.64/26", "192.0.2.128", false},
        {"192.0.2.64/26", "192.0.2.63", false},
        // An address alone is the range of itself.
        {"192.0.2.7", "192.0.2.7", true},
        {"192.0.2.7", "192.0.2.8", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"fd00::/8", "fdff::1", true},
        {"fd00::/8", "fe00::1", false},
        {"2001:db8::/127", "2001:db8::1", true},
        {"2001:db8::/127", "2001:db8::2", false},
        {"::1", "::1", true},
        // A family never holds the other's addresses.
        {"0.0.0.0/0", "::1", false},
        {"::/0", "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " " + c.address);
        const std::optional<AddressRange> range = parse_address_range(c.range);
        ASSERT_TRUE(range.has_value());
        EXPECT_EQ(in_ranges({*range}, address(c.address)), c.inside);
    }
}

TEST(ClientAddress, RefusesRangesItCannotRead)
{
    for (const char* text : {"", "10.0.0.0/", "10.0.0.0/33", "::/129", "10.0.0.0/8x", "10.0.0.0/-1", "[::1]",
             "localhost", "10.0.0", "10.0.0.0/8/8", "::1%lo"})
        EXPECT_FALSE(parse_address_range(text).has_value()) << text;
}

TEST(ClientAddress, TakesAMappedIpv4PeerAsIpv4)
{
    sockaddr_in6 peer{};
    peer.sin6_family = AF_INET6;
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:192.0.2.7", &peer.sin6_addr), 1);
    const std::optional<ClientAddress> client = socket_client(reinterpret_cast<const sockaddr*>(&peer));
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(format_client(*client), "192.0.2.7");
    EXPECT_TRUE(in_ranges({*parse_address_range("192.0.2.0/24")}, *client));
}

}

}
