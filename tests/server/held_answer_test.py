# SPDX-License-Identifier: ISC
"""The memory of answers, on loopback: a file name longer than 4096 bytes is
refused before it is copied, an answer is charged before it is built and
only its own size once built, and the server's resident memory stays within
the bound its manual gives, threads x max-upload plus about 10 MiB, 96 KiB a
thread and 32 KiB a connection, on 1 and 8 threads (not under
AddressSanitizer)."""

import hashlib
import json
import re
import socket
import sys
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

KIB = 1 << 10
MIB = 1 << 20
API = "/api/vali/json"
STREAM = b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\n" + fix_lines(20)
VALID = STREAM + g_records(sign_payload(hashlib.sha1(STREAM).digest()))
CONNECTIONS = 64


def documented_bound_kib(threads, max_upload, connections=CONNECTIONS):
    """The manual's bound on the resident memory, in KiB."""
    return (threads * max_upload + 10 * MIB + threads * 96 * KIB + connections * 32 * KIB) // KIB


def field_of(path):
    return "igcfile" if path == API else "file"


def held_bytes(server):
    status, _, body = server.request("GET", "/metrics")
    assert status == 200
    return int(re.search(rb"^vali_upload_budget_held_bytes (\d+)$", body, re.M).group(1))


def send_unread(server, body, content_type):
    """Sends an upload whole and leaves its answer unread."""
    connection = socket.create_connection((server.host, server.port), timeout=30)
    connection.sendall(
        b"POST /check HTTP/1.1\r\nHost: test\r\nContent-Type: " + content_type.encode()
        + b"\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body
    )
    return connection


class FileNames(unittest.TestCase):
    def test_a_file_name_of_up_to_4096_bytes_is_answered_and_a_longer_one_refused(self):
        with Server("--threads", "2", "--max-upload", "1M", "--max-connections", str(CONNECTIONS)) as server:
            for path in ["/check", API]:
                for size, want in [(4096, 200), (4097, 400)]:
                    with self.subTest(path=path, size=size):
                        name = b"\xff" * size
                        body, content_type = multipart([(field_of(path), name, VALID)])
                        status, _, answer = server.request("POST", path, body, {"Content-Type": content_type})
                        self.assertEqual(status, want, answer[:200])
                        got = json.loads(answer)
                        # Each byte that is not UTF-8 is written \udcff.
                        shown = name.decode("utf-8", "surrogateescape")
                        if want == 400:
                            self.assertIn("4096", got["error"] if path == "/check" else got["msg"])
                        elif path == API:
                            self.assertEqual((got["result"], got["igc"]), ("PASSED", shown))
                        else:
                            self.assertEqual((got[0]["verdict"], got[0]["path"]), ("valid", shown))
            for size, want in [(4096, 200), (4097, 400)]:
                with self.subTest(path="/check?name=", size=size):
                    status, _, answer = server.request("POST", "/check?name=" + "%FF" * size, VALID)
                    self.assertEqual(status, want, answer[:200])
            self.assertEqual(server.stop(), 0)


class Memory(unittest.TestCase):
    def test_megabytes_of_file_name_stay_within_the_documented_bound(self):
        max_upload = 32 * MIB
        # (threads, uploads at once, MiB of file name): a byte of 0xff takes
        # six in JSON.
        for threads, uploads, name_mib in [(1, 1, 5), (8, 4, 30)]:
            for path in [API, "/check"]:
                with self.subTest(threads=threads, path=path), Server(
                    "--threads", str(threads), "--max-upload", str(max_upload),
                    "--max-connections", str(CONNECTIONS),
                ) as server:
                    body, content_type = multipart([(field_of(path), b"\xff" * (name_mib * MIB), VALID)])
                    watch = ResidentMemoryWatch(server)
                    statuses = []
                    started = time.monotonic()

                    def upload():
                        statuses.append(
                            server.request("POST", path, body, {"Content-Type": content_type}, timeout=120)[0]
                        )

                    senders = [threading.Thread(target=upload) for _ in range(uploads)]
                    for sender in senders:
                        sender.start()
                    for sender in senders:
                        sender.join(150)
                    took = time.monotonic() - started
                    peak = watch.stop()
                    print("%d threads, %s: peak %d KiB, %.2f s" % (threads, path, peak, took), file=sys.stderr)
                    self.assertEqual(statuses, [400] * uploads)
                    if not sanitized():
                        self.assertLess(peak, documented_bound_kib(threads, max_upload), "peak resident KiB")
                    # Nothing is left held.
                    self.assertEqual(held_bytes(server), 0)
                    self.assertEqual(server.stop(), 0)

    def test_unread_answers_hold_their_own_size_only(self):
        # The budget of three uploads of 32 MiB.
        with Server("--threads", "3", "--max-upload", "32M", "--max-connections", str(CONNECTIONS)) as server:
            # An empty part named file, no file name: 50 bytes.
            part = b"--b\r\nContent-Disposition:form-data;name=file\r\n\r\n\r\n"
            body = part * 10000 + b"--b--\r\n"
            content_type = "multipart/form-data; boundary=b"
            status, _, answer = server.request("POST", "/check", body, {"Content-Type": content_type})
            self.assertEqual(status, 200)
            self.assertEqual(len(json.loads(answer)), 10000)
            # Each is answered once its charge has fallen to its answer's size
            # and some bookkeeping, 96 KiB at most. They are sent one after
            # the other: each is charged the most its answer could take while
            # it is built.
            unread = []
            self.addCleanup(lambda: [connection.close() for connection in unread])
            for count in range(1, 4):
                unread.append(send_unread(server, body, content_type))
                settled = range(count * len(answer), count * (len(answer) + 96 * KIB) + 1)
                deadline = time.monotonic() + 20
                while (held := held_bytes(server)) not in settled and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertIn(held, settled)
            # Room is left for an upload of max-upload.
            log = VALID + b"\n" * (32 * MIB - len(VALID))
            status, _, answer_of_log = server.request("POST", "/check", log, timeout=60)
            self.assertEqual(status, 200, answer_of_log[:200])
            for connection in unread:
                status, _, text, _ = read_response(connection)
                self.assertEqual(status, 200, text[:200])
                self.assertEqual(text, answer)
            self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
