# SPDX-License-Identifier: ISC
"""The page of vali-pelmora-server in a real browser (headless Chromium
driven by Selenium): logs chosen through the file input and dropped on the
page each get a row with the file name, the verdict, the reason and the key;
file names are shown as text and run nothing; the page breaks none of its own
Content-Security-Policy."""

import hashlib
import http.client
import http.server
import os
import shutil
import tempfile
import threading
import unittest

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from server_harness import Server, g_records, sign_payload

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
STREAM = b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\nB1015124712345N00823456EA012340125601207\r\n"
VALID = STREAM + g_records(sign_payload(hashlib.sha1(STREAM).digest()))
TAMPERED = VALID.replace(b"N00823456E", b"N00823457E")
HOSTILE_NAME = "<img src=x onerror=alert(1)>.igc"
KEY = "test_key.pub"
VALID_ROW = ["VALID", "signed with key " + KEY, KEY]
TAMPERED_ROW = ["FAILED", "the signed content was changed after signing", ""]


PREFIX = "/vali/"
# The page's own files, which index.html names from the root until its links
# are relative too.
ROOT_FILES = {"/app.js", "/app.css", "/favicon.svg"}


class PrefixProxy(http.server.ThreadingHTTPServer):
    """A reverse proxy that serves the server under PREFIX, as a site does
    that puts the service beside others: every other path is 404."""

    def __init__(self, server):
        self.target = server
        self.paths = []
        super().__init__(("127.0.0.1", 0), PrefixHandler)
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    def url(self):
        return "http://127.0.0.1:%d%s" % (self.server_address[1], PREFIX)

    def close(self):
        self.shutdown()
        self.server_close()


class PrefixHandler(http.server.BaseHTTPRequestHandler):
    def forward(self):
        self.server.paths.append((self.command, self.path))
        if self.path.startswith(PREFIX):
            path = "/" + self.path[len(PREFIX) :]
        elif self.command == "GET" and self.path in ROOT_FILES:
            path = self.path
        else:
            self.send_error(404)
            return
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        target = http.client.HTTPConnection(self.server.target.host, self.server.target.port, timeout=30)
        try:
            headers = {name: value for name, value in self.headers.items() if name.lower() != "connection"}
            target.request(self.command, path, body=body if body else None, headers=headers)
            answer = target.getresponse()
            data = answer.read()
            self.send_response(answer.status)
            for name, value in answer.getheaders():
                if name.lower() not in ("connection", "transfer-encoding", "content-length"):
                    self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
        finally:
            target.close()

    do_GET = do_POST = forward

    def log_message(self, *arguments):
        pass


def start_browser(profile):
    options = Options()
    options.binary_location = CHROMIUM
    for argument in [
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--user-data-dir=" + profile,
    ]:
        options.add_argument(argument)
    # Chromium's sandbox cannot start as root.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vali-page-")
        cls.server = Server("--threads", "2")
        cls.browser = start_browser(os.path.join(cls.work, "profile"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        status = cls.server.stop()
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.work)
        assert status == 0, status

    def setUp(self):
        # What the browser may report in a test: the answers it is meant to get.
        self.expected_reports = []
        self.browser.get("http://%s:%d/" % (self.server.host, self.server.port))
        self.browser.get_log("browser")

    def tearDown(self):
        # The page broke none of its own rules: no CSP report, no error.
        problems = [entry["message"] for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual([p for p in problems if not any(e in p for e in self.expected_reports)], [])

    def write(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def wait_for_summary(self, count):
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 30).until(lambda _: status.text.startswith("Checked %d log" % count))
        return status.text

    def rows(self):
        rows = []
        for row in self.browser.find_elements(By.CSS_SELECTOR, "#rows tr"):
            cells = row.find_elements(By.CSS_SELECTOR, "th, td")
            rows.append([cell.get_attribute("textContent") for cell in cells])
        return rows

    def assert_no_alert(self):
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text

    def test_chosen_logs_each_get_a_row(self):
        paths = [self.write("valid.igc", VALID), self.write("tampered.igc", TAMPERED)]
        self.browser.find_element(By.ID, "logs").send_keys("\n".join(paths))
        self.assertEqual(self.wait_for_summary(2), "Checked 2 logs: 1 valid, 1 failed.")
        self.assertEqual(self.rows(), [["valid.igc", *VALID_ROW], ["tampered.igc", *TAMPERED_ROW]])

    def test_a_file_name_is_shown_as_text_and_runs_nothing(self):
        path = self.write(HOSTILE_NAME, VALID)
        self.browser.find_element(By.ID, "logs").send_keys(path)
        self.wait_for_summary(1)
        self.assertEqual(self.rows(), [[HOSTILE_NAME, *VALID_ROW]])
        self.assertEqual(self.browser.find_elements(By.TAG_NAME, "img"), [])
        self.assert_no_alert()

    def test_dropped_logs_are_checked_too(self):
        self.browser.execute_script(
            """
            const files = new DataTransfer();
            files.items.add(new File([arguments[0]], arguments[1]));
            files.items.add(new File([arguments[2]], "dropped.igc"));
            document.dispatchEvent(new DragEvent("drop", {dataTransfer: files, bubbles: true, cancelable: true}));
            """,
            TAMPERED.decode(),
            HOSTILE_NAME,
            VALID.decode(),
        )
        self.assertEqual(self.wait_for_summary(2), "Checked 2 logs: 1 valid, 1 failed.")
        self.assertEqual(self.rows(), [[HOSTILE_NAME, *TAMPERED_ROW], ["dropped.igc", *VALID_ROW]])
        self.assertEqual(self.browser.find_elements(By.TAG_NAME, "img"), [])
        self.assert_no_alert()

    def test_the_file_input_is_reached_by_keyboard_and_named(self):
        self.browser.find_element(By.TAG_NAME, "body").send_keys(Keys.TAB)
        focused = self.browser.switch_to.active_element
        self.assertEqual(focused.get_attribute("id"), "logs")
        self.assertEqual(focused.accessible_name, "Logs to check")
        self.assertEqual(self.browser.find_element(By.ID, "status").get_attribute("role"), "status")

    def test_a_refused_upload_says_why(self):
        self.expected_reports = ["status of 413"]
        with Server("--threads", "1", "--max-upload", "100") as small:
            self.browser.get("http://%s:%d/" % (small.host, small.port))
            self.browser.find_element(By.ID, "logs").send_keys(self.write("big.igc", VALID))
            self.assertEqual(self.wait_for_summary(1), "Checked 1 log: 1 not checked.")
            self.assertEqual(
                self.rows(),
                [["big.igc", "NOT CHECKED", "the upload is larger than the 100 bytes this server accepts", ""]],
            )
            self.assertEqual(small.stop(), 0)

    def test_the_page_works_under_a_path_prefix(self):
        proxy = PrefixProxy(self.server)
        self.addCleanup(proxy.close)
        self.browser.get(proxy.url())
        self.browser.find_element(By.ID, "logs").send_keys(self.write("valid.igc", VALID))
        self.assertEqual(self.wait_for_summary(1), "Checked 1 log: 1 valid.")
        self.assertEqual(self.rows(), [["valid.igc", *VALID_ROW]])
        self.assertIn(("POST", PREFIX + "check?name=valid.igc"), proxy.paths)


if __name__ == "__main__":
    unittest.main()
