// SPDX-License-Identifier: ISC

#include "server_options.h"

#include "header_text.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vali {

namespace {

// Turns the command line into a command and a set of options. parse_server_command_line sets
// defaults, then walks the arguments from left to right and splits each option into name and
// value; set_option converts the value, checks its range and stores it, or leaves an error text.
// The walk ends at the first help, version or bad argument, so what follows is not looked at. A
// repeated option replaces the earlier value, except --trusted-proxy, which adds to a list. A new
// option needs a branch in set_option, its name in takes_value and a line in the usage text.
constexpr unsigned MAX_THREADS = 1024;
constexpr std::size_t MAX_UPLOAD_LIMIT = std::size_t{1} << 40;
constexpr unsigned MAX_CONNECTIONS_LIMIT = 1000000;
constexpr unsigned MAX_TIMEOUT_SECONDS = 86400;
constexpr unsigned IPV6_BITS = 128;
// The budget for uploads is threads × max-upload: it must not overflow.
static_assert(MAX_UPLOAD_LIMIT <= SIZE_MAX / MAX_THREADS);

// A whole decimal number from `low` to `high`, with an optional binary
// suffix K, M or G when `suffixes` allows it.
bool parse_number(std::string_view text, std::uint64_t low, std::uint64_t high, bool suffixes, std::uint64_t& value)
{
    unsigned shift = 0;
    if (suffixes && !text.empty()) {
        const char last = text.back();
        // The suffix becomes a shift: 32M is 32 << 20, that is 33554432. Only K has a lower-case
        // form; in 32m the m stays in the text and the check for trailing characters refuses it.
        shift = last == 'K' || last == 'k' ? 10 : last == 'M' ? 20 : last == 'G' ? 30 : 0;
        if (shift != 0)
            text.remove_suffix(1);
    }
    // A suffix alone, such as K, is empty by now and is refused too.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return false;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The limit is shifted down instead of the number up, so that the shift below cannot overflow.
    // With a high of 1 << 40 and the suffix G the bound is 1024: 1024G passes and 1025G does not.
    // Comparing end with the end of the text refuses leftovers, as in 12x.
    if (error != std::errc() || end != text.data() + text.size() || number > (high >> shift))
        return false;
    number <<= shift;
    // The lower bound applies to the shifted number, so it counts bytes, not units of the suffix.
    if (number < low)
        return false;
    // Written only on success: a refused text leaves the caller's value as it was.
    value = number;
    return true;
}

bool parse_unsigned(std::string_view text, unsigned low, unsigned high, unsigned& value)
{
    std::uint64_t number = 0;
    if (!parse_number(text, low, high, false, number))
        return false;
    // The number is at most high, itself an unsigned, so the cast loses nothing.
    value = static_cast<unsigned>(number);
    return true;
}

// Sets the option `name` from `value`; false with `error` set when the value
// is not one it takes.
bool set_option(std::string_view name, std::string_view value, ServerOptions& options, std::string& error)
{
    bool ok = false;
    // Set by each known option even when its value is good, but read only on failure, to build a
    // message such as "--threads takes a number from 1 to 1024, not '0'".
    const char* wanted = "";
    if (name == "--listen") {
        ok = parse_listen_address(value, options.listen);
        wanted = "ADDR:PORT, e.g. 127.0.0.1:8080 or [::1]:8080";
    } else if (name == "--threads") {
        ok = parse_unsigned(value, 1, MAX_THREADS, options.threads);
        // The range is spelled out by hand here and in the branches below, so a changed limit
        // needs its text changed too.
        wanted = "a number from 1 to 1024";
    } else if (name == "--max-upload") {
        std::uint64_t bytes = 0;
        ok = parse_number(value, 1, MAX_UPLOAD_LIMIT, true, bytes);
        // Stored even when parsing failed, when bytes is still 0; the caller then turns the false
        // result into a usage error.
        options.max_upload = static_cast<std::size_t>(bytes);
        wanted = "a number of bytes from 1 to 1T, with an optional suffix K, M or G";
    } else if (name == "--max-connections") {
        ok = parse_unsigned(value, 1, MAX_CONNECTIONS_LIMIT, options.max_connections);
        wanted = "a number from 1 to 1000000";
    } else if (name == "--timeout") {
        ok = parse_unsigned(value, 1, MAX_TIMEOUT_SECONDS, options.timeout_seconds);
        wanted = "a number of seconds from 1 to 86400";
    } else if (name == "--request-timeout") {
        ok = parse_unsigned(value, 1, MAX_TIMEOUT_SECONDS, options.request_timeout_seconds);
        wanted = "a number of seconds from 1 to 86400";
    } else if (name == "--trusted-proxy") {
        const std::optional<AddressRange> range = parse_address_range(value);
        ok = range.has_value();
        if (ok)
            options.trusted_proxies.push_back(*range);
        wanted = "ADDRESS or ADDRESS/PREFIX, e.g. 10.0.0.5, 10.0.0.0/8 or fd00::/8";
    } else if (name == "--client-header") {
        // The value is matched in any case against both header names; without a match ok stays
        // false and the former choice stands.
        for (const ClientHeader header : {ClientHeader::x_forwarded_for, ClientHeader::forwarded}) {
            if (equal_ignoring_case(value, client_header_name(header))) {
                options.client_header = header;
                ok = true;
            }
        }
        wanted = "X-Forwarded-For or Forwarded";
    } else if (name == "--ipv6-prefix") {
        ok = parse_unsigned(value, 1, IPV6_BITS, options.ipv6_client_prefix);
        wanted = "a prefix length from 1 to 128";
    } else if (name == "--max-connections-per-client") {
        ok = parse_unsigned(value, 1, MAX_CONNECTIONS_LIMIT, options.max_connections_per_client);
        wanted = "a number from 1 to 1000000";
    } else if (name == "--allow-origin") {
        // The value becomes a header line: it must not be able to end one.
        ok = !value.empty() && value.find_first_of("\r\n") == std::string_view::npos;
        options.allow_origin = value;
        wanted = "an origin such as https://club.example";
    } else {
        error = "unknown option " + std::string(name);
        return false;
    }
    if (!ok)
        error = std::string(name) + " takes " + wanted + ", not '" + std::string(value) + "'";
    return ok;
}

bool takes_value(std::string_view name)
{
    // An option of set_option that is missing here would work as --name=value, but --name value
    // would be reported as unknown.
    return name == "--listen" || name == "--threads" || name == "--max-upload" || name == "--max-connections"
        || name == "--timeout" || name == "--request-timeout" || name == "--allow-origin" || name == "--trusted-proxy"
        || name == "--max-connections-per-client" || name == "--client-header" || name == "--ipv6-prefix";
}

}

