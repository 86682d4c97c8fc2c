"""Every press that depends on whether the sheet is saved asks the main window when it is
pressed, against a real TLS nats-server and the demo service: a punch added or deleted in the
main window after the menu (or the new-file prompt) opened is never lost to Load File or New
File, nor left out of what Submit sends; and a new current file whose file on disk holds other
punches than the table is unsaved until it is written."""

import os
import unittest

import harness
from login_fixture import LoginPrompt, login_session
from order_fixture import main_window_id, take_shortcuts
from prompts_fixture import (Trace, answer_question, click, new_file_prompt, no_dialog,
                             pick_file, set_date)
from test_main_page import TIMESHEETS, MainWindow, documents, profile
from test_menu import LOAD_QUESTION, SUBMIT_QUESTION, WEEK_A, WEEK_B, read, rows_of
from test_modify_prompt import double_click_row, opened, type_into
from test_new_file_prompt import DISCARD_QUESTION
from test_submit_prompt import PASSWORD, service_data


def add_punch(p, w):
    w.add("2024-06-04", "13:00", "14:15", ticket="5", note="added after the menu opened")


def delete_with_the_key(p, w):
    take_shortcuts(p, main_window_id(p))
    w.click_row(0)
    p.xdotool("key", "Delete")
    w.wait(lambda: w.rows() == [], "the Delete key to delete the punch")


def press_load_file(p):
    click(p, "settings", "button-open-file")
    pick_file(p, os.path.join(p.documents, TIMESHEETS, "week-b.qmrk"))
    # Without the question the menu sends the load and closes.
    return lambda: "settings" not in p.labels()


def press_submit_sheet(p):
    click(p, "settings", "button-submit-sheet")
    return lambda: "submit_sheet" in p.labels()


def press_new_file_confirm(p):
    click(p, "file_creation", "button-confirm")
    return lambda: "file_creation" not in p.labels()


def question_or(p, went_ahead, what):
    """Waits until the question is shown or the press went ahead without one; gives which."""
    return harness.wait_for(
        lambda: "question" if not no_dialog(p) else ("went ahead" if went_ahead() else None),
        what)


def with_weeks(**files):
    return documents(profile(lastFile="week-a.qmrk"), **{TIMESHEETS + "week-a.qmrk": WEEK_A,
                                                         TIMESHEETS + "week-b.qmrk": WEEK_B},
                     **files)


