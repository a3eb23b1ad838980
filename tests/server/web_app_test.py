# SPDX-License-Identifier: ISC
"""The page of vali-pelmora-server in a real browser (headless Chromium
driven by Selenium): logs chosen through the file input and dropped on the
page each get a row with the file name, the verdict, plain words, advice and
the technical details folded away; problems come first, with a filter and the
chosen order a click away; file names are shown as text and run nothing; the
page breaks none of its own Content-Security-Policy; it fits a phone's screen
with the summary in view, uploads four logs at once in the order they were
chosen, retries what could not be checked, clears and saves its rows as CSV,
and speaks English, German and French. Screenshots at both sizes go to
$VALI_SCREENSHOTS when it is set."""

import csv
import hashlib
import json
import http.client
import http.server
import io
import os
import threading
import shutil
import tempfile
import unittest
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from server_harness import KEY_DIR, OTHER_KEY, Server, g_records, key_fingerprint, sign_payload

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
STREAM = b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\nB1015124712345N00823456EA012340125601207\r\n"
VALID = STREAM + g_records(sign_payload(hashlib.sha1(STREAM).digest()))
TAMPERED = VALID.replace(b"N00823456E", b"N00823457E")
FOREIGN = STREAM.replace(b"APEL0A7", b"AXYZ0A7") + g_records(sign_payload(hashlib.sha1(STREAM).digest()))
HOSTILE_NAME = "<img src=x onerror=alert(1)>.igc"
KEY = "test_key.pub"
TAMPERED_STREAM = STREAM.replace(b"N00823456E", b"N00823457E")
DIGEST = "SHA-1 digest of the signed content"
VALID_ROW = [
    "VALID",
    "The log is as the recorder wrote it.",
    "",
    {"Checker's words": "signed with key " + KEY, "Maker": "PEL", "Recorder": "PEL0A7", "Key": KEY,
     DIGEST: hashlib.sha1(STREAM).hexdigest()},
]
TAMPERED_ROW = [
    "FAILED",
    "The log was changed after the recorder signed it.",
    "Download the log from the recorder again.",
    {"Checker's words": "the log was changed after the recorder signed it", "Reason": "content-changed", "Maker": "PEL",
     "Recorder": "PEL0A7", "Key": KEY, DIGEST: hashlib.sha1(TAMPERED_STREAM).hexdigest()},
]
PHONE = (360, 740)
DESKTOP = (1280, 800)
LONG_NAME = "2026-08-15_competition-day_03/pilot_with_a_rather_long_name.flight-log.igc"
# Counts the uploads under way, once the page has loaded.
COUNT_UPLOADS = """
window.uploads = {most: 0, bars: 0, order: []};
const sent = [];
const send = XMLHttpRequest.prototype.send;
XMLHttpRequest.prototype.send = function (body) {
  sent.push(this);
  const active = sent.filter(request => request.readyState !== XMLHttpRequest.DONE).length;
  uploads.most = Math.max(uploads.most, active);
  uploads.bars = Math.max(uploads.bars, document.querySelectorAll("#rows progress").length);
  uploads.order.push(body.name);
  return send.call(this, body);
};
"""


class SubPathProxy(http.server.ThreadingHTTPServer):
    """Serves the server under /scoring/, as a reverse proxy would: anything
    else is 404, so an absolute URL of the page fails. It can also cut the
    connection of the first upload of each file named in `cut` without an
    answer, as a network that fails does, and add `version_fields` to the
    answer of /version and `check_fields` to each answer of /check."""

    PREFIX = "/scoring"

    def __init__(self, server, cut=(), version_fields=None, check_fields=None):
        self.upstream = server
        self.cut = set(cut)
        self.version_fields = version_fields
        self.check_fields = check_fields
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), SubPathHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def cuts_this_one(self, path):
        name = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query).get("name", [""])[0]
        with self.lock:
            if name not in self.cut:
                return False
            self.cut.remove(name)
            return True


