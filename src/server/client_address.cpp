// SPDX-License-Identifier: ISC

#include "client_address.h"

#include "header_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vali {

namespace {

// Works out which address a request came from, and turns addresses into text and keys. The peer's
// own address stands unless it lies in the ranges the caller passes; then the hops of a forwarding
// header are walked from the nearest back. Addresses are kept as a family and bytes in network
// order, and IPv4 in its mapped IPv6 form becomes plain IPv4 for clients and ranges alike, so that
// matching needs only the family and the leading bits. Text that cannot be read gives nullopt, and
// a header with such a hop is set aside whole.
constexpr unsigned IPV4_BITS = 32;
constexpr unsigned IPV6_BITS = 128;
constexpr std::size_t IPV4_BYTES = 4;
constexpr std::size_t IPV6_BYTES = 16;
// ::ffff:a.b.c.d: ten zero bytes, two 0xff, then the IPv4 address.
constexpr std::size_t MAPPED_PREFIX_BYTES = 12;
constexpr unsigned MAPPED_PREFIX_BITS = 96;
constexpr unsigned char MAPPED_PREFIX[MAPPED_PREFIX_BYTES] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
static_assert(MAPPED_PREFIX_BYTES + IPV4_BYTES == IPV6_BYTES && MAPPED_PREFIX_BITS == 8 * MAPPED_PREFIX_BYTES);
// The longest address text inet_pton reads, with room for its terminator.
constexpr std::size_t ADDRESS_TEXT = INET6_ADDRSTRLEN + 1;
// inet_pton and the copies below move exactly these sizes into and out of an address's bytes.
static_assert(sizeof(in6_addr) == IPV6_BYTES && sizeof(in_addr) == IPV4_BYTES);

std::optional<ClientAddress> parse_ip(std::string_view text)
{
    // The view need not end in a zero byte, which inet_pton needs. Refusing text that fills the
    // buffer leaves at least one of its zeros after the copy.
    if (text.empty() || text.size() >= ADDRESS_TEXT)
        return std::nullopt;
    char terminated[ADDRESS_TEXT] = {};
    std::memcpy(terminated, text.data(), text.size());
    ClientAddress address;
    if (inet_pton(AF_INET, terminated, address.bytes) == 1) {
        address.family = AF_INET;
        return address;
    }
    if (inet_pton(AF_INET6, terminated, address.bytes) == 1) {
        address.family = AF_INET6;
        return address;
    }
    return std::nullopt;
}

bool is_mapped_ipv4(const ClientAddress& address)
{
    return address.family == AF_INET6 && std::memcmp(address.bytes, MAPPED_PREFIX, MAPPED_PREFIX_BYTES) == 0;
}

// A proxy that listens on IPv6 may write an IPv4 client as ::ffff:a.b.c.d:
// it is the same client as a.b.c.d, and in the same ranges.
ClientAddress as_ipv4_when_mapped(ClientAddress address)
{
    if (!is_mapped_ipv4(address))
        return address;
    ClientAddress ipv4;
    ipv4.family = AF_INET;
    std::memcpy(ipv4.bytes, address.bytes + MAPPED_PREFIX_BYTES, IPV4_BYTES);
    return ipv4;
}

bool is_port(std::string_view text)
{
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops quietly at the first byte that is no digit, so the end is compared too:
    // "80x" parses as 80 but is refused. 70000 fits an unsigned and fails only the last test.
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && port <= 65535;
}

// One hop as proxies write it: an address, an IPv6 one in brackets, either
// with a port after a colon.
std::optional<ClientAddress> parse_hop(std::string_view text)
{
    text = trimmed(text);
    if (text.starts_with('[')) {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view rest = text.substr(close + 1);
        // After the bracket comes nothing or a colon and a port. The port is checked, then
        // dropped, as only the address tells clients apart.
        if (!rest.empty() && !(rest.front() == ':' && is_port(rest.substr(1))))
            return std::nullopt;
        std::optional<ClientAddress> address = parse_ip(text.substr(1, close - 1));
        // Brackets are for IPv6 alone: an IPv4 address inside them makes the hop unreadable.
        return address && address->family == AF_INET6 ? address : std::nullopt;
    }
    const std::size_t colon = text.find(':');
    // Exactly one colon means IPv4 with a port, since an IPv6 address has at least two. Text with
    // more colons goes whole to parse_ip, so an IPv6 address with a port is read only in brackets.
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        if (!is_port(text.substr(colon + 1)))
            return std::nullopt;
        text = text.substr(0, colon);
    }
    return parse_ip(text);
}

// The hops of an X-Forwarded-For header, nearest last; nullopt when one
// cannot be read.
std::optional<std::vector<ClientAddress>> read_listed_hops(std::string_view header)
{
    std::vector<ClientAddress> hops;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = header.find(',', start);
        const std::optional<ClientAddress> hop = parse_hop(header.substr(start, comma - start));
        if (!hop)
            return std::nullopt;
        hops.push_back(as_ipv4_when_mapped(*hop));
        if (comma == std::string_view::npos)
            return hops;
        start = comma + 1;
    }
}

