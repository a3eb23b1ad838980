# SPDX-License-Identifier: ISC
"""Who a request comes from, for the access log and the per-client limit:
the peer, unless the peer is a trusted proxy that names the client in the
header the server reads (X-Forwarded-For, or Forwarded); and how many
connections, or requests through a proxy, one client may hold at once."""

import re
import socket
import time
import unittest

from server_harness import Server, read_response


def get(server, path, header_lines=()):
    """The status of GET `path` sent with `header_lines` as they stand."""
    with socket.create_connection((server.host, server.port), timeout=10) as connection:
        request = "GET " + path + " HTTP/1.1\r\nHost: test\r\nConnection: close\r\n"
        request += "".join(line + "\r\n" for line in header_lines) + "\r\n"
        connection.sendall(request.encode())
        return read_response(connection)[0]


def hold_request(server, header_lines):
    """A connection whose POST of 10 bytes was admitted, waiting for its
    body: the 100 Continue says so. Returns it and the bytes read past that."""
    connection = socket.create_connection((server.host, server.port), timeout=10)
    request = "POST /check HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\nContent-Length: 10\r\n"
    connection.sendall((request + "".join(line + "\r\n" for line in header_lines) + "\r\n").encode())
    status, _, _, left = read_response(connection)
    assert status == 100, status
    return connection, left


def logged_client(server, path):
    line = server.wait_for_line(r" GET %s " % re.escape(path), 10)
    assert line is not None, server.error_text()
    return line.split()[1]


def closed_by_server(connection):
    """Whether the server closes the connection before it sends anything."""
    try:
        return connection.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


