# SPDX-License-Identifier: ISC
"""The single-file page and the server's page are one page: for the same
logs, chosen in the same order, vali-pelmora-check.html opened from disk, the
server's page checking on the server, and, when the server carries the
module, the server's page checking in the browser, show the same summary,
caption, rows in the same order with the same verdicts, words, advice and
same flights, and the same saved CSV, in English and in German. Runs in the
build given VALI_CHECK_PAGE, with the demonstration key on both sides."""

import csv
import io
import os
import shutil
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "server"))

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

from server_harness import Server  # noqa: E402
from web_app_test import start_browser  # noqa: E402

PAGE = os.environ.get("VALI_CHECK_PAGE", "")
if PAGE == "":
    print("skipped: the build was given no single-file page (set VALI_CHECK_PAGE to a web build's)")
    sys.exit(77)
EXAMPLES = os.environ["EXAMPLES_DIR"]
with open(os.path.join(EXAMPLES, "flight.igc"), "rb") as example:
    FLIGHT = example.read()
first_fix = FLIGHT.index(b"\nB") + 10
ALTERED = FLIGHT[:first_fix] + (b"1" if FLIGHT[first_fix:first_fix + 1] != b"1" else b"2") + FLIGHT[first_fix + 1:]
archive = io.BytesIO()
with zipfile.ZipFile(archive, "w") as packed:
    packed.writestr("flight.igc", FLIGHT)
# Every kind of answer a batch gets, and one flight handed in twice.
LOGS = [
    ("flight.igc", FLIGHT),
    ("flight-altered.igc", None),
    ("one-fix-changed.igc", ALTERED),
    ("foreign.igc", FLIGHT.replace(b"APEL", b"AXYZ", 1)),
    ("unsigned.igc", FLIGHT[:FLIGHT.index(b"\nG") + 1]),
    ("empty.igc", b""),
    ("flight.zip", archive.getvalue()),
    ("again.igc", FLIGHT),
]
ROWS = """
return [...document.querySelectorAll('#rows tr')].map(row => {
  const text = selector => row.querySelector(selector)?.textContent ?? '';
  return [text('.name'), row.className, text('td.verdict'), text('.words'), text('.advice'), text('.same'),
          text('.facts')];
});"""


class OnePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vali-one-page-")
        cls.server = Server("--threads", "2", program=os.environ["VALI_SERVER_WITH_DEMONSTRATION_KEY"])
        cls.paths = []
        for name, data in LOGS:
            path = os.path.join(EXAMPLES, name) if data is None else os.path.join(cls.work, name)
            if data is not None:
                with open(path, "wb") as file:
                    file.write(data)
            cls.paths.append(path)
        cls.browser = start_browser(os.path.join(cls.work, "profile"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        status = cls.server.stop()
        cls.server.__exit__(None, None, None)
        shutil.rmtree(cls.work)
        assert status == 0, status

    def tearDown(self):
        self.browser.execute_script("window.localStorage.clear()")
        problems = [entry["message"] for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(problems, [])

    def shown(self, url, where=None):
        """What the page shows for the logs, chosen in one go, in English and then in German."""
        self.browser.get(url)
        # The language and the place chosen on an earlier visit are forgotten.
        self.browser.execute_script("window.localStorage.clear()")
        self.browser.refresh()
        # Every file the page makes is kept for the test to read.
        self.browser.execute_script("""
            window.saved = null;
            const original = URL.createObjectURL;
            URL.createObjectURL = blob => { blob.text().then(t => { window.saved = t; }); return original.call(URL, blob); };""")
        if where is not None:
            WebDriverWait(self.browser, 30).until(lambda b: b.find_element(By.ID, "where").is_displayed())
            self.browser.find_element(By.ID, where).click()
        self.browser.find_element(By.ID, "logs").send_keys("\n".join(self.paths))
        status = self.browser.find_element(By.ID, "status")
        WebDriverWait(self.browser, 60).until(lambda _: status.text.startswith("Checked %d logs" % len(LOGS)))
        # The accidents are named once the file's first bytes are read.
        WebDriverWait(self.browser, 10).until(
            lambda b: "ZIP" in b.find_element(By.XPATH, "//tr[.//span[@class='name'][.='flight.zip']]").text)
        self.browser.find_element(By.ID, "save").click()
        WebDriverWait(self.browser, 10).until(lambda b: b.execute_script("return window.saved") is not None)
        saved = list(csv.reader(io.StringIO(self.browser.execute_script("return window.saved"), newline="")))
        seen = {"csv": saved}
        for language in ["en", "de"]:
            Select(self.browser.find_element(By.ID, "language")).select_by_value(language)
            seen[language] = {
                "status": status.text,
                "caption": self.browser.find_element(By.ID, "caption").text,
                "first problem": self.browser.find_element(By.ID, "first-problem").text,
                "rows": self.browser.execute_script(ROWS),
            }
        return seen

    def test_the_single_file_shows_what_the_server_page_shows(self):
        server_url = "http://%s:%d/" % (self.server.host, self.server.port)
        alone = self.shown("file://" + os.path.realpath(PAGE))
        # The server's page checks on the server, or with the module in the browser when it has one.
        self.browser.get(server_url)
        carries_module = self.browser.find_element(By.CSS_SELECTOR, 'meta[name="vali-pelmora-worker"]') \
            .get_attribute("content") != ""
        ways = {"on the server": self.shown(server_url, "on-server" if carries_module else None)}
        if carries_module:
            ways["in the browser"] = self.shown(server_url, "here")
        for way, seen in ways.items():
            with self.subTest(way):
                self.assertEqual(seen, alone)
        english = alone["en"]
        self.assertEqual(english["status"], "Checked 8 logs: 5 failed, 1 not checked, 2 valid.")
        self.assertEqual([row[0] for row in english["rows"][-2:]], ["flight.igc", "again.igc"])
        self.assertEqual(english["rows"][-1][5], "The same flight as flight.igc, handed in earlier in this batch.")
        self.assertEqual({row[1] for row in english["rows"]}, {"failed", "other", "valid"})
        self.assertEqual(alone["de"]["first problem"], "Zum ersten Problem")
        self.assertEqual(alone["csv"][0][:3], ["path", "verdict", "reason"])


if __name__ == "__main__":
    unittest.main()
