# SPDX-License-Identifier: ISC
"""The page of a vali-pelmora-server that carries vali-pelmora.wasm, in
headless Chromium: the logs are checked in a Web Worker in the browser and
none reaches the server, whose access log shows no upload; the page says
that the logs stay on the device; the verdicts and the CSV are the ones the
server gives when the person chooses to check there; a checker that fails
gives an internal answer, a fresh checker takes the next log, and the failed
one can be retried; the checker works under a proxy's sub-path and its
choice speaks the page's language; a browser without WebAssembly checks on
the server. The
module is served with the types a browser needs, under a policy that allows
nothing from elsewhere. Skipped when the server was built without the module
(VALI_WEB_MODULE empty)."""

import csv
import hashlib
import io
import os
import re
import shutil
import sys
import tempfile
import unittest
import urllib.request

MODULE = os.environ.get("VALI_WEB_MODULE", "")
if MODULE == "":
    print("skipped: the server was built without vali-pelmora.wasm (set VALI_WEB_MODULE to a web build's)")
    sys.exit(77)

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

from server_harness import Server
from web_app_test import SubPathProxy, start_browser

EXAMPLES = os.environ["EXAMPLES_DIR"]
SOURCE = os.environ["VALI_WEB_SOURCE_DIR"]
PAGE_SOURCE = os.environ["VALI_PAGE_SOURCE_DIR"]
with open(os.path.join(EXAMPLES, "flight.igc"), "rb") as example:
    FLIGHT = example.read()
# One digit of the first fix changed, after the signature was made.
first_fix = FLIGHT.index(b"\nB") + 10
ALTERED = FLIGHT[:first_fix] + (b"1" if FLIGHT[first_fix:first_fix + 1] != b"1" else b"2") + FLIGHT[first_fix + 1:]
FOREIGN = FLIGHT.replace(b"APEL", b"AXYZ", 1)
UNSIGNED = FLIGHT[:FLIGHT.index(b"\nG") + 1]
# Name, bytes, and the verdict and words the page shows for them.
LOGS = [
    ("flight.igc", FLIGHT, "VALID", "The log is as the recorder wrote it."),
    ("flight-altered.igc", None, "FAILED", "The log was changed after the recorder signed it."),
    ("one-fix-changed.igc", ALTERED, "FAILED", "The log was changed after the recorder signed it."),
    ("foreign.igc", FOREIGN, "NOT CHECKED", "A log of another maker (XYZ): this page checks only PEL logs."),
    ("unsigned.igc", UNSIGNED, "FAILED", "The log has no recorder's signature: a program wrote or converted it."),
    ("empty.igc", b"", "FAILED", "The file is empty."),
]
UPLOAD = r" POST /check"
# Lets the test reach each checker the page starts, and makes the first one
# fail, as a worker that ran out of memory does, when it is sent dies.igc.
FAILING_CHECKER = """
window.checkers = 0;
const RealWorker = window.Worker;
window.Worker = function (url, options) {
  const worker = new RealWorker(url, options);
  window.checkers += 1;
  if (window.checkers === 1) {
    const post = worker.postMessage.bind(worker);
    worker.postMessage = function (message) {
      if (message.name !== "dies.igc") return post(message);
      setTimeout(() => worker.dispatchEvent(new ErrorEvent("error", {message: "out of memory"})), 0);
    };
  }
  return worker;
};
"""


class PageWithModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vali-page-module-")
        # The demonstration build, whose key signed the examples, as the web build's module holds it.
        cls.server = Server("--threads", "2", program=os.environ["VALI_SERVER_WITH_DEMONSTRATION_KEY"])
        cls.url = "http://%s:%d/" % (cls.server.host, cls.server.port)
        cls.paths = []
        for name, data, _, _ in LOGS:
            path = os.path.join(EXAMPLES, name) if data is None else os.path.join(cls.work, name)
            if data is not None:
                with open(path, "wb") as file:
                    file.write(data)
            cls.paths.append(path)

    @classmethod
    def tearDownClass(cls):
        status = cls.server.stop()
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.work)
        assert status == 0, status

    def setUp(self):
        self.browser = start_browser(os.path.join(self.work, "profile-" + self._testMethodName))
        self.expected_reports = []

    def tearDown(self):
        problems = [entry["message"] for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"]
        self.browser.quit()
        self.assertEqual([p for p in problems if not any(e in p for e in self.expected_reports)], [])

    def open_page(self, before_load=None, url=None):
        if before_load is not None:
            self.browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": before_load})
        self.browser.get(url or self.url)
        # Every file the page makes is kept for the test to read.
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

    def choose(self, *paths):
        self.browser.find_element(By.ID, "logs").send_keys("\n".join(paths))

    def wait_for_summary(self, count, text=None):
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 60).until(lambda _: status.text.startswith("Checked %d log" % count))
        if text is not None:
            WebDriverWait(self.browser, 60).until(lambda _: status.text == text)
        return status.text

    def rows(self):
        """[name, verdict, words, {technical detail: value}] of each row, in the order chosen."""
        return self.browser.execute_script(
            """
            return Array.from(document.querySelectorAll("#rows tr")).map(function (row) {
              const text = selector => (row.querySelector(selector) || {textContent: ""}).textContent;
              const details = {};
              for (const term of row.querySelectorAll("details dt"))
                details[term.textContent] = term.nextElementSibling.textContent;
              return [text(".name"), text("td.verdict"), text(".words"), details];
            });
            """
        )

    def saved_csv(self):
        self.browser.execute_script("window.saved = null")
        self.browser.find_element(By.ID, "save").click()
        WebDriverWait(self.browser, 10).until(lambda b: b.execute_script("return window.saved") is not None)
        return list(csv.reader(io.StringIO(self.browser.execute_script("return window.saved"), newline="")))

    def check_all(self):
        self.choose(*self.paths)
        self.wait_for_summary(len(LOGS))
        order = self.browser.find_element(By.ID, "order")
        if order.get_attribute("aria-pressed") == "false":
            order.click()
        rows = self.rows()
        self.assertEqual([row[:3] for row in rows], [[name, verdict, words] for name, _, verdict, words in LOGS])
        return rows, self.saved_csv()

    def test_logs_are_checked_in_the_browser_and_none_is_uploaded(self):
        self.open_page()
        WebDriverWait(self.browser, 30).until(lambda b: b.find_element(By.ID, "where").is_displayed())
        self.assertIn("it does not leave this device", self.browser.find_element(By.ID, "intro").text)
        self.assertTrue(self.browser.find_element(By.ID, "here").is_selected())
        self.assertEqual(self.browser.find_element(By.ID, "here").accessible_name,
                         "In this browser: the logs do not leave this device")
        uploads = self.server.count_lines(UPLOAD)
        here_rows, here_csv = self.check_all()
        self.assertEqual(self.server.count_lines(UPLOAD), uploads)
        self.assertGreaterEqual(self.server.count_lines(r" GET /vali-pelmora\.[0-9a-f]{16}\.wasm "), 1)

        self.browser.find_element(By.ID, "clear").click()
        self.browser.find_element(By.ID, "on-server").click()
        self.assertIn("and then dropped", self.browser.find_element(By.ID, "intro").text)
        server_rows, server_csv = self.check_all()
        self.assertEqual(self.server.count_lines(UPLOAD), uploads + len(LOGS))
        self.assertEqual(here_rows, server_rows)
        self.assertEqual(here_csv, server_csv)
        self.assertEqual(len(here_csv), len(LOGS) + 1)
        # The choice is kept for the next visit.
        self.browser.refresh()
        self.assertTrue(self.browser.find_element(By.ID, "on-server").is_selected())
        self.browser.execute_script("window.localStorage.clear()")

    def test_a_checker_that_fails_costs_one_answer_and_is_started_afresh(self):
        self.open_page(FAILING_CHECKER)
        WebDriverWait(self.browser, 30).until(lambda b: b.find_element(By.ID, "where").is_displayed())
        names = ["before.igc", "dies.igc", "after.igc"]
        paths = []
        for name in names:
            paths.append(os.path.join(self.work, name))
            with open(paths[-1], "wb") as file:
                file.write(FLIGHT)
        uploads = self.server.count_lines(UPLOAD)
        self.choose(*paths)
        self.assertEqual(self.wait_for_summary(3), "Checked 3 logs: 1 failed, 2 valid.")
        rows = self.rows()
        self.assertEqual(rows[0][:3], ["dies.igc", "FAILED", "The check itself failed."])
        self.assertEqual(rows[0][3]["Checker's words"], "the check could not be made: out of memory")
        self.assertEqual([row[:2] for row in rows[1:]], [["before.igc", "VALID"], ["after.igc", "VALID"]])
        self.assertEqual(self.browser.execute_script("return window.checkers"), 2)
        self.browser.find_element(By.CSS_SELECTOR, "#rows .retry").click()
        self.wait_for_summary(3, "Checked 3 logs: 3 valid.")
        self.assertEqual(self.server.count_lines(UPLOAD), uploads)

    def test_the_checker_works_under_a_proxys_sub_path_and_speaks_the_pages_language(self):
        proxy = SubPathProxy(self.server)
        try:
            self.open_page(url="http://127.0.0.1:%d%s/" % (proxy.server_address[1], SubPathProxy.PREFIX))
            WebDriverWait(self.browser, 30).until(lambda b: b.find_element(By.ID, "where").is_displayed())
            Select(self.browser.find_element(By.ID, "language")).select_by_value("de")
            self.assertEqual(self.browser.find_element(By.ID, "here").accessible_name,
                             "In diesem Browser: die Aufzeichnungen verlassen dieses Gerät nicht")
            self.assertIn("sie verlässt dieses Gerät nicht", self.browser.find_element(By.ID, "intro").text)
            uploads = self.server.count_lines(UPLOAD)
            self.choose(self.paths[0])
            status = self.browser.find_element(By.ID, "status")
            WebDriverWait(self.browser, 60).until(lambda _: status.text == "1 Aufzeichnung geprüft: 1 gültig.")
            self.assertEqual(self.server.count_lines(UPLOAD), uploads)
            self.browser.execute_script("window.localStorage.clear()")
        finally:
            proxy.shutdown()
            proxy.server_close()

    def test_a_browser_without_webassembly_checks_on_the_server(self):
        self.open_page("delete globalThis.WebAssembly;")
        # Said before the first upload.
        notice = self.browser.find_element(By.ID, "notice")
        self.assertEqual(notice.text, "This browser cannot check the logs itself: each log you choose will be sent to "
                                      "the server, checked there and dropped.")
        uploads = self.server.count_lines(UPLOAD)
        self.choose(self.paths[0])
        self.assertEqual(self.wait_for_summary(1), "Checked 1 log: 1 valid.")
        self.assertFalse(self.browser.find_element(By.ID, "where").is_displayed())
        self.assertIn("and then dropped", self.browser.find_element(By.ID, "intro").text)
        self.assertEqual(self.server.count_lines(UPLOAD), uploads + 1)

    def test_the_module_is_served_as_built_with_a_policy_that_allows_nothing_from_elsewhere(self):
        self.browser.get("about:blank")
        with urllib.request.urlopen(self.url, timeout=30) as answer:
            worker = re.search(r'name="vali-pelmora-worker" content="([^"]+)"', answer.read().decode()).group(1)
        served = {}
        with urllib.request.urlopen(self.url + worker, timeout=30) as answer:
            served[worker] = answer.read()
        module = re.search(rb"from '\./([^']+)'", served[worker]).group(1).decode()
        with urllib.request.urlopen(self.url + module, timeout=30) as answer:
            served[module] = answer.read()
        wasm = re.search(rb"new URL\('\./([^']+)'", served[module]).group(1).decode()
        # Each names the next by a name of its content's, and is otherwise as built.
        files = [
            (wasm, "vali-pelmora", MODULE, "application/wasm", {}),
            (module, "vali-pelmora", os.path.join(SOURCE, "vali-pelmora.mjs"), "text/javascript; charset=utf-8",
             {"vali-pelmora.wasm": wasm}),
            (worker, "check_worker", os.path.join(PAGE_SOURCE, "check_worker.js"), "text/javascript; charset=utf-8",
             {"vali-pelmora.mjs": module}),
        ]
        for name, stem, path, content_type, names in files:
            with self.subTest(name):
                with urllib.request.urlopen(self.url + name, timeout=30) as answer, open(path, "rb") as built:
                    self.assertEqual(answer.headers["Content-Type"], content_type)
                    self.assertEqual(answer.headers["Cache-Control"], "public, max-age=31536000, immutable")
                    body = answer.read()
                    expected = built.read()
                    for plain, hashed in names.items():
                        expected = expected.replace(b"'./" + plain.encode() + b"'", b"'./" + hashed.encode() + b"'")
                    self.assertEqual(body, expected)
                    self.assertEqual(name, "%s.%s.%s" % (stem, hashlib.sha256(body).hexdigest()[:16],
                                                         name.rsplit(".", 1)[1]))
                    policy = answer.headers["Content-Security-Policy"]
                sources = {part.split()[0]: part.split()[1:] for part in policy.split("; ")}
                self.assertEqual(sources["script-src"], ["'self'", "'wasm-unsafe-eval'"])
                self.assertEqual(sources["default-src"], ["'none'"])
                self.assertEqual(sources["connect-src"], ["'self'"])
                self.assertNotIn("'unsafe-eval'", policy)


if __name__ == "__main__":
    unittest.main()
