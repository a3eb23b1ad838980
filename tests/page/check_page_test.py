# SPDX-License-Identifier: ISC
"""vali-pelmora-check.html in headless Chromium, opened from file:// and
served by a plain static server on loopback: the examples chosen on the page
with the default key get the verdicts the report gives them, a scorer's
folder of mixed logs chosen on the page with the test key gets the native
report's verdict, words and same flights for each log, a file the checker's
worker cannot read is read by the page, a file neither can read is "could not
check" with the browser's reason and a Retry, and the page asks for nothing
but itself, uploads nothing and breaks none of its own Content-Security-Policy.
Without JavaScript or WebAssembly the page says so at the top and offers no
control. Usage: check_page_test.py PAGE TEST_KEY_PAGE REPORT WRITER"""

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
VERDICTS = {"valid": "VALID", "failed": "FAILED", "not-checked": "NOT CHECKED"}
# The page's rows as [name, verdict, words, advice, {technical detail: value}], in the order they stand.
ROWS = """
return [...document.querySelectorAll('#rows tr')].map(row => {
  const text = selector => row.querySelector(selector)?.textContent ?? '';
  const details = {};
  for (const term of row.querySelectorAll('details dt'))
    details[term.textContent] = term.nextElementSibling.textContent;
  return [text('.name'), text('td.verdict'), text('.words'), text('.advice'), details];
});"""
# Hands the checker's worker, in place of each File, a copy it cannot read,
# as WebKit's worker gets on a page opened from disk.
UNREADABLE_IN_THE_WORKER = """
const post = Worker.prototype.postMessage;
Worker.prototype.postMessage = function (message, transfer) {
  if (message.file) message = {...message, file: {size: message.file.size}};
  return post.call(this, message, transfer);
};"""
# A browser that reads no File at all, until the test lets it again.
UNREADABLE_EVERYWHERE = UNREADABLE_IN_THE_WORKER + """
window.keptArrayBuffer = Blob.prototype.arrayBuffer;
Blob.prototype.arrayBuffer = () => Promise.reject(new DOMException('the disk went away', 'NotReadableError'));"""


