# SPDX-License-Identifier: ISC
"""The HTTP API of vali-pelmora-server, through a real HTTP client against
the real program: one log per reason code, raw and multipart, the error
answers, /version and the headers every answer carries."""

import hashlib
import json
import os
import random
import re
import socket
import subprocess
import tempfile
import time
import unittest

from server_harness import (
    OTHER_KEY,
    KEY_DIR,
    Server,
    fix_lines,
    g_records,
    key_fingerprint,
    multipart,
    read_response,
    sha1_hex,
    sign_digestinfo,
    sign_payload,
)

KEY = "test_key.pub"
FIELDS = [
    "path",
    "verdict",
    "reason",
    "if_checked",
    "detail",
    "advice",
    "line",
    "maker",
    "recorder",
    "date",
    "pilot",
    "competition_id",
    "glider_id",
    "glider_type",
    "same_as",
    "signed_sha1",
    "key",
]
STREAM = (
    b"APEL0A7FLIGHT:1\r\n"
    b"HFDTE150826\r\n"
    b"I023638FXA3940SIU\r\n"
    b"B1015124712345N00823456EA012340125601207\r\n"
    b"LPELFLIGHTMODE:THERMAL\r\n"
    b"B1015134712360N00823470EA012380126001108\r\n"
)
ADDED = b"B1015144712375N00823484EA012420126401009\r\n"
CHANGED = STREAM.replace(b"N00823470E", b"N00823471E")
FOREIGN = STREAM.replace(b"APEL0A7", b"AXYZ0A7")
DIGEST = hashlib.sha1(STREAM).digest()
SIGNATURE = sign_payload(DIGEST)


def expected(reason, detail, line=None, maker="PEL", signed=None, key=None, if_checked=None):
    header = maker is not None
    return {
        "verdict": "valid" if reason is None else "not-checked" if reason == "other-maker" else "failed",
        "reason": reason,
        "if_checked": if_checked,
        "detail": detail,
        "line": line,
        "maker": maker,
        "recorder": maker + "0A7" if header else None,
        "date": "2026-08-15" if header else None,
        "pilot": None,
        "competition_id": None,
        "glider_id": None,
        "glider_type": None,
        "same_as": None,
        "signed_sha1": signed,
        "key": key,
    }


def without_advice(answer):
    """The answer but its advice, which must be a sentence for a failed log
    and null for a valid one."""
    answer = dict(answer)
    advice = answer.pop("advice")
    if answer["verdict"] == "valid":
        assert advice is None, advice
    else:
        assert isinstance(advice, str) and advice.endswith("."), advice
    return answer


# One log per outcome: (name, bytes, the object the server must answer with
# but its path). Details are the plain words of the report.
CASES = [
    ("valid", STREAM + g_records(SIGNATURE), expected(None, "signed with key " + KEY, signed=sha1_hex(STREAM), key=KEY)),
    (
        "valid-lf",  # LF line ends hash as CR LF
        (STREAM + g_records(SIGNATURE)).replace(b"\r\n", b"\n"),
        expected(None, "signed with key " + KEY, signed=sha1_hex(STREAM), key=KEY),
    ),
    (
        "bad-g-record",
        STREAM + b"G0x\r\n",
        expected(
            "bad-g-record",
            "line 7: the signature holds the character 'x', where only 0 to 9 and A to F belong",
            line=7,
        ),
    ),
    ("no-signature", STREAM, expected("no-signature", "not signed: the log has no signature", signed=sha1_hex(STREAM))),
    (
        "short-signature",
        STREAM + g_records(SIGNATURE[:64]),
        expected("short-signature", "the signature is incomplete: 64 of 128 bytes", signed=sha1_hex(STREAM)),
    ),
    (
        "wrong-key",
        STREAM + g_records(sign_payload(DIGEST, OTHER_KEY)),
        expected(
            "wrong-key",
            "signed with a key this build does not hold, or its signature was changed",
            signed=sha1_hex(STREAM),
        ),
    ),
    (
        "digestinfo",
        STREAM + g_records(sign_digestinfo(STREAM)),
        expected(
            "digestinfo",
            "the signature is not one a recorder makes: it wraps the digest in an algorithm identifier",
            signed=sha1_hex(STREAM),
            key=KEY,
        ),
    ),
    (
        "extra-payload",
        STREAM + g_records(sign_payload(DIGEST + b"\0\0\0\0")),
        expected(
            "extra-payload",
            "the signature carries 4 bytes more than a recorder signs, the mark of a forgery",
            signed=sha1_hex(STREAM),
            key=KEY,
        ),
    ),
    (
        "bad-payload",
        STREAM + g_records(sign_payload(DIGEST[:10])),
        expected(
            "bad-payload",
            "the signature holds 10 bytes that are not a digest of the log",
            signed=sha1_hex(STREAM),
            key=KEY,
        ),
    ),
    (
        "content-changed",
        CHANGED + g_records(SIGNATURE),
        expected(
            "content-changed", "the log was changed after the recorder signed it", signed=sha1_hex(CHANGED), key=KEY
        ),
    ),
    (
        "content-appended",  # found only by the second pass over the upload
        STREAM + ADDED + g_records(SIGNATURE),
        expected(
            "content-appended",
            "lines from line 7 on were added after the recorder signed the log",
            line=7,
            signed=sha1_hex(STREAM + ADDED),
            key=KEY,
        ),
    ),
    (
        "another-maker",  # not checked, whatever the reason
        FOREIGN + g_records(SIGNATURE),
        expected(
            "other-maker",
            "a log of maker XYZ, which this validator cannot check",
            if_checked="content-changed",
            maker="XYZ",
            signed=sha1_hex(FOREIGN),
            key=KEY,
        ),
    ),
    (
        "empty",
        b"",
        expected(
            "no-signature", "the file is empty", maker=None, signed=sha1_hex(b"")
        ),
    ),
]

