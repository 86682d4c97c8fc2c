"""New File confirmed in its prompt, with a real click, at several moments while the menu's Load
File fills the table with a sheet of 2,000 punches: whichever of the two the main window takes
up last is the sheet on screen, and no row of a load that the new file replaced, nor the load's
week, lands in the new file, its title or "cache.json"."""

import os
import unittest

import harness
from order_fixture import (HEADER, SHEETS, click_at, load_from_menu, screen_point, sheet_name,
                           showing_sheet_a)
from prompts_fixture import click, new_file_prompt, set_date
from test_main_page import TIMESHEETS

_, _, A_ROWS = SHEETS["a.qmrk"]
_, _, B_ROWS = SHEETS["b.qmrk"]

# The click on Confirm, in seconds after the main window heard the menu's "load-file", and the
# new sheet's Sunday (each time another, so that no earlier one exists).
CONFIRMS = [(0.0, "2024-06-23"), (0.02, "2024-06-30"), (0.06, "2024-07-07"),
            (0.12, "2024-07-14"), (0.25, "2024-07-21"), (0.4, "2024-07-28")]

_WATCH = """
window.__order = [];
if (!window.__orderWatch) {
  window.__orderWatch = true;
  for (const name of ['load-file', 'set-cur-file'])
    window.__tallyhall.listen(name, () => window.__order.push(name));
}"""


class NewFileDuringLoadTest(unittest.TestCase):

    def test_the_sheet_taken_up_last_is_the_one_on_screen_in_the_cache_and_on_disk(self):
        with showing_sheet_a() as (p, w, agreement):
            saves = 0
            for delay, sunday in CONFIRMS:
                new = sheet_name(sunday)
                what = f"Confirm {delay} s into the load"
                click(p, "main", "button-settings")
                click(p, "settings", "button-new-file")
                new_file_prompt(p)
                set_date(p, "file_creation", sunday)
                confirm = screen_point(p, "file_creation", "button-confirm")
                w.js(_WATCH)
                load_from_menu(p, os.path.join(p.documents, TIMESHEETS, "b.qmrk"),
                               press=lambda: click_at(p, confirm), delay=delay)
                # A click that met the chooser on its way out is given again; which of the two
                # the main window took up last is read from what it heard, below.
                if not harness.poll(lambda: "file_creation" not in p.labels(), 10):
                    click(p, "file_creation", "button-confirm")
                p.wait_until_closed("file_creation")
                p.wait_until_closed("settings")

                # The main window hears both; the one it heard last must win.
                order = w.js("return window.__order")
                self.assertEqual(sorted(order), ["load-file", "set-cur-file"], what)
                if order[-1] == "set-cur-file":
                    current, week, rows = new, sunday, []
                    agreement.files[new] = None  # written at the next save
                else:
                    current, week, rows = "b.qmrk", "2024-06-16", B_ROWS
                agreement.wait(current, week, rows, saves=saves, what=what + f", {order}")

                # The next save writes the sheet on screen under its own week.
                w.element("button-save").click()
                saves += 1
                if current == new:
                    agreement.files[new] = HEADER.format(week=sunday) + "\n"
                agreement.wait(current, week, rows, saves=saves, saved=True,
                               what=what + f", {order}, and Save")
                self.assertEqual(w.locked(), [False] * 7)


if __name__ == "__main__":
    unittest.main()
