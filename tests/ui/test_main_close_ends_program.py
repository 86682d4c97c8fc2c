"""The program ends with its main window: closed by the user while a prompt, or a prompt's
native dialog, is open, the main window takes every window with it and the process ends with
exit code 0, so that the next start is the instance again and opens a main window of its own.
A submission under way then still runs to its end, with no window left on the screen. Enter
and Escape at the close question over an unsaved punch keep the program and the punch."""

import os
import unittest

import harness
from harness import Program
from instance_fixture import Instance, XWindowWatch, lock_holder
from login_fixture import LoginPrompt, login_session, open_prompt as open_login_prompt
from prompts_fixture import OPEN_TITLE, answer_question, click, dialog_shown, no_dialog
from test_main_page import TIMESHEETS, MainWindow, documents, profile
from test_submit_prompt import PASSWORD, PUNCHES, service_data, with_sheet

SHEET = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
         "2024-06-04^9:00 AM^10:30 AM^1:30^4711^CAT-2^ORG-S^plan review\n")

# The titles of every window that the cases leave open when the main window closes.
LEFT_OPEN = "^(Menu|Modify Punch|Open File|Quillmar Tallyhall)$"


def open_menu(p, w):
    w.element("button-settings").click()
    p.switch_to("settings")


def open_modify_prompt(p, w):
    w.click_row(0)
    w.element("button-modify").click()
    p.switch_to("modify_punch")


def open_file_dialog(p, w):
    open_menu(p, w)
    click(p, "settings", "button-open-file")
    dialog_shown(p, OPEN_TITLE)


class MainWindowCloseTest(unittest.TestCase):

    def visible(self, p, pattern):
        return p.xdotool("search", "--onlyvisible", "--name", pattern, check=False).split()

    def test_the_program_ends_with_its_main_window_and_the_next_start_opens_one(self):
        cases = [
            # (what, an unsaved punch first, what is open when the main window closes, the
            #  labels open then)
            ("the menu", False, open_menu, ["main", "settings"]),
            ("the modify prompt", False, open_modify_prompt, ["main", "modify_punch"]),
            ("the menu's open-file dialog", False, open_file_dialog, ["main", "settings"]),
            ("the modify prompt over an unsaved punch", True, open_modify_prompt,
             ["main", "modify_punch"]),
        ]
        for what, unsaved, open_prompt, labels in cases:
            with self.subTest(what), Program(documents=documents(
                    profile(lastFile="week.qmrk"), **{TIMESHEETS + "week.qmrk": SHEET})) as p:
                w = MainWindow(p)
                w.wait(lambda: len(w.rows()) == 1, "the last sheet")
                if unsaved:
                    w.add("2024-06-05", "13:00", "14:00", note="unsaved")
                open_prompt(p, w)
                self.assertEqual(p.labels(), labels)
                # A desktop has other clients of the X server; without one, the server would
                # reset as the program, its only client, ends, and refuse the next start.
                other_client = XWindowWatch(p.display)
                try:
                    self.close_and_start_again(p, w, unsaved, labels)
                finally:
                    other_client.close()

    def close_and_start_again(self, p, w, unsaved, labels):
        p.request_close("main")
        if unsaved:
            # The main window's own question comes first; Cancel keeps everything.
            answer_question(p, ok=False)
            self.assertFalse(harness.poll(p.has_exited, 0.5))
            self.assertEqual(p.labels(), labels)
            p.request_close("main")
            answer_question(p, ok=True)
        self.assertEqual(p.wait_exit(), 0)
        self.assertEqual(self.visible(p, LEFT_OPEN), [])

        following = Instance(p.binary, p.env, p.home, "following")
        self.addCleanup(following.stop)
        harness.wait_for(lambda: lock_holder(p.runtime) == following.pid,
                         lambda: f"the next start to hold the guard; it wrote {following.stderr()!r}")
        harness.wait_for(
            lambda: p.xdotool("search", "--all", "--onlyvisible", "--pid",
                              str(following.pid), "--name", "^Tallyhall",
                              check=False).split(),
            "the next start's main window")
        following.stop()

    def test_enter_and_escape_at_the_close_question_keep_the_program_and_its_punch(self):
        with Program(documents=documents(
                profile(lastFile="week.qmrk"), **{TIMESHEETS + "week.qmrk": SHEET})) as p:
            w = MainWindow(p)
            w.wait(lambda: len(w.rows()) == 1, "the last sheet")
            w.add("2024-06-05", "13:00", "14:00", note="unsaved")
            unsaved_rows = w.rows()
            for key in ("Return", "Escape"):
                with self.subTest(key):
                    p.request_close("main")
                    wid = dialog_shown(p)
                    p.xdotool("windowfocus", "--sync", wid)
                    p.xdotool("key", "--clearmodifiers", key)
                    harness.wait_for(lambda: no_dialog(p), "the close question to go")
                    self.assertFalse(harness.poll(p.has_exited, 0.5))
                    self.assertEqual(p.labels(), ["main"])
                    self.assertEqual(w.rows(), unsaved_rows)
                    self.assertEqual(w.title(), "Tallyhall 0.7.0 - week.qmrk *")
            with open(os.path.join(p.documents, TIMESHEETS, "week.qmrk")) as f:
                self.assertEqual(f.read(), SHEET)

    def test_a_submission_under_way_runs_to_its_end_with_no_window_left(self):
        data = service_data(script={"new-sheet": [{"holdUntil": "go on"}]})
        with login_session(self, data, documents=with_sheet()) as (server, p):
            MainWindow(p)
            pid = p.program_pid()
            open_login_prompt(p, "open_submit_sheet")
            submit = LoginPrompt(p, "submit_sheet")
            submit.log_in("ada", PASSWORD)
            submit.confirm()
            harness.wait_for(lambda: "timesheet.new-sheet" in server.subjects(),
                             "the submission to reach the service")

            p.request_close("main")
            harness.wait_for(lambda: not p.xdotool("search", "--onlyvisible", "--pid", str(pid),
                                                   check=False).split(),
                             "every window of the program to go")
            # The windows went while the service still holds the submission (for at most 9 s);
            # the guard is free for the next start meanwhile.
            self.assertEqual(server.sheets(), [])
            harness.wait_for(lambda: lock_holder(p.runtime) is None, "the guard to be given up")
            self.assertFalse(p.has_exited())

            server.release("go on")
            self.assertEqual(p.wait_exit(), 0)
            sheets = server.sheets()
            self.assertEqual([(s["user"], s["weekEndDate"], s["punches"]) for s in sheets],
                             [("ada", "2024-06-09", PUNCHES)])


if __name__ == "__main__":
    unittest.main()
