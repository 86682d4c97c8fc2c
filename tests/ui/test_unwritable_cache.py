"""A "cache.json" that cannot be written, in the real program under Xvfb: a load, a new current
file and a save still leave one sheet on screen, whose week Add Punch, the modify prompt and the
saved header all take, and the main window says in its message label that the cache could not
be written, and why.

The cache is made read-only for a user whom file modes bind (mode 0444), and immutable for root
(chattr +i), whom modes do not stop."""

import contextlib
import os
import unittest

from harness import Program, run
from prompts_fixture import click, set_date
from test_main_page import CONFIG, TIMESHEETS, TIMESTAMP, MainWindow, compact, documents, profile
from test_modify_prompt import confirm_for_message, opened, watch_messages

HEADER = "ada@example.org^Lovelace^Ada^{}^^^^\n"
JUNE = HEADER.format("2024-06-09") + "2024-06-04^8:00 AM^9:00 AM^1:00^5^CAT-1^ORG-N^june\n"
JULY = HEADER.format("2024-07-14") + "2024-07-08^1:00 PM^2:30 PM^1:30^6^CAT-2^ORG-S^july\n"


@contextlib.contextmanager
def unwritable(path, test):
    """`path` cannot be written while the block runs; the test is skipped where that cannot be
    arranged."""
    if os.geteuid() != 0:
        os.chmod(path, 0o444)
        try:
            yield "Permission denied"
        finally:
            os.chmod(path, 0o644)
        return
    made = run(["chattr", "+i", path], check=False)
    if made.returncode != 0:
        test.skipTest("the file cannot be made immutable here: " + made.stderr.strip())
    try:
        yield "Operation not permitted"
    finally:
        run(["chattr", "-i", path])


class UnwritableCacheTest(unittest.TestCase):

    def test_load_new_file_and_save_keep_one_week_and_say_why(self):
        docs = documents(profile(lastFile="june.qmrk"),
                         **{TIMESHEETS + "june.qmrk": JUNE, TIMESHEETS + "july.qmrk": JULY})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            w.wait(lambda: len(w.rows()) == 1, "the last sheet, june.qmrk, on screen")
            cache = os.path.join(p.documents, CONFIG, "cache.json")
            timesheets = os.path.join(p.documents, TIMESHEETS)
            with open(cache, encoding="utf-8") as f:
                cache_before = f.read()
            self.assertEqual(cache_before, compact(profile(lastFile="june.qmrk")))

            with unwritable(cache, self) as reason:
                expected_message = (f"cache.json could not be written: the file {cache} cannot "
                                    f"be written: {reason}")

                def shown():
                    return w.js("return window.__shown;")

                def says_why(before):
                    """Waits for the label to show the cache's failure after the `before`
                    showings so far."""
                    w.wait(lambda: len(shown()) > before and shown()[-1] == expected_message,
                           lambda: f"the cache's failure in the label, have {shown()[before:]}")

                # Load: the new sheet with its week, although the cache keeps the old one's.
                before = len(shown())
                w.emit("load-file", {"path": os.path.join(timesheets, "july.qmrk")})
                w.wait_title(r"Tallyhall 0\.7\.0 - july\.qmrk")
                w.wait(lambda: w.rows() == [["2024-07-08", "1:00 PM", "2:30 PM", "1:30", "6",
                                             "CAT-2", "ORG-S", "july"]], "july.qmrk's rows")
                says_why(before)
                w.fill(date="2024-06-05", start="09:00", end="10:00")
                self.assertEqual(w.press_add(), "Date outside of period!")
                w.add("2024-07-09", "09:00", "10:00", category="CAT-1", organization="ORG-N")

                # The modify prompt takes the sheet's week as well.
                w.click_row(1)
                w.element("button-modify").click()
                opened(p)
                watch_messages(p)
                set_date(p, "modify_punch", "2024-06-06")
                self.assertEqual(confirm_for_message(p), "Date outside of period!")
                set_date(p, "modify_punch", "2024-07-10")
                click(p, "modify_punch", "button-confirm")
                p.wait_until_closed("modify_punch")
                w.wait(lambda: w.rows()[1][0] == "2024-07-10", "the modified punch")

                # Save: the sheet is written under its own week, and the label tells of the
                # cache again.
                before = len(shown())
                w.element("button-save").click()
                w.wait_title(r"Tallyhall 0\.7\.0 - july\.qmrk - Saved At: " + TIMESTAMP)
                says_why(before)
                with open(os.path.join(timesheets, "july.qmrk"), encoding="utf-8") as f:
                    self.assertEqual(
                        f.read(), HEADER.format("2024-07-14") +
                        "2024-07-09^9:00 AM^10:00 AM^1:00^^CAT-1^ORG-N^\n"
                        "2024-07-10^1:00 PM^2:30 PM^1:30^6^CAT-2^ORG-S^july\n")
                self.assertEqual(w.ask("get-save-status", "send-save-status"), {"isSaved": True})

                # The menu's New File: the new-file prompt's new current file with its week and
                # the emptied table, in one step.
                before = len(shown())
                w.emit("set-cur-file", {"fileName": "2024-07-21_LovelaceAda.qmrk",
                                        "weekEndDate": "2024-07-21", "clearTable": True})
                w.wait_title(r"Tallyhall 0\.7\.0 - 2024-07-21_LovelaceAda\.qmrk")
                w.wait(lambda: w.rows() == [], "the emptied table")
                says_why(before)
                w.fill(date="2024-07-10", start="11:00", end="12:00")
                self.assertEqual(w.press_add(), "Date outside of period!")
                w.add("2024-07-20", "11:00", "12:00", category="CAT-1", organization="ORG-N")
                w.element("button-save").click()
                w.wait_title(r"Tallyhall 0\.7\.0 - 2024-07-21_LovelaceAda\.qmrk - Saved At: " +
                             TIMESTAMP)
                with open(os.path.join(timesheets, "2024-07-21_LovelaceAda.qmrk"),
                          encoding="utf-8") as f:
                    self.assertEqual(f.read(), HEADER.format("2024-07-21") +
                                     "2024-07-20^11:00 AM^12:00 PM^1:00^^CAT-1^ORG-N^\n")
                # The sheet before is as its save left it.
                with open(os.path.join(timesheets, "july.qmrk"), encoding="utf-8") as f:
                    self.assertEqual(f.read().count("\n"), 3)

                with open(cache, encoding="utf-8") as f:
                    self.assertEqual(f.read(), cache_before)
                self.assertIn("cache.json was not updated", p.program_stderr())

            # Once the cache can be written again, the next load records its sheet and week and
            # the label's message goes.
            w.emit("load-file", {"path": os.path.join(timesheets, "july.qmrk")})
            w.wait(lambda: w.message() is None, "the cache's failure to leave the label")
            with open(cache, encoding="utf-8") as f:
                self.assertEqual(f.read(),
                                 compact(profile(lastFile="july.qmrk", weekEndDate="2024-07-14")))


if __name__ == "__main__":
    unittest.main()
