// SPDX-License-Identifier: ISC

#include "client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
        // An IPv4 range written mapped into IPv6 holds IPv4 clients.
        {"::ffff:10.0.0.0/104", "10.1.2.3", true},
        {"::ffff:10.0.0.0/104", "11.1.2.3", false},
        {"::ffff:192.0.2.7", "192.0.2.7", true},
        // All of IPv4, at the shortest prefix a mapped range may have.
        {"::ffff:0.0.0.0/96", "127.0.0.1", true},
        {"::ffff:0.0.0.0/96", "255.255.255.255", true},
        {"::ffff:0.0.0.0/96", "::1", false},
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

// Whether two addresses count as one client, with the first `prefix` bits
// of an IPv6 address naming it.
TEST(ClientAddress, CountsAnIpv6ClientByItsPrefix)
{
    const struct {
        const char* first;
        const char* second;
        unsigned prefix;
        bool same;
    } cases[] = {
        {"2001:db8:1:2::7", "2001:db8:1:2:ffff:ffff:ffff:ffff", 64, true},
        {"2001:db8:1:2::7", "2001:db8:1:3::7", 64, false},
        {"2001:db8:1:2::7", "2001:db8:1:ff::7", 48, true},
        {"2001:db8:1:2::7", "2001:db8:2:2::7", 48, false},
        // A prefix that ends inside a byte.
        {"2001:db8:1:2::7", "2001:db8:1:3::7", 63, true},
        {"2001:db8:1:1::7", "2001:db8:1:2::7", 63, false},
        {"2001:db8:1:2::7", "2001:db8:1:2::8", 128, false},
        {"2001:db8:1:2::7", "2001:db8:1:2::7", 128, true},
        // IPv4 addresses are each a client, whatever the prefix.
        {"192.0.2.7", "192.0.2.8", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second + " /" + std::to_string(c.prefix));
        EXPECT_EQ(client_key(address(c.first), c.prefix) == client_key(address(c.second), c.prefix), c.same);
    }
    EXPECT_EQ(client_key(address("2001:db8:1:2:3:4:5:6"), 64), "2001:db8:1:2::/64");
    EXPECT_EQ(client_key(address("192.0.2.7"), 64), "192.0.2.7");
}

