"""A home folder whose name holds a backslash, against a real TLS nats-server and the demo
service: sync, a new sheet from the menu, a punch, save, and loading the saved sheet again
through the real open-file dialog all work in the Documents folder under that home, and the
program makes nothing outside it."""

import json
import os
import unittest

from login_fixture import login_session, sync_at_first_start
from prompts_fixture import answer_question, click, new_sheet_from_menu, pick_file
from test_first_steps import DEMO_DATA
from test_main_page import CONFIG, TIMESHEETS, TIMESTAMP, MainWindow, read_json

HOME = "h back\\slash"
NAME = "2026-11-29_ExampleDana.qmrk"
# What the temporary folder around the home holds besides it: the harness's own files.
BESIDE_HOME = {"runtime", "run-program", "program-stdout.txt", "program-stderr.txt",
               "webdriver.txt"}


class BackslashHomeTest(unittest.TestCase):

    def test_the_program_works_in_a_home_named_with_a_backslash(self):
        with open(DEMO_DATA, encoding="utf-8") as f:
            data = json.load(f)
        with login_session(self, data, home_name=HOME) as (server, p):
            self.assertIn("\\", p.documents)
            w = MainWindow(p)
            sync_at_first_start(p, w, "demo", "demo-password")
            # Read as a separator, the backslash would have named a tree beside the home.
            self.assertFalse(os.path.exists(os.path.join(p.root, "h back")))
            profile = read_json(os.path.join(p.documents, CONFIG, "cache.json"))
            self.assertEqual(profile["username"], "demo")

            new_sheet_from_menu(p, "2026-11-29")
            w.wait_title(r"Tallyhall 0\.7\.0 - " + NAME)
            w.add("2026-11-23", "09:00", "12:00", ticket="101", category="DEV",
                  organization="quillmar-hq", note="planning")
            w.element("button-save").click()
            w.wait_title(r"Tallyhall 0\.7\.0 - " + NAME + " - Saved At: " + TIMESTAMP)
            sheet = os.path.join(p.documents, TIMESHEETS, NAME)
            with open(sheet, encoding="utf-8") as f:
                saved = f.read()
            self.assertEqual(saved.splitlines()[1:],
                             ["2026-11-23^9:00 AM^12:00 PM^3:00^101^DEV^quillmar-hq^planning"])
            cache = read_json(os.path.join(p.documents, CONFIG, "cache.json"))
            self.assertEqual((cache["lastFile"], cache["weekEndDate"]), (NAME, "2026-11-29"))

            # Loaded again through the open-file dialog, by its full path. The emptied table is
            # not what the file holds, so the menu asks before it loads.
            w.emit("clear-table")
            w.wait(lambda: w.rows() == [], "the table to empty")
            click(p, "main", "button-settings")
            click(p, "settings", "button-open-file")
            pick_file(p, sheet)
            answer_question(p, ok=True)
            p.wait_until_closed("settings")
            w.wait(lambda: w.rows() == [line.split("^") for line in saved.splitlines()[1:]],
                   "the saved sheet loaded again")
            w.wait_title(r"Tallyhall 0\.7\.0 - " + NAME)

            # The program's folders are under the home and nowhere else.
            self.assertEqual(set(os.listdir(p.root)) - BESIDE_HOME, {HOME})
            for folder, names, _ in os.walk(p.root):
                if folder.startswith(p.home):
                    continue
                self.assertNotIn("Quillmar", names, folder)
            self.assertEqual(sorted(os.listdir(os.path.join(p.documents, TIMESHEETS))), [NAME])


if __name__ == "__main__":
    unittest.main()
