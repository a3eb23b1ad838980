# SPDX-License-Identifier: ISC
"""vali-pelmora-check.html in headless Chromium, opened from file:// and
served by a plain static server on loopback: the examples chosen on the page
with the default key get the verdicts the report gives them, a scorer's
folder of mixed logs chosen on the page with the test key gets the native
report's verdict and words for each log, and the page asks for nothing but
itself, uploads nothing and breaks none of its own Content-Security-Policy.
Usage: check_page_test.py PAGE TEST_KEY_PAGE REPORT WRITER"""

import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
EXAMPLES = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
PAGE, TEST_KEY_PAGE, REPORT, WRITER = sys.argv[1:5]
# The scorer's folder: the reason table's logs and random ones, a few
# hundred kilobytes in all.
FOLDER_LOGS = 60


def start_browser(profile):
    options = Options()
    options.binary_location = CHROMIUM
    for argument in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile]:
        options.add_argument(argument)
    # Chromium's sandbox cannot start as root.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


class CheckPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vali-check-page-")
        cls.site = os.path.join(cls.work, "site")
        os.mkdir(cls.site)
        shutil.copy(PAGE, os.path.join(cls.site, "vali-pelmora-check.html"))
        shutil.copy(TEST_KEY_PAGE, os.path.join(cls.site, "test-key.html"))
        handler = functools.partial(QuietHandler, directory=cls.site)
        cls.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.http.serve_forever, daemon=True).start()
        cls.folder = os.path.join(cls.work, "competition-day")
        written = os.path.join(cls.work, "written")
        os.mkdir(written)
        subprocess.run([WRITER, written], check=True)
        os.mkdir(cls.folder)
        names = sorted(name for name in os.listdir(written) if name.endswith(".igc") and not name.startswith("large"))
        for name in names[:FOLDER_LOGS]:
            shutil.copy(os.path.join(written, name), cls.folder)
        cls.browser = start_browser(os.path.join(cls.work, "profile"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.http.shutdown()
        cls.http.server_close()
        shutil.rmtree(cls.work)

    def open(self, url):
        # What earlier tests left in the logs.
        self.browser.get_log("performance")
        self.browser.get_log("browser")
        self.browser.get(url)
        self.page_url = url

    def tearDown(self):
        problems = [entry["message"] for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(problems, [])
        requests = [json.loads(entry["message"])["message"] for entry in self.browser.get_log("performance")]
        # chrome:// is the browser's own dialog for a chosen folder, not the
        # page; a data: URL holds its bytes and goes nowhere.
        sent = [message["params"]["request"] for message in requests if message["method"] == "Network.requestWillBeSent"
                and not message["params"]["request"]["url"].startswith(("chrome://", "data:"))]
        # The page itself, seen, so that the log is known to hold requests.
        self.assertIn(self.page_url, [r["url"] for r in sent])
        self.assertEqual([(r["method"], r["url"]) for r in sent if r["url"] != self.page_url], [])
        self.assertEqual([r["url"] for r in sent if r["method"] != "GET"], [])

    def choose(self, input_id, paths, count):
        self.browser.find_element(By.ID, input_id).send_keys("\n".join(paths))
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 60).until(lambda _: status.text.startswith("Checked %d logs in this page;" % count))

    def rows(self):
        """Each row's file, verdict, words, advice and key."""
        return self.browser.execute_script("""
            return [...document.querySelectorAll('#rows tr')].map(row => [
              row.cells[0].textContent, row.cells[1].textContent, row.cells[2].firstChild.textContent,
              row.cells[2].querySelector('.advice')?.textContent ?? '', row.cells[3].textContent]);""")

    def check_examples(self, url):
        self.open(url)
        self.choose("logs", [os.path.join(EXAMPLES, "flight.igc"), os.path.join(EXAMPLES, "flight-altered.igc")], 2)
        rows = self.rows()
        self.assertEqual(rows, [
            ["flight.igc", "VALID", "signed with key default_public_key", "", "default_public_key"],
            ["flight-altered.igc", "FAILED", "the log was changed after the recorder signed it",
             "Download the log from the recorder again and hand it in unchanged.", "default_public_key"],
        ])
        self.assertIn("OpenSSL 3.", self.browser.find_element(By.ID, "about").text)
        # The default key signed the examples and no recorder's log, which the page says above its input.
        notice = self.browser.find_element(By.ID, "notice")
        self.assertTrue(notice.is_displayed())
        self.assertIn("only a demonstration key", notice.text)

    def test_the_examples_from_disk(self):
        self.check_examples("file://" + os.path.join(self.site, "vali-pelmora-check.html"))

    def test_the_examples_from_a_static_host(self):
        self.check_examples("http://127.0.0.1:%d/vali-pelmora-check.html" % self.http.server_address[1])

    def test_files_no_recorder_writes_get_an_answer_and_the_next_log_its_own(self):
        self.open("file://" + os.path.join(self.site, "vali-pelmora-check.html"))
        empty = os.path.join(self.work, "empty.igc")
        huge = os.path.join(self.work, "huge.igc")
        open(empty, "wb").close()
        # Sparse: 5 GiB that take no room, more than the module's memory can hold.
        with open(huge, "wb") as file:
            file.truncate(5 * 2 ** 30)
        report = subprocess.run([REPORT, "--json", "-q", empty], capture_output=True, check=False)
        empty_record = json.loads(report.stdout)
        self.choose("logs", [empty, huge, os.path.join(EXAMPLES, "flight.igc")], 3)
        rows = self.rows()
        self.assertEqual(rows[0], ["empty.igc", "FAILED", empty_record["detail"], empty_record["advice"], ""])
        self.assertEqual(rows[1][:2], ["huge.igc", "FAILED"])
        self.assertTrue(rows[1][2].startswith("the check could not be made: "), rows[1][2])
        self.assertIn("5368709120 bytes", rows[1][2])
        self.assertEqual(rows[2][:2], ["flight.igc", "VALID"])

    def test_a_folder_of_mixed_logs_as_the_report_sees_it(self):
        self.open("file://" + os.path.join(self.site, "test-key.html"))
        report = subprocess.run([REPORT, "--json", "-q", self.folder], capture_output=True, check=False)
        self.assertIn(report.returncode, (0, 1), report.stderr)
        expected = []
        for line in report.stdout.decode().splitlines():
            record = json.loads(line)
            verdict = {"valid": "VALID", "failed": "FAILED", "not-checked": "NOT CHECKED"}[record["verdict"]]
            expected.append([os.path.basename(record["path"]), verdict, record["detail"], record["advice"] or "",
                             record["key"] or ""])
        self.choose("folder", [self.folder], len(expected))
        shown = [[os.path.basename(row[0])] + row[1:] for row in self.rows()]
        self.assertEqual(sorted(shown), sorted(expected))
        self.assertFalse(self.browser.find_element(By.ID, "notice").is_displayed())
        self.assertGreater(len({row[1] for row in expected}), 1)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
