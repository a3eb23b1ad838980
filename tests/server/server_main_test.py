# SPDX-License-Identifier: ISC
"""vali-pelmora-server as a program: its exit statuses, --help and
--version, listening on IPv6, and stopping on SIGTERM and SIGINT with the
requests under way answered first."""

import hashlib
import json
import os
import resource
import signal
import socket
import subprocess
import unittest

from server_harness import (
    KEY_DIR,
    SERVER,
    Server,
    g_records,
    key_fingerprint,
    read_response,
    sign_payload,
)

STREAM = b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\nB1015124712345N00823456EA012340125601207\r\n"
VALID = STREAM + g_records(sign_payload(hashlib.sha1(STREAM).digest()))


def run(*arguments, limit_files=None):
    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit_files, limit_files))

    return subprocess.run(
        [SERVER, *arguments],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=60,
        preexec_fn=limit if limit_files else None,
    )


def start_upload(server, body):
    """Sends the headers of an upload and waits for "100 Continue": the
    server has begun the request."""
    connection = socket.create_connection((server.host, server.port), timeout=30)
    connection.sendall(
        b"POST /check?name=under-way.igc HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\n"
        b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n"
    )
    status, _, _, left = read_response(connection)
    assert status == 100 and left == b"", status
    return connection


class Program(unittest.TestCase):
    def test_help_and_version(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith(b"Usage: vali-pelmora-server [OPTION]...\n"))
        self.assertEqual(result.stderr, b"")
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        fingerprint = key_fingerprint(os.path.join(KEY_DIR, "test_key.pub.pem"))
        self.assertEqual(
            result.stdout.decode(),
            "vali-pelmora-server %s\nbuilt-in key test_key.pub: SHA-256 fingerprint %s\n"
            % (os.environ["VALI_VERSION"], fingerprint),
        )
        demonstration = subprocess.run(
            [os.environ["VALI_SERVER_WITH_DEMONSTRATION_KEY"], "--version"], stdout=subprocess.PIPE, check=False
        )
        self.assertEqual(demonstration.returncode, 0)
        self.assertTrue(
            demonstration.stdout.decode().endswith(
                "\nThis build holds only a demonstration key: it accepts the example logs and no real recorder's log.\n"
            ),
            demonstration.stdout,
        )

    def test_a_usage_error_exits_2_and_says_why(self):
        result = run("--threads", "0")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(
            result.stderr,
            b"vali-pelmora-server: --threads takes a number from 1 to 1024, not '0'\n"
            b"Try 'vali-pelmora-server --help'.\n",
        )
        self.assertEqual(run("--frobnicate").returncode, 2)

    def test_a_port_in_use_exits_1(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            result = run("--listen", "127.0.0.1:%d" % port)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot listen on 127.0.0.1:%d: " % port, result.stderr)

    def test_too_few_open_files_for_the_connections_exits_1(self):
        result = run("--listen", "127.0.0.1:0", "--max-connections", "1000", limit_files=200)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"lower --max-connections", result.stderr)

    def test_listens_on_ipv6(self):
        try:
            with socket.socket(socket.AF_INET6) as probe:
                probe.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback here")
        with Server("--threads", "1", listen="[::1]:0") as server:
            self.assertEqual(server.host, "::1")
            status, _, body = server.request("POST", "/check", VALID)
            self.assertEqual(status, 200)
            self.assertEqual(json.loads(body)["verdict"], "valid")
            self.assertEqual(server.stop(), 0)
            self.assertRegex(server.error_text(), r"\[::1\]:\d+ POST /check 200 valid ")

    def test_sigint_and_sigterm_stop_an_idle_server_with_status_0(self):
        for signal_number in [signal.SIGINT, signal.SIGTERM]:
            with self.subTest(signal_number.name), Server("--threads", "2") as server:
                self.assertEqual(server.stop(signal_number), 0)
                self.assertIn("stopping on " + signal_number.name, server.error_text())

    def test_an_upload_under_way_is_answered_before_the_server_stops(self):
        with Server("--threads", "2") as server:
            connection = start_upload(server, VALID)
            server.process.send_signal(signal.SIGTERM)
            self.assertIsNotNone(server.wait_for_line("stopping on SIGTERM", 10))
            # No new connections meanwhile.
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection((server.host, server.port), timeout=10).close()
            self.assertIsNone(server.process.poll())
            connection.sendall(VALID)
            status, headers, body, _ = read_response(connection)
            connection.close()
            self.assertEqual(status, 200)
            self.assertIn("Connection: close", headers)
            self.assertEqual(json.loads(body)["path"], "under-way.igc")
            self.assertEqual(server.process.wait(30), 0)

    def test_a_second_signal_stops_at_once(self):
        with Server("--threads", "2") as server:
            connection = start_upload(server, VALID)
            server.process.send_signal(signal.SIGTERM)
            self.assertIsNotNone(server.wait_for_line("stopping on SIGTERM", 10))
            server.process.send_signal(signal.SIGINT)
            self.assertEqual(server.process.wait(10), 0)
            self.assertEqual(connection.recv(100), b"")
            connection.close()


if __name__ == "__main__":
    unittest.main()