def start_browser(profile, *arguments, javascript=True):
    options = Options()
    options.binary_location = CHROMIUM
    for argument in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, *arguments]:
        options.add_argument(argument)
    if not javascript:
        options.add_experimental_option("prefs", {"profile.managed_default_content_settings.javascript": 2})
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

    def open(self, url, browser=None):
        self.used = browser or self.browser
        # What earlier tests left in the logs.
        self.used.get_log("performance")
        self.used.get_log("browser")
        self.used.get(url)
        self.page_url = url

    def tearDown(self):
        problems = [entry["message"] for entry in self.used.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(problems, [])
        requests = [json.loads(entry["message"])["message"] for entry in self.used.get_log("performance")]
        # chrome:// is the browser's own dialog for a chosen folder, not the
        # page; a data: URL holds its bytes and goes nowhere.
        sent = [message["params"]["request"] for message in requests if message["method"] == "Network.requestWillBeSent"
                and not message["params"]["request"]["url"].startswith(("chrome://", "data:"))]
        # The page itself, seen, so that the log is known to hold requests.
        self.assertIn(self.page_url, [r["url"] for r in sent])
        self.assertEqual([(r["method"], r["url"]) for r in sent if r["url"] != self.page_url], [])
        self.assertEqual([r["url"] for r in sent if r["method"] != "GET"], [])

    def from_disk(self, name="vali-pelmora-check.html"):
        return "file://" + os.path.join(self.site, name)

    def choose(self, input_id, paths, count):
        self.browser.find_element(By.ID, input_id).send_keys("\n".join(paths))
        self.wait_for_summary(count)

    def wait_for_summary(self, count):
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 60).until(lambda _: status.text.startswith("Checked %d log" % count))
        return status.text

    def rows(self):
        return self.browser.execute_script(ROWS)

    def check_examples(self, url):
        self.open(url)
        self.choose("logs", [os.path.join(EXAMPLES, "flight.igc"), os.path.join(EXAMPLES, "flight-altered.igc")], 2)
        self.assertEqual(self.wait_for_summary(2), "Checked 2 logs: 1 failed, 1 valid.")
        rows = self.rows()
        self.assertEqual([row[:4] for row in rows], [
            ["flight-altered.igc", "FAILED", "The log was changed after the recorder signed it.",
             "Download the log from the recorder again."],
            ["flight.igc", "VALID", "The log is as the recorder wrote it.", ""],
        ])
        self.assertEqual(rows[0][4]["Checker's words"], "the log was changed after the recorder signed it")
        self.assertEqual(rows[0][4]["Reason"], "content-changed")
        self.assertEqual(rows[1][4]["Key"], "default_public_key")
        self.assertIn("OpenSSL 3.", self.browser.find_element(By.ID, "about").text)
        # The default key signed the examples and no recorder's log, which the page says above its input.
        banner = self.browser.find_element(By.ID, "demonstration")
        self.assertTrue(banner.is_displayed())
        self.assertIn("only a demonstration key", banner.text)
        # The page checks alone: there is no server to choose.
        self.assertFalse(self.browser.find_element(By.ID, "where").is_displayed())
        self.assertIn("no log leaves this device", self.browser.find_element(By.ID, "intro").text)

    def test_the_examples_from_disk(self):
        self.check_examples(self.from_disk())

    def test_the_examples_from_a_static_host(self):
        self.check_examples("http://127.0.0.1:%d/vali-pelmora-check.html" % self.http.server_address[1])

    def test_files_no_recorder_writes_get_an_answer_and_the_next_log_its_own(self):
        self.open(self.from_disk())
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
        self.assertEqual(rows[0][:3], ["empty.igc", "FAILED", "The file is empty."])
        self.assertEqual(rows[0][4]["Checker's words"], empty_record["detail"])
        self.assertEqual(rows[1][:2], ["huge.igc", "FAILED"])
        words = rows[1][4]["Checker's words"]
        self.assertTrue(words.startswith("the check could not be made: "), words)
        self.assertIn("5368709120 bytes", words)
        self.assertEqual(rows[2][:2], ["flight.igc", "VALID"])

    def test_a_folder_of_mixed_logs_as_the_report_sees_it(self):
        self.open(self.from_disk("test-key.html"))
        folder = os.path.join(self.work, "handed-in")
        shutil.copytree(self.folder, folder)
        # One valid flight handed in a second time, under another name.
        report = subprocess.run([REPORT, "--json", "-q", folder], capture_output=True, check=False)
        first_valid = next(json.loads(line)["path"] for line in report.stdout.decode().splitlines()
                           if json.loads(line)["verdict"] == "valid")
        shutil.copy(first_valid, os.path.join(folder, "zz-again.igc"))
        report = subprocess.run([REPORT, "--json", "-q", folder], capture_output=True, check=False)
        self.assertIn(report.returncode, (0, 1), report.stderr)
        expected = []
        for line in report.stdout.decode().splitlines():
            record = json.loads(line)
            verdict = "NOT CHECKED" if record["reason"] == "other-maker" else VERDICTS[record["verdict"]]
            same = os.path.basename(record["same_as"]) if record["same_as"] else ""
            expected.append([os.path.basename(record["path"]), verdict, record["detail"], record["key"] or "", same])
        self.choose("folder", [folder], len(expected))
        shown = [[os.path.basename(row[0]), row[1], row[4]["Checker's words"], row[4].get("Key", ""),
                  os.path.basename(row[4].get("Same flight as", ""))] for row in self.rows()]
        self.assertEqual(sorted(shown), sorted(expected))
        self.assertIn(["zz-again.igc", "VALID", expected[-1][2], expected[-1][3], os.path.basename(first_valid)],
                      shown)
        self.assertFalse(self.browser.find_element(By.ID, "drop-note").is_displayed())
        self.assertGreater(len({row[1] for row in expected}), 1)

    def test_a_file_the_worker_cannot_read_is_read_by_the_page(self):
        self.open(self.from_disk())
        self.browser.execute_script(UNREADABLE_IN_THE_WORKER)
        self.choose("logs", [os.path.join(EXAMPLES, "flight.igc"), os.path.join(EXAMPLES, "flight-altered.igc")], 2)
        self.assertEqual([row[:2] for row in self.rows()], [["flight-altered.igc", "FAILED"], ["flight.igc", "VALID"]])

    def test_a_file_no_one_can_read_could_not_be_checked_and_is_retried(self):
        self.open(self.from_disk())
        self.browser.execute_script(UNREADABLE_EVERYWHERE)
        self.choose("logs", [os.path.join(EXAMPLES, "flight.igc")], 1)
        rows = self.rows()
        self.assertEqual(rows[0][:3], ["flight.igc", "COULD NOT CHECK",
                                       "This browser could not read the file (the disk went away)."])
        self.assertEqual(self.browser.find_element(By.ID, "status").text, "Checked 1 log: 1 could not be checked.")
        row = self.browser.find_element(By.CSS_SELECTOR, "#rows tr")
        self.assertEqual(row.get_attribute("class"), "unchecked")
        self.browser.execute_script("Blob.prototype.arrayBuffer = window.keptArrayBuffer;")
        row.find_element(By.CLASS_NAME, "retry").click()
        self.wait_for_summary(1)
        WebDriverWait(self.browser, 30).until(lambda _: self.rows()[0][1] == "VALID")

    def test_the_summary_leads_to_the_first_problem(self):
        self.open(self.from_disk())
        self.choose("logs", [os.path.join(EXAMPLES, "flight.igc"), os.path.join(EXAMPLES, "flight-altered.igc")], 2)
        link = self.browser.find_element(By.ID, "first-problem")
        self.assertEqual(link.text, "Go to the first problem")
        link.click()
        focused = self.browser.switch_to.active_element
        self.assertEqual(focused.tag_name, "th")
        self.assertEqual(focused.find_element(By.CLASS_NAME, "name").text, "flight-altered.igc")

    def test_a_dropped_folder_that_cannot_be_listed_is_named_with_the_way_round(self):
        self.open(self.from_disk())
        self.browser.execute_script("""
            const folder = {isDirectory: true, isFile: false, name: 'day-3', fullPath: '/day-3',
              createReader: () => ({readEntries: (resolve, reject) => reject(new DOMException('not allowed here',
                                                                                          'SecurityError'))})};
            const item = {kind: 'file', webkitGetAsEntry: () => folder, getAsFile: () => null};
            const drop = new DragEvent('drop', {bubbles: true, cancelable: true});
            Object.defineProperty(drop, 'dataTransfer', {value: {items: [item], files: []}});
            document.dispatchEvent(drop);""")
        note = self.browser.find_element(By.ID, "drop-note")
        WebDriverWait(self.browser, 10).until(lambda _: note.is_displayed())
        self.assertEqual(note.text, "This browser did not let the page read the folder day-3 (not allowed here): "
                                    "choose it with the folder button above instead.")
        self.assertEqual(self.rows(), [])

    def test_a_log_of_a_dropped_folder_the_browser_will_not_give_could_not_be_checked_and_is_retried(self):
        self.open(self.from_disk())
        with open(os.path.join(EXAMPLES, "flight.igc"), encoding="ascii") as example:
            flight = example.read()
        self.browser.execute_script("""
            window.refusals = 1;
            const log = {isDirectory: false, isFile: true, name: 'flight.igc', fullPath: '/day-3/flight.igc',
              file: (resolve, reject) => window.refusals-- > 0
                ? reject(new DOMException('the entry went away', 'NotFoundError'))
                : resolve(new File([arguments[0]], 'flight.igc'))};
            let listed = false;
            const folder = {isDirectory: true, isFile: false, name: 'day-3', fullPath: '/day-3',
              createReader: () => ({readEntries: resolve => { resolve(listed ? [] : [log]); listed = true; }})};
            const item = {kind: 'file', webkitGetAsEntry: () => folder, getAsFile: () => null};
            const drop = new DragEvent('drop', {bubbles: true, cancelable: true});
            Object.defineProperty(drop, 'dataTransfer', {value: {items: [item], files: []}});
            document.dispatchEvent(drop);""", flight)
        self.wait_for_summary(1)
        self.assertEqual(self.rows()[0][:3], ["day-3/flight.igc", "COULD NOT CHECK",
                                              "This browser could not read the file (the entry went away)."])
        self.browser.find_element(By.CSS_SELECTOR, "#rows .retry").click()
        WebDriverWait(self.browser, 30).until(lambda _: self.rows()[0][1] == "VALID")
        self.assertEqual(self.rows()[0][0], "day-3/flight.igc")

    def test_a_module_that_does_not_start_is_named_and_takes_no_drop(self):
        browser = start_browser(os.path.join(self.work, "profile-bad-module"))
        self.addCleanup(browser.quit)
        # The module's text spoilt as the page is read, as a damaged copy of the file would be.
        browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            new MutationObserver(() => {
              const module = document.getElementById('checker-module');
              if (module !== null && module.tagName === 'SCRIPT') {
                const spoilt = document.createElement('p');
                spoilt.id = 'checker-module';
                spoilt.hidden = true;
                spoilt.textContent = btoa('no module');
                module.replaceWith(spoilt);
              }
            }).observe(document, {childList: true, subtree: true});"""})
        self.open(self.from_disk(), browser)
        notice = browser.find_element(By.ID, "notice")
        WebDriverWait(browser, 30).until(lambda _: notice.is_displayed())
        self.assertTrue(notice.text.startswith("This page's checker could not start ("), notice.text)
        self.assertFalse(browser.find_element(By.ID, "drop-zone").is_displayed())
        browser.execute_script("""
            const files = new DataTransfer();
            files.items.add(new File(['APEL'], 'dropped.igc'));
            document.dispatchEvent(new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true}));""")
        self.assertEqual(browser.execute_script(ROWS), [])

    def test_without_webassembly_the_page_says_so_and_takes_no_drop(self):
        browser = start_browser(os.path.join(self.work, "profile-no-wasm"))
        # After tearDown has read its logs.
        self.addCleanup(browser.quit)
        # As a browser with WebAssembly turned off, which has no such object.
        browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": "delete globalThis.WebAssembly;"})
        self.open(self.from_disk(), browser)
        notice = browser.find_element(By.ID, "notice")
        self.assertTrue(notice.is_displayed())
        self.assertTrue(notice.text.startswith("This browser cannot run WebAssembly"), notice.text)
        self.assertFalse(browser.find_element(By.ID, "drop-zone").is_displayed())
        browser.execute_script("""
            const files = new DataTransfer();
            files.items.add(new File(['APEL'], 'dropped.igc'));
            document.dispatchEvent(new DragEvent('drop', {dataTransfer: files, bubbles: true, cancelable: true}));""")
        self.assertEqual(browser.execute_script(ROWS), [])
        self.assertFalse(browser.find_element(By.ID, "summary").is_displayed())

    def test_without_javascript_the_page_says_so_and_shows_no_control(self):
        browser = start_browser(os.path.join(self.work, "profile-no-script"), javascript=False)
        self.addCleanup(browser.quit)
        self.open(self.from_disk(), browser)
        first = browser.find_element(By.CSS_SELECTOR, "main > *")
        self.assertEqual(first.tag_name, "noscript")
        self.assertIn("This page needs JavaScript", browser.find_element(By.TAG_NAME, "main").text.split("\n")[0])
        shown = [element.get_attribute("id") for element in
                 browser.find_elements(By.CSS_SELECTOR, "input, button, select") if element.is_displayed()]
        self.assertEqual(shown, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
