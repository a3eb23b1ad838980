// SPDX-License-Identifier: ISC

#include "server_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vali {

namespace {

// Writes the parsed address back as ADDR:PORT, so a test compares readable text instead of the
// fields of a socket address.
std::string listen_text(const ServerOptions& options)
{
    return format_socket_address(reinterpret_cast<const sockaddr*>(&options.listen.socket_address));
}

// The second argument of parse_server_command_line is the number of CPUs, which becomes the thread
// count when --threads is not given.
TEST(ServerOptions, DefaultsFollowTheCpus)
{
    const CommandLine line = parse_server_command_line({}, 6);
    EXPECT_EQ(line.command, Command::serve);
    EXPECT_EQ(listen_text(line.options), "127.0.0.1:8080");
    EXPECT_EQ(line.options.threads, 6U);
    // 32 MiB, which is 32 * 1024 * 1024.
    EXPECT_EQ(line.options.max_upload, 33554432U);
    EXPECT_EQ(line.options.max_connections, 1000U);
    EXPECT_EQ(line.options.timeout_seconds, 30U);
    EXPECT_EQ(line.options.request_timeout_seconds, 300U);
    // Empty stands for an origin not set. The option itself can't ask for it, as --allow-origin=
    // is refused as a usage error.
    EXPECT_EQ(line.options.allow_origin, "");
    EXPECT_TRUE(line.options.trusted_proxies.empty());
    EXPECT_EQ(line.options.max_connections_per_client, 32U);
    EXPECT_EQ(line.options.client_header, ClientHeader::x_forwarded_for);
    EXPECT_EQ(line.options.ipv6_client_prefix, 64U);
    // The default is held between 1 and 1024, the range that --threads takes. 0 is what
    // std::thread::hardware_concurrency returns when the count can't be told, and there must still
    // be a thread to serve.
    EXPECT_EQ(parse_server_command_line({}, 0).options.threads, 1U);
    EXPECT_EQ(parse_server_command_line({}, 5000).options.threads, 1024U);
}

TEST(ServerOptions, ReadsEachOption)
{
    // A row gives the expected value of seven settings, not just of those it sets, so an option
    // that disturbs another one fails too. Values may come as the next argument or after an =.
    const struct {
        const char* why;
        std::vector<std::string> arguments;
        std::string listen;
        unsigned threads;
        // Suffixes are powers of 1024: 512K is 512 * 1024 = 524288, and 2G is 2147483648, one past
        // what a signed 32-bit integer holds. The largest accepted, 1099511627776, is 1024G.
        std::size_t max_upload;
        unsigned max_connections;
        unsigned timeout;
        std::string origin;
        // Last and with a default, so rows that don't touch the request timeout can leave it out
        // and still have 300 checked.
        unsigned request_timeout = 300;
    } cases[] = {
        {"separate values",
            {"--listen", "[::1]:9000", "--threads", "3", "--max-upload", "1000", "--max-connections", "50", "--timeout",
                "5", "--allow-origin", "https://club.example"},
            "[::1]:9000", 3, 1000, 50, 5, "https://club.example"},
        {"values after =", {"--listen=0.0.0.0:80", "--threads=2", "--max-upload=7", "--timeout=86400"}, "0.0.0.0:80", 2,
            7, 1000, 86400, ""},
        {"binary suffixes", {"--max-upload", "512K"}, "127.0.0.1:8080", 4, 524288, 1000, 30, ""},
        {"lower-case k", {"--max-upload", "1k"}, "127.0.0.1:8080", 4, 1024, 1000, 30, ""},
        {"mebibytes", {"--max-upload", "3M"}, "127.0.0.1:8080", 4, 3145728, 1000, 30, ""},
        {"gibibytes", {"--max-upload", "2G"}, "127.0.0.1:8080", 4, 2147483648, 1000, 30, ""},
        {"the largest upload", {"--max-upload", "1099511627776"}, "127.0.0.1:8080", 4, 1099511627776, 1000, 30, ""},
        {"the last one counts", {"--threads", "2", "--threads", "9"}, "127.0.0.1:8080", 9, 33554432, 1000, 30, ""},
        {"a request timeout", {"--request-timeout", "1"}, "127.0.0.1:8080", 4, 33554432, 1000, 30, "", 1},
        {"the longest request timeout", {"--request-timeout=86400"}, "127.0.0.1:8080", 4, 33554432, 1000, 30, "",
            86400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Rows that don't set --threads expect 4, the CPU count given here.
        const CommandLine line = parse_server_command_line(c.arguments, 4);
        // Stops on a refused line and prints why it was refused, before its options are compared.
        ASSERT_EQ(line.command, Command::serve) << line.error;
        EXPECT_EQ(listen_text(line.options), c.listen);
        EXPECT_EQ(line.options.threads, c.threads);
        EXPECT_EQ(line.options.max_upload, c.max_upload);
        EXPECT_EQ(line.options.max_connections, c.max_connections);
        EXPECT_EQ(line.options.timeout_seconds, c.timeout);
        EXPECT_EQ(line.options.allow_origin, c.origin);
        EXPECT_EQ(line.options.request_timeout_seconds, c.request_timeout);
    }
}

// Numbers are tried just outside their range, as 0 and 1025 for threads, or 1099511627777 bytes, a
// single byte past 1T. The digits of 1025G alone would pass, so the limit has to hold for the
// value after the suffix is applied.
TEST(ServerOptions, RefusesWhatItCannotUse)
{
    const struct {
        const char* why;
        std::vector<std::string> arguments;
        // The full text, with the rejected value quoted as given, so a change of wording or of a
        // range has to be made here too. An empty value, as in --max-upload=, is reported as '',
        // while an option that ends the line without one is said to need a value. An unknown
        // option is named without its = and what follows.
        std::string error;
    } cases[] = {
        {"no threads", {"--threads", "0"}, "--threads takes a number from 1 to 1024, not '0'"},
        {"too many threads", {"--threads", "1025"}, "--threads takes a number from 1 to 1024, not '1025'"},
        {"a word for a number", {"--threads", "two"}, "--threads takes a number from 1 to 1024, not 'two'"},
        {"a number and more", {"--threads", "2x"}, "--threads takes a number from 1 to 1024, not '2x'"},
        {"an empty upload limit", {"--max-upload="},
            "--max-upload takes a number of bytes from 1 to 1T, with an optional suffix K, M or G, not ''"},
        {"no upload at all", {"--max-upload", "0"},
            "--max-upload takes a number of bytes from 1 to 1T, with an optional suffix K, M or G, not '0'"},
        {"past the largest upload", {"--max-upload", "1099511627777"},
            "--max-upload takes a number of bytes from 1 to 1T, with an optional suffix K, M or G, not "
            "'1099511627777'"},
        {"a suffix past it", {"--max-upload", "1025G"},
            "--max-upload takes a number of bytes from 1 to 1T, with an optional suffix K, M or G, not '1025G'"},
        {"a fraction", {"--max-upload", "1.5M"},
            "--max-upload takes a number of bytes from 1 to 1T, with an optional suffix K, M or G, not '1.5M'"},
        {"a negative number", {"--max-upload", "-1"},
            "--max-upload takes a number of bytes from 1 to 1T, with an optional suffix K, M or G, not '-1'"},
        {"no connections", {"--max-connections", "0"}, "--max-connections takes a number from 1 to 1000000, not '0'"},
        {"no timeout", {"--timeout", "0"}, "--timeout takes a number of seconds from 1 to 86400, not '0'"},
        {"a host name", {"--listen", "localhost:8080"},
            "--listen takes ADDR:PORT, e.g. 127.0.0.1:8080 or [::1]:8080, not 'localhost:8080'"},
        {"an origin that would end the header line", {"--allow-origin", "https://a.example\r\nSet-Cookie: x=1"},
            "--allow-origin takes an origin such as https://club.example, not 'https://a.example\r\nSet-Cookie: x=1'"},
        {"an empty origin", {"--allow-origin="}, "--allow-origin takes an origin such as https://club.example, not ''"},
        {"a proxy by name", {"--trusted-proxy", "proxy.example"},
            "--trusted-proxy takes ADDRESS or ADDRESS/PREFIX, e.g. 10.0.0.5, 10.0.0.0/8 or fd00::/8, not "
            "'proxy.example'"},
        {"a prefix too long", {"--trusted-proxy", "10.0.0.0/40"},
            "--trusted-proxy takes ADDRESS or ADDRESS/PREFIX, e.g. 10.0.0.5, 10.0.0.0/8 or fd00::/8, not "
            "'10.0.0.0/40'"},
        {"no connection per client", {"--max-connections-per-client", "0"},
            "--max-connections-per-client takes a number from 1 to 1000000, not '0'"},
        {"a header that names no client", {"--client-header", "X-Real-IP"},
            "--client-header takes X-Forwarded-For or Forwarded, not 'X-Real-IP'"},
        {"both headers", {"--client-header", "Forwarded,X-Forwarded-For"},
            "--client-header takes X-Forwarded-For or Forwarded, not 'Forwarded,X-Forwarded-For'"},
        {"an IPv6 prefix of nothing", {"--ipv6-prefix", "0"},
            "--ipv6-prefix takes a prefix length from 1 to 128, not '0'"},
        {"an IPv6 prefix past the address", {"--ipv6-prefix=129"},
            "--ipv6-prefix takes a prefix length from 1 to 128, not '129'"},
        // A lone CR ends a header line for some readers as well.
        {"an origin with a lone CR", {"--allow-origin", "https://a.example\rx"},
            "--allow-origin takes an origin such as https://club.example, not 'https://a.example\rx'"},
        {"an origin with a lone LF", {"--allow-origin", "https://a.example\nx"},
            "--allow-origin takes an origin such as https://club.example, not 'https://a.example\nx'"},
        {"no request timeout", {"--request-timeout", "0"},
            "--request-timeout takes a number of seconds from 1 to 86400, not '0'"},
        {"a request timeout past a day", {"--request-timeout=86401"},
            "--request-timeout takes a number of seconds from 1 to 86400, not '86401'"},
        {"a value missing at the end", {"--threads"}, "--threads needs a value"},
        {"an unknown option", {"--port", "80"}, "unknown option --port"},
        {"an unknown option with a value", {"--port=80"}, "unknown option --port"},
        {"a short option", {"-t"}, "unknown option -t"},
        {"an argument", {"flight.igc"}, "unexpected argument 'flight.igc'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CommandLine line = parse_server_command_line(c.arguments, 4);
        EXPECT_EQ(line.command, Command::usage_error);
        EXPECT_EQ(line.error, c.error);
    }
}

// Unlike --threads, where the last one counts, each --trusted-proxy adds to a list, whichever way
// its value is written.
TEST(ServerOptions, TrustsEveryProxyNamed)
{
    const CommandLine line = parse_server_command_line(
        {"--trusted-proxy", "10.0.0.0/8", "--trusted-proxy=fd00::/8", "--max-connections-per-client", "5"}, 4);
    ASSERT_EQ(line.command, Command::serve) << line.error;
    // Has to hold before the elements are read, for indexing past the end of a vector is
    // undefined.
    ASSERT_EQ(line.options.trusted_proxies.size(), 2U);
    // The list keeps the order of the command line, the IPv4 network first.
    EXPECT_EQ(line.options.trusted_proxies[0].family, AF_INET);
    EXPECT_EQ(line.options.trusted_proxies[0].prefix, 8U);
    EXPECT_EQ(line.options.trusted_proxies[1].family, AF_INET6);
    EXPECT_EQ(line.options.max_connections_per_client, 5U);
}

// Both settings are checked in each row, so a row that sets one also shows that the other stays at
// its default, X-Forwarded-For or 64. Where the header is given twice, the last one counts.
TEST(ServerOptions, ReadsHowClientsBehindProxiesAreNamed)
{
    const struct {
        std::vector<std::string> arguments;
        ClientHeader header;
        // 1 and 128 are the ends of the accepted range; 0 and 129 are among the refusals above.
        unsigned ipv6_prefix;
    } cases[] = {
        {{"--client-header", "Forwarded"}, ClientHeader::forwarded, 64},
        // Header names are read in any case.
        {{"--client-header=forwarded"}, ClientHeader::forwarded, 64},
        {{"--client-header", "Forwarded", "--client-header", "X-Forwarded-For"}, ClientHeader::x_forwarded_for, 64},
        {{"--ipv6-prefix", "48"}, ClientHeader::x_forwarded_for, 48},
        {{"--ipv6-prefix=128"}, ClientHeader::x_forwarded_for, 128},
        {{"--ipv6-prefix", "1"}, ClientHeader::x_forwarded_for, 1},
    };
    for (const auto& c : cases) {
        // These rows have no description, so the first and last arguments name them, as in
        // "--client-header Forwarded". With a single argument both are the same and it appears
        // twice.
        SCOPED_TRACE(c.arguments.front() + " " + c.arguments.back());
        const CommandLine line = parse_server_command_line(c.arguments, 4);
        ASSERT_EQ(line.command, Command::serve) << line.error;
        EXPECT_EQ(line.options.client_header, c.header);
        EXPECT_EQ(line.options.ipv6_client_prefix, c.ipv6_prefix);
    }
}

// Arguments are read from left to right, and the first one that settles the command ends the
// reading.
TEST(ServerOptions, HelpAndVersionEndTheReading)
{
    EXPECT_EQ(parse_server_command_line({"--threads", "2", "--help"}, 1).command, Command::help);
    EXPECT_EQ(parse_server_command_line({"-h"}, 1).command, Command::help);
    // --bogus comes after --version and is not looked at; in the reverse order below it is met
    // first and makes the line a usage error.
    EXPECT_EQ(parse_server_command_line({"--version", "--bogus"}, 1).command, Command::version);
    EXPECT_EQ(parse_server_command_line({"--bogus", "--version"}, 1).command, Command::usage_error);
}

}

}
