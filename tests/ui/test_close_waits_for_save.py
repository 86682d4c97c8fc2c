"""A close request that comes while a save is queued or running waits for that save, then
decides on what reached the disk: the program ends with the punch in the file, or, when the
write was refused, the unsaved-changes question comes. The test holds the save where it would
take its time on a long sheet (the page's call that writes the file, or a step before the save
in the main window's queue) and lets it go only after the close request, so nothing depends on
how fast the machine is."""

import os
import unittest

import harness
from harness import Program
from order_fixture import main_window_id, take_shortcuts
from prompts_fixture import answer_question, no_dialog
from test_main_page import TIMESHEETS, MainWindow, documents, profile
from test_menu import read

SHEET = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
         "2024-06-03^9:00 AM^10:00 AM^1:00^11^CAT-1^ORG-N^on disk\n")
HEADER, ON_DISK = SHEET.splitlines(keepends=True)
PUNCH_A = "2024-06-04^1:00 PM^2:00 PM^1:00^21^CAT-1^ORG-N^first\n"
PUNCH_B = "2024-06-05^8:00 AM^9:30 AM^1:30^22^CAT-1^ORG-N^second\n"

# In the main page: every call of the back end's `command` is held in the page until
# window.__release() sends it on (and stops holding). With `refuse`, the write that goes on
# holds a line feed, which the back end refuses (test_main_save_refused.py).
HOLD = """
const [command, refuse] = arguments;
const channel = window.webkit.messageHandlers.tallyhall;
const original = channel.postMessage;
const send = original.bind(channel);
const held = [];
window.__heldCalls = () => held.length;
window.__release = () => {
  channel.postMessage = original;
  for (const text of held.splice(0)) send(text);
};
channel.postMessage = (text) => {
  const m = JSON.parse(text);
  if (m.cmd !== command) return send(text);
  if (refuse) m.args.rows[1] += '\\nsecond half';
  held.push(JSON.stringify(m));
};
"""


def click_save(p, w):
    w.element("button-save").click()


def ctrl_s(p, w):
    take_shortcuts(p, main_window_id(p))
    p.xdotool("key", "--clearmodifiers", "ctrl+s")


def add_then_ctrl_s(p, w):
    # The second punch waits in its turn for its duration; Ctrl+S takes its turn after it.
    w.fill(date="2024-06-05", start="08:00", end="09:30", ticket="22", note="second")
    w.element("button-add").click()
    ctrl_s(p, w)


class CloseWaitsForSaveTest(unittest.TestCase):

    def test_a_close_during_a_save_waits_for_it(self):
        cases = [
            # (what, the call held, the write refused, the presses before the close request,
            #  the sheet file afterwards, or None when the question must come)
            ("Save's write held", "write_to_file", False, click_save,
             HEADER + PUNCH_A + ON_DISK),
            ("Ctrl+S's write held", "write_to_file", False, ctrl_s, HEADER + PUNCH_A + ON_DISK),
            ("Ctrl+S behind an Add Punch", "calculate_time", False, add_then_ctrl_s,
             HEADER + PUNCH_B + PUNCH_A + ON_DISK),
            ("the held write is refused", "write_to_file", True, click_save, None),
        ]
        for what, command, refuse, presses, sheet_after in cases:
            with self.subTest(what), Program(documents=documents(
                    profile(lastFile="week.qmrk"), **{TIMESHEETS + "week.qmrk": SHEET})) as p:
                w = MainWindow(p)
                sheet = os.path.join(p.documents, TIMESHEETS, "week.qmrk")
                w.wait(lambda: len(w.rows()) == 1, "the last sheet")
                w.add("2024-06-04", "13:00", "14:00", ticket="21", note="first")
                w.js(HOLD, command, refuse)
                presses(p, w)
                w.wait(lambda: w.js("return window.__heldCalls()") > 0,
                       f"the page to send {command}")

                p.request_close("main")
                # While the save is held, the window neither closes nor asks.
                harness.poll(lambda: p.has_exited() or not no_dialog(p), 2)
                self.assertFalse(p.has_exited(), "the program ended while its save was held; "
                                 f"the sheet holds {read(sheet)!r}")
                self.assertTrue(no_dialog(p), "the question came while the save was held")
                w.js("window.__release();")

                if sheet_after is not None:
                    # A question now would keep the program from ending by itself.
                    self.assertEqual(p.wait_exit(), 0)
                    self.assertEqual(read(sheet), sheet_after)
                else:
                    # Nothing reached the disk: the question comes, and Cancel keeps the sheet.
                    answer_question(p, ok=False)
                    w.wait(lambda: w.message() == "The sheet could not be saved!",
                           "the save failure")
                    self.assertFalse(p.has_exited())
                    self.assertEqual(read(sheet), SHEET)
                    self.assertTrue(w.title().endswith(" *"), w.title())


if __name__ == "__main__":
    unittest.main()