CommandLine parse_server_command_line(const std::vector<std::string>& arguments, unsigned cpus)
{
    CommandLine line;
    // Brings the CPU count into the range --threads accepts: 0 becomes 1 and 2000 becomes 1024.
    line.options.threads = cpus < 1 ? 1 : cpus > MAX_THREADS ? MAX_THREADS : cpus;
    (void)parse_listen_address(DEFAULT_LISTEN, line.options.listen);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        // Help wins over good options before it, but a bad argument before it ends the walk first.
        if (argument == "--help" || argument == "-h") {
            line.command = Command::help;
            return line;
        }
        if (argument == "--version") {
            line.command = Command::version;
            return line;
        }
        std::string_view name = argument;
        std::string_view value;
        const std::size_t equals = argument.find('=');
        // Only the first equals sign splits, so a value may hold more of them. This form skips
        // takes_value: --help=x reaches set_option, which refuses it as unknown.
        if (argument.starts_with("--") && equals != std::string_view::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        } else if (takes_value(argument)) {
            if (i + 1 == arguments.size()) {
                line.command = Command::usage_error;
                line.error = std::string(argument) + " needs a value";
                return line;
            }
            // Steps past the value so that the loop does not read it as an option. It is taken
            // whatever it looks like: in --threads --help the second word is the value, and is
            // refused as a number.
            value = arguments[++i];
        } else if (argument.starts_with("-")) {
            line.command = Command::usage_error;
            line.error = "unknown option " + std::string(argument);
            return line;
        } else {
            line.command = Command::usage_error;
            line.error = "unexpected argument '" + std::string(argument) + "'";
            return line;
        }
        if (!set_option(name, value, line.options, line.error)) {
            line.command = Command::usage_error;
            return line;
        }
    }
    return line;
}

std::string server_usage()
{
    // The defaults are plain text here, not taken from the options, so a changed default must be
    // changed here as well.
    return "Usage: vali-pelmora-server [OPTION]...\n"
           "Serve a page and an HTTP API that check signed flight logs against the built-in keys.\n"
           "\n"
           "  --listen ADDR:PORT       address to listen on (default 127.0.0.1:8080; [::1]:8080 for IPv6)\n"
           "  --threads N              worker threads (default: the CPUs this process may use)\n"
           "  --max-upload BYTES       largest request body, suffixes K, M, G (default 32M)\n"
           "  --max-connections N      connections served at once; more wait in the listen queue (default 1000)\n"
           "  --timeout SECONDS        close a connection idle this long (default 30)\n"
           "  --request-timeout SECONDS  close a connection whose request, from its first byte to the\n"
           "                           last of its answer, takes longer (default 300)\n"
           "  --allow-origin ORIGIN    let pages from ORIGIN call the API (CORS; default: none)\n"
           "  --trusted-proxy ADDRESS[/PREFIX]  believe the --client-header of these peers\n"
           "                           (repeatable; default: of none)\n"
           "  --client-header NAME     the header a trusted proxy names the client in: X-Forwarded-For\n"
           "                           or Forwarded (default X-Forwarded-For); the other is ignored\n"
           "  --max-connections-per-client N  connections one client may hold at once, or requests\n"
           "                           through a trusted proxy (default 32)\n"
           "  --ipv6-prefix BITS       IPv6 addresses that share this many leading bits are one\n"
           "                           client (default 64)\n"
           "  --help                   print this help and exit\n"
           "  --version                print the version and the built-in keys and exit\n"
           "\n"
           "API: POST /check (raw log, or multipart/form-data with parts named 'file'),\n"
           "POST /api/vali/json (multipart/form-data with a part named 'igcfile'),\n"
           "GET /version, GET /healthz, GET /metrics, GET / (the page). See vali-pelmora-server(1).\n";
}

}
