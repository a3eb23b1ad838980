// SPDX-License-Identifier: ISC

#include "client_address.h"

#include "header_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>

namespace vali {

namespace {

constexpr unsigned IPV4_BITS = 32;
constexpr unsigned IPV6_BITS = 128;
constexpr std::size_t IPV4_BYTES = 4;
constexpr std::size_t IPV6_BYTES = 16;
// The longest address text inet_pton reads, with room for its terminator.
constexpr std::size_t ADDRESS_TEXT = INET6_ADDRSTRLEN + 1;
static_assert(sizeof(in6_addr) == IPV6_BYTES && sizeof(in_addr) == IPV4_BYTES);

std::optional<ClientAddress> parse_ip(std::string_view text)
{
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

bool is_port(std::string_view text)
{
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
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
        if (!rest.empty() && !(rest.front() == ':' && is_port(rest.substr(1))))
            return std::nullopt;
        std::optional<ClientAddress> address = parse_ip(text.substr(1, close - 1));
        return address && address->family == AF_INET6 ? address : std::nullopt;
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
        if (!is_port(text.substr(colon + 1)))
            return std::nullopt;
        text = text.substr(0, colon);
    }
    return parse_ip(text);
}

// Splits `text` at each `separator` outside double quotes.
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (quoted && text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            quoted = !quoted;
        else if (!quoted && text[i] == separator) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

// The for= value of one element of a Forwarded header, quotes removed;
// nullopt when it has none or it is not well formed.
std::optional<std::string_view> forwarded_for(std::string_view element)
{
    for (const std::string_view pair : split_outside_quotes(element, ';')) {
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        if (!equal_ignoring_case(trimmed(pair.substr(0, equals)), "for"))
            continue;
        std::string_view value = trimmed(pair.substr(equals + 1));
        if (value.starts_with('"')) {
            // An address never needs an escape inside the quotes.
            if (value.size() < 2 || !value.ends_with('"') || value.find('\\') != std::string_view::npos)
                return std::nullopt;
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return std::nullopt;
}

// The hops of a header, nearest last; nullopt when one cannot be read.
std::optional<std::vector<ClientAddress>> read_hops(std::string_view header, bool forwarded)
{
    std::vector<ClientAddress> hops;
    for (const std::string_view element : split_outside_quotes(header, ',')) {
        std::optional<std::string_view> text = element;
        if (forwarded)
            text = forwarded_for(element);
        const std::optional<ClientAddress> hop = text ? parse_hop(*text) : std::nullopt;
        if (!hop)
            return std::nullopt;
        hops.push_back(*hop);
    }
    return hops;
}

}

std::optional<AddressRange> parse_address_range(std::string_view text)
{
    const std::size_t slash = text.find('/');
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
    return range;
}

std::optional<ClientAddress> socket_client(const sockaddr* address)
{
    if (address == nullptr)
        return std::nullopt;
    ClientAddress client;
    if (address->sa_family == AF_INET) {
        sockaddr_in ipv4{};
        std::memcpy(&ipv4, address, sizeof ipv4);
        client.family = AF_INET;
        std::memcpy(client.bytes, &ipv4.sin_addr, IPV4_BYTES);
        return client;
    }
    if (address->sa_family == AF_INET6) {
        sockaddr_in6 ipv6{};
        std::memcpy(&ipv6, address, sizeof ipv6);
        if (IN6_IS_ADDR_V4MAPPED(&ipv6.sin6_addr)) {
            client.family = AF_INET;
            std::memcpy(client.bytes, reinterpret_cast<const unsigned char*>(&ipv6.sin6_addr) + 12, IPV4_BYTES);
            return client;
        }
        client.family = AF_INET6;
        std::memcpy(client.bytes, &ipv6.sin6_addr, IPV6_BYTES);
        return client;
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
        const auto mask = static_cast<unsigned char>(0xff00U >> rest);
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

ClientAddress client_of_request(const std::vector<AddressRange>& trusted, const ClientAddress& peer,
    std::string_view forwarded, std::string_view x_forwarded_for)
{
    if (!in_ranges(trusted, peer))
        return peer;
    const bool use_forwarded = !forwarded.empty();
    const std::string_view header = use_forwarded ? forwarded : x_forwarded_for;
    if (header.empty())
        return peer;
    const std::optional<std::vector<ClientAddress>> hops = read_hops(header, use_forwarded);
    if (!hops)
        return peer;
    for (std::size_t i = hops->size(); i-- > 0;) {
        if (!in_ranges(trusted, (*hops)[i]))
            return (*hops)[i];
    }
    // Every hop is a proxy of ours: the farthest is the client.
    return hops->front();
}

}