bool is_quoted_text(unsigned char c)
{
    return c == '\t' || c == ' ' || c == '!' || (c >= '#' && c <= '[') || (c >= ']' && c <= '~') || c >= 0x80;
}

bool is_escapable(unsigned char c) { return c == '\t' || (c >= ' ' && c != 0x7f); }

// The length of the quoted string that `text` begins with, both quotes
// counted; 0 when it is not closed or escapes what may not be escaped.
std::size_t quoted_length(std::string_view text, bool& escaped)
{
    for (std::size_t at = 1; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '"')
            return at + 1;
        if (c == '\\') {
            if (++at == text.size() || !is_escapable(static_cast<unsigned char>(text[at])))
                return 0;
            escaped = true;
        } else if (!is_quoted_text(c)) {
            return 0;
        }
    }
    return 0;
}

std::size_t skip_spaces(std::string_view text, std::size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    return at;
}

// The for= value of one element of a Forwarded header, its quotes removed:
// pairs of a token, "=" and a token or a quoted string, split by ";".
// nullopt when the element is not so written, or names for= other than
// once; an empty value when the address is escaped, which it never needs.
std::optional<std::string_view> forwarded_for(std::string_view element)
{
    std::optional<std::string_view> found;
    std::size_t at = skip_spaces(element, 0);
    while (true) {
        const std::size_t name_end = std::min(element.find_first_of("= \t;", at), element.size());
        const std::string_view name = element.substr(at, name_end - at);
        at = skip_spaces(element, name_end);
        if (!name.empty() || (at < element.size() && element[at] != ';')) {
            if (!is_token(name) || at == element.size() || element[at] != '=')
                return std::nullopt;
            at = skip_spaces(element, at + 1);
            std::string_view value;
            if (at < element.size() && element[at] == '"') {
                bool escaped = false;
                const std::size_t length = quoted_length(element.substr(at), escaped);
                if (length == 0)
                    return std::nullopt;
                value = escaped ? std::string_view() : element.substr(at + 1, length - 2);
                at += length;
            } else {
                const std::size_t value_end = std::min(element.find_first_of("; \t", at), element.size());
                value = element.substr(at, value_end - at);
                if (!is_token(value))
                    return std::nullopt;
                at = value_end;
            }
            if (equal_ignoring_case(name, "for")) {
                if (found)
                    return std::nullopt;
                found = value;
            }
            at = skip_spaces(element, at);
        }
        if (at == element.size())
            return found;
        if (element[at] != ';')
            return std::nullopt;
        at = skip_spaces(element, at + 1);
    }
}

// Where the element of a Forwarded header that ends at `end` begins, read
// backwards: after the nearest comma outside quoted strings, or at the
// start. A quote is a quoted string's first when an even number of
// backslashes stands before it. nullopt for a quoted string never opened.
std::optional<std::size_t> element_start(std::string_view header, std::size_t end)
{
    std::size_t at = end;
    while (at > 0) {
        const char c = header[--at];
        if (c == ',')
            return at + 1;
        if (c != '"')
            continue;
        while (true) {
            if (at == 0)
                return std::nullopt;
            if (header[--at] != '"')
                continue;
            std::size_t backslashes = 0;
            while (backslashes < at && header[at - 1 - backslashes] == '\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                break;
        }
    }
    return 0;
}

// The hops of a Forwarded header that can be believed, nearest last: read
// from the nearest element, each up to the first that cannot be read, since
// a client can write anything before what its proxies append.
std::vector<ClientAddress> read_forwarded_hops(std::string_view header)
{
    std::vector<ClientAddress> hops;
    std::size_t end = header.size();
    while (true) {
        const std::optional<std::size_t> start = element_start(header, end);
        if (!start)
            break;
        const std::optional<std::string_view> text = forwarded_for(header.substr(*start, end - *start));
        const std::optional<ClientAddress> hop = text ? parse_hop(*text) : std::nullopt;
        if (!hop)
            break;
        hops.push_back(as_ipv4_when_mapped(*hop));
        if (*start == 0)
            break;
        end = *start - 1;
    }
    std::reverse(hops.begin(), hops.end());
    return hops;
}

}

