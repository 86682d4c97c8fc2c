"""The README's first steps in the real program against a real TLS nats-server and the demo
service with its own data file: log in as the demo user at the first start, start a week from the
menu (its Sunday clicked in the calendar), add punches, save, submit, list the missing weeks.
With TALLYHALL_UI_ARTIFACTS set it leaves first-steps.png there, the main window with the week
and the menu over it (the README's picture, docs/first-steps.png, is a copy)."""

import json
import os
import unittest

from harness import run, wait_for
from login_fixture import LoginPrompt, artifacts_folder, login_session, sync_at_first_start
from prompts_fixture import click, new_file_prompt
from test_prompt_calendar import Mouse, pick_by_mouse
from test_main_page import MainWindow, TIMESTAMP
from test_prompt_pictures import painted_screen

DEMO_DATA = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "demo_service",
                         "demo_data.json")
NAME = "2026-11-29_ExampleDana.qmrk"


class FirstStepsTest(unittest.TestCase):

    def test_the_first_steps_of_the_readme(self):
        with open(DEMO_DATA, encoding="utf-8") as f:
            data = json.load(f)
        with login_session(self, data) as (server, p):
            w = MainWindow(p)
            sync_at_first_start(p, w, "demo", "demo-password")

            # The README's example week, picked in the new-file prompt's calendar.
            click(p, "main", "button-settings")
            click(p, "settings", "button-new-file")
            new_file_prompt(p)
            pick_by_mouse(self, Mouse(p), "file_creation", "2026-11-29")
            click(p, "file_creation", "button-confirm")
            p.wait_until_closed("file_creation")
            p.wait_until_closed("settings")
            w.wait_title(r"Tallyhall 0\.7\.0 - " + NAME)

            w.add("2026-11-23", "09:00", "12:00", ticket="101", category="DEV",
                  organization="quillmar-hq", note="planning")
            w.add("2026-11-24", "13:00", "15:30", ticket="204", category="MTG",
                  organization="100", note="review with Northwind")
            w.element("button-save").click()
            w.wait_title(r"Tallyhall 0\.7\.0 - " + NAME + " - Saved At: " + TIMESTAMP)

            w.element("button-settings").click()
            p.switch_to("settings")
            artifacts = artifacts_folder()
            if artifacts:
                self.keep_picture(p, os.path.join(artifacts, "first-steps.png"))

            click(p, "settings", "button-submit-sheet")
            submit = LoginPrompt(p, "submit_sheet")
            submit.log_in("demo", "demo-password")
            submit.confirm()
            p.wait_until_closed("submit_sheet")
            sheets = server.sheets()
            self.assertEqual([(s["user"], s["weekEndDate"], s["punches"]) for s in sheets],
                             [("demo", "2026-11-29",
                               # The table's order, the newest punch at the top.
                               ["2026-11-24^1:00 PM^3:30 PM^2:30^204^MTG^100^"
                                "review with Northwind",
                                "2026-11-23^9:00 AM^12:00 PM^3:00^101^DEV^quillmar-hq^planning"])])

            click(p, "settings", "button-get-missing-timesheets")
            missing = LoginPrompt(p, "missing_timesheets_prompt")
            missing.log_in("demo", "demo-password")
            missing.confirm()
            wait_for(lambda: missing.js(
                "return Array.from(document.querySelectorAll('#list-dates label'),"
                " (l) => l.textContent);") == ["2026-11-29", "2026-12-06"], "the missing weeks")

    @staticmethod
    def keep_picture(p, path):
        """The main window with the menu over it, outlined because no window manager draws
        frames under Xvfb, at half size and in few colours to stay small."""
        x, y, width, height = p.client_geometry("main")
        mx, my, mw, mh = p.client_geometry("settings")
        screen = painted_screen(p, "settings", (mx, my, mw, mh))
        run(["convert", screen, "-fill", "none", "-stroke", "#396cd8", "-strokewidth", "2",
             "-draw", f"rectangle {mx},{my} {mx + mw - 1},{my + mh - 1}", "-crop",
             f"{width}x{height}+{x}+{y}", "+repage", "-resize", "50%", "+dither", "-colors", "64",
             "PNG8:" + path])


if __name__ == "__main__":
    unittest.main()
