"""A week done the way a user does it, in the real program under Xvfb: a new sheet from the menu,
punches added and one modified, saved, the program quit and started again."""

import os
import unittest

from harness import Program
from prompts_fixture import click, new_sheet_from_menu
from test_main_page import CONFIG, TIMESHEETS, TIMESTAMP, MainWindow, compact, documents, profile
from test_menu import read
from test_modify_prompt import choose, double_click_row, opened, type_into

NAME = "2024-06-09_LovelaceAda.qmrk"
SAVED_WEEK = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
              "2024-06-07^9:00 AM^11:00 AM^2:00^305^CAT-1^ORG-N^release\n"
              "2024-06-04^8:00 AM^12:45 PM^4:45^204^CAT-2^ORG-S^review, then the fix\n"
              "2024-06-03^1:00 PM^5:30 PM^4:30^102^CAT-2^ORG-N^\n"
              "2024-06-03^9:00 AM^12:00 PM^3:00^101^CAT-1^ORG-N^planning\n")
WEEK_TOTALS = ["7:30", "4:45", "0:00", "0:00", "2:00", "0:00", "0:00", "14:15"]


def all_documents(folder):
    """Every file under the Documents folder, relative path -> text."""
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = read(path)
    return found


class WholeWeekTest(unittest.TestCase):

    def test_a_week_from_a_new_sheet_to_the_next_start(self):
        # As the sync prompt leaves a first start: profile and lists, no sheet, no week yet.
        synced = profile(weekEndDate="N/A", autoTime=True)
        with Program(documents=documents(synced)) as p:
            w = MainWindow(p)
            self.assertEqual(p.labels(), ["main"])
            self.assertEqual(w.rows(), [])
            cache_path = os.path.join(p.documents, CONFIG, "cache.json")

            new_sheet_from_menu(p, "2024-06-09")
            w.wait_title(r"Tallyhall 0\.7\.0 - " + NAME)
            self.assertEqual(read(cache_path), compact(profile(lastFile=NAME, autoTime=True)))

            # Four punches; with "Auto Advance Time" each start follows the last end.
            w.add("2024-06-03", "09:00", "12:00", ticket="101", note="planning")
            self.assertEqual(w.element("start-time-input").get_attribute("value"), "12:00")
            w.add("2024-06-03", "13:00", "17:30", ticket="102", category="CAT-2")
            w.add("2024-06-04", "08:00", "12:15", ticket="204", note="review")
            w.add("2024-06-07", "09:00", "11:00", ticket="305", category="CAT-1", note="release")

            # The Tuesday ran longer: modified through the prompt.
            w.click_row(1)
            double_click_row(w, 1)
            self.assertEqual(opened(p)["end-time-input"], "12:15")
            choose(p, "end-time-input", "12:45")
            choose(p, "organization-input", "ORG-S")
            type_into(p, "note-input", "review, then the fix")
            click(p, "modify_punch", "button-confirm")
            p.wait_until_closed("modify_punch")
            w.wait(lambda: w.rows()[1][2] == "12:45 PM", "the modified row")
            w.wait_totals(WEEK_TOTALS)

            w.element("button-save").click()
            w.wait_title(r"Tallyhall 0\.7\.0 - " + NAME + " - Saved At: " + TIMESTAMP)
            sheet = os.path.join(p.documents, TIMESHEETS, NAME)
            self.assertEqual(read(sheet), SAVED_WEEK)
            rows = w.rows()
            # Saved: quitting asks nothing.
            p.request_close("main")
            self.assertEqual(p.wait_exit(), 0)
            kept = all_documents(p.documents)

        with Program(documents=kept) as p:
            w = MainWindow(p)
            self.assertEqual(w.title(), "Tallyhall 0.7.0 - " + NAME)
            self.assertEqual(w.rows(), [line.split("^") for line in SAVED_WEEK.splitlines()[1:]])
            self.assertEqual([r[:1] + r[3:] for r in w.rows()], [r[:1] + r[3:] for r in rows])
            w.wait_totals(WEEK_TOTALS)
            self.assertEqual(w.locked(), [False] * 7)
            self.assertEqual(p.labels(), ["main"])


if __name__ == "__main__":
    unittest.main()