std::optional<AddressRange> parse_address_range(std::string_view text)
{
    const std::size_t slash = text.find('/');
    // Without a slash, substr takes the whole text, and the prefix stays at the full 32 or 128
    // bits: a range of one address.
    const std::optional<ClientAddress> address = parse_ip(text.substr(0, slash));
    if (!address)
        return std::nullopt;
    AddressRange range;
    range.family = address->family;
    std::memcpy(range.bytes, address->bytes, sizeof range.bytes);
    const unsigned bits = address->family == AF_INET ? IPV4_BITS : IPV6_BITS;
    range.prefix = bits;
    if (slash != std::string_view::npos) {
        const std::string_view prefix = text.substr(slash + 1);
        const auto [end, error] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), range.prefix);
        if (prefix.empty() || error != std::errc() || end != prefix.data() + prefix.size() || range.prefix > bits)
            return std::nullopt;
    }
    // Clients are IPv4 once unmapped: so is a range that holds only mapped ones.
    if (is_mapped_ipv4(*address) && range.prefix >= MAPPED_PREFIX_BITS) {
        AddressRange ipv4;
        ipv4.family = AF_INET;
        std::memcpy(ipv4.bytes, address->bytes + MAPPED_PREFIX_BYTES, IPV4_BYTES);
        // A mapped range of /104 becomes an IPv4 range of /8, as 104 - 96 = 8. One shorter than
        // /96 stays IPv6 and so matches no IPv4 client.
        ipv4.prefix = range.prefix - MAPPED_PREFIX_BITS;
        return ipv4;
    }
    return range;
}

std::optional<ClientAddress> socket_client(const sockaddr* address)
{
    if (address == nullptr)
        return std::nullopt;
    ClientAddress client;
    if (address->sa_family == AF_INET) {
        // Copied into a local of the right type, not read through a cast pointer, which keeps
        // clear of alignment and aliasing rules. The caller's storage must be as large as its
        // family's structure.
        sockaddr_in ipv4{};
        std::memcpy(&ipv4, address, sizeof ipv4);
        client.family = AF_INET;
        std::memcpy(client.bytes, &ipv4.sin_addr, IPV4_BYTES);
        return client;
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 ipv6{};
        std::memcpy(&ipv6, address, sizeof ipv6);
        client.family = AF_INET6;
        std::memcpy(client.bytes, &ipv6.sin6_addr, IPV6_BYTES);
        return as_ipv4_when_mapped(client);
    }
    return std::nullopt;
}

bool in_ranges(const std::vector<AddressRange>& ranges, const ClientAddress& address)
{
    for (const AddressRange& range : ranges) {
        if (range.family != address.family)
            continue;
        const unsigned whole = range.prefix / 8;
        const unsigned rest = range.prefix % 8;
        if (std::memcmp(range.bytes, address.bytes, whole) != 0)
            continue;
        // With a prefix of 12, whole is 1 and rest is 4: the first byte must be equal, and 0xff00
        // >> 4 cut to a byte gives the mask 0xf0 for the second. Bits past the prefix may
        // therefore be set in the range without harm.
        const auto mask = static_cast<unsigned char>(0xff00U >> rest);
        // The test of rest comes first because a full prefix leaves no byte to compare: for /128,
        // whole is 16, one past the address's last byte.
        if (rest == 0 || ((range.bytes[whole] ^ address.bytes[whole]) & mask) == 0)
            return true;
    }
    return false;
}

std::string format_client(const ClientAddress& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(address.family, address.bytes, text, sizeof text) == nullptr)
        return "-";
    return text;
}

// Clients in the same IPv6 network share one key, while an IPv4 client is keyed by its full
// address.
std::string client_key(const ClientAddress& address, unsigned ipv6_prefix)
{
    if (address.family != AF_INET6)
        return format_client(address);
    const unsigned prefix = std::min(ipv6_prefix, IPV6_BITS);
    ClientAddress network;
    network.family = AF_INET6;
    std::memcpy(network.bytes, address.bytes, prefix / 8);
    // With a prefix of 60, seven bytes are copied whole and the eighth keeps its top four bits.
    // Later bytes are not written, so equal keys rely on a new ClientAddress starting out the same
    // each time.
    if (prefix % 8 != 0)
        network.bytes[prefix / 8] = static_cast<unsigned char>(address.bytes[prefix / 8] & (0xff00U >> (prefix % 8)));
    return format_client(network) + '/' + std::to_string(prefix);
}

const char* client_header_name(ClientHeader header)
{
    return header == ClientHeader::forwarded ? "Forwarded" : "X-Forwarded-For";
}

ClientAddress client_of_request(
    const std::vector<AddressRange>& trusted, const ClientAddress& peer, std::string_view header, ClientHeader which)
{
    if (!in_ranges(trusted, peer) || header.empty())
        return peer;
    const std::optional<std::vector<ClientAddress>> hops
        = which == ClientHeader::forwarded ? read_forwarded_hops(header) : read_listed_hops(header);
    if (!hops || hops->empty())
        return peer;
    for (std::size_t i = hops->size(); i-- > 0;) {
        if (!in_ranges(trusted, (*hops)[i]))
            return (*hops)[i];
    }
    // Every hop is a proxy of ours: the farthest is the client.
    return hops->front();
}

}
