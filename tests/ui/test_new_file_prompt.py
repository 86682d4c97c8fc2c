"""The new-file prompt in the real program under Xvfb: the coming Sunday, the Sunday check, the
two ways of opening (the main window's Save, the menu's New File), the file name without white
space, and the question before an existing sheet file of the same name is replaced."""

import datetime
import json
import os
import unittest

from selenium.webdriver.common.action_chains import ActionChains

import harness
from harness import Program
from prompts_fixture import (Trace, answer_question, click, date_value, dialog_shown, message,
                             new_file_prompt, no_dialog, record_events, recorded_events,
                             set_date)
from test_main_page import CONFIG, TIMESHEETS, TIMESTAMP, MainWindow, compact, documents, profile
from test_menu import WEEK_A, read, rows_of

NOT_SUNDAY = "Week ending date must be a Sunday"
DISCARD_QUESTION = ("Are you sure you would like to create a new file? Any unsaved progress will "
                    "be lost.")


def exists_question(name):
    return (f"confirm A timesheet file named {name} already exists. It will be replaced when "
            "this sheet is saved. Continue?")


def coming_sunday():
    today = datetime.date.today()
    return (today + datetime.timedelta(days=6 - today.weekday())).isoformat()


def press_return(p):
    """Presses Return at the question, as a user who takes the default answer."""
    wid = dialog_shown(p)
    p.xdotool("windowfocus", "--sync", wid)
    p.xdotool("key", "--clearmodifiers", "Return")
    harness.wait_for(lambda: no_dialog(p), "the question to go")


def timesheets(p):
    return sorted(os.listdir(os.path.join(p.documents, TIMESHEETS)))


