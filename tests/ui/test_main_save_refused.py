"""The main page's save when "write_to_file" refuses the lines: a line that holds a line break
would make the file hold other punches than the table, so the back end refuses the whole save,
and the page must say so instead of "Saved At", with the old file left as it was."""

import os
import unittest

from harness import Program
from test_main_page import CONFIG, TIMESHEETS, MainWindow, compact, documents, profile

# Wraps the main page's channel to the back end so that the page's own save sends a line that
# holds a line feed. The page's line builder never makes one; what is tested is how the back
# end's refusal of such a line reaches the user.
BREAK_THE_SAVED_LINE = """
const channel = window.webkit.messageHandlers.tallyhall;
const send = channel.postMessage.bind(channel);
channel.postMessage = (text) => {
  const m = JSON.parse(text);
  if (m.cmd !== 'write_to_file') return send(text);
  m.args.rows[1] += '\\nsecond half';
  window.__sentRows = m.args.rows;
  send(JSON.stringify(m));
};
"""

OLD_SHEET = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
             "2024-06-04^8:00 AM^9:00 AM^1:00^5^CAT-1^ORG-N^kept\n")


class RefusedSaveTest(unittest.TestCase):

    def test_a_line_with_a_line_break_is_refused_and_the_old_sheet_stays(self):
        docs = documents(profile(), **{TIMESHEETS + "week.qmrk": OLD_SHEET})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            sheet = os.path.join(p.documents, TIMESHEETS, "week.qmrk")
            w.emit("set-cur-file", {"fileName": "week.qmrk"})
            # The file holds another sheet than the empty table: unsaved until it is written.
            w.wait_title(r"Tallyhall 0\.7\.0 - week\.qmrk \*")
            w.add("2024-06-03", "09:00", "10:30", ticket="4711", category="CAT-1",
                  organization="ORG-N", note="one line")

            cache_path = os.path.join(p.documents, CONFIG, "cache.json")
            with open(cache_path, encoding="utf-8") as f:
                cache_before = f.read()
            w.js(BREAK_THE_SAVED_LINE)
            w.element("button-save").click()
            w.wait(lambda: w.message() is not None, "the save failure")
            self.assertEqual(w.message(), "The sheet could not be saved!")
            # The save that was refused really sent the broken line.
            sent = w.js("return window.__sentRows;")
            self.assertTrue(sent[1].startswith("2024-06-03^9:00 AM^10:30 AM^1:30^4711^"), sent)
            self.assertTrue(sent[1].endswith("one line\nsecond half"), sent)
            w.wait_title(r"Tallyhall 0\.7\.0 - week\.qmrk \*")
            self.assertNotIn("Saved At", w.title())
            self.assertEqual(w.ask("get-save-status", "send-save-status"), {"isSaved": False})
            with open(sheet, "rb") as f:
                self.assertEqual(f.read(), OLD_SHEET.encode())
            self.assertEqual(sorted(os.listdir(os.path.dirname(sheet))), ["week.qmrk"])
            # Nothing of the refused save reached the cache either ("set-cur-file" named the
            # file there before the save).
            with open(cache_path, encoding="utf-8") as f:
                self.assertEqual(f.read(), cache_before)
            self.assertEqual(cache_before, compact(profile(lastFile="week.qmrk")))


if __name__ == "__main__":
    unittest.main()
