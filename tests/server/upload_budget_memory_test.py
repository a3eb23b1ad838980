# SPDX-License-Identifier: ISC
"""The peak resident memory (VmHWM) of the server with the systemd unit's
options, against the bound its manual gives: 990 small uploads held open at
once from 32 loopback addresses, then, once they are answered, four uploads
of 32 MiB at once (not under AddressSanitizer)."""

import hashlib
import resource
import socket
import threading
import time
import unittest

from server_harness import Server, fix_lines, g_records, read_response, sanitized, sign_payload

KIB = 1 << 10
MIB = 1 << 20
THREADS = 4
MAX_UPLOAD = 32 * MIB
CONNECTIONS = 1000
ADDRESSES = 32
PER_ADDRESS = 31
LARGE_UPLOADS = 4


def documented_bound_kib(threads, max_upload, connections):
    """The manual's bound on VmHWM, in KiB."""
    return (threads * (max_upload + 96 * KIB) + connections * 40 * KIB + 12 * MIB) // KIB


def signed_log(size):
    head = b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\n"
    stream = head + fix_lines((size - len(head) - 400) // 37)
    return stream + g_records(sign_payload(hashlib.sha1(stream).digest()))


def peak_kib(server):
    with open(f"/proc/{server.process.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM")


def upload_head(body):
    return b"POST /check HTTP/1.1\r\nHost: test\r\nContent-Length: %d\r\n\r\n" % len(body)


def hold_small_uploads(server, body):
    """Connections that have sent all of an upload but its last byte."""
    held = []
    for address in range(ADDRESSES):
        for _ in range(PER_ADDRESS):
            connection = socket.socket()
            held.append(connection)
            connection.settimeout(30)
            connection.bind(("127.0.0.%d" % (address + 2), 0))
            connection.connect((server.host, server.port))
            connection.sendall(upload_head(body) + body[:-1])
    return held


def large_uploads_at_once(server, body):
    statuses = []

    def send():
        with socket.create_connection((server.host, server.port), timeout=60) as connection:
            connection.sendall(upload_head(body) + body)
            statuses.append(read_response(connection)[0])

    senders = [threading.Thread(target=send) for _ in range(LARGE_UPLOADS)]
    for sender in senders:
        sender.start()
    for sender in senders:
        sender.join()
    return statuses


@unittest.skipIf(sanitized(), "resident memory means nothing under AddressSanitizer")
class PeakResidentMemory(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = ADDRESSES * PER_ADDRESS + 64
        if soft != resource.RLIM_INFINITY and soft < wanted:
            if hard != resource.RLIM_INFINITY and hard < wanted:
                raise unittest.SkipTest("the limit on open files is below %d" % wanted)
            resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
        cls.small = signed_log(65000)
        cls.large = signed_log(MAX_UPLOAD - 4 * KIB)

    def test_small_uploads_then_large_ones_stay_within_the_bound(self):
        bound = documented_bound_kib(THREADS, MAX_UPLOAD, CONNECTIONS)
        # The small uploads' connections hang up after their answers, or
        # stay open, idle, while the large uploads arrive.
        for kept_open in [False, True]:
            with self.subTest(kept_open=kept_open), Server(
                "--threads", str(THREADS), "--max-upload", "32M", "--max-connections", str(CONNECTIONS)
            ) as server:
                held = hold_small_uploads(server, self.small)
                try:
                    # Each holds a buffer of the budget until its last byte.
                    time.sleep(0.3)
                    for connection in held:
                        connection.sendall(self.small[-1:])
                    self.assertEqual({read_response(connection)[0] for connection in held}, {200})
                    if not kept_open:
                        for connection in held:
                            connection.close()
                    self.assertEqual(large_uploads_at_once(server, self.large), [200] * LARGE_UPLOADS)
                finally:
                    for connection in held:
                        connection.close()
                peak = peak_kib(server)
                self.assertLess(peak, bound, "VmHWM %d KiB, the manual's bound %d KiB" % (peak, bound))


if __name__ == "__main__":
    unittest.main()
