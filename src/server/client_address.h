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
// the family.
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

// The client a request comes from. For a peer in `trusted` it is the last
// hop of the Forwarded header's for= values (or, without one, of
// X-Forwarded-For) that is not itself in `trusted`; a header that cannot be
// read wholly is not believed, and from any other peer the headers are
// ignored: then it is the peer. Empty strings stand for absent headers;
// several header lines are joined with commas.
ClientAddress client_of_request(const std::vector<AddressRange>& trusted, const ClientAddress& peer,
    std::string_view forwarded, std::string_view x_forwarded_for);

}