class NewFilePromptTest(unittest.TestCase):

    def test_opens_on_the_coming_sunday_and_takes_only_a_sunday(self):
        with Program(documents=documents(profile())) as p:
            w = MainWindow(p)
            t = Trace(p)
            cache_path = os.path.join(p.documents, CONFIG, "cache.json")
            w.element("button-save").click()
            self.assertEqual(new_file_prompt(p), coming_sunday())
            t.record("file_creation")

            for date in ("2024-06-08", "", "2024-06-10"):
                with self.subTest(date=date):
                    set_date(p, "file_creation", "2024-06-09")
                    self.assertIsNone(message(p, "file_creation"))
                    set_date(p, "file_creation", date)
                    click(p, "file_creation", "button-confirm")
                    harness.wait_for(lambda: message(p, "file_creation"),
                                     "the message on a day that is not a Sunday")
                    self.assertEqual(message(p, "file_creation"), NOT_SUNDAY)
            # Another date hides the message.
            set_date(p, "file_creation", "2024-06-16")
            self.assertIsNone(message(p, "file_creation"))

            # Cancel changes nothing and unlocks the main window on its way out.
            click(p, "file_creation", "button-cancel")
            p.wait_until_closed("file_creation")
            t.wait_calls("file_creation", ["is_sunday 2024-06-08", "is_sunday 2024-06-10",
                                           "emit unlock-controls", "close_window"])
            self.assertEqual(read(cache_path), compact(profile()))
            self.assertEqual(timesheets(p), [])
            self.assertEqual(w.title(), "Tallyhall 0.7.0")
            self.assertEqual(w.ask("get-current-file", "send-current-file"), {"data": "N/A"})

    def test_opened_by_save_it_keeps_the_punches_and_writes_them_under_the_new_header(self):
        # Every white-space character goes from the name, the non-breaking space included, and
        # so do control and format characters: a NUL (which no path may hold), a bell and a
        # zero-width space.
        names = dict(nameLast="van der\u0000 Berg\u0007", nameFirst="Ann\u00a0Marie\t\u200b")
        with Program(documents=documents(profile(**names))) as p:
            w = MainWindow(p)
            t = Trace(p)
            cache_path = os.path.join(p.documents, CONFIG, "cache.json")
            w.add("2024-06-03", "09:00", "10:00", ticket="1", note="kept")
            w.add("2024-06-04", "13:00", "13:45", category="CAT-2", organization="ORG-S")
            rows = w.rows()
            record_events(p, "new-file-type")

            # A quick second press is refused, and the prompt is still the first press's.
            ActionChains(w.d).double_click(w.element("button-save")).perform()
            new_file_prompt(p)
            t.record("file_creation")
            # The kept punches lie in the week before: they are written as they are.
            set_date(p, "file_creation", "2024-06-16")
            click(p, "file_creation", "button-confirm")
            name = "2024-06-16_vanderBergAnnMarie.qmrk"
            sheet = os.path.join(p.documents, TIMESHEETS, name)
            expected = ("ada@example.org^van der\u0000 Berg\u0007^Ann\u00a0Marie\t\u200b"
                        "^2024-06-16^^^^\n"
                        "2024-06-04^1:00 PM^1:45 PM^0:45^^CAT-2^ORG-S^\n"
                        "2024-06-03^9:00 AM^10:00 AM^1:00^1^CAT-1^ORG-N^kept\n")
            harness.wait_for(lambda: os.path.exists(sheet) and read(sheet) == expected,
                             lambda: f"the new sheet; the folder holds {timesheets(p)}")
            p.wait_until_closed("file_creation")
            t.wait_calls("file_creation", ["is_sunday 2024-06-16", "emit set-cur-file",
                                           "emit save-file", "emit unlock-controls",
                                           "close_window"])
            self.assertEqual(w.rows(), rows)
            w.wait_title(r"Tallyhall 0\.7\.0 - " + name + " - Saved At: " + TIMESTAMP)
            # The page writes the cache as UTF-8 text, without \u escapes.
            cache = json.dumps(profile(lastFile=name, weekEndDate="2024-06-16", **names),
                               separators=(",", ":"), ensure_ascii=False)
            w.wait(lambda: read(cache_path) == cache, "the new file and week in the cache")
            self.assertEqual(timesheets(p), [name])
            self.assertEqual(recorded_events(p), [["new-file-type", {"isSaving": True}]])

    def test_opened_by_new_file_it_empties_the_table_and_writes_at_the_next_save(self):
        # A path separator in a name from the server cannot lead the file out of its folder.
        names = dict(nameLast="O/Neil", nameFirst="Sam Lee")
        docs = documents(profile(lastFile="week-a.qmrk", **names),
                         **{TIMESHEETS + "week-a.qmrk": WEEK_A})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            t = Trace(p)
            cache_path = os.path.join(p.documents, CONFIG, "cache.json")
            w.wait(lambda: w.rows() == rows_of(WEEK_A), "the last sheet")

            # Nothing unsaved: Confirm empties the table and closes the menu; no file yet.
            w.element("button-settings").click()
            t.record("settings")
            click(p, "settings", "button-new-file")
            new_file_prompt(p)
            t.record("file_creation")
            set_date(p, "file_creation", "2024-06-16")
            click(p, "file_creation", "button-confirm")
            p.wait_until_closed("file_creation")
            p.wait_until_closed("settings")
            # The main window makes the file current and empties the table in one step.
            t.wait_calls("file_creation", ["is_sunday 2024-06-16", "emit set-cur-file",
                                           "emit close-settings", "emit unlock-controls",
                                           "close_window"])
            t.wait_calls("settings", ["open_file_creation_prompt", "emit new-file-type",
                                      "emit unlock-controls", "close_window"])
            name = "2024-06-16_ONeilSamLee.qmrk"
            w.wait(lambda: w.rows() == [], "the table to empty")
            w.wait_totals(["0:00"] * 8)
            w.wait_title(r"Tallyhall 0\.7\.0 - " + name)
            self.assertEqual(read(cache_path), compact(profile(lastFile=name,
                                                               weekEndDate="2024-06-16", **names)))
            self.assertEqual(timesheets(p), ["week-a.qmrk"])
            self.assertEqual(read(os.path.join(p.documents, TIMESHEETS, "week-a.qmrk")), WEEK_A)

            # The next save writes it, in the new week.
            w.add("2024-06-12", "09:00", "10:30", ticket="3")
            w.element("button-save").click()
            sheet = os.path.join(p.documents, TIMESHEETS, name)
            harness.wait_for(lambda: os.path.exists(sheet), "the sheet " + name)
            w.wait_title(r"Tallyhall 0\.7\.0 - " + name + " - Saved At: " + TIMESTAMP)
            self.assertEqual(read(sheet), "ada@example.org^O/Neil^Sam Lee^2024-06-16^^^^\n"
                                          "2024-06-12^9:00 AM^10:30 AM^1:30^3^CAT-1^ORG-N^\n")

            # Unsaved changes: Confirm asks first; Cancel keeps the prompt with its date.
            w.add("2024-06-13", "09:00", "10:00")
            unsaved = w.rows()
            w.element("button-settings").click()
            click(p, "settings", "button-new-file")
            new_file_prompt(p)
            t.record("file_creation")
            set_date(p, "file_creation", "2024-06-23")
            # Return keeps the unsaved punch, as Cancel does.
            click(p, "file_creation", "button-confirm")
            press_return(p)
            t.wait_calls("file_creation", ["is_sunday 2024-06-23", "emit set-cur-file",
                                           "confirm " + DISCARD_QUESTION])
            self.assertEqual(w.rows(), unsaved)
            click(p, "file_creation", "button-confirm")
            answer_question(p, ok=False)
            # The main window did not take the new file over unsaved changes; the prompt asks.
            t.wait_calls("file_creation", ["is_sunday 2024-06-23", "emit set-cur-file",
                                           "confirm " + DISCARD_QUESTION] * 2)
            self.assertEqual(date_value(p, "file_creation"), "2024-06-23")
            self.assertEqual(sorted(p.labels()), ["file_creation", "main", "settings"])
            self.assertEqual(w.rows(), unsaved)

            click(p, "file_creation", "button-confirm")
            answer_question(p, ok=True)
            p.wait_until_closed("file_creation")
            p.wait_until_closed("settings")
            w.wait(lambda: w.rows() == [], "the table to empty")
            w.wait_title(r"Tallyhall 0\.7\.0 - 2024-06-23_ONeilSamLee\.qmrk")
            # The discarded punch never reached a file.
            self.assertEqual(timesheets(p), sorted(["week-a.qmrk", name]))
            self.assertNotIn("2024-06-13", read(sheet))

    def test_an_existing_file_of_the_name_is_replaced_only_after_the_question(self):
        name = "2024-06-09_LovelaceAda.qmrk"
        earlier = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
                   "2024-06-05^8:00 AM^4:00 PM^8:00^900^CAT-1^ORG-N^recorded earlier\n")
        with Program(documents=documents(profile(), **{TIMESHEETS + name: earlier})) as p:
            w = MainWindow(p)
            t = Trace(p)
            cache_path = os.path.join(p.documents, CONFIG, "cache.json")
            sheet = os.path.join(p.documents, TIMESHEETS, name)
            w.add("2024-06-06", "09:00", "09:30", note="new")

            w.element("button-save").click()
            new_file_prompt(p)
            t.record("file_creation")
            set_date(p, "file_creation", "2024-06-09")
            # Return keeps the earlier week, as Cancel does.
            click(p, "file_creation", "button-confirm")
            press_return(p)
            t.wait_calls("file_creation", ["is_sunday 2024-06-09", exists_question(name)])
            self.assertEqual(read(sheet), earlier)
            click(p, "file_creation", "button-confirm")
            answer_question(p, ok=False)
            t.wait_calls("file_creation", ["is_sunday 2024-06-09", exists_question(name)] * 2)
            self.assertEqual(date_value(p, "file_creation"), "2024-06-09")
            self.assertEqual(read(sheet), earlier)
            self.assertEqual(read(cache_path), compact(profile()))
            self.assertEqual(w.ask("get-current-file", "send-current-file"), {"data": "N/A"})

            click(p, "file_creation", "button-confirm")
            answer_question(p, ok=True)
            p.wait_until_closed("file_creation")
            replaced = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
                        "2024-06-06^9:00 AM^9:30 AM^0:30^^CAT-1^ORG-N^new\n")
            harness.wait_for(lambda: read(sheet) == replaced,
                             lambda: f"the replaced sheet; the file holds {read(sheet)!r}")
            t.wait_calls("file_creation", ["is_sunday 2024-06-09", exists_question(name)] * 3 +
                                          ["emit set-cur-file", "emit save-file",
                                           "emit unlock-controls", "close_window"])


if __name__ == "__main__":
    unittest.main()