class ForwardedClient(unittest.TestCase):
    def test_headers_from_a_peer_that_is_not_trusted_change_nothing(self):
        with Server("--trusted-proxy", "192.0.2.0/24") as server:
            forged = ["X-Forwarded-For: 203.0.113.9", "Forwarded: for=203.0.113.9"]
            self.assertEqual(get(server, "/forged", forged), 404)
            self.assertRegex(logged_client(server, "/forged"), r"^127\.0\.0\.1:\d+$")

    def test_a_trusted_peer_names_the_client(self):
        # (what it guards, header lines, the client the log must name)
        x_forwarded_for_rows = [
            ("one hop", ["X-Forwarded-For: 203.0.113.9"], "203.0.113.9"),
            # The client could have written the farther hops itself.
            ("the last hop counts", ["X-Forwarded-For: 198.51.100.1, 203.0.113.9"], "203.0.113.9"),
            ("hops of our own proxies are passed over", ["X-Forwarded-For: 203.0.113.9, 127.0.0.5"], "203.0.113.9"),
            ("every hop ours: the farthest", ["X-Forwarded-For: 127.0.0.7, 127.0.0.5"], "127.0.0.7"),
            ("header lines are one list", ["X-Forwarded-For: 198.51.100.1", "X-Forwarded-For: 203.0.113.9"], "203.0.113.9"),
            ("a port after the address", ["X-Forwarded-For: 203.0.113.9:51000"], "203.0.113.9"),
            ("IPv6 in X-Forwarded-For, colons and all", ["X-Forwarded-For: 2001:db8::7"], "2001:db8::7"),
            ("an IPv4 address mapped into IPv6 is IPv4", ["X-Forwarded-For: ::ffff:203.0.113.9"], "203.0.113.9"),
            ("a mapped hop of our own proxies is passed over", ["X-Forwarded-For: 203.0.113.9, ::ffff:127.0.0.5"],
             "203.0.113.9"),
            # The proxy appends to X-Forwarded-For and passes on a Forwarded the client wrote.
            ("Forwarded is ignored", ["X-Forwarded-For: 198.51.100.1", "Forwarded: for=203.0.113.9"], "198.51.100.1"),
            ("Forwarded alone is ignored", ["Forwarded: for=203.0.113.9"], "127.0.0.1"),
            # Malformed or unreadable: the peer, without its port.
            ("not an address", ["X-Forwarded-For: not-an-address"], "127.0.0.1"),
            ("one bad hop spoils the list", ["X-Forwarded-For: 203.0.113.9, 300.1.1.1"], "127.0.0.1"),
            ("an empty hop", ["X-Forwarded-For: 203.0.113.9,,"], "127.0.0.1"),
            ("a bad port", ["X-Forwarded-For: 203.0.113.9:99999"], "127.0.0.1"),
            # An empty line is a header sent, which cannot be read.
            ("an empty line first", ["X-Forwarded-For:", "X-Forwarded-For: 203.0.113.9"], "127.0.0.1"),
            ("no header", [], "127.0.0.1"),
        ]
        forwarded_rows = [
            ("IPv6 in Forwarded", ['Forwarded: for="[2001:db8::7]:4711";proto=https'], "2001:db8::7"),
            ("several Forwarded elements", ["Forwarded: for=198.51.100.1, for=203.0.113.9;by=127.0.0.1"], "203.0.113.9"),
            ("a mapped address in Forwarded", ['Forwarded: for="[::ffff:203.0.113.9]"'], "203.0.113.9"),
            ("X-Forwarded-For is ignored", ["X-Forwarded-For: 198.51.100.1", "Forwarded: for=203.0.113.9"], "203.0.113.9"),
            ("X-Forwarded-For alone is ignored", ["X-Forwarded-For: 203.0.113.9"], "127.0.0.1"),
            ("a hidden client", ["Forwarded: for=unknown"], "127.0.0.1"),
            ("an element without for", ["Forwarded: proto=https"], "127.0.0.1"),
            ("an unclosed quote", ['Forwarded: for="203.0.113.9'], "127.0.0.1"),
            ("an empty Forwarded line", ["Forwarded:", "X-Forwarded-For: 203.0.113.9"], "127.0.0.1"),
            # The nearest line is the proxy's: what the client wrote before it stops the walk there.
            ("an empty Forwarded line first", ["Forwarded:", "Forwarded: for=203.0.113.9"], "203.0.113.9"),
            # A client's element left open, the proxy's element on the same line or a line of its own.
            ("an unclosed quote, then the proxy's element", ['Forwarded: for=203.0.113.9;x=", for=198.51.100.7'],
             "198.51.100.7"),
            ("an unclosed quote, then the proxy's line", ['Forwarded: for=203.0.113.9;x="', "Forwarded: for=198.51.100.7"],
             "198.51.100.7"),
            ("an unclosed quote, then the proxy's IPv6 element",
             ['Forwarded: for=203.0.113.9;x=", for="[2001:db8::77]"'], "2001:db8::77"),
            ("an unclosed quote, then the proxy's IPv6 line",
             ['Forwarded: for=203.0.113.9;x="', 'Forwarded: for="[2001:db8::77]"'], "2001:db8::77"),
            ("a bad escape, then the proxy's element", ['Forwarded: for=203.0.113.9;x="a\\', "Forwarded: for=198.51.100.7"],
             "198.51.100.7"),
        ]
        trusted = ["--trusted-proxy", "127.0.0.0/8", "--trusted-proxy", "::1"]
        for options, rows in [([], x_forwarded_for_rows), (["--client-header", "Forwarded"], forwarded_rows)]:
            with Server(*trusted, *options) as server:
                for number, (what, lines, client) in enumerate(rows):
                    with self.subTest(what):
                        path = "/client-%d" % number
                        self.assertEqual(get(server, path, lines), 404)
                        self.assertEqual(logged_client(server, path), client)


