# SPDX-License-Identifier: ISC
"""vali-pelmora-server under load, on loopback: 2,000 requests of 1 MiB logs
from 64 clients at once, every answer checked, while the server's resident
memory stays below threads x max-upload plus a fixed margin; and the same
clients against a budget far too small for all of them at once. Run by the
plain test preset only (CTest label "load"): under AddressSanitizer resident
memory means nothing and the run takes minutes."""

import hashlib
import http.client
import json
import sys
import threading
import time
import unittest

from server_harness import (
    ResidentMemoryWatch,
    Server,
    fix_lines,
    g_records,
    post_expecting_continue,
    sha1_hex,
    sign_payload,
)

MIB = 1 << 20
CLIENTS = 64
REQUESTS = 2000
# A client retrying 503 gives up after this. An upload is refused only
# before its body, for want of room for all of it, so each retry has the
# same chance as any other upload; a budget that leaks, or an upload
# starved by the others, fails the test.
RETRY_SECONDS = 30
# The program itself (about 10 MiB), and libmicrohttpd's buffer of at most
# 32 KiB for each of the clients' connections.
MARGIN_KIB = 12 * 1024 + CLIENTS * 32


def one_mib_log(valid_prefix, tail=b""):
    """A log of about 1 MiB signed over its first lines; `tail` is added
    after signing."""
    head = b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\nHFPLTPILOTINCHARGE:Jane Doe\r\n"
    stream = head + fix_lines((MIB - len(head) - 400) // 37)
    return stream, stream + tail + g_records(sign_payload(hashlib.sha1(stream).digest()))


def make_logs():
    stream, valid = one_mib_log(b"")
    changed = valid.replace(b"B00001047", b"B00001048", 1)
    added = fix_lines(3, start=999999)
    _, appended = one_mib_log(b"", added)
    lines = stream.count(b"\n")
    return [
        (valid, {"verdict": "valid", "reason": None, "line": None, "signed_sha1": sha1_hex(stream)}),
        (changed, {"verdict": "failed", "reason": "content-changed", "line": None,
                   "signed_sha1": sha1_hex(changed[: len(stream)])}),
        (appended, {"verdict": "failed", "reason": "content-appended", "line": lines + 1,
                    "signed_sha1": sha1_hex(stream + added)}),
    ]


LOGS = make_logs()


def check_answer(number, status, body, want, wrong, lock):
    answer = json.loads(body) if status == 200 else None
    got = None if answer is None else {key: answer[key] for key in want}
    if got != want or answer["path"] != "%d.igc" % number:
        with lock:
            wrong.append((number, status, body[:200]))


def run_clients(server, requests, retry_busy):
    """Sends `requests` uploads from CLIENTS threads; returns (wrong answers,
    503 answers). Without `retry_busy` each client keeps one connection
    alive; with it, each upload asks "Expect: 100-continue" and is sent again
    after a 503."""
    wrong = []
    busy = [0]
    longest_wait = [0.0]
    lock = threading.Lock()
    next_request = [0]

    def take_number():
        with lock:
            next_request[0] += 1
            return next_request[0] - 1

    def keep_alive_client():
        connection = server.connect(timeout=60)
        while (number := take_number()) < requests:
            log, want = LOGS[number % len(LOGS)]
            try:
                connection.request("POST", "/check?name=%d.igc" % number, body=log)
                response = connection.getresponse()
                check_answer(number, response.status, response.read(), want, wrong, lock)
            except (http.client.HTTPException, OSError) as error:
                with lock:
                    wrong.append((number, repr(error)))
                connection.close()
                connection = server.connect(timeout=60)
        connection.close()

    def retrying_client():
        while (number := take_number()) < requests:
            log, want = LOGS[number % len(LOGS)]
            # A budget that never frees up fails the test instead of hanging it.
            started = time.monotonic()
            deadline = started + RETRY_SECONDS
            try:
                while True:
                    status, body = post_expecting_continue(server, "/check?name=%d.igc" % number, log)
                    if status != 503 or time.monotonic() > deadline:
                        with lock:
                            longest_wait[0] = max(longest_wait[0], time.monotonic() - started)
                        break
                    with lock:
                        busy[0] += 1
                    time.sleep(0.005)
                check_answer(number, status, body, want, wrong, lock)
            except OSError as error:
                with lock:
                    wrong.append((number, repr(error)))

    threads = [threading.Thread(target=retrying_client if retry_busy else keep_alive_client) for _ in range(CLIENTS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if retry_busy:
        print("the longest a client retried: %.1f s" % longest_wait[0], file=sys.stderr)
    return wrong, busy[0]


class Load(unittest.TestCase):
    def run_load(self, threads, max_upload, requests, retry_busy):
        # The 64 clients share one address.
        with Server(
            "--threads", str(threads), "--max-upload", str(max_upload), "--max-connections-per-client", "1000000"
        ) as server:
            watch = ResidentMemoryWatch(server)
            try:
                wrong, busy = run_clients(server, requests, retry_busy)
            finally:
                peak = watch.stop()
            self.assertEqual(wrong, [])
            self.assertLess(peak, threads * max_upload // 1024 + MARGIN_KIB, "peak resident memory in KiB")
            print("peak resident memory %d KiB, %d answers 503" % (peak, busy), file=sys.stderr)
            self.assertEqual(server.stop(), 0)
            self.assertEqual(server.count_lines(r" POST /check 200 "), requests)
            return busy

    def test_2000_uploads_from_64_clients_are_all_answered_right(self):
        # Room for every client's upload at once: none is turned away.
        self.assertEqual(self.run_load(2, 40 * MIB, REQUESTS, retry_busy=False), 0)

    def test_a_budget_for_four_uploads_holds_under_64_clients(self):
        busy = self.run_load(2, 2 * MIB, 640, retry_busy=True)
        self.assertGreater(busy, 0)


if __name__ == "__main__":
    unittest.main()
