# SPDX-License-Identifier: ISC
"""vali-pelmora-server against clients that misbehave, on loopback: a body
far past --max-upload, clients that hang up mid-upload, uploads that spend the
budget, and hundreds of connections that send their headers one byte a
second. Each test also watches the server's resident memory, which must stay
below threads x max-upload plus a fixed margin (not under AddressSanitizer)."""

import hashlib
import json
import os
import re
import resource
import signal
import socket
import threading
import time
import unittest

from server_harness import (
    ResidentMemoryWatch,
    Server,
    fix_lines,
    g_records,
    multipart,
    read_response,
    sanitized,
    sign_payload,
)

MIB = 1 << 20
# What the program needs besides the uploads: code, libraries, thread
# stacks as used, libmicrohttpd's buffers of up to 1000 connections.
MARGIN_KIB = 40 * 1024

WEB_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "page")


def script_path(server):
    """The path the page names its script by, which changes with its content."""
    _, _, page = server.request("GET", "/")
    return re.search(rb'src="(/?app\.[0-9a-f]{16}\.js)"', page).group(1).lstrip(b"/")


STREAM = b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\n" + fix_lines(20)
VALID = STREAM + g_records(sign_payload(hashlib.sha1(STREAM).digest()))


def server_sockets(port, clients):
    """(state, bytes queued to send) of each socket on the server's side of
    `port` connected to one of `clients`, from the kernel's tables."""
    peers = {client.getsockname()[1] for client in clients}
    sockets = []
    for table in ["/proc/net/tcp", "/proc/net/tcp6"]:
        with open(table) as lines:
            for line in list(lines)[1:]:
                fields = line.split()
                local = int(fields[1].rsplit(":", 1)[1], 16)
                remote = int(fields[2].rsplit(":", 1)[1], 16)
                if local == port and remote in peers:
                    sockets.append((fields[3], int(fields[4].split(":")[0], 16)))
    return sockets


def padded(log, size):
    """`log` followed by blank lines, which are not signed, to `size` bytes."""
    return log + b"\n" * (size - len(log))


def send_headers(server, length, extra=b""):
    connection = socket.create_connection((server.host, server.port), timeout=30)
    connection.sendall(
        b"POST /check HTTP/1.1\r\nHost: test\r\nContent-Length: " + str(length).encode() + b"\r\n" + extra + b"\r\n"
    )
    return connection


def read_answer(connection):
    """(status, body) of the one answer on `connection`, read to its end."""
    data = b""
    while True:
        try:
            piece = connection.recv(65536)
        except ConnectionResetError:
            break
        if not piece:
            break
        data += piece
        head, _, body = data.partition(b"\r\n\r\n")
        if b"\r\n\r\n" in data:
            length = [int(line.split(b":")[1]) for line in head.split(b"\r\n") if line.lower().startswith(b"content-length:")]
            if length and len(body) >= length[0]:
                break
    head, _, body = data.partition(b"\r\n\r\n")
    return int(head.split(b" ")[1]), body


