// SPDX-License-Identifier: ISC

#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vali {

// An IPv4 or IPv6 network: an address and how many of its leading bits
// count.
struct AddressRange {
    int family = AF_UNSPEC;
    unsigned char bytes[16] = {};
    unsigned prefix = 0;
};

// Reads "ADDRESS" or "ADDRESS/PREFIX", the address numeric IPv4 or IPv6
// (without brackets); nullopt for anything else or a prefix too long for
// the family. A range of IPv4 addresses mapped into IPv6 (::ffff:a.b.c.d,
// its prefix at least 96) is that IPv4 range.
std::optional<AddressRange> parse_address_range(std::string_view text);

// An IP address alone, without a port: what a client is known by.
struct ClientAddress {
    int family = AF_UNSPEC;
    unsigned char bytes[16] = {};
};

// The address of a socket, an IPv4 address mapped into IPv6 taken as IPv4;
// nullopt for another family.
std::optional<ClientAddress> socket_client(const sockaddr* address);

bool in_ranges(const std::vector<AddressRange>& ranges, const ClientAddress& address);

// "192.0.2.1" or "2001:db8::1".
std::string format_client(const ClientAddress& address);

// What one client is counted as: an IPv4 address, or the IPv6 network of
// its first `ipv6_prefix` bits, as "2001:db8:1:2::/64".
std::string client_key(const ClientAddress& address, unsigned ipv6_prefix);

// The header a trusted proxy names the client in.
enum class ClientHeader { x_forwarded_for, forwarded };

// "X-Forwarded-For" or "Forwarded".
const char* client_header_name(ClientHeader header);

// The client a request comes from. For a peer in `trusted` it is the last
// hop that is not itself in `trusted` of `header`, the lines of the header
// `which` names, an IPv4 address mapped into IPv6 taken as IPv4; if every
// hop is in `trusted`, the farthest. X-Forwarded-For's list is believed
// only when it can be read wholly. Forwarded's for= values are believed
// from the nearest element back to the first that cannot be read (a quoted
// string left open, a bad escape, a pair that is not token=value, for=
// missing, twice or no address), which a client may have written ahead of
// what its proxies append. With no hop believed, and from any other peer,
// it is the peer. An empty string stands for an absent header; several
// header lines are joined with commas.
ClientAddress client_of_request(
    const std::vector<AddressRange>& trusted, const ClientAddress& peer, std::string_view header, ClientHeader which);

}