class SubPathHandler(http.server.BaseHTTPRequestHandler):
    def forward(self):
        if not self.path.startswith(SubPathProxy.PREFIX + "/"):
            self.send_error(404)
            return
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else None
        if self.command == "POST" and self.server.cuts_this_one(self.path):
            self.close_connection = True
            return
        upstream = http.client.HTTPConnection(self.server.upstream.host, self.server.upstream.port, timeout=30)
        headers = {k: v for k, v in self.headers.items() if k.lower() in ("content-type", "content-length")}
        upstream.request(self.command, self.path[len(SubPathProxy.PREFIX) :], body, headers)
        answer = upstream.getresponse()
        data = answer.read()
        if self.path == SubPathProxy.PREFIX + "/version" and self.server.version_fields is not None:
            data = json.dumps({**json.loads(data), **self.server.version_fields}).encode()
        if self.path.startswith(SubPathProxy.PREFIX + "/check?") and self.server.check_fields is not None:
            data = json.dumps({**json.loads(data), **self.server.check_fields}).encode()
        self.send_response(answer.status)
        for name, value in answer.getheaders():
            if name.lower() not in ("connection", "transfer-encoding", "content-length", "date", "server"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        upstream.close()

    do_GET = forward
    do_POST = forward

    def log_message(self, *arguments):
        pass


def start_browser(profile, language="en-US,en"):
    options = Options()
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.binary_location = CHROMIUM
    for argument in [
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--lang=" + language.split(",")[0],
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
        self.browser.execute_script("window.localStorage.clear()")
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

    def rows(self, shown_only=False):
        """Each row, in the order they stand, as [name, verdict, words,
        advice, {technical detail: value}]."""
        return self.browser.execute_script(
            """
            return Array.from(document.querySelectorAll("#rows tr"))
              .filter(row => !arguments[0] || row.offsetHeight > 0)
              .map(function (row) {
                const text = selector => {
                  const element = row.querySelector(selector);
                  return element === null ? "" : element.textContent;
                };
                const details = {};
                for (const term of row.querySelectorAll("details dt"))
                  details[term.textContent] = term.nextElementSibling.textContent;
                return [text(".name"), text("td.verdict"), text(".words"), text(".advice"), details];
              });
            """,
            shown_only,
        )

    def names(self, shown_only=False):
        return [row[0] for row in self.rows(shown_only)]

    def click(self, element_id):
        self.browser.find_element(By.ID, element_id).click()

    def show(self, choice):
        Select(self.browser.find_element(By.ID, "filter")).select_by_value(choice)

    def drop(self, files):
        """Drops files made in the page from [name, text] pairs."""
        self.browser.execute_script(
            """
            const files = new DataTransfer();
            for (const [name, text] of arguments[0]) files.items.add(new File([text], name));
            document.dispatchEvent(new DragEvent("drop", {dataTransfer: files, bubbles: true, cancelable: true}));
            """,
            files,
        )

    def choose(self, *paths):
        self.browser.find_element(By.ID, "logs").send_keys("\n".join(paths))

    def screenshot(self, name):
        folder = os.environ.get("VALI_SCREENSHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.browser.save_screenshot(os.path.join(folder, name + ".png"))

    def at_size(self, size):
        width, height = size
        self.browser.set_window_size(width, height)
        # The window's size holds its frame; the page's width is what counts.
        inner = self.browser.execute_script("return window.innerWidth")
        self.browser.set_window_size(width + (width - inner), height)
        self.browser.get("http://%s:%d/" % (self.server.host, self.server.port))
        self.assertEqual(self.browser.execute_script("return window.innerWidth"), width)

    def assert_no_alert(self):
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text

    def test_chosen_logs_each_get_a_row(self):
        paths = [self.write("valid.igc", VALID), self.write("tampered.igc", TAMPERED)]
        self.choose(*paths)
        self.assertEqual(self.wait_for_summary(2), "Checked 2 logs: 1 failed, 1 valid.")
        self.assertEqual(self.rows(), [["tampered.igc", *TAMPERED_ROW], ["valid.igc", *VALID_ROW]])
        self.click("order")
        self.assertEqual(self.names(), ["valid.igc", "tampered.igc"])
        self.assertEqual(self.browser.find_element(By.ID, "order").get_attribute("aria-pressed"), "true")
        self.click("order")
        self.assertEqual(self.names(), ["tampered.igc", "valid.igc"])
        # The technical details are there to open, closed at first.
        self.assertEqual([d.get_attribute("open") for d in self.browser.find_elements(By.TAG_NAME, "details")],
                         [None, None])
        self.assertEqual(self.browser.execute_script("return document.querySelector('dd').checkVisibility()"), False)
        self.browser.find_element(By.CSS_SELECTOR, "#rows summary").click()
        self.assertEqual(self.browser.execute_script("return document.querySelector('dd').checkVisibility()"), True)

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
        self.assertEqual(self.wait_for_summary(2), "Checked 2 logs: 1 failed, 1 valid.")
        self.assertEqual(self.rows(), [[HOSTILE_NAME, *TAMPERED_ROW], ["dropped.igc", *VALID_ROW]])
        self.assertEqual(self.browser.find_elements(By.TAG_NAME, "img"), [])
        self.assert_no_alert()

    def test_nothing_to_save_or_clear_before_any_upload(self):
        for size, name in [(PHONE, "phone"), (DESKTOP, "desktop")]:
            with self.subTest(name):
                self.at_size(size)
                for hidden in ["save", "clear", "results"]:
                    self.assertFalse(self.browser.find_element(By.ID, hidden).is_displayed(), hidden)
                self.choose(self.write("valid.igc", VALID))
                self.wait_for_summary(1)
                for shown in ["save", "clear", "results"]:
                    self.assertTrue(self.browser.find_element(By.ID, shown).is_displayed(), shown)
                self.browser.find_element(By.ID, "clear").click()
                for hidden in ["save", "clear", "results"]:
                    self.assertFalse(self.browser.find_element(By.ID, hidden).is_displayed(), hidden)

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
            self.assertEqual(self.wait_for_summary(1), "Checked 1 log: 1 could not be checked.")
            size = "%d bytes" % len(VALID)
            self.assertEqual(
                self.rows(),
                [["big.igc", "COULD NOT CHECK", "The file is %s, larger than the 100 bytes this server accepts." % size,
                  "Check that this is the flight log: a log is seldom this large.", {}]],
            )
            self.assertTrue(self.browser.find_element(By.CSS_SELECTOR, "#rows .retry").is_displayed())
            self.assertEqual(small.stop(), 0)

    def test_a_log_the_network_lost_can_be_retried(self):
        self.expected_reports = ["ERR_EMPTY_RESPONSE"]
        proxy = SubPathProxy(self.server, cut=["valid.igc"])
        try:
            self.browser.get("http://127.0.0.1:%d%s/" % (proxy.server_address[1], SubPathProxy.PREFIX))
            self.choose(self.write("valid.igc", VALID), self.write("second.igc", VALID))
            self.assertEqual(self.wait_for_summary(2), "Checked 2 logs: 1 could not be checked, 1 valid.")
            self.assertEqual(
                self.rows()[0],
                ["valid.igc", "COULD NOT CHECK", "The server could not be reached.",
                 "Check the connection, then retry.", {}],
            )
            self.browser.find_element(By.CSS_SELECTOR, "#rows .retry").click()
            self.assertEqual(self.browser.switch_to.active_element.get_attribute("id"), "results")
            status = self.browser.find_element(By.ID, "status")
            WebDriverWait(self.browser, 30).until(lambda _: status.text == "Checked 2 logs: 2 valid.")
            # The same flight twice: the second is named as such, as the report names it.
            self.assertEqual(self.rows(), [["valid.igc", *VALID_ROW],
                                           ["second.igc", *VALID_ROW[:3], {**VALID_ROW[3], "Same flight as": "valid.igc"}]])
            self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, "#rows tr:nth-child(2) .same").text,
                             "The same flight as valid.igc, handed in earlier in this batch.")
            self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "#rows .retry"), [])
        finally:
            proxy.shutdown()
            proxy.server_close()


    def test_a_file_that_is_not_a_log_gets_advice_that_fits_it(self):
        editor = "Submit the file as the recorder wrote it, not as an editor saved it."
        cases = [
            ("flight.zip", b"PK\x03\x04\x14\x00" + VALID, "The file is a ZIP archive, not a log.",
             "Unpack the archive and choose the .igc log inside it."),
            ("empty.igc", b"", "The file is empty.", "Download the log from the recorder again."),
            ("bom.igc", b"\xef\xbb\xbf" + VALID,
             "An editor saved the file: it starts with a mark that a recorder never writes.", editor),
            ("utf16.igc", b"\xff\xfe" + VALID.decode().encode("utf-16-le"),
             "An editor saved the file as UTF-16 text; a log is plain ASCII.", editor),
        ]
        self.choose(*[self.write(name, data) for name, data, _, _ in cases])
        self.wait_for_summary(len(cases))
        expected = [[name, "FAILED", words, advice] for name, _, words, advice in cases]
        WebDriverWait(self.browser, 10).until(lambda _: [row[:4] for row in self.rows()] == expected)

    def test_another_makers_log_is_not_checked_and_not_failed(self):
        self.choose(self.write("foreign.igc", FOREIGN))
        self.assertEqual(self.wait_for_summary(1), "Checked 1 log: 1 not checked.")
        [[name, verdict, words, advice, details]] = self.rows()
        self.assertEqual(
            [name, verdict, words, advice],
            ["foreign.igc", "NOT CHECKED", "A log of another maker (XYZ): this page checks only PEL logs.",
             "Check it with that maker's validator."],
        )
        self.assertEqual([details["Maker"], details["Recorder"]], ["XYZ", "XYZ0A7"])
        row = self.browser.find_element(By.CSS_SELECTOR, "#rows tr")
        self.assertEqual(row.get_attribute("class"), "other")
        failed_red = self.browser.execute_script(
            "return getComputedStyle(document.documentElement).getPropertyValue('--failed').trim()"
        )
        verdict_colour = self.browser.execute_script(
            "return getComputedStyle(document.querySelector('#rows td')).color"
        )
        self.assertNotEqual(verdict_colour, "rgb(163, 21, 21)", failed_red)

    def test_a_verdict_of_not_checked_reads_as_the_reason_other_maker_does(self):
        for fields in [{"verdict": "not-checked"}, {"verdict": "not-checked", "reason": None}]:
            with self.subTest(fields):
                proxy = SubPathProxy(self.server, check_fields=fields)
                try:
                    self.browser.get("http://127.0.0.1:%d%s/" % (proxy.server_address[1], SubPathProxy.PREFIX))
                    self.choose(self.write("foreign.igc", FOREIGN))
                    self.assertEqual(self.wait_for_summary(1), "Checked 1 log: 1 not checked.")
                    self.assertEqual(
                        self.rows()[0][:4],
                        ["foreign.igc", "NOT CHECKED", "A log of another maker (XYZ): this page checks only PEL logs.",
                         "Check it with that maker's validator."],
                    )
                finally:
                    proxy.shutdown()
                    proxy.server_close()

    def test_the_headers_facts_are_shown_as_text_with_what_is_hidden_escaped(self):
        stream = (
            b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\nHFPLTPILOTINCHARGE:Jo caf\xc3\xa9\x1b[2J\xe2\x80\xae\r\n"
            b"HFGTYGLIDERTYPE:<b>Kite</b>\r\nB1015124712345N00823456EA012340125601207\r\n"
        )
        self.choose(self.write("facts.igc", stream + g_records(sign_payload(hashlib.sha1(stream).digest()))))
        self.wait_for_summary(1)
        facts = self.browser.find_element(By.CSS_SELECTOR, "#rows .facts").get_attribute("textContent")
        # The server gives a control character as U+FFFD; the page escapes what reorders the text.
        self.assertEqual(facts, "Jo caf\u00e9\ufffd[2J\\u202e \u00b7 <b>Kite</b> \u00b7 2026-08-15")
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "#rows b"), [])

    def test_facts_of_a_log_that_did_not_pass_are_not_vouched_for(self):
        stream = (b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\nHFPLTPILOTINCHARGE:Jo Blue\r\n"
                  b"B1015124712345N00823456EA012340125601207\r\n")
        signed = stream + g_records(sign_payload(hashlib.sha1(stream).digest()))
        self.choose(self.write("signed.igc", signed), self.write("altered.igc", signed.replace(b"Jo Blue", b"Jo Bloo")),
                    self.write("foreign.igc", signed.replace(b"APEL", b"AXYZ")))
        self.wait_for_summary(3)
        facts = self.browser.execute_script(
            "return Array.from(document.querySelectorAll('#rows .facts'),"
            " facts => Array.from(facts.children, part => part.textContent))"
        )
        # Another maker's log was not checked, so it did not fail either.
        unvouched = "Not vouched for, as the log did not pass:"
        unchecked = "Not vouched for, as the log was not checked:"
        self.assertEqual(facts, [[unvouched, "Jo Bloo \u00b7 2026-08-15"], [unchecked, "Jo Blue \u00b7 2026-08-15"],
                                 ["Jo Blue \u00b7 2026-08-15"]])

    def test_reordering_characters_in_a_name_are_shown_escaped(self):
        # U+202E would show "evil\u202egpj.igc" as "evilgci.jpg".
        names = ["evil\u202egpj.igc", "a\u2066b\u2069.igc"]
        self.browser.execute_script(
            """
            const files = new DataTransfer();
            for (const name of arguments[1]) files.items.add(new File([arguments[0]], name));
            document.dispatchEvent(new DragEvent("drop", {dataTransfer: files, bubbles: true, cancelable: true}));
            """,
            VALID.decode(),
            names,
        )
        self.wait_for_summary(2)
        self.assertEqual([row[0] for row in self.rows()], ["evil\\u202egpj.igc", "a\\u2066b\\u2069.igc"])

    def test_a_phone_scrolls_no_sideways_and_names_wrap_at_their_separators(self):
        for size, name in [(PHONE, "phone"), (DESKTOP, "desktop")]:
            with self.subTest(name):
                self.at_size(size)
                folder = os.path.join(self.work, name, *LONG_NAME.split("/")[:-1])
                os.makedirs(folder, exist_ok=True)
                long_name = os.path.basename(LONG_NAME)
                unbroken = "x" * 120 + ".igc"
                self.choose(
                    self.write(os.path.join(name, long_name), VALID),
                    self.write(os.path.join(name, "tampered.igc"), TAMPERED),
                    self.write(os.path.join(name, unbroken), FOREIGN),
                )
                self.wait_for_summary(3)
                self.assertEqual(
                    self.browser.execute_script(
                        "return document.documentElement.scrollWidth - document.documentElement.clientWidth"
                    ),
                    0,
                )
                # Each piece between separators stands on one line: the name wrapped at a separator.
                pieces = self.browser.execute_script(
                    """
                    const name = Array.from(document.querySelectorAll("#rows .name"))
                      .find(n => n.textContent === arguments[0]);
                    const lines = [];
                    for (const node of name.childNodes) {
                      if (node.nodeType !== Node.TEXT_NODE) continue;
                      const range = document.createRange();
                      range.selectNodeContents(node);
                      lines.push(new Set(Array.from(range.getClientRects()).map(r => Math.round(r.top))).size);
                    }
                    const tops = Array.from(name.childNodes).filter(n => n.nodeType === Node.TEXT_NODE).map(n => {
                      const range = document.createRange();
                      range.selectNodeContents(n);
                      return Math.round(range.getBoundingClientRect().top);
                    });
                    return [lines, new Set(tops).size];
                    """,
                    long_name,
                )
                piece_lines, name_lines = pieces
                self.assertEqual(set(piece_lines), {1}, piece_lines)
                if size == PHONE:
                    self.assertGreater(name_lines, 1)
                self.screenshot("page-" + name)
                self.browser.execute_script("window.scrollTo(0, document.body.scrollHeight)")
                self.screenshot("page-" + name + "-end")
                self.browser.execute_script("window.scrollTo(0, 0)")
                self.browser.find_element(By.ID, "clear").click()

    def test_four_uploads_at_once_and_rows_in_the_order_chosen(self):
        self.browser.execute_script(COUNT_UPLOADS)
        names = ["%02d.igc" % i for i in range(9)]
        paths = [self.write(name, TAMPERED if i % 3 == 0 else VALID) for i, name in enumerate(names)]
        self.choose(*paths)
        self.assertEqual(self.wait_for_summary(9), "Checked 9 logs: 3 failed, 6 valid.")
        self.assertEqual(self.names(), [names[i] for i in [0, 3, 6, 1, 2, 4, 5, 7, 8]])
        self.click("order")
        self.assertEqual(self.names(), names)
        counts = self.browser.execute_script("return window.uploads")
        self.assertEqual(counts["most"], 4)
        self.assertEqual(counts["order"], names)
        # Each started upload shows a bar of its own.
        self.assertGreaterEqual(counts["bars"], 1)
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "#rows progress"), [])

    def test_focus_moves_to_the_results_and_sizes_are_in_kb(self):
        self.choose(self.write("big.igc", VALID + b"LXYZ" + b"x" * 3000 + b"\r\n"))
        self.wait_for_summary(1)
        self.assertEqual(self.browser.switch_to.active_element.get_attribute("id"), "results")
        size = self.browser.find_element(By.CSS_SELECTOR, "#rows .size").text
        self.assertEqual(size, "%.1f KB" % ((len(VALID) + 3006) / 1024))

    def test_the_footer_names_the_version_and_the_keys(self):
        about = self.browser.find_element(By.ID, "about")
        WebDriverWait(self.browser, 10).until(lambda _: about.text != "")
        fingerprint = key_fingerprint(os.path.join(KEY_DIR, "test_key.pub.pem"))
        self.assertIn("vali-pelmora-server " + os.environ["VALI_VERSION"], about.text)
        self.assertIn("key " + KEY + ", SHA-256 " + fingerprint, about.text)
        self.assertIn("up to 32.0 MB each", self.browser.find_element(By.ID, "limit").text)

    def test_the_page_works_under_a_proxys_sub_path(self):
        proxy = SubPathProxy(self.server)
        try:
            self.browser.get("http://127.0.0.1:%d%s/" % (proxy.server_address[1], SubPathProxy.PREFIX))
            about = self.browser.find_element(By.ID, "about")
            WebDriverWait(self.browser, 10).until(lambda _: about.text != "")
            self.choose(self.write("valid.igc", VALID))
            self.assertEqual(self.wait_for_summary(1), "Checked 1 log: 1 valid.")
            self.assertEqual(self.rows(), [["valid.igc", *VALID_ROW]])
            # The style sheet came through the proxy too.
            self.assertEqual(
                self.browser.execute_script("return getComputedStyle(document.getElementById('summary')).position"),
                "sticky",
            )
        finally:
            proxy.shutdown()
            proxy.server_close()

    def test_clear_and_save_as_csv(self):
        self.browser.execute_script(
            """
            window.saved = null;
            const original = URL.createObjectURL;
            URL.createObjectURL = function (blob) {
              blob.text().then(t => { window.saved = t; });
              return original.call(URL, blob);
            };
            """
        )
        self.choose(self.write("=cmd.igc", VALID), self.write("foreign.igc", FOREIGN))
        self.wait_for_summary(2)
        self.browser.find_element(By.ID, "save").click()
        WebDriverWait(self.browser, 10).until(lambda b: b.execute_script("return window.saved") is not None)
        saved = self.browser.execute_script("return window.saved")
        rows = list(csv.reader(io.StringIO(saved, newline=""), strict=True))
        self.assertEqual(
            rows[0],
            "path,verdict,reason,detail,advice,line,maker,recorder,date,pilot,competition_id,glider_id,"
            "glider_type,same_as,signed_sha1,key".split(","),
        )
        digest = hashlib.sha1(STREAM).hexdigest()
        self.assertEqual(
            rows[1],
            ["'=cmd.igc", "valid", "", "signed with key " + KEY, "", "", "PEL", "PEL0A7", "2026-08-15", "", "", "",
             "", "", digest, KEY],
        )
        self.assertEqual(rows[2][:3], ["foreign.igc", "not-checked", "other-maker"])
        self.assertEqual(len(rows), 3)
        self.browser.find_element(By.ID, "clear").click()
        self.assertEqual(self.rows(), [])
        self.assertFalse(self.browser.find_element(By.ID, "results").is_displayed())
        self.assertEqual(self.browser.switch_to.active_element.get_attribute("id"), "logs")

    def test_twenty_logs_on_a_phone_show_the_failure_first_with_the_summary(self):
        self.at_size(PHONE)
        self.screenshot("phone-before-upload")
        # Every text the live region holds, and every value of the overall bar, as they change.
        self.browser.execute_script(
            """
            window.spoken = [];
            window.bar = [];
            const status = document.getElementById("status");
            new MutationObserver(() => spoken.push(status.textContent))
              .observe(status, {childList: true, characterData: true, subtree: true});
            const overall = document.getElementById("overall");
            new MutationObserver(() => bar.push([overall.value, overall.max]))
              .observe(overall, {attributes: true, attributeFilter: ["value"]});
            """
        )
        names = ["day%02d.igc" % i for i in range(20)]
        self.choose(*[self.write(name, TAMPERED if i == 13 else VALID) for i, name in enumerate(names)])
        self.assertEqual(self.wait_for_summary(20), "Checked 20 logs: 1 failed, 19 valid.")
        self.screenshot("phone-twenty-logs")
        self.assertEqual(self.names()[0], "day13.igc")
        self.assertEqual(
            self.browser.execute_script("return window.spoken"),
            ["Checking 20 logs.", "Checked 20 logs: 1 failed, 19 valid."],
        )
        bar = self.browser.execute_script("return window.bar")
        self.assertEqual(bar[-1], [20, 20])
        self.assertEqual([value for value, _ in bar], sorted(value for value, _ in bar))
        self.assertGreaterEqual(len(bar), 20)

        def in_view():
            summary, row = self.browser.execute_script(
                """
                const box = element => {
                  const r = element.getBoundingClientRect();
                  return [r.top, r.bottom];
                };
                return [box(document.getElementById("summary")), box(document.querySelector("#rows tr"))];
                """
            )
            height = self.browser.execute_script("return window.innerHeight")
            # The summary whole on the screen, and the failed row below it, not under it.
            return 0 <= summary[0] and summary[1] <= row[0] + 1 and row[1] <= height

        self.assertTrue(in_view())
        # The summary stays on the screen as the results scroll by.
        self.browser.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        summary_top = self.browser.execute_script(
            "return document.getElementById('summary').getBoundingClientRect().top"
        )
        self.assertEqual(summary_top, 0)
        self.show("problems")
        self.assertEqual(self.names(shown_only=True), ["day13.igc"])
        self.show("valid")
        self.assertEqual(self.names(shown_only=True), [n for n in names if n != "day13.igc"])
        self.show("other")
        self.assertEqual(self.names(shown_only=True), [])
        self.assertTrue(self.browser.find_element(By.ID, "none-shown").is_displayed())
        self.show("all")
        self.assertEqual(len(self.names(shown_only=True)), 20)

    def test_a_thousand_dropped_logs_are_all_checked_and_counted(self):
        self.browser.execute_script(COUNT_UPLOADS)
        files = [["%04d.igc" % i, (TAMPERED if i % 10 == 0 else VALID).decode()] for i in range(1000)]
        self.drop(files)
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 240).until(lambda _: status.text.startswith("Checked 1000 logs"))
        self.assertEqual(status.text, "Checked 1000 logs: 100 failed, 900 valid.")
        self.assertEqual(self.browser.execute_script("return document.querySelectorAll('#rows tr').length"), 1000)
        counts = self.browser.execute_script("return window.uploads")
        self.assertEqual(counts["most"], 4)
        self.assertEqual(counts["order"], [name for name, _ in files])
        self.assertEqual(self.names()[:3], ["0000.igc", "0010.igc", "0020.igc"])

    def test_the_language_follows_the_choice_and_is_kept(self):
        self.choose(self.write("valid.igc", VALID))
        self.wait_for_summary(1)
        Select(self.browser.find_element(By.ID, "language")).select_by_value("de")
        page = self.browser.find_element(By.TAG_NAME, "html")
        self.assertEqual(page.get_attribute("lang"), "de")
        self.assertEqual(self.browser.find_element(By.TAG_NAME, "h1").text, "Flugaufzeichnung prüfen")
        self.assertEqual(self.browser.find_element(By.ID, "status").text, "1 Aufzeichnung geprüft: 1 gültig.")
        self.assertEqual(self.rows()[0][1:3], ["GÜLTIG", "Die Aufzeichnung ist so, wie der Logger sie schrieb."])
        self.assertEqual(self.browser.find_element(By.ID, "save").text, "Als CSV speichern")
        self.browser.refresh()
        self.assertEqual(self.browser.find_element(By.TAG_NAME, "h1").text, "Flugaufzeichnung prüfen")
        Select(self.browser.find_element(By.ID, "language")).select_by_value("fr")
        self.choose(self.write("tampered.igc", TAMPERED))
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 30).until(lambda _: status.text.startswith("1 enregistrement"))
        self.assertEqual(status.text, "1 enregistrement vérifié : 1 refusé.")
        self.assertEqual(self.rows()[0][1:3],
                         ["REFUSÉ", "L'enregistrement a été modifié après sa signature par l'enregistreur."])

    def test_the_page_speaks_the_browsers_language(self):
        profile = os.path.join(self.work, "profile-fr")
        french = start_browser(profile, language="fr-CH,fr,en")
        try:
            french.get("http://%s:%d/" % (self.server.host, self.server.port))
            self.assertEqual(french.find_element(By.TAG_NAME, "html").get_attribute("lang"), "fr")
            self.assertEqual(french.find_element(By.TAG_NAME, "h1").text, "Vérifier un enregistrement de vol")
            self.assertEqual(Select(french.find_element(By.ID, "language")).first_selected_option.text, "Français")
        finally:
            french.quit()

    def test_a_demonstration_build_says_so(self):
        signature = sign_payload(hashlib.sha1(STREAM).digest(), OTHER_KEY)
        other_key = self.write("other-key.igc", STREAM + g_records(signature))
        for demonstration, advice in [
            (True, "This build checks only the example logs, so a real recorder's log always reads so here: check it "
                   "with a build that holds the makers' keys."),
            (False, "Download the log from the recorder again; if it fails the same way, show it to the organiser."),
        ]:
            with self.subTest(demonstration=demonstration):
                proxy = SubPathProxy(self.server, version_fields={"demonstration": demonstration})
                try:
                    self.browser.get("http://127.0.0.1:%d%s/" % (proxy.server_address[1], SubPathProxy.PREFIX))
                    about = self.browser.find_element(By.ID, "about")
                    WebDriverWait(self.browser, 10).until(lambda _: about.text != "")
                    banner = self.browser.find_element(By.ID, "demonstration")
                    self.assertEqual(banner.is_displayed(), demonstration)
                    if demonstration:
                        self.assertEqual(
                            banner.text,
                            "This build holds only a demonstration key: it accepts the example logs and no real "
                            "recorder's log.",
                        )
                    self.choose(other_key)
                    self.wait_for_summary(1)
                    self.assertEqual(
                        self.rows()[0][1:4],
                        ["FAILED",
                         "The log is signed with a key this build does not hold, or its signature was changed.",
                         advice],
                    )
                finally:
                    proxy.shutdown()
                    proxy.server_close()

if __name__ == "__main__":
    unittest.main()
