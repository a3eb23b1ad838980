# SPDX-License-Identifier: ISC
"""The server's multipart reader against Python's email parser (the
standard library's, under its default compat32 policy and its HTTP one), on
generated bodies: clean
form uploads and ones with the shapes readers disagree on (lone CR or LF line
ends, folded, repeated or colon-less header lines, repeated parameters,
codings, nested types, stray boundaries). Where both read a body, both must
read the same parts named "file", with the same file names and contents; the
clean bodies both must read."""

import email.parser
import email.policy
import email.utils
import json
import os
import random
import subprocess
import unittest

SPLIT = os.environ["VALI_MULTIPART_SPLIT"]
ROUNDS = 10000
SEED = 7578


def hazard(random_, clean, choices):
    """The first of `choices` for a clean body, else now and then any of
    them, so that a body has a few hazards, some harmless."""
    return choices[0] if clean or random_.random() < 0.8 else random_.choice(choices)


def disposition(random_, clean):
    name = hazard(random_, clean, ['name="file"', "name=file", 'name="other"', 'name="file"; name="other"',
                                   'name="other"; name="file"', 'name*=utf-8\'\'file', 'name="fi\\"le"'])
    file_name = hazard(random_, clean, ['; filename="a.igc"', "", "; filename=a.igc", '; filename="a\\"b.igc"',
                                        '; filename="a.igc"; filename="b.igc"', "; filename*=utf-8''b.igc",
                                        '; filename="a\\\\"', '; filename="a\\b.igc"', "; filename=<a.igc>",
                                        '; filename="a\\\\b.igc"', '; filename="a\\\\\\"b.igc"', '; filename="a\\\\\\\\"',
                                        '; filename="\xe9t\xe9.igc"', '; filename="a;b.igc"'])
    kind = hazard(random_, clean, ["form-data", "FORM-DATA", "attachment"])
    separator = hazard(random_, clean, [": ", ":", " : ", ":\t"])
    return "Content-Disposition" + separator + kind + "; " + name + file_name


def part_headers(random_, clean):
    lines = [disposition(random_, clean)]
    # At most one of each.
    groups = [
        ["Content-Type: application/octet-stream", "Content-Type: text/plain; charset=utf-8"],
        ["content-transfer-encoding: BINARY", "Content-Transfer-Encoding: 8bit", "Content-Transfer-Encoding:7bit"],
        ["X-Note: 1"],
    ]
    extras = [line for group in groups for line in group]
    hazards = [
        "Content-Transfer-Encoding: quoted-printable",
        "Content-Transfer-Encoding: base64",
        "Content-Type: multipart/mixed; boundary=inner",
        "Content-Type: message/rfc822",
        lines[0].replace("form-data", "form-data", 1).replace('"file"', '"other"'),
        "Content-Type: text/plain",
        "no colon here",
        ' ; filename="folded.igc"',
        "\tcontinued",
    ]
    for group in random_.sample(groups, random_.randrange(len(groups) + 1)):
        lines.append(random_.choice(group))
    if not clean and random_.random() < 0.3:
        for _ in range(random_.randrange(1, 3)):
            lines.insert(random_.randrange(len(lines) + 1), random_.choice(hazards + extras))
    return lines


def content(random_, clean, boundary):
    pieces = ["B1015124712345N00823456EA012340125601207\r\n", "", "x", "\r\n", "=41\r\n", "WA==", "--", "-" + boundary,
              "x--" + boundary + "\r\n", "\xff\x00"]
    hazards = ["\n--" + boundary + "\r\n", "\r--" + boundary + "--", "\n", "\r", "\n\n"]
    out = "".join(random_.choice(pieces) for _ in range(random_.randrange(4)))
    if not clean and random_.random() < 0.3:
        out += random_.choice(hazards)
    return out


