"""Ctrl+S pressed while the menu's Load File fills the table with another sheet of 2,000
punches, at several moments of the load, in both directions: every save writes one sheet as a whole,
its rows under its own week, and never one sheet's rows under the other's week."""

import os
import unittest

from order_fixture import SHEETS, load_from_menu, main_window_id, showing_sheet_a
from prompts_fixture import click
from test_main_page import TIMESHEETS

# Ctrl+S, in seconds after the main window heard the menu's "load-file", and the sheet loaded;
# each load replaces the other sheet. (A click on Save reaches the page only once it has laid
# out the loaded table; the shortcut comes in between the load's steps.)
PRESSES = [(0.0, "b.qmrk"), (0.0, "a.qmrk"), (0.02, "b.qmrk"), (0.05, "a.qmrk"),
           (0.1, "b.qmrk"), (0.2, "a.qmrk"), (0.4, "b.qmrk")]


class SaveDuringLoadTest(unittest.TestCase):

    def test_a_save_during_a_load_writes_one_sheet_under_its_own_week(self):
        with showing_sheet_a() as (p, w, agreement):
            main_id = main_window_id(p)
            # One press's damage stays on disk, so the first press that goes wrong ends the test.
            for saves, (delay, name) in enumerate(PRESSES, start=1):
                week, _, rows = SHEETS[name]
                click(p, "main", "button-settings")
                load_from_menu(p, os.path.join(p.documents, TIMESHEETS, name),
                               press=lambda: p.xdotool("key", "--clearmodifiers", "ctrl+s"),
                               delay=delay, focus=main_id)
                p.wait_until_closed("settings")
                agreement.wait(name, week, rows, saves=saves,
                               what=f"Ctrl+S {delay} s into the load of {name}")
                self.assertEqual(w.locked(), [False] * 7)


if __name__ == "__main__":
    unittest.main()
