# SPDX-License-Identifier: ISC
"""POST /api/vali/json as upload code written for other validation services
calls it: the log in a multipart part named igcfile, an answer whose
`result` says PASSED, FAILED or ERROR. The verdicts must be those of
vali-pelmora and the reasons those of vali-pelmora-report on the same bytes;
every malformed upload gets its status and an answer of the same shape, and
never a hang."""

import json
import os
import re
import subprocess
import tempfile
import unittest

from server_harness import Server, multipart, post_expecting_continue
from server_routes_test import CASES, STREAM, SIGNATURE, g_records

VALIDATOR = os.environ["VALI_VALIDATOR_BINARY"]
REPORT = os.environ["VALI_REPORT_BINARY"]
VERSION = os.environ["VALI_VERSION"]
MAX_UPLOAD = 64 * 1024
KEYS = {"result", "status", "msg", "igc", "ref", "server"}
VALID = CASES[0][1]
CHANGED = dict((name, log) for name, log, _ in CASES)["content-changed"]


def post(server, parts, boundary="api-test-boundary"):
    body, content_type = multipart(parts, boundary)
    return server.request("POST", "/api/vali/json", body, {"Content-Type": content_type}, timeout=10)


def outside_verdicts(name, log):
    """(whether vali-pelmora takes it as valid, the report's reason) for
    the log on disk."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, name + ".igc")
        with open(path, "wb") as file:
            file.write(log)
        valid = subprocess.run([VALIDATOR, path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30).returncode == 0
        report = subprocess.run([REPORT, "--json", path], stdout=subprocess.PIPE, timeout=30).stdout
        return valid, json.loads(report.splitlines()[0])


class Api(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--threads", "2", "--max-upload", str(MAX_UPLOAD))

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)

    def answer(self, status, headers, body):
        self.assertEqual(headers["content-type"], "application/json")
        got = json.loads(body)
        self.assertEqual(set(got), KEYS)
        self.assertEqual(got["server"], "vali-pelmora-server " + VERSION)
        # The access log names the same request.
        line = self.server.wait_for_line(r" POST /api/vali/json %d .* %s\n" % (status, re.escape(got["ref"])), 10)
        self.assertIsNotNone(line, self.server.error_text())
        return got

    def test_each_log_gets_the_verdict_of_vali_pelmora_and_the_reason_of_the_report(self):
        for name, log, _ in CASES:
            if not log:
                continue  # an empty part is bad input, below
            with self.subTest(name):
                valid, report = outside_verdicts(name, log)
                status, headers, body = post(self.server, [("igcfile", name.encode() + b".igc", log)])
                self.assertEqual(status, 200, body)
                got = self.answer(status, headers, body)
                if report["reason"] == "other-maker":
                    # As those services answer for a maker they cannot check.
                    self.assertEqual((got["result"], got["status"]), ("ERROR", "ERR_UNSUPPORTED"))
                else:
                    self.assertEqual(got["result"], "PASSED" if valid else "FAILED")
                    self.assertEqual(got["status"], (report["reason"] or "valid").upper().replace("-", "_"))
                self.assertEqual(got["msg"], report["detail"])
                self.assertEqual(got["igc"], name + ".igc")

    def test_every_request_gets_an_id_of_its_own(self):
        refs = set()
        for _ in range(3):
            status, headers, body = post(self.server, [("igcfile", b"a.igc", VALID)])
            refs.add(self.answer(status, headers, body)["ref"])
        self.assertEqual(len(refs), 3)

    def test_bad_uploads_get_their_status_and_an_answer_of_the_same_shape(self):
        good, _ = multipart([("igcfile", b"a.igc", VALID)], "right")
        # (what it guards, body, Content-Type, HTTP status, result, status,
        # words the msg holds)
        rows = [
            # Clients send other fields beside it; none of them is the log.
            (
                "no igcfile part",
                *multipart([("file", b"a.igc", VALID), ("pilot", None, b"X")]),
                200, "ERROR", "ERR_NO_IGCFILE", "igcfile",
            ),
            # A form sent without a file chosen.
            ("an empty igcfile part", *multipart([("igcfile", b"", b"")]), 200, "ERROR", "ERR_EMPTY_IGCFILE", "empty"),
            # Frameworks hand over the first or the last: neither is checked.
            (
                "two igcfile parts",
                *multipart([("igcfile", b"a.igc", VALID), ("igcfile", b"b.igc", CHANGED)]),
                400, "ERROR", "ERR_MALFORMED", "2 igcfile parts",
            ),
            (
                "a part named twice, igcfile last",
                b'--right\r\nContent-Disposition: form-data; name="pilot"; name="igcfile"; filename="a.igc"\r\n\r\n'
                + VALID + b"\r\n--right--\r\n",
                "multipart/form-data; boundary=right", 400, "ERROR", "ERR_MALFORMED", "malformed",
            ),
            ("a body that is not multipart", VALID, "application/octet-stream", 200, "ERROR", "ERR_NO_IGCFILE", "multipart"),
            # The body's delimiters are not the boundary the header names.
            ("a broken boundary", good, "multipart/form-data; boundary=wrong", 400, "ERROR", "ERR_MALFORMED", "malformed"),
            ("no boundary", good, "multipart/form-data", 400, "ERROR", "ERR_MALFORMED", "boundary"),
            ("a body cut short", good[:-20], "multipart/form-data; boundary=right", 400, "ERROR", "ERR_MALFORMED", "closing"),
        ]
        for what, body, content_type, http_status, result, status, words in rows:
            with self.subTest(what):
                got_status, headers, answer = self.server.request(
                    "POST", "/api/vali/json", body, {"Content-Type": content_type}, timeout=10
                )
                self.assertEqual(got_status, http_status, answer)
                got = self.answer(got_status, headers, answer)
                self.assertEqual((got["result"], got["status"]), (result, status))
                self.assertIn(words, got["msg"])

    def test_an_upload_past_max_upload_is_refused_in_the_same_shape(self):
        body, _ = multipart([("igcfile", b"big.igc", STREAM * 2000 + g_records(SIGNATURE))])
        self.assertGreater(len(body), MAX_UPLOAD)
        status, answer = post_expecting_continue(self.server, "/api/vali/json", body, timeout=10)
        self.assertEqual(status, 413, answer)
        got = json.loads(answer)
        self.assertEqual((got["result"], got["status"]), ("ERROR", "ERR_TOO_LARGE"))
        self.assertIn(str(MAX_UPLOAD), got["msg"])

    def test_other_methods_are_refused_in_the_same_shape(self):
        status, headers, body = self.server.request("GET", "/api/vali/json", timeout=10)
        self.assertEqual(status, 405)
        self.assertEqual(headers["allow"], "POST")
        self.assertEqual(json.loads(body)["result"], "ERROR")

    def test_the_check_route_answers_as_before(self):
        body, content_type = multipart([("file", b"a.igc", VALID)])
        status, _, answer = self.server.request("POST", "/check", body, {"Content-Type": content_type}, timeout=10)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(answer)[0]["verdict"], "valid")


if __name__ == "__main__":
    unittest.main()
