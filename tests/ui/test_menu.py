"""The menu in the real program under Xvfb: Load File through the real open-file dialog (Enter
and Escape at its question both keep the unsaved sheet), Submit Sheet with its save question,
also when that save fails, and real clicks on each button after the pointer rested on the
"Auto Advance Time" box under its tool tip. test_menu_setting.py has the rest."""

import os
import unittest

import harness
from harness import Program
from prompts_fixture import (Trace, answer_question, cancel_file_dialog, click, dialog_shown,
                             message, no_dialog, pick_file)
from test_main_page import CONFIG, TIMESHEETS, MainWindow, compact, documents, profile
from test_main_save_refused import BREAK_THE_SAVED_LINE

LOAD_QUESTION = ("Are you sure you would like to load this file? All unsaved progress will be "
                 "lost.")
SUBMIT_QUESTION = "You must save any changes to the sheet before continuing. Save now?"

WEEK_A = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
          "2024-06-03^9:00 AM^10:00 AM^1:00^11^CAT-1^ORG-N^first week\n")
WEEK_B = ("ada@example.org^Lovelace^Ada^2024-06-16^^^^\n"
          "2024-06-11^1:00 PM^3:30 PM^2:30^22^CAT-2^ORG-S^<b>second</b> week\n"
          "2024-06-10^8:00 AM^9:00 AM^1:00^^CAT-1^ORG-N^\n")

# Before Submit Sheet the menu asks the main window whether its sheet is saved; a test of which
# button took its click leaves that question out, and the test's own look for a window's title.
SAVE_QUESTION = ("emit get-save-status",)
POINTING = ("window.title",)


# In the main page: its answers to the menu's questions go out without their ids, so that the
# menu never hears them (with `lose_from_the_save`, only once a save has been asked for); the
# main window's own steps go on as usual.
def lose_answers(lose_from_the_save):
    return """
let losing = %s;
window.__tallyhall.listen('save-file', () => { losing = true; });
const channel = window.webkit.messageHandlers.tallyhall;
const send = channel.postMessage.bind(channel);
channel.postMessage = (text) => {
  const m = JSON.parse(text);
  if (losing && m.op === 'event.emit' && m.args.event === 'send-save-status')
    delete m.args.payload.saveId;
  send(JSON.stringify(m));
};
""" % ("false" if lose_from_the_save else "true")


LOSE_THE_SAVE_ANSWER = lose_answers(True)

# The main page's channel once BREAK_THE_SAVED_LINE has wrapped it; a test puts it back.
KEEP_THE_CHANNEL = "window.__channelPost = window.webkit.messageHandlers.tallyhall.postMessage;"
RESTORE_THE_CHANNEL = ("window.webkit.messageHandlers.tallyhall.postMessage ="
                       " window.__channelPost;")


def rows_of(sheet):
    return [line.split("^") for line in sheet.splitlines()[1:]]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def open_menu(p, w, t):
    w.element("button-settings").click()
    t.record("settings")


