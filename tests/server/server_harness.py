# SPDX-License-Identifier: ISC
"""Helpers for the tests of vali-pelmora-server: start the real program on a
free loopback port, talk HTTP to it with the standard library, and make signed
logs with the openssl command-line tool and the test-only keys."""

import hashlib
import http.client
import os
import re
import signal
import socket
import subprocess
import threading
import time

SERVER = os.environ["VALI_SERVER_BINARY"]
KEY_DIR = os.environ["TEST_KEY_DIR"]
TEST_KEY = os.path.join(KEY_DIR, "test_key.pem")
OTHER_KEY = os.path.join(KEY_DIR, "other_key.pem")
LISTENING = re.compile(r"listening on http://(\[[0-9a-f:.]+\]|[0-9.]+):([0-9]+)/")
# Long enough for a sanitized build on a busy machine; the tests never wait
# this long unless something is wrong.
START_SECONDS = 20


class Server:
    """One running vali-pelmora-server. Its standard error is read all the
    time, so the access log never fills the pipe."""

    def __init__(self, *arguments, listen="127.0.0.1:0", program=SERVER, preexec_fn=None):
        self.process = subprocess.Popen(
            [program, "--listen", listen, *arguments],
            preexec_fn=preexec_fn,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        self.lines = []
        self.lines_changed = threading.Condition()
        self.reader = threading.Thread(target=self._read_errors, daemon=True)
        self.reader.start()
        first = self.wait_for_line(LISTENING, START_SECONDS)
        if first is None:
            self.process.kill()
            raise RuntimeError("the server did not start: " + "".join(self.lines))
        match = LISTENING.search(first)
        self.host = match.group(1).strip("[]")
        self.port = int(match.group(2))

    def _read_errors(self):
        for raw in self.process.stderr:
            with self.lines_changed:
                self.lines.append(raw.decode("utf-8", "backslashreplace"))
                self.lines_changed.notify_all()

    def wait_for_line(self, pattern, seconds, start=0):
        """The first line from `start` on that matches `pattern`, or None."""
        deadline = time.monotonic() + seconds
        with self.lines_changed:
            while True:
                for line in self.lines[start:]:
                    if re.search(pattern, line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or (self.process.poll() is not None and not self.reader.is_alive()):
                    return None
                self.lines_changed.wait(min(left, 0.1))

    def count_lines(self, pattern):
        with self.lines_changed:
            return sum(1 for line in self.lines if re.search(pattern, line))

    def error_text(self):
        with self.lines_changed:
            return "".join(self.lines)

    def connect(self, timeout=30):
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, timeout=30):
        """(status, headers as a dict with lower-case names, body bytes) of one
        request on a fresh connection."""
        connection = self.connect(timeout)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def resident_kib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmRSS")

    def stop(self, signal_number=signal.SIGTERM, seconds=30):
        """Sends the signal and returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal_number)
        try:
            status = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        self.reader.join(5)
        return status

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.reader.join(5)
        self.process.stdout.close()
        self.process.stderr.close()


class ResidentMemoryWatch:
    """Samples the server's resident memory every 20 ms while it runs."""

    def __init__(self, server):
        self.server = server
        self.peak_kib = 0
        self.running = True
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while self.running:
            try:
                self.peak_kib = max(self.peak_kib, self.server.resident_kib())
            except (OSError, RuntimeError):
                return
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak_kib


def sanitized():
    """Whether the server runs under AddressSanitizer, whose shadow memory
    and quarantine make its resident memory mean nothing."""
    return os.environ.get("VALI_SANITIZED", "") == "1"


def multipart(parts, boundary="vali-boundary-7MA4YWxkTrZu0gW"):
    """The body and Content-Type of a multipart/form-data upload of `parts`:
    (field name, file name bytes or None, content bytes) each."""
    body = b""
    for name, file_name, content in parts:
        disposition = b'Content-Disposition: form-data; name="' + name.encode() + b'"'
        if file_name is not None:
            disposition += b'; filename="' + file_name + b'"'
        body += b"--" + boundary.encode() + b"\r\n" + disposition + b"\r\n"
        body += b"Content-Type: application/octet-stream\r\n\r\n" + content + b"\r\n"
    body += b"--" + boundary.encode() + b"--\r\n"
    return body, "multipart/form-data; boundary=" + boundary


def openssl(*arguments, data=b""):
    return subprocess.run(["openssl", *arguments], input=data, stdout=subprocess.PIPE, check=True).stdout


def sign_payload(payload, key=TEST_KEY):
    """RSA with PKCS#1 v1.5 type-1 padding over `payload` itself."""
    return openssl("pkeyutl", "-sign", "-inkey", key, "-pkeyopt", "rsa_padding_mode:pkcs1", data=payload)


def sign_digestinfo(stream, key=TEST_KEY):
    """What `openssl dgst -sha1 -sign` makes: the digest in a DigestInfo."""
    return openssl("dgst", "-sha1", "-sign", key, data=stream)


def sha1_hex(data):
    return hashlib.sha1(data).hexdigest()


def g_records(signature, digits_per_line=64):
    digits = signature.hex().upper()
    return b"".join(
        b"G" + digits[i : i + digits_per_line].encode() + b"\r\n" for i in range(0, len(digits), digits_per_line)
    )


def key_fingerprint(public_key_file):
    """The SHA-256 of the key's DER SubjectPublicKeyInfo, from openssl."""
    der = openssl("pkey", "-pubin", "-in", public_key_file, "-outform", "DER")
    return hashlib.sha256(der).hexdigest()


def fix_lines(count, start=0):
    """`count` B records of 37 characters with CR LF, as a recorder writes them."""
    lines = []
    for i in range(start, start + count):
        t = i % 86400
        lines.append(
            "B%02d%02d%02d47%05dN008%05dEA%05d%05d\r\n"
            % (t // 3600, t // 60 % 60, t % 60, (i * 7) % 60000, (i * 11) % 60000, 1000 + i % 2000, 1050 + i % 2000)
        )
    return "".join(lines).encode()


def read_response(connection, buffered=b""):
    """(status, header lines, body, bytes left over) of the next response
    on a socket."""
    data = buffered
    while b"\r\n\r\n" not in data:
        piece = connection.recv(65536)
        if not piece:
            raise ConnectionError("the connection closed before an answer")
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    while len(rest) < length:
        piece = connection.recv(65536)
        if not piece:
            raise ConnectionError("the connection closed inside an answer")
        rest += piece
    return status, lines[1:], rest[:length], rest[length:]


def post_expecting_continue(server, path, body, timeout=60):
    """POST with "Expect: 100-continue", as curl sends large uploads: a
    refusal arrives before the body is sent. Returns (status, body)."""
    with socket.create_connection((server.host, server.port), timeout=timeout) as connection:
        connection.sendall(
            b"POST " + path.encode() + b" HTTP/1.1\r\nHost: test\r\nExpect: 100-continue\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n"
        )
        status, _, answer, left = read_response(connection)
        if status != 100:
            return status, answer
        connection.sendall(body)
        status, _, answer, _ = read_response(connection, left)
        return status, answer
