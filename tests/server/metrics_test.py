# SPDX-License-Identifier: ISC
"""GET /metrics: the Prometheus text format, read by a strict parser of that
format, with the counts that a known series of requests must leave."""

import hashlib
import re
import time
import unittest

from server_faults_test import padded, read_answer, send_headers
from server_harness import Server, fix_lines, g_records, multipart, sign_payload
from server_routes_test import CASES

MAX_UPLOAD = 64 * 1024
# What the budget holds besides the uploads, for each thread.
UPLOAD_OVERHEAD = 96 * 1024
LOGS = dict((name, log) for name, log, _ in CASES)
SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{((?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*",?)*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\.)*)"')
TYPES = {"counter", "gauge", "histogram", "summary", "untyped"}


def parse(text):
    """{(name, frozenset of labels): value}; fails on any line that is not
    of the format, and on a sample whose family has no TYPE line."""
    samples = {}
    types = {}
    assert text.endswith("\n"), "the text must end with a line end"
    for line in text.splitlines():
        if line.startswith("# HELP "):
            continue
        if line.startswith("# TYPE "):
            _, _, name, kind = line.split(" ")
            assert kind in TYPES, line
            assert name not in types, "two TYPE lines for " + name
            types[name] = kind
            continue
        match = SAMPLE.match(line)
        assert match, "not a sample: " + repr(line)
        name, labels, value = match.groups()
        family = re.sub(r"_(bucket|sum|count)$", "", name) if name not in types else name
        assert family in types, "no TYPE for " + name
        key = (name, frozenset(LABEL.findall(labels or "")))
        assert key not in samples, "twice: " + line
        samples[key] = float(value)
    return samples, types


def value(samples, name, **labels):
    return samples.get((name, frozenset(labels.items())), 0.0)


def samples_once_counted(server, route, status, count):
    """The samples of /metrics once `count` requests to `route` have been
    answered `status`: a request is counted once its answer has gone out."""
    deadline = time.monotonic() + 10
    while True:
        samples, _ = parse(server.request("GET", "/metrics")[2].decode())
        if value(samples, "vali_http_requests_total", route=route, status=str(status)) >= count:
            return samples
        assert time.monotonic() < deadline, samples
        time.sleep(0.05)


class Metrics(unittest.TestCase):
    def test_the_counts_after_known_requests(self):
        with Server("--threads", "2", "--max-upload", str(MAX_UPLOAD)) as server:
            raw = [LOGS["valid"], LOGS["valid-lf"], LOGS["content-changed"]]
            for log in raw:
                self.assertEqual(server.request("POST", "/check", log)[0], 200)
            body, content_type = multipart([("file", b"a.igc", LOGS["valid"]), ("file", b"b.igc", LOGS["no-signature"])])
            self.assertEqual(server.request("POST", "/check", body, {"Content-Type": content_type})[0], 200)
            # The log's line sums up the two, as the counts below count each.
            self.assertIsNotNone(server.wait_for_line(r" POST /check 200 valid:1,failed:1 %d " % len(body), 10))
            body, content_type = multipart([("igcfile", b"c.igc", LOGS["wrong-key"])])
            self.assertEqual(server.request("POST", "/api/vali/json", body, {"Content-Type": content_type})[0], 200)
            self.assertEqual(server.request("GET", "/healthz")[0], 200)
            self.assertEqual(server.request("GET", "/")[0], 200)
            self.assertEqual(server.request("GET", "/no/such/path")[0], 404)
            self.assertEqual(server.request("GET", "/check")[0], 405)
            checked = raw + [LOGS["valid"], LOGS["no-signature"], LOGS["wrong-key"]]

            # A request is counted once its answer has gone out: the last
            # ones may still be on their way.
            deadline = time.monotonic() + 10
            while True:
                status, headers, text = server.request("GET", "/metrics")
                self.assertEqual(status, 200)
                samples, types = parse(text.decode())
                if value(samples, "vali_http_requests_total", route="/check", status="405") == 1:
                    break
                self.assertLess(time.monotonic(), deadline, text.decode())
                time.sleep(0.05)
            self.assertTrue(headers["content-type"].startswith("text/plain; version=0.0.4"))

            requests = "vali_http_requests_total"
            self.assertEqual(types[requests], "counter")
            self.assertEqual(value(samples, requests, route="/check", status="200"), 4)
            self.assertEqual(value(samples, requests, route="/check", status="405"), 1)
            self.assertEqual(value(samples, requests, route="/api/vali/json", status="200"), 1)
            self.assertEqual(value(samples, requests, route="/healthz", status="200"), 1)
            self.assertEqual(value(samples, requests, route="page", status="200"), 1)
            # A path a client makes up is not a series of its own.
            self.assertEqual(value(samples, requests, route="other", status="404"), 1)
            self.assertFalse(any("/no/such/path" in str(key) for key in samples))

            verdicts = "vali_verdicts_total"
            self.assertEqual(value(samples, verdicts, reason="valid"), 3)
            self.assertEqual(value(samples, verdicts, reason="content-changed"), 1)
            self.assertEqual(value(samples, verdicts, reason="no-signature"), 1)
            self.assertEqual(value(samples, verdicts, reason="wrong-key"), 1)
            self.assertEqual(value(samples, "vali_checked_bytes_total"), sum(len(log) for log in checked))
            self.assertEqual(value(samples, "vali_busy_refusals_total"), 0)

            self.assertEqual(types["vali_check_seconds"], "histogram")
            buckets = sorted(
                (float(dict(labels)["le"]), count)
                for (name, labels), count in samples.items()
                if name == "vali_check_seconds_bucket"
            )
            self.assertEqual(buckets[-1], (float("inf"), len(checked)))
            self.assertEqual([count for _, count in buckets], sorted(count for _, count in buckets))
            self.assertEqual(value(samples, "vali_check_seconds_count"), len(checked))
            self.assertGreater(value(samples, "vali_check_seconds_sum"), 0)

            self.assertEqual(value(samples, "vali_upload_budget_limit_bytes"), 2 * (MAX_UPLOAD + UPLOAD_OVERHEAD))
            # Nothing is under way but this request, which uploads nothing.
            self.assertEqual(value(samples, "vali_upload_budget_held_bytes"), 0)

    def test_busy_refusals_are_counted(self):
        max_upload = 256 * 1024
        with Server("--threads", "1", "--max-upload", str(max_upload)) as server:
            # An upload of max-upload, nearly all arrived, holds the budget
            # of the one thread: two more are refused while it does.
            holding = padded(LOGS["valid"], max_upload)
            sent = max_upload - 12000
            first = send_headers(server, len(holding))
            first.sendall(holding[:sent])
            self.assertEqual(server.request("GET", "/healthz")[0], 200)
            time.sleep(0.3)
            for _ in range(2):
                self.assertEqual(server.request("POST", "/check", padded(LOGS["valid"], max_upload))[0], 503)
            first.sendall(holding[sent:])
            self.assertEqual(read_answer(first)[0], 200)
            first.close()
            samples = samples_once_counted(server, "/check", 200, 1)
            self.assertEqual(value(samples, "vali_http_requests_total", route="/check", status="503"), 2)
            self.assertEqual(value(samples, "vali_busy_refusals_total"), 2)

    def test_a_log_scanned_as_it_arrives_is_timed_whole(self):
        # The same log, raw, scanned as its body arrives, and second in a
        # multipart upload, checked at once when the body is in: the time
        # counted must be of the same size, not only the last piece's.
        stream = b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\n" + fix_lines(400000)
        log = stream + g_records(sign_payload(hashlib.sha1(stream).digest()))
        body, content_type = multipart([("comment", None, b"first"), ("file", b"a.igc", log)])
        rounds = 3
        with Server("--threads", "1", "--max-upload", "32M") as server:
            for _ in range(rounds):
                self.assertEqual(server.request("POST", "/check", log)[0], 200)
            raw = value(samples_once_counted(server, "/check", 200, rounds), "vali_check_seconds_sum")
            for _ in range(rounds):
                self.assertEqual(server.request("POST", "/check", body, {"Content-Type": content_type})[0], 200)
            whole = value(samples_once_counted(server, "/check", 200, 2 * rounds), "vali_check_seconds_sum") - raw
        self.assertGreater(whole, 0)
        self.assertGreater(raw, whole / 10)

    def test_metrics_take_only_reads(self):
        with Server() as server:
            status, headers, _ = server.request("POST", "/metrics", b"x")
            self.assertEqual(status, 405)
            self.assertEqual(headers["allow"], "GET, HEAD")


if __name__ == "__main__":
    unittest.main()