def centre(p, label, selector):
    """The centre of the element on the X screen."""
    x, y, _, _ = p.client_geometry(label)
    left, top = p.driver.execute_script(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return [r.left + r.width / 2, r.top + r.height / 2];", selector)
    return x + int(left), y + int(top)


def tooltip_shown(p):
    p.switch_to("settings")
    return p.driver.execute_script(
        "return getComputedStyle(document.querySelector('.tooltiptext')).visibility"
        " === 'visible'")


def click_after_resting_on_the_box(p, button):
    """Rests the X pointer on the "Auto Advance Time" box until its tool tip shows, then moves
    it to the button and clicks there, as a user would."""
    box = centre(p, "settings", ".tooltip")
    target = centre(p, "settings", "#" + button)
    # xdotool's --sync waits for a move, and a pointer already in place makes none.
    if f"X={box[0]}\nY={box[1]}\n" not in p.xdotool("getmouselocation", "--shell"):
        p.xdotool("mousemove", "--sync", *box)
    harness.wait_for(lambda: tooltip_shown(p), "the tool tip under the pointer")
    p.xdotool("mousemove", "--sync", *target)
    p.xdotool("click", "1")


def press(p, wid, key):
    p.xdotool("windowfocus", "--sync", wid)
    p.xdotool("key", "--clearmodifiers", key)


class MenuTest(unittest.TestCase):

    def test_load_file_asks_only_with_unsaved_changes(self):
        docs = documents(profile(lastFile="week-a.qmrk"),
                         **{TIMESHEETS + "week-a.qmrk": WEEK_A, TIMESHEETS + "week-b.qmrk": WEEK_B})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            t = Trace(p)
            sheet_a = os.path.join(p.documents, TIMESHEETS, "week-a.qmrk")
            sheet_b = os.path.join(p.documents, TIMESHEETS, "week-b.qmrk")
            cache_path = os.path.join(p.documents, CONFIG, "cache.json")
            w.wait(lambda: w.rows() == rows_of(WEEK_A), "the last sheet")

            # A cancelled file dialog changes nothing, and the menu stays.
            open_menu(p, w, t)
            click(p, "settings", "button-open-file")
            cancel_file_dialog(p)
            t.wait_calls("settings", ["dialog.open"])
            self.assertIn("settings", p.labels())
            self.assertEqual(w.rows(), rows_of(WEEK_A))

            # Nothing unsaved: the chosen sheet loads at once and the menu closes, unlocking
            # the main window first.
            click(p, "settings", "button-open-file")
            pick_file(p, sheet_b)
            p.wait_until_closed("settings")
            t.wait_calls("settings", ["dialog.open", "dialog.open", "emit load-file",
                                      "emit unlock-controls", "close_window"])
            w.wait(lambda: w.rows() == rows_of(WEEK_B), "the chosen sheet")
            self.assertEqual(w.js("return document.querySelectorAll('#punchTable b').length"), 0)
            w.wait_title(r"Tallyhall 0\.7\.0 - week-b\.qmrk")
            w.wait_totals(["1:00", "2:30", "0:00", "0:00", "0:00", "0:00", "0:00", "3:30"])
            w.wait(lambda: read(cache_path) == compact(profile(lastFile="week-b.qmrk",
                                                               weekEndDate="2024-06-16")),
                   "the loaded sheet in the cache")

            # Unsaved changes: the main window does not load, the menu asks, and Cancel keeps
            # both the sheet and the menu.
            w.add("2024-06-12", "09:00", "10:00", note="unsaved")
            unsaved_rows = w.rows()
            open_menu(p, w, t)
            click(p, "settings", "button-open-file")
            pick_file(p, sheet_a)
            answer_question(p, ok=False)
            t.wait_calls("settings", ["dialog.open", "emit load-file", "confirm " + LOAD_QUESTION])
            self.assertIn("settings", p.labels())
            self.assertEqual(w.rows(), unsaved_rows)
            self.assertEqual(w.title(), "Tallyhall 0.7.0 - week-b.qmrk *")

            # OK discards them and loads.
            click(p, "settings", "button-open-file")
            pick_file(p, sheet_a)
            answer_question(p, ok=True)
            p.wait_until_closed("settings")
            t.wait_calls("settings", ["dialog.open", "emit load-file", "confirm " + LOAD_QUESTION,
                                      "dialog.open", "emit load-file", "confirm " + LOAD_QUESTION,
                                      "emit load-file", "emit unlock-controls", "close_window"])
            w.wait(lambda: w.rows() == rows_of(WEEK_A), "the sheet loaded after OK")
            self.assertEqual(read(sheet_a), WEEK_A)
            self.assertEqual(read(sheet_b), WEEK_B)

    def test_enter_and_escape_at_the_load_question_load_nothing(self):
        docs = documents(profile(lastFile="week-a.qmrk"),
                         **{TIMESHEETS + "week-a.qmrk": WEEK_A, TIMESHEETS + "week-b.qmrk": WEEK_B})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            t = Trace(p)
            w.wait(lambda: w.rows() == rows_of(WEEK_A), "the last sheet")
            w.add("2024-06-05", "09:00", "10:00", note="unsaved")
            unsaved_rows = w.rows()
            open_menu(p, w, t)
            for key in ("Return", "Escape"):
                with self.subTest(key):
                    click(p, "settings", "button-open-file")
                    pick_file(p, os.path.join(p.documents, TIMESHEETS, "week-b.qmrk"))
                    press(p, dialog_shown(p), key)
                    harness.wait_for(lambda: no_dialog(p), "the question to go")
            t.wait_calls("settings", ["dialog.open", "emit load-file", "confirm " + LOAD_QUESTION] * 2)
            self.assertIn("settings", p.labels())
            self.assertEqual(w.rows(), unsaved_rows)
            self.assertEqual(w.title(), "Tallyhall 0.7.0 - week-a.qmrk *")

    def test_each_button_takes_its_click_after_the_pointer_rested_on_the_setting(self):
        docs = documents(profile(lastFile="week-a.qmrk"), **{TIMESHEETS + "week-a.qmrk": WEEK_A})
        # (button, the calls that its click adds, the window it opens, to be closed again)
        staying_open = [
            ("button-new-file", ["open_file_creation_prompt", "emit new-file-type"],
             "file_creation"),
            ("button-open-file", ["dialog.open"], None),
            ("button-sync-data", ["open_sync_data"], "sync_data"),
            ("button-submit-sheet", ["open_submit_sheet"], "submit_sheet"),
            ("button-get-missing-timesheets", ["open_missing_timesheets_prompt"],
             "missing_timesheets_prompt"),
        ]
        with Program(documents=docs) as p:
            w = MainWindow(p)
            t = Trace(p)
            w.wait(lambda: w.rows() == rows_of(WEEK_A), "the last sheet")
            open_menu(p, w, t)
            calls = []
            for button, added, opened in staying_open:
                with self.subTest(button):
                    click_after_resting_on_the_box(p, button)
                    calls += added
                    t.wait_calls("settings", calls, SAVE_QUESTION + POINTING)
                    if opened is None:
                        cancel_file_dialog(p)
                    else:
                        p.switch_to(opened)
                        p.switch_to("main")
                        p.invoke("close_window", {"windowName": opened})
                        p.wait_until_closed(opened)
            # Close and Save close the menu.
            for button in ("button-cancel", "button-save"):
                with self.subTest(button):
                    if "settings" not in p.labels():
                        open_menu(p, w, t)
                        calls = []
                    click_after_resting_on_the_box(p, button)
                    p.wait_until_closed("settings")
                    t.wait_calls("settings", calls + ["emit unlock-controls", "close_window"],
                                 SAVE_QUESTION + POINTING)

    def test_submit_sheet_saves_first_when_asked(self):
        docs = documents(profile(lastFile="week-a.qmrk"), **{TIMESHEETS + "week-a.qmrk": WEEK_A})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            t = Trace(p)
            sheet = os.path.join(p.documents, TIMESHEETS, "week-a.qmrk")
            w.wait(lambda: w.rows() == rows_of(WEEK_A), "the last sheet")

            # Nothing unsaved: the submit prompt opens at once; the menu stays open.
            open_menu(p, w, t)
            click(p, "settings", "button-submit-sheet")
            p.switch_to("submit_sheet")
            t.wait_calls("settings", ["emit get-save-status", "open_submit_sheet"])
            self.assertIn("settings", p.labels())
            p.switch_to("main")
            p.invoke("close_window", {"windowName": "submit_sheet"})
            p.invoke("close_window", {"windowName": "settings"})
            p.wait_until_closed("settings")

            # Unsaved: the question; Cancel saves nothing and opens nothing.
            w.add("2024-06-04", "13:00", "14:15", ticket="5", note="to submit")
            open_menu(p, w, t)
            click(p, "settings", "button-submit-sheet")
            answer_question(p, ok=False)
            t.wait_calls("settings", ["emit get-save-status", "confirm " + SUBMIT_QUESTION])
            self.assertNotIn("submit_sheet", p.labels())
            self.assertEqual(read(sheet), WEEK_A)

            # OK saves the sheet, then opens the submit prompt.
            click(p, "settings", "button-submit-sheet")
            answer_question(p, ok=True)
            p.switch_to("submit_sheet")
            t.wait_calls("settings", ["emit get-save-status", "confirm " + SUBMIT_QUESTION,
                                      "emit get-save-status", "confirm " + SUBMIT_QUESTION,
                                      "emit save-file", "open_submit_sheet"])
            saved = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
                     "2024-06-04^1:00 PM^2:15 PM^1:15^5^CAT-1^ORG-N^to submit\n"
                     + WEEK_A.split("\n", 1)[1])
            harness.wait_for(lambda: read(sheet) == saved,
                             lambda: f"the saved sheet; the file holds {read(sheet)!r}")
            self.assertEqual(w.ask("get-save-status", "send-save-status"), {"isSaved": True})
            self.assertIn("settings", p.labels())


    def test_submit_sheet_after_a_failed_save_opens_no_prompt_and_says_so(self):
        saved = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
                 "2024-06-04^1:00 PM^2:15 PM^1:15^5^CAT-1^ORG-N^to submit\n"
                 + WEEK_A.split("\n", 1)[1])
        cases = [
            # (what, last sheet, in the main page before the press, whether the menu asks to
            #  save, the menu's message, the main window's message, the sheet file afterwards)
            ("the writer refuses the save", "week-a.qmrk", KEEP_THE_CHANNEL + BREAK_THE_SAVED_LINE,
             True, "The sheet could not be saved!", "The sheet could not be saved!", WEEK_A),
            ("no sheet file is open", "N/A", "", True, "No timesheet is open to save!", None,
             WEEK_A),
            # The save went through, but the menu cannot know that.
            ("the answer never comes", "week-a.qmrk", LOSE_THE_SAVE_ANSWER, True,
             "The main window did not answer the save!", None, saved),
            # Silence is never taken for a saved sheet.
            ("no answer to whether it is saved", "week-a.qmrk", lose_answers(False), False,
             "The main window did not answer!", None, WEEK_A),
        ]
        for what, last_file, wrap, asks, menu_says, main_says, sheet_after in cases:
            with self.subTest(what), Program(documents=documents(
                    profile(lastFile=last_file), **{TIMESHEETS + "week-a.qmrk": WEEK_A})) as p:
                w = MainWindow(p)
                t = Trace(p)
                sheet = os.path.join(p.documents, TIMESHEETS, "week-a.qmrk")
                if last_file != "N/A":
                    w.wait(lambda: w.rows() == rows_of(WEEK_A), "the last sheet")
                w.add("2024-06-04", "13:00", "14:15", ticket="5", note="to submit")
                if wrap:
                    w.js(wrap)
                open_menu(p, w, t)
                click(p, "settings", "button-submit-sheet")
                if asks:
                    answer_question(p, ok=True)

                def decided():
                    shown = message(p, "settings")
                    if shown not in (None, "Saving..."):
                        return shown
                    return "submit prompt" if "submit_sheet" in p.labels() else None
                self.assertEqual(harness.wait_for(decided, "the menu to say how Submit ended"),
                                 menu_says)
                self.assertTrue(no_dialog(p))
                self.assertNotIn("submit_sheet", p.labels())
                self.assertNotIn("open_submit_sheet", t.calls("settings"))
                self.assertEqual(w.message(), main_says)
                harness.wait_for(lambda: read(sheet) == sheet_after,
                                 lambda: f"the sheet file; it holds {read(sheet)!r}")

                if wrap.startswith(KEEP_THE_CHANNEL):
                    self.assertTrue(w.title().endswith(" *"), w.title())
                    # Once the sheet can be saved again, the next Submit saves it as it stands
                    # on screen and only then opens the prompt.
                    w.js(RESTORE_THE_CHANNEL)
                    click(p, "settings", "button-submit-sheet")
                    answer_question(p, ok=True)
                    p.switch_to("submit_sheet")
                    self.assertEqual(read(sheet), saved)
                    self.assertIsNone(message(p, "settings"))

if __name__ == "__main__":
    unittest.main()
