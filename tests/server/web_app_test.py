# SPDX-License-Identifier: ISC
"""The page of vali-pelmora-server in a real browser (headless Chromium
driven by Selenium): logs chosen through the file input and dropped on the
page each get a row with the file name, the verdict, the reason and the key;
file names are shown as text and run nothing; the page breaks none of its own
Content-Security-Policy; it fits a phone's screen, uploads four logs at once
in the order they were chosen, clears and saves its rows as CSV. Screenshots
at both sizes go to $VALI_SCREENSHOTS when it is set."""

import csv
import hashlib
import http.client
import http.server
import io
import os
import threading
import shutil
import tempfile
import unittest

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

from server_harness import KEY_DIR, Server, g_records, key_fingerprint, sign_payload

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
STREAM = b"APEL0A7FLIGHT:1\r\nHFDTE150826\r\nB1015124712345N00823456EA012340125601207\r\n"
VALID = STREAM + g_records(sign_payload(hashlib.sha1(STREAM).digest()))
TAMPERED = VALID.replace(b"N00823456E", b"N00823457E")
FOREIGN = STREAM.replace(b"APEL0A7", b"AXYZ0A7") + g_records(sign_payload(hashlib.sha1(STREAM).digest()))
HOSTILE_NAME = "<img src=x onerror=alert(1)>.igc"
KEY = "test_key.pub"
VALID_ROW = ["VALID", "signed with key " + KEY, "", KEY]
TAMPERED_ROW = [
    "FAILED",
    "the log was changed after the recorder signed it",
    "Download the log from the recorder again and hand it in unchanged.",
    "",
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
    else is 404, so an absolute URL of the page fails."""

    PREFIX = "/scoring"

    def __init__(self, server):
        self.upstream = server
        super().__init__(("127.0.0.1", 0), SubPathHandler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


class SubPathHandler(http.server.BaseHTTPRequestHandler):
    def forward(self):
        if not self.path.startswith(SubPathProxy.PREFIX + "/"):
            self.send_error(404)
            return
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length else None
        upstream = http.client.HTTPConnection(self.server.upstream.host, self.server.upstream.port, timeout=30)
        headers = {k: v for k, v in self.headers.items() if k.lower() in ("content-type", "content-length")}
        upstream.request(self.command, self.path[len(SubPathProxy.PREFIX) :], body, headers)
        answer = upstream.getresponse()
        data = answer.read()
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
        """Each row as [name, verdict, reason, advice, key]."""
        return self.browser.execute_script(
            """
            return Array.from(document.querySelectorAll("#rows tr")).map(function (row) {
              const cells = row.querySelectorAll("td");
              const advice = cells[1].querySelector(".advice");
              const words = cells[1].querySelector("span");
              return [row.querySelector(".name").textContent, cells[0].textContent,
                      words === null ? "" : words.textContent, advice === null ? "" : advice.textContent,
                      cells[2].textContent];
            });
            """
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
            size = "%d bytes" % len(VALID)
            self.assertEqual(
                self.rows(),
                [["big.igc", "NOT CHECKED", "the file is %s, larger than the 100 bytes this server accepts" % size, "", ""]],
            )
            self.assertEqual(small.stop(), 0)


    def test_another_makers_log_is_not_checked_and_not_failed(self):
        self.choose(self.write("foreign.igc", FOREIGN))
        self.assertEqual(self.wait_for_summary(1), "Checked 1 log: 1 of other makers.")
        self.assertEqual(
            self.rows(),
            [
                [
                    "foreign.igc",
                    "NOT CHECKED",
                    "a log of maker XYZ, which this validator cannot check",
                    "Check it with that maker's own validator: nothing here says it is wrong.",
                    "",
                ]
            ],
        )
        row = self.browser.find_element(By.CSS_SELECTOR, "#rows tr")
        self.assertEqual(row.get_attribute("class"), "other")
        failed_red = self.browser.execute_script(
            "return getComputedStyle(document.documentElement).getPropertyValue('--failed').trim()"
        )
        verdict_colour = self.browser.execute_script(
            "return getComputedStyle(document.querySelector('#rows td')).color"
        )
        self.assertNotEqual(verdict_colour, "rgb(163, 21, 21)", failed_red)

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
                    const name = document.querySelector("#rows .name");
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
                    """
                )
                piece_lines, name_lines = pieces
                self.assertEqual(set(piece_lines), {1}, piece_lines)
                if size == PHONE:
                    self.assertGreater(name_lines, 1)
                self.screenshot("page-" + name)
                self.browser.execute_script("window.scrollTo(0, document.body.scrollHeight)")
                self.screenshot("page-" + name + "-end")
                self.browser.find_element(By.ID, "clear").click()

    def test_four_uploads_at_once_and_rows_in_the_order_chosen(self):
        self.browser.execute_script(COUNT_UPLOADS)
        names = ["%02d.igc" % i for i in range(9)]
        paths = [self.write(name, TAMPERED if i % 3 == 0 else VALID) for i, name in enumerate(names)]
        self.choose(*paths)
        self.assertEqual(self.wait_for_summary(9), "Checked 9 logs: 6 valid, 3 failed.")
        self.assertEqual([row[0] for row in self.rows()], names)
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
                self.browser.execute_script("return getComputedStyle(document.querySelector('table')).tableLayout"),
                "fixed",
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
        self.assertEqual(rows[2][:4], ["foreign.igc", "not-checked", "other-maker", "a log of maker XYZ, which this validator cannot check"])
        self.assertEqual(len(rows), 3)
        self.browser.find_element(By.ID, "clear").click()
        self.assertEqual(self.rows(), [])
        self.assertFalse(self.browser.find_element(By.ID, "results").is_displayed())
        self.assertEqual(self.browser.switch_to.active_element.get_attribute("id"), "logs")


if __name__ == "__main__":
    unittest.main()