MAX_UPLOAD = 64 * 1024


class Api(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--threads", "2", "--max-upload", str(MAX_UPLOAD))

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        cls.server.__exit__(None, None, None)
        assert status == 0, status

    def check_json_answer(self, status, headers, body):
        self.assertEqual(status, 200, body)
        self.assertEqual(headers["content-type"], "application/json")
        return json.loads(body)

    def assert_error(self, answer, status):
        got_status, headers, body = answer
        self.assertEqual(got_status, status, body)
        self.assertEqual(headers["content-type"], "application/json")
        error = json.loads(body)
        self.assertEqual(list(error), ["error"])
        self.assertIsInstance(error["error"], str)
        self.assertNotEqual(error["error"], "")
        return headers

    def test_raw_upload_answers_with_the_reports_object(self):
        for name, log, want in CASES:
            with self.subTest(name):
                answer = self.check_json_answer(*self.server.request("POST", "/check?name=" + name + ".igc", log))
                self.assertEqual(list(answer), FIELDS)
                self.assertEqual(without_advice(answer), {"path": name + ".igc", **want})

    def test_every_answer_is_the_reports_line_for_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as directory:
            names = []
            for name, log, _ in CASES:
                names.append(name + ".igc")
                with open(os.path.join(directory, names[-1]), "wb") as file:
                    file.write(log)
            report = subprocess.run(
                [os.environ["VALI_REPORT_BINARY"], "--json", "-q", "-j1", *names],
                cwd=directory,
                stdout=subprocess.PIPE,
                check=False,
            )
        self.assertEqual(report.returncode, 1)
        lines = report.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(CASES))
        for (name, log, _), line in zip(CASES, lines):
            with self.subTest(name):
                _, _, body = self.server.request("POST", "/check?name=" + name + ".igc", log)
                # same_as names an earlier log of the report's run; each upload is a run of its own.
                answer = json.loads(body)
                self.assertIsNone(answer.pop("same_as"))
                reported = json.loads(line)
                reported.pop("same_as")
                self.assertEqual(answer, reported)

    def test_raw_upload_without_a_name_has_a_null_path(self):
        answer = self.check_json_answer(*self.server.request("POST", "/check", CASES[0][1]))
        self.assertIsNone(answer["path"])
        self.assertEqual(answer["verdict"], "valid")

    def test_raw_upload_takes_any_content_type_but_multipart(self):
        for content_type in ["application/octet-stream", "text/plain", "application/x-www-form-urlencoded"]:
            with self.subTest(content_type):
                answer = self.check_json_answer(
                    *self.server.request("POST", "/check", CASES[0][1], {"Content-Type": content_type})
                )
                self.assertEqual(answer["verdict"], "valid")

    def test_a_name_is_decoded_as_in_a_form_and_bytes_that_are_not_utf8_escaped(self):
        answer = self.check_json_answer(
            *self.server.request("POST", "/check?name=caf%E9+%22x%22%2B%20.igc", CASES[0][1])
        )
        self.assertEqual(answer["path"], 'caf\udce9 "x"+ .igc')

    def test_multipart_upload_answers_with_an_array_in_upload_order(self):
        parts = [("file", name.encode() + b".igc", log) for name, log, _ in CASES]
        # Parts of other names are not logs.
        parts.insert(1, ("comment", None, b"not a log"))
        # A part far larger than one read of the body is one log all the same.
        parts[0] = (parts[0][0], parts[0][1], parts[0][2] + b"\n" * 40000)
        body, content_type = multipart(parts)
        answer = self.check_json_answer(*self.server.request("POST", "/check", body, {"Content-Type": content_type}))
        self.assertEqual([without_advice(item) for item in answer], [{"path": name + ".igc", **want} for name, _, want in CASES])
        for item in answer:
            self.assertEqual(list(item), FIELDS)

    def test_multipart_file_names_are_kept_as_bytes(self):
        body, content_type = multipart(
            [("file", b"\xc3\xa9t\xc3\xa9.igc", CASES[0][1]), ("file", b"caf\xe9.igc", CASES[0][1]), ("file", None, b"")]
        )
        answer = self.check_json_answer(*self.server.request("POST", "/check", body, {"Content-Type": content_type}))
        self.assertEqual([item["path"] for item in answer], ["\u00e9t\u00e9.igc", "caf\udce9.igc", None])

    def test_multipart_forms_that_rfc_7578_allows_are_read(self):
        log = CASES[0][1]
        disposition = b'Content-Disposition: form-data; name="file"; filename="a.igc"\r\n'
        cases = [
            # (why, body, Content-Type, file names the answer must give)
            ("a one-character boundary", b"--b\r\n" + disposition + b"\r\n" + log + b"\r\n--b--\r\n",
             "multipart/form-data; boundary=b", ["a.igc"]),
            ("the type and BOUNDARY= in upper case", b"--b\r\n" + disposition + b"\r\n" + log + b"\r\n--b--",
             "Multipart/Form-Data; BOUNDARY=b", ["a.igc"]),
            ("a charset after the boundary, and a trailing space",
             b"--b\r\n" + disposition + b"\r\n" + log + b"\r\n--b--", "multipart/form-data; boundary=b; charset=utf-8 ",
             ["a.igc"]),
            ("an unquoted name", b"--b\r\nContent-Disposition: form-data; name=file\r\n\r\n" + log + b"\r\n--b--",
             "multipart/form-data; boundary=b", [None]),
            ("an epilogue after the closing delimiter",
             b"--b\r\n" + disposition + b"\r\n" + log + b"\r\n--b--\r\n--b\r\n" + disposition + b"\r\n\r\n--b--",
             "multipart/form-data; boundary=b", ["a.igc"]),
            ("a quoted file name with escapes",
             b'--b\r\nContent-Disposition: form-data; name="file"; filename="a\\"b.igc"\r\n\r\n' + log + b"\r\n--b--",
             "multipart/form-data; boundary=b", ['a"b.igc']),
        ]
        for why, body, content_type, names in cases:
            with self.subTest(why):
                answer = self.check_json_answer(
                    *self.server.request("POST", "/check", body, {"Content-Type": content_type})
                )
                self.assertEqual([item["path"] for item in answer], names)
                self.assertEqual([item["verdict"] for item in answer], ["valid"] * len(names))

    def post_in_two_pieces(self, head, body, cut):
        """The answer to `head` and `body`, the body sent in two writes cut
        at `cut`, with a pause between them so that the server reads them
        apart."""
        with socket.create_connection((self.server.host, self.server.port), timeout=30) as connection:
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            connection.sendall(head + body[:cut])
            time.sleep(0.002)
            connection.sendall(body[cut:])
            status, _, answer, _ = read_response(connection)
            return status, answer

    def test_the_answer_does_not_depend_on_how_the_body_was_cut(self):
        # A valid log, then a changed one: the verdicts must stay with their
        # files wherever the body's reads end.
        parts = [("file", b"flight.igc", CASES[0][1]), ("comment", None, b""), ("file", b"altered.igc", CASES[-2][1])]
        body, content_type = multipart(parts)
        head = b"POST /check HTTP/1.1\r\nHost: t\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
            content_type.encode(),
            len(body),
        )
        status, whole = self.post_in_two_pieces(head, body, len(body))
        self.assertEqual(status, 200, whole)
        self.assertEqual([(i["path"], i["verdict"]) for i in json.loads(whole)],
                         [("flight.igc", "valid"), ("altered.igc", "not-checked")])
        randomly = random.Random(14)
        cuts = list(range(1, min(len(body), 1024))) + [randomly.randrange(1024, len(body)) for _ in range(64)]
        for cut in cuts:
            status, answer = self.post_in_two_pieces(head, body, cut)
            self.assertEqual((status, answer), (200, whole), "cut at %d" % cut)

    def test_a_body_read_another_way_in_front_is_refused_however_it_was_cut(self):
        # The first part's headers end in a blank line of a lone LF: the scan
        # on arrival must not vouch for what the split then refuses.
        body, content_type = multipart([("file", b"flight.igc", CASES[0][1])])
        body = body.replace(b"octet-stream\r\n\r\n", b"octet-stream\r\nX-A: 1\n\n\r\n\r\n", 1)
        head = b"POST /check HTTP/1.1\r\nHost: t\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n" % (
            content_type.encode(),
            len(body),
        )
        randomly = random.Random(15)
        cuts = list(range(1, 200)) + [randomly.randrange(200, len(body)) for _ in range(32)] + [len(body)]
        for cut in cuts:
            status, answer = self.post_in_two_pieces(head, body, cut)
            self.assertEqual(status, 400, "cut at %d: %r" % (cut, answer))

    def test_requests_framed_two_ways_are_refused_and_their_connection_closed(self):
        log = CASES[0][1]
        length = b"Content-Length: %d\r\n" % len(log)
        chunked = b"%x\r\n" % len(log) + log + b"\r\n0\r\n\r\n"
        for why, headers, body, status in [
            ("two Content-Length values that differ", length + b"Content-Length: 10\r\n", log, 400),
            ("the same Content-Length twice", length + length, log, 400),
            ("Content-Length and chunked", length + b"Transfer-Encoding: chunked\r\n", chunked, 400),
            ("chunked and Content-Length", b"Transfer-Encoding: chunked\r\n" + length, chunked, 400),
            ("a coding other than chunked", b"Transfer-Encoding: gzip\r\n", log, 501),
            ("a coding before chunked", b"Transfer-Encoding: gzip, chunked\r\n", chunked, 501),
            ("chunked twice", b"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", chunked, 501),
        ]:
            with self.subTest(why), socket.create_connection((self.server.host, self.server.port), timeout=10) as c:
                # A second request follows at once, as a smuggler would send it.
                c.sendall(b"POST /check HTTP/1.1\r\nHost: t\r\n" + headers + b"\r\n" + body
                          + b"GET /healthz HTTP/1.1\r\nHost: t\r\n\r\n")
                got, lines, answer, left = read_response(c)
                self.assertEqual(got, status, answer)
                self.assertIn("Connection: close", lines)
                self.assertIn("X-Content-Type-Options: nosniff", lines)
                self.assertIn("error", json.loads(answer))
                # Nothing more: the request after it is never read.
                rest = left
                while piece := c.recv(65536):
                    rest += piece
                self.assertEqual(rest, b"")
        self.assertIsNotNone(self.server.wait_for_line(r" POST /check 501 ", 10))
        # A chunked upload with no length is still taken.
        status, _, body = self.server.request("POST", "/check", iter([log[:10], log[10:]]))
        self.assertEqual(status, 200, body)

    def test_headers_a_proxy_could_read_another_way_get_400_and_the_rest_is_never_read(self):
        # Each request carries another one where a proxy that reads its
        # headers the other way would see its body, or its end.
        hidden = b"GET /version HTTP/1.1\r\nHost: t\r\n\r\n"
        length = b"%d" % len(hidden)
        chunked = b"%x\r\n" % len(hidden) + hidden + b"\r\n0\r\n\r\n"
        post = b"POST /check HTTP/1.1\r\nHost: t\r\n"
        # (what, request, status, whether the answer is the program's own:
        # libmicrohttpd answers a length that is no number itself)
        rows = [
            ("a space before the colon", post + b"Content-Length : " + length + b"\r\n\r\n" + hidden, 400, True),
            ("a tab before the colon", post + b"Content-Length\t: " + length + b"\r\n\r\n" + hidden, 400, True),
            ("a folded Content-Length", post + b"Content-Length:\r\n " + length + b"\r\n\r\n" + hidden, 400, True),
            ("a folded Transfer-Encoding", post + b"Transfer-Encoding:\r\n chunked\r\n\r\n" + chunked, 400, True),
            ("a folded line first", b"POST /check HTTP/1.1\r\n Content-Length: " + length + b"\r\nHost: t\r\n\r\n" + hidden,
             400, True),
            ("a lone CR before a Content-Length",
             post + b"X-A: b\rContent-Length: " + length + b"\r\n\r\n" + hidden, 400, True),
            ("a lone CR ending a header", b"GET /healthz HTTP/1.1\r\nHost: t\r\r\n\r\n" + hidden, 400, True),
            ("a name that folds to Transfer-Encoding",
             post + b"Tran\xc5\xbffer-Encoding: chunked\r\n\r\n" + chunked, 400, True),
            ("no Host on HTTP/1.1", b"GET /healthz HTTP/1.1\r\n\r\n" + hidden, 400, True),
            ("two Hosts", b"GET /healthz HTTP/1.1\r\nHost: t\r\nHost: u\r\n\r\n" + hidden, 400, True),
            ("two Content-Types, the other boundary last",
             post + b"Content-Type: multipart/form-data; boundary=b\r\nContent-Type: multipart/form-data; boundary=c\r\n"
             b"Content-Length: " + length + b"\r\n\r\n" + hidden, 400, True),
            ("a list of lengths", post + b"Content-Length: " + length + b", " + length + b"\r\n\r\n" + hidden, 400, False),
            ("a signed length", post + b"Content-Length: +" + length + b"\r\n\r\n" + hidden, 400, False),
        ]
        for what, request, status, own in rows:
            with self.subTest(what), socket.create_connection((self.server.host, self.server.port), timeout=10) as c:
                c.sendall(request)
                data = b""
                while piece := c.recv(65536):
                    data += piece
                self.assertTrue(data.startswith(b"HTTP/1.1 %d " % status), data[:100])
                # The connection is closed without the hidden request read.
                self.assertNotIn(b"HTTP/1.1 200", data)
                if own:
                    self.assertNotIn(b"\nHTTP/1.1 ", data)
                    self.assertIn(b"\r\nConnection: close\r\n", data)
                    self.assertIn("error", json.loads(data.partition(b"\r\n\r\n")[2]))
        # HTTP/1.0 needs no Host.
        with socket.create_connection((self.server.host, self.server.port), timeout=10) as c:
            c.sendall(b"GET /healthz HTTP/1.0\r\n\r\n")
            self.assertEqual(read_response(c)[0], 200)

    def test_a_path_that_decodes_to_a_nul_gets_400(self):
        for path in ["/metrics%00x", "/app.js%00.html", "/check%00", "/%00"]:
            with self.subTest(path):
                self.assert_error(self.server.request("GET", path), 400)
        # Other escapes are decoded as before.
        self.assertEqual(self.server.request("GET", "/healthz%3Fx")[0], 404)
        self.assertEqual(self.server.request("GET", "/health%7A")[0], 200)

    def test_malformed_requests_get_400(self):
        valid = CASES[0][1]
        whole, content_type = multipart([("file", b"a.igc", valid)])
        no_file, no_file_type = multipart([("comment", None, b"hello")])
        cases = [
            ("no part named file", no_file, no_file_type),
            ("no closing boundary", whole[: whole.rindex(b"--vali-boundary")], content_type),
            ("a body that is no multipart at all", b"just some bytes\r\n", content_type),
            ("no boundary in the Content-Type", whole, "multipart/form-data"),
            ("multipart but not form-data", whole, "multipart/mixed; boundary=vali-boundary-7MA4YWxkTrZu0gW"),
            # A mixed-case type is still multipart, not a raw log.
            ("Multipart/Form-Data without a boundary", whole, "Multipart/Form-Data"),
            ("a type that only begins like form-data", whole, "multipart/form-datax; boundary=vali-boundary-7MA4YWxkTrZu0gW"),
            ("a part whose headers never end", whole[: whole.index(b"\r\n\r\n")] + b"\r\n--vali-boundary-7MA4YWxkTrZu0gW--",
             content_type),
            # Shapes that other readers in front of the server read another way.
            ("a blank line of a lone LF", whole.replace(b"octet-stream\r\n\r\n", b"octet-stream\n\n\r\n\r\n"),
             content_type),
            ("a second Content-Type", whole.replace(b"Content-Type:", b"Content-Type: text/plain\r\nContent-Type:"),
             content_type),
            ("quoted-printable", whole.replace(b"Content-Type:", b"Content-Transfer-Encoding: quoted-printable\r\nContent-Type:"),
             content_type),
            ("the boundary twice, the one of the body last", whole,
             content_type.replace("boundary=", "boundary=other; boundary=")),
        ]
        for why, body, content_type in cases:
            with self.subTest(why):
                self.assert_error(self.server.request("POST", "/check", body, {"Content-Type": content_type}), 400)
        # A refused request leaves the server as it was.
        self.assertEqual(self.server.request("GET", "/healthz")[0], 200)

    def test_a_body_past_max_upload_gets_413(self):
        too_big = b"x" * (MAX_UPLOAD + 1)
        self.assert_error(self.server.request("POST", "/check", too_big), 413)
        parts, content_type = multipart([("file", b"a.igc", too_big)])
        self.assert_error(self.server.request("POST", "/check", parts, {"Content-Type": content_type}), 413)
        # Without a length (http.client sends an iterable in chunks), counted
        # as it comes.
        self.assert_error(self.server.request("POST", "/check", iter([too_big[:MAX_UPLOAD], too_big[MAX_UPLOAD:]])), 413)
        # Blank lines are not signed content.
        exactly = CASES[0][1] + b"\n" * (MAX_UPLOAD - len(CASES[0][1]))
        self.assertEqual(len(exactly), MAX_UPLOAD)
        answer = self.check_json_answer(*self.server.request("POST", "/check", exactly))
        self.assertEqual(answer["verdict"], "valid")

    def test_a_chunked_upload_is_checked(self):
        log = CASES[0][1]
        answer = self.check_json_answer(*self.server.request("POST", "/check", iter([log[:100], log[100:]])))
        self.assertEqual(answer["verdict"], "valid")

    def test_other_paths_get_404_and_other_methods_405(self):
        for method, path in [("GET", "/nothing"), ("POST", "/nothing"), ("GET", "/check/"), ("GET", "/index.htm")]:
            with self.subTest(method + " " + path):
                self.assert_error(self.server.request(method, path), 404)
        for method, path, allow in [
            ("GET", "/check", "POST"),
            ("PUT", "/check", "POST"),
            ("OPTIONS", "/check", "POST"),
            ("POST", "/version", "GET, HEAD"),
            ("DELETE", "/healthz", "GET, HEAD"),
            ("POST", "/", "GET, HEAD"),
        ]:
            with self.subTest(method + " " + path):
                headers = self.assert_error(self.server.request(method, path), 405)
                self.assertEqual(headers["allow"], allow)
                # The log says what was answered.
                self.assertIsNotNone(self.server.wait_for_line(r" %s %s 405 " % (method, path), 10))

    def test_version_names_each_built_in_key_and_its_fingerprint(self):
        status, headers, body = self.server.request("GET", "/version")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "application/json")
        self.assertEqual(
            json.loads(body),
            {
                "version": os.environ["VALI_VERSION"],
                "keys": [{"name": KEY, "sha256": key_fingerprint(os.path.join(KEY_DIR, "test_key.pub.pem"))}],
                "demonstration": False,
                "max_upload": MAX_UPLOAD,
            },
        )

    def test_healthz(self):
        status, headers, body = self.server.request("GET", "/healthz")
        self.assertEqual((status, body), (200, b"ok\n"))
        self.assertTrue(headers["content-type"].startswith("text/plain"))

    def page_files(self):
        """The files the page names, by the attributes that name them."""
        _, _, page = self.server.request("GET", "/")
        return re.findall(rb'(?:href|src|content)="([a-z_-]+\.[0-9a-f]{16}\.[a-z]+)"', page)

    def test_the_page_and_its_files(self):
        files = {name.split(b".")[0] + b"." + name.split(b".")[-1]: "/" + name.decode() for name in self.page_files()}
        # The checker's worker too, in a build that carries the module.
        self.assertLessEqual({b"app.css", b"app.js", b"favicon.svg"}, set(files))
        for path, content_type, marker in [
            ("/", "text/html; charset=utf-8", b'<script src="%s" defer></script>' % files[b"app.js"][1:].encode()),
            ("/index.html", "text/html; charset=utf-8", b'<link rel="stylesheet" href="%s">' % files[b"app.css"][1:].encode()),
            (files[b"app.js"], "text/javascript; charset=utf-8", b"textContent"),
            (files[b"app.css"], "text/css; charset=utf-8", b".drop-zone"),
            (files[b"favicon.svg"], "image/svg+xml", b"<svg "),
        ]:
            with self.subTest(path):
                status, headers, body = self.server.request("GET", path)
                self.assertEqual(status, 200)
                self.assertEqual(headers["content-type"], content_type)
                self.assertIn(marker, body)
                status, headers, body = self.server.request("HEAD", path)
                self.assertEqual((status, body), (200, b""))
                self.assertEqual(headers["content-type"], content_type)

    def test_the_files_the_page_names_are_kept_for_good_and_the_rest_never(self):
        names = self.page_files()
        self.assertGreaterEqual(len(names), 3)
        for name in names:
            with self.subTest(name):
                status, headers, body = self.server.request("GET", "/" + name.decode())
                self.assertEqual(status, 200)
                # The name holds the start of the content's own digest.
                self.assertEqual(name.split(b".")[-2].decode(), hashlib.sha256(body).hexdigest()[:16])
                self.assertEqual(headers["cache-control"], "public, max-age=31536000, immutable")
        # The page is asked for again, so that a new build's names are found.
        for path in ["/", "/index.html"]:
            self.assertEqual(self.server.request("GET", path)[1]["cache-control"], "no-cache")
        # By its plain name, a file is not served, so no copy outlives its content.
        self.assertEqual(self.server.request("GET", "/app.js")[0], 404)
        body, content_type = multipart([("file", b"a.igc", CASES[0][1])])
        for method, path, request_body, headers in [
            ("GET", "/version", None, {}),
            ("GET", "/healthz", None, {}),
            ("GET", "/metrics", None, {}),
            ("POST", "/check", CASES[0][1], {}),
            ("POST", "/check", body, {"Content-Type": content_type}),
            ("GET", "/nothing", None, {}),
        ]:
            with self.subTest(method + " " + path):
                self.assertEqual(self.server.request(method, path, request_body, headers)[1]["cache-control"],
                                 "no-store")

    def test_every_answer_carries_the_security_headers_and_no_cors(self):
        body, content_type = multipart([("comment", None, b"")])
        for method, path, request_body, headers in [
            ("GET", "/", None, {}),
            ("GET", "/" + self.page_files()[0].decode(), None, {}),
            ("GET", "/version", None, {}),
            ("POST", "/check", CASES[0][1], {"Origin": "https://elsewhere.example"}),
            ("POST", "/check", body, {"Content-Type": content_type}),
            ("GET", "/nothing", None, {}),
            ("POST", "/check", b"x" * (MAX_UPLOAD + 1), {}),
        ]:
            with self.subTest(method + " " + path):
                _, got, _ = self.server.request(method, path, request_body, headers)
                csp = got["content-security-policy"]
                self.assertIn("default-src 'none'", csp)
                self.assertIn("script-src 'self'", csp)
                self.assertNotIn("unsafe-inline", csp)
                self.assertEqual(got["x-content-type-options"], "nosniff")
                self.assertNotIn("access-control-allow-origin", got)

    def test_the_access_log_has_one_line_per_request_and_no_log_content(self):
        # A length no other test sends tells this request's line.
        log = CASES[-2][1] + b"\n" * 777
        status, _, _ = self.server.request("POST", "/check?name=secret-name.igc", log)
        self.assertEqual(status, 200)
        line = self.server.wait_for_line(r" POST /check 200 other-maker %d " % len(log), 10)
        self.assertIsNotNone(line)
        fields = line.split()
        self.assertRegex(fields[0], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
        self.assertRegex(fields[1], r"^127\.0\.0\.1:\d+$")
        self.assertRegex(fields[7], r"^\d+$")
        self.assertRegex(fields[8], r"^[0-9a-f]{8}-\d+$")
        self.assertEqual(len(fields), 9)
        text = self.server.error_text()
        self.assertNotIn("secret-name", text)
        self.assertNotIn("B1015124712345N", text)
        self.assertNotIn("FLIGHTMODE", text)

    def test_a_peers_path_stays_on_one_line_of_the_log(self):
        with socket.create_connection((self.server.host, self.server.port), timeout=10) as connection:
            connection.sendall(b"GET /a%0Ab\xff c HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            while connection.recv(4096):
                pass
        line = self.server.wait_for_line(r" GET /a", 10)
        self.assertIsNotNone(line)
        self.assertEqual(len(line.split()), 9, line)
        self.assertTrue(line.endswith("\n") and "\n" not in line[:-1])

    def test_requests_that_libmicrohttpd_refuses_itself_are_logged_too(self):
        for why, request, status in [
            ("headers past 32 KiB", b"GET /big HTTP/1.1\r\nHost: x\r\nX-Pad: " + b"a" * 40000 + b"\r\n\r\n", 431),
            ("a length that is no number", b"POST /check HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400),
        ]:
            with self.subTest(why), socket.create_connection((self.server.host, self.server.port), timeout=10) as c:
                c.sendall(request)
                self.assertTrue(c.recv(100).startswith(b"HTTP/1.1 %d " % status))
        self.assertIsNotNone(self.server.wait_for_line(r" - /big - - 0 ", 10))
        self.assertEqual(self.server.request("GET", "/healthz")[0], 200)


class SeveralKeys(unittest.TestCase):
    def test_version_lists_every_key_in_order_and_a_log_names_the_one_that_signed_it(self):
        keys = ["test_key.pub", "second_key.pub", "e3_key.pub"]
        with Server("--threads", "1", program=os.environ["VALI_SERVER_WITH_THREE_KEYS"]) as server:
            status, _, body = server.request("GET", "/version")
            self.assertEqual(status, 200)
            self.assertEqual(
                json.loads(body)["keys"],
                [{"name": key, "sha256": key_fingerprint(os.path.join(KEY_DIR, key + ".pem"))} for key in keys],
            )
            log = STREAM + g_records(sign_payload(DIGEST, os.path.join(KEY_DIR, "second_key.pem")))
            status, _, body = server.request("POST", "/check", log)
            self.assertEqual(status, 200)
            self.assertEqual(json.loads(body)["key"], "second_key.pub")
            self.assertEqual(server.stop(), 0)


class DemonstrationKey(unittest.TestCase):
    def test_a_build_with_only_the_demonstration_key_says_so(self):
        demonstration_key = os.path.join(os.path.dirname(KEY_DIR), "..", "..", "keys", "default_public_key.pem")
        with Server("--threads", "1", program=os.environ["VALI_SERVER_WITH_DEMONSTRATION_KEY"]) as server:
            status, _, body = server.request("GET", "/version")
            self.assertEqual(status, 200)
            version = json.loads(body)
            self.assertEqual(
                version["keys"], [{"name": "default_public_key", "sha256": key_fingerprint(demonstration_key)}]
            )
            self.assertIs(version["demonstration"], True)
            # A log signed with any other key, as every real recorder's is.
            status, _, body = server.request("POST", "/check", STREAM + g_records(SIGNATURE))
            self.assertEqual(status, 200)
            answer = json.loads(body)
            self.assertEqual((answer["verdict"], answer["reason"]), ("failed", "wrong-key"))
            self.assertEqual(
                answer["detail"],
                "signed with a key this build does not hold: this build holds only a demonstration key, "
                "so a real recorder's log always reads so here",
            )
            self.assertEqual(
                answer["advice"],
                "Check the log with a validator that holds the maker's real keys: this one accepts only the "
                "example logs.",
            )
            self.assertEqual(server.stop(), 0)


class SmallestBudget(unittest.TestCase):
    def test_one_thread_takes_an_upload_of_max_upload_bytes(self):
        # Buffers come rounded up: the budget must still hold one of the largest.
        with Server("--threads", "1", "--max-upload", "100") as server:
            log = STREAM[:20] + b"\n" * 80
            status, _, body = server.request("POST", "/check", log)
            self.assertEqual(status, 200, body)
            self.assertEqual(json.loads(body)["reason"], "no-signature")
            status, _, _ = server.request("POST", "/check", log + b"\n")
            self.assertEqual(status, 413)
            self.assertEqual(server.stop(), 0)


class ManyParts(unittest.TestCase):
    def test_a_multipart_upload_has_at_most_10000_parts(self):
        with Server("--threads", "4", "--max-upload", "16M") as server:
            for count, status in [(10000, 200), (10001, 413)]:
                with self.subTest(count):
                    body, content_type = multipart([("file", None, b"")] * count)
                    got, _, answer = server.request("POST", "/check", body, {"Content-Type": content_type})
                    self.assertEqual(got, status, answer[:200])
                    if status == 200:
                        self.assertEqual(len(json.loads(answer)), count)
            # The answer to many parts must fit the budget; waiting would not help.
            with Server("--threads", "1", "--max-upload", "2M") as small:
                body, content_type = multipart([("file", None, b"")] * 10000)
                got, _, answer = small.request("POST", "/check", body, {"Content-Type": content_type})
                self.assertEqual(got, 413, answer[:200])
                self.assertEqual(small.stop(), 0)
            self.assertEqual(server.stop(), 0)


class CrossOrigin(unittest.TestCase):
    def test_allow_origin_answers_preflights_and_names_the_origin(self):
        origin = "https://club.example"
        with Server("--threads", "1", "--allow-origin", origin) as server:
            status, headers, _ = server.request(
                "OPTIONS", "/check", headers={"Origin": origin, "Access-Control-Request-Method": "POST"}
            )
            self.assertEqual(status, 204)
            self.assertEqual(headers["access-control-allow-origin"], origin)
            self.assertIn("POST", headers["access-control-allow-methods"])
            # The page sends its log with a Content-Type, which needs leave.
            self.assertEqual(headers["access-control-allow-headers"], "Content-Type")
            self.assertEqual(headers["vary"], "Origin")
            status, headers, body = server.request("POST", "/check", CASES[0][1], {"Origin": origin})
            self.assertEqual(status, 200, body)
            self.assertEqual(headers["access-control-allow-origin"], origin)
            # A cache must not give this answer to another origin.
            self.assertEqual(headers["vary"], "Origin")
            self.assertEqual(server.stop(), 0)


class LogsLargerThanAReadBlock(unittest.TestCase):
    """Logs of 300 KiB, whose signed lines run on far past the first 64 KiB,
    raw and in multipart bodies: the first part that is a log is checked as
    the body arrives, any other after the whole body is in; each must get the
    verdict its bytes call for."""

    @classmethod
    def setUpClass(cls):
        head = b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\n"
        # A line much like the body's delimiter, which must not end the part.
        lookalike = b"--vali-boundary-7MA4YWxkTrZu0g\r\n"
        stream = head + fix_lines(4000) + lookalike + fix_lines(4000, start=4000)
        signature = g_records(sign_payload(hashlib.sha1(stream).digest()))
        added = fix_lines(2, start=9000)
        lines = stream.count(b"\n")
        cls.logs = {
            "valid": (stream + signature, {"verdict": "valid", "reason": None, "line": None}),
            "changed": (stream.replace(b"B00500047", b"B00500048", 1) + signature,
                        {"verdict": "failed", "reason": "content-changed", "line": None}),
            "appended": (stream + added + signature,
                         {"verdict": "failed", "reason": "content-appended", "line": lines + 1}),
        }
        assert cls.logs["changed"][0] != cls.logs["valid"][0]
        cls.server = Server("--threads", "2", "--max-upload", "4M")

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        cls.server.__exit__(None, None, None)
        assert status == 0, status

    def verdict(self, answer):
        return {key: answer[key] for key in ("verdict", "reason", "line")}

    def test_raw_and_multipart_uploads_of_large_logs(self):
        for name, (log, want) in self.logs.items():
            with self.subTest(name):
                status, _, body = self.server.request("POST", "/check", log)
                self.assertEqual(status, 200, body)
                self.assertEqual(self.verdict(json.loads(body)), want)
                uploads = [
                    # The first part a log: checked as it arrives.
                    [("file", b"a.igc", log)],
                    # Another field first, larger than a read block: the log,
                    # the first file part, is still checked as it arrives.
                    [("comment", None, b"a comment line\r\n" * 7000), ("file", b"a.igc", log)],
                    # Two logs: the first as it arrives, the second at the end.
                    [("file", b"a.igc", log), ("file", b"b.igc", log)],
                ]
                for parts in uploads:
                    body, content_type = multipart(parts)
                    status, _, answer = self.server.request("POST", "/check", body, {"Content-Type": content_type})
                    self.assertEqual(status, 200, answer[:200])
                    got = [self.verdict(item) for item in json.loads(answer)]
                    self.assertEqual(got, [want] * sum(1 for field, _, _ in parts if field == "file"))

    def test_the_api_gives_large_logs_their_results(self):
        results = {"valid": "PASSED", "changed": "FAILED", "appended": "FAILED"}
        for name, (log, _) in self.logs.items():
            with self.subTest(name):
                for parts in ([("igcfile", b"a.igc", log)], [("name", None, b"x\r\n" * 40000), ("igcfile", b"a.igc", log)]):
                    body, content_type = multipart(parts)
                    status, _, answer = self.server.request(
                        "POST", "/api/vali/json", body, {"Content-Type": content_type})
                    self.assertEqual(status, 200, answer[:200])
                    self.assertEqual(json.loads(answer)["result"], results[name])


if __name__ == "__main__":
    unittest.main()