class Faults(unittest.TestCase):
    def watch(self, server, threads, max_upload):
        watch = ResidentMemoryWatch(server)
        self.addCleanup(self.check_memory, watch, threads * max_upload // 1024 + MARGIN_KIB)
        return watch

    def check_memory(self, watch, bound_kib):
        peak = watch.stop()
        if not sanitized():
            self.assertLess(peak, bound_kib, "peak resident memory in KiB")

    def assert_serves(self, server):
        status, _, body = server.request("POST", "/check?name=ok.igc", VALID)
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body)["verdict"], "valid")

    def test_a_100_mib_body_gets_413_and_the_server_keeps_serving(self):
        with Server("--threads", "2", "--max-upload", "32M") as server:
            self.watch(server, 2, 32 * MIB)
            # Refused on its headers, before the body is read.
            connection = send_headers(server, 100 * MIB)
            status, body = read_answer(connection)
            connection.close()
            self.assertEqual(status, 413)
            self.assertIn("error", json.loads(body))
            self.assert_serves(server)
            # Without a length, refused when the body has ended.
            chunk = b"x" * MIB
            status, _, body = server.request("POST", "/check", (chunk for _ in range(100)), timeout=120)
            self.assertEqual(status, 413)
            self.assertIn("error", json.loads(body))
            self.assert_serves(server)
            self.assertEqual(server.stop(), 0)

    def test_a_client_that_hangs_up_mid_upload_costs_nothing(self):
        # A budget of one upload: one that leaked would make the last one 503.
        with Server("--threads", "1", "--max-upload", "1M") as server:
            self.watch(server, 1, MIB)
            for hung_up in range(1, 41):
                connection = send_headers(server, MIB)
                connection.sendall(b"x" * (MIB // 2))
                connection.close()
                # Each one is over, and was under way, before the next begins.
                deadline = time.monotonic() + 30
                while server.count_lines(r" POST /check ") < hung_up and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertEqual(server.count_lines(r" POST /check - - \d+ "), hung_up, server.error_text())
            status, _, body = server.request("POST", "/check", padded(VALID, MIB))
            self.assertEqual(status, 200, body)
            self.assertEqual(json.loads(body)["verdict"], "valid")
            self.assertEqual(server.stop(), 0)

    def test_uploads_that_spend_the_budget_make_others_wait_with_503(self):
        max_upload = 256 * 1024
        with Server("--threads", "1", "--max-upload", str(max_upload)) as server:
            self.watch(server, 1, max_upload)
            # An upload of max-upload, the budget of one thread, nearly all
            # arrived, leaves too little for a second one.
            holding = padded(VALID, max_upload)
            sent = max_upload - 12000
            first = send_headers(server, len(holding))
            first.sendall(holding[:sent])
            # Its bytes are in once a second request is answered, and a pause.
            self.assertEqual(server.request("GET", "/healthz")[0], 200)
            time.sleep(0.3)
            status, headers, body = server.request("POST", "/check", padded(VALID, max_upload))
            self.assertEqual(status, 503, body)
            self.assertEqual(headers["retry-after"], "1")
            self.assertIn("error", json.loads(body))
            first.sendall(holding[sent:])
            status, body = read_answer(first)
            first.close()
            self.assertEqual(status, 200, body)
            self.assertEqual(json.loads(body)["verdict"], "valid")
            status, _, body = server.request("POST", "/check", padded(VALID, max_upload))
            self.assertEqual(status, 200, body)
            self.assertEqual(server.stop(), 0)

    def test_connections_that_send_headers_a_byte_a_second_hold_up_no_one(self):
        slow_count = 500
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < slow_count + 100:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, slow_count + 200), hard))
        # Every connection here comes from one address: the per-client limit
        # is not what this tries.
        with Server("--threads", "2", "--max-upload", "1M", "--max-connections-per-client", "1000000") as server:
            self.watch(server, 2, MIB)
            header = b"GET /healthz HTTP/1.1\r\nHost: slow.example\r\nUser-Agent: one byte a second\r\n\r\n"
            slow = [socket.create_connection((server.host, server.port), timeout=10) for _ in range(slow_count)]
            self.addCleanup(lambda: [connection.close() for connection in slow])
            stop = threading.Event()

            def trickle():
                sent = 0
                while not stop.is_set() and sent < len(header) - 4:
                    for connection in slow:
                        connection.send(header[sent : sent + 1])
                    sent += 1
                    stop.wait(1)

            sender = threading.Thread(target=trickle)
            sender.start()
            try:
                for _ in range(5):
                    # Answered within 2 s, or the request times out.
                    status, _, body = server.request("POST", "/check", VALID, timeout=2)
                    self.assertEqual(status, 200, body)
                    self.assertEqual(json.loads(body)["verdict"], "valid")
                    stop.wait(1)
            finally:
                stop.set()
                sender.join()
            # The slow ones are still open, not yet answered.
            self.assertEqual(server.count_lines(r" GET /healthz "), 0)
            self.assertEqual(server.stop(), 0)

    def test_thousands_of_tiny_parts_stay_within_the_budget(self):
        # contrib/vali-pelmora-server.service's settings.
        with Server("--threads", "4", "--max-upload", "32M") as server:
            self.watch(server, 4, 32 * MIB)
            # An empty part named file, no file name: 50 bytes.
            part = b"--b\r\nContent-Disposition:form-data;name=file\r\n\r\n\r\n"
            count = 32 * MIB // len(part) - 1
            body = part * count + b"--b--\r\n"
            started = time.monotonic()
            status, _, answer = server.request(
                "POST", "/check", body, {"Content-Type": "multipart/form-data; boundary=b"}, timeout=60
            )
            self.assertEqual(status, 413, answer)
            self.assertIn(b"10000 parts", answer)
            # Refused on a count, not after checking each part.
            self.assertLess(time.monotonic() - started, 20)
            # As many as may be: each answered, the answer charged.
            status, _, answer = server.request(
                "POST", "/check", part * 10000 + b"--b--\r\n", {"Content-Type": "multipart/form-data; boundary=b"}
            )
            self.assertEqual(status, 200)
            self.assertEqual(len(json.loads(answer)), 10000)
            self.assert_serves(server)
            self.assertEqual(server.stop(), 0)

    @unittest.skipIf(sanitized(), "AddressSanitizer reserves far more address space than any limit here")
    def test_a_server_short_of_address_space_refuses_uploads_and_stays_up(self):
        limit = 160 * MIB

        def limit_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        with Server("--threads", "4", "--max-upload", "32M", preexec_fn=limit_address_space) as server:
            log = padded(VALID, 30 * MIB)
            statuses = []

            def upload():
                try:
                    statuses.append(server.request("POST", "/check", log, timeout=60)[0])
                except (ConnectionError, OSError):
                    statuses.append(None)

            for _ in range(2):
                uploads = [threading.Thread(target=upload) for _ in range(4)]
                for thread in uploads:
                    thread.start()
                for thread in uploads:
                    thread.join(90)
            # Some could not be held; none ended the program.
            self.assertTrue(set(statuses) <= {200, 503, None}, statuses)
            self.assertNotEqual(set(statuses), {200}, statuses)
            self.assertIsNone(server.process.poll())
            self.assert_serves(server)
            self.assertEqual(server.stop(), 0)

    def test_the_parts_and_the_answer_of_an_upload_are_charged_before_they_are_made(self):
        # The budget of one upload of 4 MiB, 4192 KiB. An upload of 320 KiB
        # holds that much of it from its headers on, and with its
        # bookkeeping leaves 3872 KiB; 900 empty parts
        # take 128 KiB of body, 36 KB for their list and 3816 KB for their
        # answer (4096 bytes each and twice a key name of 12, six bytes to a
        # character): without either of the last two they fit.
        with Server("--threads", "1", "--max-upload", "4M") as server:
            self.watch(server, 1, 4 * MIB)
            body, content_type = multipart([("file", None, b"")] * 900, boundary="b")
            self.assertLessEqual(len(body), 128 * 1024)
            holding = padded(VALID, 5 * 64 * 1024)
            sent = len(holding) - 1000
            first = send_headers(server, len(holding))
            first.sendall(holding[:sent])
            self.assertEqual(server.request("GET", "/healthz")[0], 200)
            time.sleep(0.3)
            status, headers, answer = server.request("POST", "/check", body, {"Content-Type": content_type})
            self.assertEqual(status, 503, answer[:200])
            self.assertEqual(headers["retry-after"], "1")
            first.sendall(holding[sent:])
            status, answer = read_answer(first)
            first.close()
            self.assertEqual(status, 200, answer)
            # Alone, it fits.
            status, _, answer = server.request("POST", "/check", body, {"Content-Type": content_type})
            self.assertEqual(status, 200, answer[:200])
            self.assertEqual(len(json.loads(answer)), 900)
            self.assertEqual(server.stop(), 0)

    def test_six_slow_uploads_lock_no_one_out(self):
        with Server("--threads", "2", "--max-upload", "8M") as server:
            self.watch(server, 2, 8 * MIB)
            # Two uploads of 8 MiB at once leave two buffers kept, which the
            # slow ones of 8 MiB are given.
            whole = [
                threading.Thread(target=lambda: self.assertEqual(server.request("POST", "/check", padded(VALID, 8 * MIB))[0], 200))
                for _ in range(2)
            ]
            for thread in whole:
                thread.start()
            for thread in whole:
                thread.join(60)
            slow = [send_headers(server, length) for length in [8 * MIB] * 2 + [64 * 1024] * 4]
            self.addCleanup(lambda: [connection.close() for connection in slow])
            for connection in slow:
                connection.sendall(b"x")
            # All six are under way once another request has been answered,
            # and a pause, for they are spread over two threads.
            self.assertEqual(server.request("GET", "/healthz")[0], 200)
            time.sleep(0.5)
            log = padded(VALID, 14 * 1024)
            started = time.monotonic()
            status, _, body = server.request("POST", "/check", log, timeout=10)
            waited = time.monotonic() - started
            self.assertEqual(status, 200, body)
            self.assertEqual(json.loads(body)["verdict"], "valid")
            print("a 14 KB upload beside six slow ones was answered in %.3f s" % waited)
            self.assertEqual(server.stop(seconds=60), 0)

    def test_a_request_that_takes_longer_than_request_timeout_is_closed(self):
        with Server("--threads", "1", "--max-upload", "1M", "--request-timeout", "2", "--timeout", "30") as server:
            trickling = send_headers(server, 1000)
            idle = send_headers(server, 1000)
            idle.sendall(b"x")
            started = time.monotonic()
            trickling.settimeout(0.25)
            closed = None
            while time.monotonic() - started < 10:
                try:
                    trickling.sendall(b"x")
                    if trickling.recv(1) == b"":
                        closed = time.monotonic() - started
                        break
                except socket.timeout:
                    continue
                except (ConnectionResetError, BrokenPipeError):
                    closed = time.monotonic() - started
                    break
            self.assertIsNotNone(closed, "a trickling upload was never closed")
            self.assertLess(closed, 4)
            # The one that went quiet is closed by then too, not at --timeout.
            idle.settimeout(5)
            try:
                self.assertEqual(idle.recv(1), b"")
            except ConnectionResetError:
                pass
            self.assertLess(time.monotonic() - started, 5)
            trickling.close()
            idle.close()
            self.assert_serves(server)
            self.assertEqual(server.stop(), 0)

    def test_request_timeout_cuts_a_request_line_or_headers_sent_a_byte_at_a_time(self):
        # (what trickles, what is sent at once before it, what trickles)
        rows = [
            ("request line", b"", b"GET /healthz HTTP/1.1\r\nHost: test\r\n\r\n"),
            ("headers", b"GET /healthz HTTP/1.1\r\n", b"Host: test\r\nX-Slow: one byte at a time\r\n\r\n"),
        ]
        with Server("--threads", "1", "--request-timeout", "2", "--timeout", "30") as server:
            for what, first, trickled in rows:
                with self.subTest(what=what):
                    started = time.monotonic()
                    connection = socket.create_connection((server.host, server.port), timeout=30)
                    connection.sendall(first)
                    connection.settimeout(0.3)
                    got = b""
                    closed = None
                    for byte in trickled:
                        try:
                            connection.sendall(bytes([byte]))
                            piece = connection.recv(4096)
                            got += piece
                            if piece == b"":
                                closed = time.monotonic() - started
                                break
                        except socket.timeout:
                            continue
                        except (ConnectionResetError, BrokenPipeError):
                            closed = time.monotonic() - started
                            break
                    connection.close()
                    # Sent whole, it would take 0.3 s a byte, far past the deadline.
                    self.assertIsNotNone(closed, "the connection was never closed")
                    self.assertEqual(got, b"")
                    self.assertLess(closed, 3.5)
            self.assert_serves(server)
            self.assertEqual(server.stop(), 0)

    def test_request_timeout_counts_each_request_of_a_kept_alive_connection_apart(self):
        with Server("--threads", "1", "--request-timeout", "2", "--timeout", "30") as server:
            connection = server.connect(timeout=10)
            started = time.monotonic()
            # Eight requests 0.5 s apart: the connection outlives the deadline,
            # no request on it comes near it.
            for _ in range(8):
                connection.request("POST", "/check?name=ok.igc", body=VALID)
                response = connection.getresponse()
                self.assertEqual(response.status, 200)
                self.assertEqual(json.loads(response.read())["verdict"], "valid")
                time.sleep(0.5)
            self.assertGreater(time.monotonic() - started, 3)
            connection.close()
            self.assertEqual(server.stop(), 0)

    def test_request_timeout_cuts_an_answer_read_slowly_and_its_charge_comes_back(self):
        # 10000 parts with file names of 400 bytes: an answer of about 9 MB,
        # more than the sockets' buffers hold, charged about 66 MB while it
        # is built.
        part = b'--b\r\nContent-Disposition: form-data; name="file"; filename="' + b"n" * 400 + b'"\r\n\r\n\r\n'
        body = part * 10000 + b"--b--\r\n"
        content_type = "multipart/form-data; boundary=b"
        with Server("--threads", "1", "--max-upload", "80M", "--request-timeout", "5", "--timeout", "30") as server:
            connection = socket.socket()
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8192)
            connection.settimeout(30)
            connection.connect((server.host, server.port))
            started = time.monotonic()
            connection.sendall(
                b"POST /check HTTP/1.1\r\nHost: test\r\nContent-Type: " + content_type.encode()
                + b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body
            )
            got = 0
            closed = None
            # A kilobyte every 50 ms: the answer would take minutes.
            while time.monotonic() - started < 12:
                try:
                    piece = connection.recv(1024)
                except ConnectionResetError:
                    piece = b""
                if piece == b"":
                    closed = time.monotonic() - started
                    break
                got += len(piece)
                time.sleep(0.05)
            connection.close()
            self.assertEqual(server.wait_for_line(r" POST /check ", 5).split()[4], "200")
            self.assertIsNotNone(closed, "a slow reader was never cut")
            self.assertLess(closed, 7)
            self.assertLess(got, 1 << 20)
            # The answer's charge is given back with it.
            deadline = time.monotonic() + 5
            while b"vali_upload_budget_held_bytes 0\n" not in server.request("GET", "/metrics")[2]:
                self.assertLess(time.monotonic(), deadline, "the answer's charge was kept")
                time.sleep(0.05)
            self.assert_serves(server)
            self.assertEqual(server.stop(), 0)

    def test_an_answer_queued_whole_before_the_connection_closes_reaches_a_slow_reader(self):
        with open(os.path.join(WEB_DIR, "app.js"), "rb") as page:
            expected = page.read()
        # Whether the server is told to stop once it has let the connection go.
        for stopping in [False, True]:
            with self.subTest(stopping=stopping), Server(
                "--threads", "1", "--request-timeout", "5", "--timeout", "30"
            ) as server:
                client = socket.socket()
                client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                client.settimeout(10)
                client.connect((server.host, server.port))
                script = script_path(server)
                client.sendall(b"GET /" + script + b" HTTP/1.1\r\nHost: test\r\nConnection: close\r\n\r\n")
                # The server has handed it to the kernel and let the connection go.
                self.assertIsNotNone(server.wait_for_line(r" GET /app\.[0-9a-f]{16}\.js 200 ", 5))
                if stopping:
                    server.process.send_signal(signal.SIGTERM)
                time.sleep(1)
                answer = b""
                while piece := client.recv(1024):
                    answer += piece
                    time.sleep(0.001)
                # Closed, not reset: the server's side waits out the last packets.
                self.assertEqual([queued for _, queued in server_sockets(server.port, [client])], [0])
                client.close()
                self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer[:100])
                self.assertEqual(answer.partition(b"\r\n\r\n")[2], expected)
                self.assertEqual(server.stop(), 0)

    def test_pipelined_answers_left_unread_are_bounded_and_reset_at_the_deadline(self):
        # The kernel's room for one connection's unsent answers, as the manual gives it.
        queue_bound = 256 * 1024
        # (which deadline passes, the server's options, seconds to it)
        rows = [
            ("--request-timeout", ["--request-timeout", "2", "--timeout", "30"], 2),
            ("--timeout", ["--request-timeout", "300", "--timeout", "2"], 2),
        ]
        for which, options, seconds in rows:
            with self.subTest(deadline=which), Server("--threads", "4", *options) as server:
                clients = []
                script = script_path(server)
                try:
                    for _ in range(32):
                        client = socket.socket()
                        clients.append(client)
                        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                        client.connect((server.host, server.port))
                        client.sendall(b"GET /" + script + b" HTTP/1.1\r\nHost: test\r\n\r\n" * 400)
                    sent = time.monotonic()
                    time.sleep(1)
                    queued = server_sockets(server.port, clients)
                    self.assertEqual(len(queued), 32)
                    self.assertLessEqual(max(size for _, size in queued), queue_bound)
                    time.sleep(max(0, sent + seconds + 1 - time.monotonic()))
                    # Reset, not closed: the kernel holds nothing more for them.
                    self.assertEqual(server_sockets(server.port, clients), [])
                    for client in clients:
                        client.settimeout(5)
                        with self.assertRaises(ConnectionResetError):
                            while client.recv(65536):
                                pass
                finally:
                    for client in clients:
                        client.close()
                self.assert_serves(server)
                self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
