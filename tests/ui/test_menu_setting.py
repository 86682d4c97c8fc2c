"""The menu in the real program under Xvfb: the "Auto Advance Time" setting, the ways of
closing, and which new-file prompt the menu answers."""

import os
import unittest

import harness
from harness import Program
from prompts_fixture import (Trace, click, new_file_prompt, record_console, record_events,
                             recorded_events, set_date, wait_console)
from test_main_page import CONFIG, TIMESHEETS, MainWindow, compact, documents, profile
from test_menu import open_menu, read


class MenuSettingTest(unittest.TestCase):

    def test_auto_time_setting_and_every_way_of_closing(self):
        with Program(documents=documents(profile(autoTime=False))) as p:
            w = MainWindow(p)
            t = Trace(p)
            cache_path = os.path.join(p.documents, CONFIG, "cache.json")
            box = "return document.getElementById('auto-time-input').checked"

            # Ticking alone writes nothing; Close discards it.
            open_menu(p, w, t)
            self.assertFalse(p.driver.execute_script(box))
            click(p, "settings", "auto-time-input")
            self.assertTrue(p.driver.execute_script(box))
            click(p, "settings", "button-cancel")
            p.wait_until_closed("settings")
            t.wait_calls("settings", ["emit unlock-controls", "close_window"])
            self.assertEqual(read(cache_path), compact(profile(autoTime=False)))

            # Save writes the box's state, only that, and closes.
            open_menu(p, w, t)
            self.assertFalse(p.driver.execute_script(box))
            click(p, "settings", "auto-time-input")
            click(p, "settings", "button-save")
            p.wait_until_closed("settings")
            t.wait_calls("settings", ["emit unlock-controls", "close_window"])
            self.assertEqual(read(cache_path), compact(profile(autoTime=True)))

            # The next menu shows it; the server prompts open beside the menu, which stays.
            open_menu(p, w, t)
            harness.wait_for(lambda: p.driver.execute_script(box), "the menu to show the setting")
            click(p, "settings", "button-sync-data")
            p.switch_to("sync_data")
            click(p, "settings", "button-get-missing-timesheets")
            p.switch_to("missing_timesheets_prompt")
            t.wait_calls("settings", ["open_sync_data", "open_missing_timesheets_prompt"])
            self.assertIn("settings", p.labels())
            self.assertEqual(w.locked(), [False] * 7)

            # "close-settings" closes it the same way.
            w.emit("close-settings")
            p.wait_until_closed("settings")
            t.wait_calls("settings", ["open_sync_data", "open_missing_timesheets_prompt",
                                      "emit unlock-controls", "close_window"])
            self.assertEqual(read(cache_path), compact(profile(autoTime=True)))

    def test_the_menu_answers_only_the_new_file_prompt_that_it_opened(self):
        with Program(documents=documents(profile())) as p:
            w = MainWindow(p)
            record_events(p, "new-file-type")
            w.add("2024-06-04", "09:00", "10:00", ticket="8")
            answers = []

            def opened_by(button, opener_answer):
                button()
                new_file_prompt(p)
                answers.append(["new-file-type", {"isSaving": opener_answer}])
                harness.wait_for(lambda: len(recorded_events(p)) >= len(answers),
                                 "the opener's answer in the main window")
                self.assertEqual(recorded_events(p), answers)

            def cancel():
                click(p, "file_creation", "button-cancel")
                p.wait_until_closed("file_creation")

            # A refused opening is seen in the opener's own trace; the test waits for it before
            # the open prompt goes, so the opening cannot come after and succeed.
            refused = "open_file_creation_prompt refused: a window with label `file_creation`" \
                      " already exists"

            def new_file():
                click(p, "settings", "button-new-file")

            def refused_new_file():
                new_file()
                wait_console(p, "settings", refused)

            def refused_save():
                w.element("button-save").click()
                wait_console(p, "main", refused)

            def save():
                w.element("button-save").click()

            record_console(p, "main")
            w.element("button-settings").click()
            record_console(p, "settings")
            click(p, "settings", "button-sync-data")
            p.switch_to("sync_data")

            # A prompt that the menu opened is not the main window's, whose Save meanwhile is
            # refused; nor is the next one.
            opened_by(new_file, False)
            refused_save()
            cancel()
            opened_by(new_file, False)
            cancel()

            # The other way round, and the menu stays open throughout.
            opened_by(save, True)
            refused_new_file()
            cancel()
            opened_by(save, True)
            set_date(p, "file_creation", "2024-06-09")
            click(p, "file_creation", "button-confirm")
            sheet = os.path.join(p.documents, TIMESHEETS, "2024-06-09_LovelaceAda.qmrk")
            expected = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
                        "2024-06-04^9:00 AM^10:00 AM^1:00^8^CAT-1^ORG-N^\n")
            harness.wait_for(lambda: os.path.exists(sheet) and read(sheet) == expected,
                             "the new sheet with the punch")
            p.wait_until_closed("file_creation")
            self.assertIn("settings", p.labels())

            opened_by(new_file, False)
            set_date(p, "file_creation", "2024-06-16")
            click(p, "file_creation", "button-confirm")
            p.wait_until_closed("settings")
            p.wait_until_closed("file_creation")
            w.wait(lambda: w.rows() == [], "the table to empty")
            self.assertEqual(read(sheet), expected)
            self.assertEqual(recorded_events(p), answers)


if __name__ == "__main__":
    unittest.main()
