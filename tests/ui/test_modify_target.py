"""A modification goes to the punch that the modify prompt was opened for, or to none when that
punch has left the table; no other row changes. The menu's Close, while the modify prompt is
open, does not unlock the form: a click on another row between them, at several delays, does not
move the modification there."""

import os
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from harness import Program
from order_fixture import Agreement, load_from_menu
from prompts_fixture import click
from test_main_page import TIMESHEETS, MainWindow, documents, profile
from test_menu import rows_of
from test_modify_prompt import opened, type_into

# Two-digit hours, so that a row sent back unchanged reads as it did.
SHEET = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
         "2024-06-03^10:00 AM^11:00 AM^1:00^101^CAT-1^ORG-N^first\n"
         "2024-06-04^10:00 AM^11:30 AM^1:30^102^CAT-2^ORG-S^second\n"
         "2024-06-05^10:00 AM^12:00 PM^2:00^103^CAT-1^ORG-N^third\n"
         "2024-06-06^10:00 AM^10:45 AM^0:45^104^CAT-2^ORG-S^fourth\n"
         "2024-06-07^11:00 AM^12:15 PM^1:15^105^CAT-1^ORG-N^fifth\n")

# The row the prompt is opened for, the row clicked after the menu's Close, and the wait in
# seconds between the Close and that click.
CASES = [(0, 2, 0.0), (1, 3, 0.15), (4, 0, 0.4)]


def row_cell(w, index):
    return w.element("punchTable").find_elements(By.CSS_SELECTOR, "tbody tr")[index].find_element(
        By.TAG_NAME, "td")


def watch_unlocks(w):
    w.js("window.__unlocks = window.__unlocks || 0;"
         "if (!window.__unlockWatch) { window.__unlockWatch = true;"
         "  window.__tallyhall.listen('unlock-controls', () => window.__unlocks++); }")
    return w.js("return window.__unlocks")


class ModifyTargetTest(unittest.TestCase):

    def test_the_modification_lands_on_its_own_punch_or_nowhere(self):
        docs = documents(profile(lastFile="week.qmrk"), **{TIMESHEETS + "week.qmrk": SHEET})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            expected = rows_of(SHEET)
            w.wait(lambda: w.rows() == expected, "the last sheet")
            for opened_for, clicked, delay in CASES:
                what = f"row {opened_for} opened, row {clicked} clicked {delay} s after Close"
                # The menu does not lock the main window; the modify prompt opens over both.
                click(p, "main", "button-settings")
                p.switch_to("main")
                ActionChains(p.driver).double_click(row_cell(w, opened_for)).perform()
                opened(p)
                unlocks = watch_unlocks(w)
                click(p, "settings", "button-cancel")
                p.wait_until_closed("settings")
                w.wait(lambda: w.js("return window.__unlocks") > unlocks, "the menu's unlock")
                locked_after_close = w.locked()

                time.sleep(delay)
                p.switch_to("main")
                ActionChains(p.driver).click(row_cell(w, clicked)).perform()
                ticket = f"9{opened_for}{clicked}"
                type_into(p, "ticket-input", ticket)
                click(p, "modify_punch", "button-confirm")
                p.wait_until_closed("modify_punch")
                expected[opened_for][4] = ticket
                w.wait(lambda: w.rows() == expected and w.locked() == [False] * 7,
                       f"only row {opened_for} changed after {what}; have {w.rows()}")
                self.assertEqual(locked_after_close, [True] * 7, "the form after the menu's "
                                 "Close, with the modify prompt open")

            # The punch leaves the table while its prompt is open (the menu loads the sheet
            # again): the modification lands nowhere.
            w.element("button-save").click()
            saved = "".join(["ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"] +
                            ["^".join(r) + "\n" for r in expected])
            agreement = Agreement(p, w, {"week.qmrk": saved})
            agreement.wait("week.qmrk", "2024-06-09", expected, saved=True, what="the save")
            click(p, "main", "button-settings")
            p.switch_to("main")
            ActionChains(p.driver).double_click(row_cell(w, 1)).perform()
            opened(p)
            load_from_menu(p, os.path.join(p.documents, TIMESHEETS, "week.qmrk"))
            p.wait_until_closed("settings")
            w.wait(lambda: w.rows() == expected, "the sheet loaded again")
            type_into(p, "ticket-input", "777")
            click(p, "modify_punch", "button-confirm")
            p.wait_until_closed("modify_punch")
            w.wait(lambda: w.locked() == [False] * 7, "the form to unlock")
            agreement.wait("week.qmrk", "2024-06-09", expected, what="a modification of a "
                           "punch that a load replaced")
            self.assertEqual(w.ask("get-save-status", "send-save-status"), {"isSaved": True})


if __name__ == "__main__":
    unittest.main()