class PerClientLimit(unittest.TestCase):
    def test_a_client_holds_no_more_connections_than_the_limit(self):
        with Server("--max-connections-per-client", "2") as server:
            held = []
            try:
                # Each is answered before the next is opened, so that the
                # server has counted it: connections accepted at the same
                # instant by different threads may pass the limit by one
                # each.
                for _ in range(2):
                    held.append(socket.create_connection((server.host, server.port), timeout=10))
                    held[-1].sendall(b"GET /healthz HTTP/1.1\r\nHost: test\r\n\r\n")
                    self.assertEqual(read_response(held[-1])[0], 200)
                with socket.create_connection((server.host, server.port), timeout=10) as third:
                    self.assertTrue(closed_by_server(third))
                # The two are still served.
                held[0].sendall(b"GET /healthz HTTP/1.1\r\nHost: test\r\n\r\n")
                self.assertEqual(read_response(held[0])[0], 200)
                held.pop().close()
                # Once one has closed, a new one is taken.
                deadline = time.monotonic() + 5
                while True:
                    try:
                        if get(server, "/healthz") == 200:
                            break
                    except ConnectionError:
                        pass
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.05)
            finally:
                for connection in held:
                    connection.close()

    def test_the_clients_behind_a_proxy_are_counted_as_the_header_read_names_them(self):
        # (what it guards, options, header lines of the requests held, of the
        # next one, its status): two requests are held under a limit of two.
        mapped_held = [["X-Forwarded-For: 203.0.113.9"], ["X-Forwarded-For: ::ffff:203.0.113.9"]]
        ipv6_held = [["X-Forwarded-For: 2001:db8:1:2::1"], ["X-Forwarded-For: 2001:db8:1:2::2"]]
        rows = [
            # A proxy that appends only X-Forwarded-For passes on what the client wrote in Forwarded.
            ("a Forwarded the client wrote changes nothing", [],
             [["X-Forwarded-For: 203.0.113.9", "Forwarded: for=198.51.100.%d" % i] for i in (1, 2)],
             ["X-Forwarded-For: 203.0.113.9", "Forwarded: for=198.51.100.3"], 429),
            ("an X-Forwarded-For the client wrote changes nothing", ["--client-header", "Forwarded"],
             [["Forwarded: for=203.0.113.9", "X-Forwarded-For: 198.51.100.%d" % i] for i in (1, 2)],
             ["Forwarded: for=203.0.113.9", "X-Forwarded-For: 198.51.100.3"], 429),
            # A client's unclosed quote would swallow the proxy's element.
            ("a Forwarded element left open names no one", ["--client-header", "Forwarded"],
             [['Forwarded: for=203.0.113.9;x=", for=198.51.100.%d' % i] for i in (1, 2)],
             ["Forwarded: for=203.0.113.9"], 200),
            ("nor does one on a line before the proxy's", ["--client-header", "Forwarded"],
             [['Forwarded: for=203.0.113.9;x="', "Forwarded: for=198.51.100.%d" % i] for i in (1, 2)],
             ["Forwarded: for=203.0.113.9"], 200),
            ("a mapped address is its IPv4 client", [], mapped_held, ["X-Forwarded-For: ::ffff:cb00:7109"], 429),
            ("another IPv4 client", [], mapped_held, ["X-Forwarded-For: 203.0.113.10"], 200),
            ("the addresses of one /64 are one client", [], ipv6_held, ["X-Forwarded-For: 2001:db8:1:2:ffff::3"], 429),
            ("another /64 is another client", [], ipv6_held, ["X-Forwarded-For: 2001:db8:1:3::1"], 200),
            ("--ipv6-prefix 128: each address", ["--ipv6-prefix", "128"], ipv6_held,
             ["X-Forwarded-For: 2001:db8:1:2::3"], 200),
            ("--ipv6-prefix 48: a /48", ["--ipv6-prefix", "48"], ipv6_held, ["X-Forwarded-For: 2001:db8:1:ff::3"], 429),
        ]
        for what, options, held_lines, next_lines, status in rows:
            with self.subTest(what), Server(
                "--trusted-proxy", "127.0.0.1", "--max-connections-per-client", "2", *options
            ) as server:
                held = [hold_request(server, lines) for lines in held_lines]
                try:
                    self.assertEqual(get(server, "/healthz", next_lines), status)
                finally:
                    for connection, left in held:
                        connection.sendall(b"APEL0A7\r\nX")
                        self.assertEqual(read_response(connection, left)[0], 200)
                        connection.close()

    def test_a_trusted_proxys_connections_are_not_limited_but_its_clients_requests_are(self):
        with Server("--trusted-proxy", "127.0.0.1", "--max-connections-per-client", "1") as server:
            with socket.create_connection((server.host, server.port), timeout=10) as first:
                # A request admitted once its headers are in holds its
                # client's place until it ends; the 100 Continue says it was.
                first.sendall(
                    b"POST /check HTTP/1.1\r\nHost: test\r\nX-Forwarded-For: 203.0.113.9\r\n"
                    b"Expect: 100-continue\r\nContent-Length: 10\r\n\r\n"
                )
                status, _, _, left = read_response(first)
                self.assertEqual(status, 100)
                self.assertEqual(get(server, "/healthz", ["X-Forwarded-For: 203.0.113.9"]), 429)
                self.assertEqual(get(server, "/healthz", ["X-Forwarded-For: 203.0.113.10"]), 200)
                first.sendall(b"APEL0A7\r\nX")
                self.assertEqual(read_response(first, left)[0], 200)
            deadline = time.monotonic() + 5
            while get(server, "/healthz", ["X-Forwarded-For: 203.0.113.9"]) != 200:
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
            self.assertIsNotNone(server.wait_for_line(r" 203\.0\.113\.9 GET /healthz 429 ", 5))
            # The proxy's own requests, its health checks, count as one client.
            self.assertEqual(get(server, "/healthz"), 200)


if __name__ == "__main__":
    unittest.main()