def body_of(random_, clean):
    """(Content-Type, body, as str whose code points are the bytes)."""
    boundary = random_.choice(["b0und", "----WebKitFormBoundary7MA4YWxk", "x y", "=_part"])
    quoted = '"' + boundary + '"'
    plain = quoted if " " in boundary or "=" in boundary else boundary
    content_type = "multipart/form-data; boundary=" + hazard(random_, clean, [
        plain, quoted, plain + "; boundary=other", "other; boundary=" + plain, plain + "; boundary*=utf-8''other",
        '"' + boundary + ' "', plain + "; charset=utf-8"])
    line_end = lambda: hazard(random_, clean, ["\r\n", "\n", "\r"]) if random_.random() < 0.3 else "\r\n"
    body = hazard(random_, clean, ["", "preamble\r\n", "preamble\n", "pre\r\n\r\n"])
    for _ in range(random_.randrange(1, 4)):
        body += "--" + boundary + hazard(random_, clean, ["", " ", "\t ", "x", "--"]) + line_end()
        for line in part_headers(random_, clean):
            body += line + line_end()
        body += line_end() + content(random_, clean, boundary) + "\r\n"
    body += "--" + boundary + hazard(random_, clean, ["--\r\n", "--", "-- \r\nepilogue\n--" + boundary + "\r\n",
                                                      "--more\r\n", "", "\r\n"])
    return content_type, body


def python_reading(policy, content_type, body):
    """The parts named "file" of a form-data disposition as email reads
    them under `policy`, or None when it reads no parts at all."""
    parser = email.parser.BytesParser(policy=policy)
    message = parser.parsebytes(b"Content-Type: " + content_type + b"\r\n\r\n" + body)
    if not message.is_multipart():
        return None
    parts = []
    for part in message.get_payload():
        if part.get_content_disposition() != "form-data":
            continue
        name = part.get_param("name", header="content-disposition")
        if name is None or email.utils.collapse_rfc2231_value(name) != "file":
            continue
        file_name = part.get_param("filename", header="content-disposition")
        if isinstance(file_name, tuple):
            # The extended notation, decoded: the server reads no such name.
            file_name = "decoded " + email.utils.collapse_rfc2231_value(file_name)
        payload = part.get_payload(decode=True)
        parts.append([file_name, payload.hex() if isinstance(payload, bytes) else None])
    return parts


def as_email_shows(name_hex):
    """A file name as email hands it over: each byte past ASCII as U+FFFD."""
    if name_hex is None:
        return None
    return "".join(chr(b) if b < 0x80 else "\ufffd" for b in bytes.fromhex(name_hex))


def server_readings(bodies):
    data = b"".join(b"%d %d\n" % (len(t), len(b)) + t + b for t, b in bodies)
    out = subprocess.run([SPLIT], input=data, stdout=subprocess.PIPE, check=True, timeout=120).stdout
    readings = [json.loads(line) for line in out.decode().splitlines()]
    return [None if r is None else [[as_email_shows(name), data] for name, data in r] for r in readings]


class AgainstEmail(unittest.TestCase):
    def test_where_both_read_a_body_they_read_the_same_parts(self):
        randomly = random.Random(SEED)
        bodies = []
        for round_ in range(ROUNDS):
            clean = round_ % 4 == 0
            content_type, body = body_of(randomly, clean)
            bodies.append((clean, content_type.encode("latin-1"), body.encode("latin-1")))
        ours = server_readings([(t, b) for _, t, b in bodies])
        self.assertEqual(len(ours), len(bodies))
        for policy in (email.policy.compat32, email.policy.HTTP):
            both = 0
            for (clean, content_type, body), our in zip(bodies, ours):
                theirs = python_reading(policy, content_type, body)
                with self.subTest(policy=policy, content_type=content_type, body=body):
                    if clean:
                        self.assertIsNotNone(our, "a clean body is refused")
                        self.assertIsNotNone(theirs, "email reads no parts in a clean body")
                    if our is not None and theirs is not None:
                        both += 1
                        self.assertEqual(our, theirs)
            # The hazards leave bodies that both read, not only clean ones.
            self.assertGreater(both, ROUNDS // 3)


if __name__ == "__main__":
    unittest.main()