class SavedStateTest(unittest.TestCase):

    def test_a_change_after_the_menu_opened_is_asked_about_when_pressed(self):
        cases = [
            # (what, the change in the main window, the page that asks, the press, its question)
            ("Load File after Add Punch", add_punch, "settings", press_load_file, LOAD_QUESTION),
            ("Submit Sheet after Add Punch", add_punch, "settings", press_submit_sheet,
             SUBMIT_QUESTION),
            ("Submit Sheet after the Delete key", delete_with_the_key, "settings",
             press_submit_sheet, SUBMIT_QUESTION),
            ("New File after Add Punch", add_punch, "file_creation", press_new_file_confirm,
             DISCARD_QUESTION),
        ]
        for what, change, asker, press, question in cases:
            with self.subTest(what), login_session(self, service_data(),
                                                   documents=with_weeks()) as (server, p):
                w = MainWindow(p)
                t = Trace(p)
                w.wait(lambda: w.rows() == rows_of(WEEK_A), "the last sheet")
                # The menu (and the new-file prompt) open while the sheet is saved.
                click(p, "main", "button-settings")
                p.switch_to("settings")
                if asker == "file_creation":
                    click(p, "settings", "button-new-file")
                    new_file_prompt(p)
                    set_date(p, "file_creation", "2024-06-16")
                t.record(asker)
                change(p, w)
                changed = w.rows()

                went_ahead = press(p)
                self.assertEqual(question_or(p, went_ahead, what + ": the question"), "question")
                self.assertEqual(t.calls(asker)[-1], "confirm " + question)
                answer_question(p, ok=False)

                # Cancel keeps the change on screen, unsaved, and sends nothing anywhere.
                self.assertIn(asker, p.labels())
                self.assertEqual(w.rows(), changed)
                self.assertTrue(w.title().endswith(" *"), w.title())
                self.assertEqual(read(os.path.join(p.documents, TIMESHEETS, "week-a.qmrk")),
                                 WEEK_A)
                self.assertNotIn("submit_sheet", p.labels())
                self.assertEqual(server.requests(), [])

    def test_submit_asks_again_when_the_sheet_changed_after_the_prompt_opened(self):
        with login_session(self, service_data(), documents=with_weeks()) as (server, p):
            w = MainWindow(p)
            t = Trace(p)
            sheet = os.path.join(p.documents, TIMESHEETS, "week-a.qmrk")
            w.wait(lambda: w.rows() == rows_of(WEEK_A), "the last sheet")
            # Saved: the menu opens the submit prompt (a question to save first, which the sheet
            # as loaded does not need, is answered with OK).
            click(p, "main", "button-settings")
            went_ahead = press_submit_sheet(p)
            if question_or(p, went_ahead, "the submit prompt") == "question":
                answer_question(p, ok=True)
            submit = LoginPrompt(p, "submit_sheet")
            t.record("submit_sheet")

            # Then a modification of the punch in the main window.
            p.switch_to("main")
            w.click_row(0)
            double_click_row(w, 0)
            opened(p)
            type_into(p, "ticket-input", "999")
            click(p, "modify_punch", "button-confirm")
            p.wait_until_closed("modify_punch")
            w.wait(lambda: w.rows()[0][4] == "999", "the modified punch")
            # As the save writes it: each cell trimmed.
            modified = "^".join(cell.strip() for cell in w.rows()[0])

            submit.log_in("ada", PASSWORD)
            submit.confirm()
            self.assertEqual(question_or(p, lambda: "submit_sheet" not in p.labels()
                                         or server.sheets(), "the question at Submit"),
                             "question")
            self.assertEqual(t.calls("submit_sheet")[-1], "confirm " + SUBMIT_QUESTION)
            self.assertEqual(server.requests(), [])

            # OK saves the sheet as it stands, and that is what the service receives.
            answer_question(p, ok=True)
            p.wait_until_closed("submit_sheet")
            saved = WEEK_A.splitlines()[0] + "\n" + modified + "\n"
            self.assertEqual(read(sheet), saved)
            sheets = server.sheets()
            self.assertEqual([s["punches"] for s in sheets], [[modified]])
            self.assertFalse(w.title().endswith(" *"), w.title())

    def test_a_new_file_over_an_existing_one_is_unsaved_until_written(self):
        name = "2024-06-16_LovelaceAda.qmrk"
        earlier = ("ada@example.org^Lovelace^Ada^2024-06-16^^^^\n"
                   "2024-06-12^8:00 AM^4:00 PM^8:00^900^CAT-1^ORG-N^recorded earlier\n")
        with login_session(self, service_data(),
                           documents=with_weeks(**{TIMESHEETS + name: earlier})) as (server, p):
            w = MainWindow(p)
            t = Trace(p)
            w.wait(lambda: w.rows() == rows_of(WEEK_A), "the last sheet")
            click(p, "main", "button-settings")
            click(p, "settings", "button-new-file")
            new_file_prompt(p)
            set_date(p, "file_creation", "2024-06-16")
            click(p, "file_creation", "button-confirm")
            answer_question(p, ok=True)  # "... already exists. It will be replaced ..."
            p.wait_until_closed("file_creation")
            p.wait_until_closed("settings")
            w.wait(lambda: w.rows() == [], "the table to empty")

            # The file on disk holds a punch that the table does not.
            w.wait_title(r"Tallyhall 0\.7\.0 - " + name + r" \*")
            click(p, "main", "button-settings")
            p.switch_to("settings")
            t.record("settings")
            went_ahead = press_submit_sheet(p)
            self.assertEqual(question_or(p, went_ahead, "the question at Submit Sheet"),
                             "question")
            self.assertEqual(t.calls("settings"),
                             ["emit get-save-status", "confirm " + SUBMIT_QUESTION])
            answer_question(p, ok=False)
            self.assertNotIn("submit_sheet", p.labels())

            # The close request asks too; Cancel keeps the window and the file as it was.
            p.request_close("main")
            self.assertEqual(question_or(p, p.has_exited, "the question at the close"),
                             "question")
            answer_question(p, ok=False)
            self.assertFalse(p.has_exited())
            self.assertEqual(read(os.path.join(p.documents, TIMESHEETS, name)), earlier)
            self.assertEqual(server.requests(), [])


if __name__ == "__main__":
    unittest.main()
