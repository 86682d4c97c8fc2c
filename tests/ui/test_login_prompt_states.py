"""The three log-in prompts as the user sees them idle, busy and failed, in the light and the
dark scheme, against a real TLS nats-server whose service holds each answer until the test has
looked at the busy prompt. With TALLYHALL_UI_ARTIFACTS set, each state is kept as a picture."""

import os
import unittest

from harness import wait_for
from login_fixture import (FAILURE, PROGRESS, LoginPrompt, artifacts_folder, login_session,
                           open_prompt)
from test_main_page import TIMESHEETS, MainWindow, documents, profile
from test_submit_prompt import SHEET

PASSWORD = "st'ates^Pass|5"
WEEKS = ["2024-05-26", "2024-06-02"]

# prompt label, window command, progress text, failure text, the scripted request part and the
# step that holds its answer until released.
PROMPTS = [
    ("sync_data", "open_sync_data", "Syncing...", "Invalid credentials", "get-user-data",
     [{"holdUntil": "sync_data", "reply": "!ERROR!|INVALID_LOGIN"}]),
    ("submit_sheet", "open_submit_sheet", "Submitting...", "Timesheet already exists",
     "new-sheet", [{"holdUntil": "submit_sheet", "reply": "!ERROR!|TIMESHEET_EXISTS"}]),
    # A first Check lists two weeks, so that the pictures show rows, which a failure keeps.
    ("missing_timesheets_prompt", "open_missing_timesheets_prompt", "Checking...",
     "The database is down, please try again later", "get-missing-timesheets",
     [{}, {"holdUntil": "missing_timesheets_prompt", "direct": "!ERROR!|DB_CONN_ERR"}]),
]
PICTURE_NAMES = {"sync_data": "sync-prompt", "submit_sheet": "submit-prompt",
                 "missing_timesheets_prompt": "missing-timesheets-prompt"}


class LoginPromptStatesTest(unittest.TestCase):

    def test_idle_busy_and_failed_in_light_and_dark(self):
        artifacts = artifacts_folder()
        data = {"users": [{"user": "ada", "password": PASSWORD, "lastName": "Lovelace",
                           "firstName": "Ada", "email": "ada@example.org", "missingWeeks": WEEKS,
                           "script": {part: steps for *_, part, steps in PROMPTS}}],
                "organizations": [], "categories": []}
        docs = documents(profile(lastFile="week.qmrk"), **{TIMESHEETS + "week.qmrk": SHEET})
        for scheme, env in (("light", {}), ("dark", {"GTK_THEME": "Adwaita:dark"})):
            with self.subTest(scheme), \
                    login_session(self, data, documents=docs, env=env) as (server, p):
                MainWindow(p)
                for label, command, progress, failure, part, steps in PROMPTS:
                    with self.subTest(label):
                        open_prompt(p, command)
                        prompt = LoginPrompt(p, label)
                        self.assertEqual(prompt.js("return matchMedia("
                                                   "'(prefers-color-scheme: dark)').matches"),
                                         scheme == "dark")
                        prompt.log_in("ada", PASSWORD)
                        if len(steps) > 1:
                            prompt.confirm()
                            wait_for(lambda: prompt.js(
                                "return document.querySelectorAll('#list-dates .row').length")
                                == len(WEEKS), "the first weeks")

                        def shoot(state):
                            if artifacts:
                                prompt.shoot(os.path.join(
                                    artifacts, f"{PICTURE_NAMES[label]}-{state}-{scheme}.png"))
                        shoot("idle")
                        before = len(server.requests())
                        prompt.confirm()
                        self.assertEqual(prompt.wait_message(progress), [progress, PROGRESS])
                        self.assertEqual(prompt.fields_enabled(), [False, False])
                        prompt.confirm()  # ignored while busy
                        shoot("busy")
                        self.assertEqual(prompt.message(), [progress, PROGRESS])
                        server.release(label)
                        self.assertEqual(prompt.wait_message(failure), [failure, FAILURE])
                        self.assertEqual(prompt.fields_enabled(), [True, True])
                        # The longest texts take two lines: the page still fits its window.
                        self.assertLessEqual(
                            prompt.js("return document.documentElement.scrollHeight"),
                            prompt.js("return innerHeight"))
                        shoot("failed")
                        self.assertEqual([r["subject"] for r in server.requests()[before:]],
                                         ["timesheet." + part])
                        prompt.cancel()
                        p.wait_until_closed(label)


if __name__ == "__main__":
    unittest.main()