// The client a trusted proxy names in the header the server reads: the
// other header is never looked at, so the header lines a test gives are
// those of the one read.
TEST(ClientAddress, TakesTheClientFromTheHeaderRead)
{
    const std::vector<AddressRange> trusted{*parse_address_range("10.0.0.0/8")};
    const ClientAddress proxy = address("10.0.0.1");
    const struct {
        const char* why;
        ClientHeader which;
        const char* header;
        const char* client;
    } cases[] = {
        {"a mapped client is its IPv4 address", ClientHeader::x_forwarded_for, "::ffff:203.0.113.9", "203.0.113.9"},
        {"a mapped proxy of ours is passed over", ClientHeader::x_forwarded_for, "203.0.113.9, ::ffff:10.9.9.9",
            "203.0.113.9"},
        {"a mapped client in brackets", ClientHeader::forwarded, "for=\"[::ffff:203.0.113.9]:4711\"", "203.0.113.9"},
        {"the for= values of Forwarded", ClientHeader::forwarded, "for=198.51.100.1, for=203.0.113.9", "203.0.113.9"},
        // Read as the other header, a list fails as a whole.
        {"Forwarded's text is no X-Forwarded-For", ClientHeader::x_forwarded_for, "for=203.0.113.9", "10.0.0.1"},
        {"X-Forwarded-For's text is no Forwarded", ClientHeader::forwarded, "203.0.113.9", "10.0.0.1"},
        {"no header", ClientHeader::forwarded, "", "10.0.0.1"},
        // A port is a number from 0 to 65535.
        {"an IPv4 client with port 65535", ClientHeader::x_forwarded_for, "192.0.2.7:65535", "192.0.2.7"},
        {"an IPv4 client with port 0", ClientHeader::x_forwarded_for, "192.0.2.7:0", "192.0.2.7"},
        {"an IPv6 client with port 65535", ClientHeader::x_forwarded_for, "[2001:db8::7]:65535", "2001:db8::7"},
        {"a port of 65536", ClientHeader::x_forwarded_for, "192.0.2.7:65536", "10.0.0.1"},
        {"an IPv6 client with port 65536", ClientHeader::x_forwarded_for, "[2001:db8::7]:65536", "10.0.0.1"},
        {"a port of 65535 in Forwarded", ClientHeader::forwarded, "for=\"192.0.2.7:65535\"", "192.0.2.7"},
        // Only IPv6 addresses are written in brackets.
        {"a bracketed IPv4 client", ClientHeader::x_forwarded_for, "[192.0.2.7]", "10.0.0.1"},
        {"a bracketed IPv4 client with a port", ClientHeader::x_forwarded_for, "[192.0.2.7]:4711", "10.0.0.1"},
        {"a bracketed IPv4 client in Forwarded", ClientHeader::forwarded, "for=\"[192.0.2.7]\"", "10.0.0.1"},
        {"a bracketed IPv6 client", ClientHeader::x_forwarded_for, "[2001:db8::7]", "2001:db8::7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(format_client(client_of_request(trusted, proxy, c.header, c.which)), c.client);
    }
    // From a peer that is no proxy of ours, the header is not read.
    EXPECT_EQ(
        format_client(client_of_request(trusted, address("192.0.2.1"), "203.0.113.9", ClientHeader::x_forwarded_for)),
        "192.0.2.1");
}

// A client writes a Forwarded header that cannot be read, or that reads
// another way from the start than from the end, and the proxy appends its
// element to that line or sends it as a line of its own: the proxy's
// element names the client. The server joins header lines with commas.
TEST(ClientAddress, BelievesForwardedFromTheNearestElementToTheFirstMalformed)
{
    const std::vector<AddressRange> trusted{*parse_address_range("10.0.0.0/8")};
    const ClientAddress proxy = address("10.0.0.1");
    const char* const written_by_client[] = {
        "for=203.0.113.9;x=\"",
        "for=203.0.113.9;x=\"a\\\"",
        "for=\"203.0.113.9",
        "for=203.0.113.9;x=\"a\\",
        "for=203.0.113.9;x=\"\\\x01\"",
        "for=203.0.113.9;x",
        "for=203.0.113.9;for=192.0.2.1",
        "for=203.0.113.9 x",
        "for=203.0.113.9;x=\"a\"b",
        "for=203.0.113.9\"",
        "for=unknown",
        "",
    };
    const struct {
        const char* element;
        const char* client;
    } appended[] = {
        {"for=198.51.100.7", "198.51.100.7"},
        {"for=\"[2001:db8::77]\"", "2001:db8::77"},
        {"for=\"198.51.100.7:4711\";proto=https", "198.51.100.7"},
        {"for=\"[2001:db8::77]:4711\";by=\"[2001:db8::1]\"", "2001:db8::77"},
    };
    for (const char* forged : written_by_client) {
        for (const auto& proxy_element : appended) {
            for (const char* join : {", ", ","}) {
                const std::string header = std::string(forged) + join + proxy_element.element;
                SCOPED_TRACE(header);
                EXPECT_EQ(format_client(client_of_request(trusted, proxy, header, ClientHeader::forwarded)),
                    proxy_element.client);
            }
        }
    }
}

TEST(ClientAddress, ReadsForwardedQuotedStringsAndStopsAtTheFirstElementItCannotRead)
{
    const std::vector<AddressRange> trusted{*parse_address_range("10.0.0.0/8")};
    const ClientAddress proxy = address("10.0.0.1");
    const struct {
        const char* why;
        const char* header;
        const char* client;
    } cases[] = {
        {"a comma inside quotes splits nothing", "for=192.0.2.1;x=\"a,b\", for=10.0.0.5", "192.0.2.1"},
        {"nor a semicolon", "for=192.0.2.1;x=\"a;for=192.0.2.9\", for=10.0.0.5", "192.0.2.1"},
        {"an escaped quote stays inside", "for=192.0.2.1;x=\"a\\\",b\", for=10.0.0.5", "192.0.2.1"},
        {"an escaped backslash ends before the quote", "for=192.0.2.1;x=\"a\\\\\", for=10.0.0.5", "192.0.2.1"},
        {"an empty pair", "for=192.0.2.1;;proto=https", "192.0.2.1"},
        {"pair names in any case", "For=192.0.2.1;PROTO=https", "192.0.2.1"},
        // Past a proxy of ours the walk stops: its hop is the farthest believed.
        {"an unclosed quote before a proxy of ours", "for=203.0.113.9;x=\", for=10.0.0.5", "10.0.0.5"},
        {"a bad hop before a proxy of ours", "for=203.0.113.9, for=bad, for=10.0.0.5", "10.0.0.5"},
        {"the nearest element left open", "for=198.51.100.7;x=\"", "10.0.0.1"},
        {"the nearest element's quote never opened", "for=198.51.100.7\"", "10.0.0.1"},
        {"an address written escaped", "for=\"198.51.100.\\7\"", "10.0.0.1"},
        {"an unquoted IPv6 address is no token", "for=[2001:db8::77]", "10.0.0.1"},
        {"an unquoted port is no token", "for=198.51.100.7:4711", "10.0.0.1"},
        {"a quoted string runs into a token", "for=\"198.51.100.7\"x", "10.0.0.1"},
        {"an empty nearest element", "for=198.51.100.7,", "10.0.0.1"},
        {"no for=", "proto=https", "10.0.0.1"},
        {"for= twice", "for=198.51.100.7;for=198.51.100.8", "10.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(format_client(client_of_request(trusted, proxy, c.header, ClientHeader::forwarded)), c.client);
    }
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
