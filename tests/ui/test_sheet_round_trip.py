"""A week whose every field holds what the sheet file's readers split or quote at, from end to end
in the real program: the profile and the lists from a real sync (the demo service behind a TLS
nats-server), tickets and notes pasted into the form, Add Punch, Save, quit, start again, and the
sheet submitted. The reload must give the same punches, dates, times, totals and texts, and the
service must record the right week and every punch in order."""

import os
import shutil
import subprocess
import tempfile
import unittest

from selenium.webdriver.support.ui import Select

import harness
from harness import Program
from login_fixture import (LoginPrompt, MessageServer, assert_no_secrets, open_prompt,
                           sync_at_first_start)
from prompts_fixture import new_sheet_from_menu
from test_main_page import CONFIG, TIMESHEETS, TIMESTAMP, MainWindow, read_json

PASSWORD = "round-trip-password"
SUNDAY = "2024-06-09"

# The profile as the service sends it, and as line 1 of the sheet must hold it. The service's
# reply is split at "|" by the single-quote rule: a field wrapped in single quotes may hold a
# "|", and three quotes give one literal quote at a field's start.
LAST_NAME = '"Smith^Jones <b>x</b>'
FIRST_NAME = "'Ann\nMarie\u2028Lou\""
EMAIL = "x@y.z|bar^EVIL^HDR^2020-01-05^^^^\r\n2020-01-01^9:00 AM^5:00 PM^8:00^1^A^B^C"
PROFILE_REPLY = "0|" + LAST_NAME + "|'''" + FIRST_NAME[1:] + "|'" + EMAIL + "'"
HEADER = ("x@y.z|bar~EVIL~HDR~2020-01-05~~~~ 2020-01-01~9:00 AM~5:00 PM~8:00~1~A~B~C"
          "^“Smith~Jones <b>x</b>^’Ann Marie Lou\"^" + SUNDAY + "^^^^")

# List rows [value, text] as the service sends them, and each value as a punch line holds it.
CATEGORIES = [['"DEV^1', 'Development | "one"'], ["'MTG\nx", "Meetings"],
              ["<b>SUP</b>", "<b>Support</b>"], ["A\r\nB\u2028C", "Other"]]
CATEGORIES_WRITTEN = ["“DEV~1", "'MTG x", "<b>SUP</b>", "A B C"]
ORGANIZATIONS = [[' "Org^1', "North"], ["'Org\r2'", "South"], ['Org"3\u2028', "East"],
                 ["<i>4</i>", "West"]]
ORGANIZATIONS_WRITTEN = ["“Org~1", "'Org 2'", 'Org"3', "<i>4</i>"]

# 23 characters; the note below is a double quote and 13 of them, 300 characters in all.
LONG_PART = "ab^cd|ef\u2028gh 'ij' \"k\"xyz"
LONG_PART_WRITTEN = "ab~cd~ef gh 'ij' \"k\"xyz"

# (date, start, end, ticket pasted, category row, organisation row, note pasted) and the punch
# line's fields after a reload: date, start, end, total, ticket, category, organisation, note.
PUNCHES = [
    (("2024-06-03", "09:00", "10:00", "\"12^3'4|5", 0, 0, '"Quick call with Bob'),
     ("2024-06-03", "9:00 AM", "10:00 AM", "1:00", "“12~3'4|5", CATEGORIES_WRITTEN[0],
      ORGANIZATIONS_WRITTEN[0], "“Quick call with Bob")),
    (("2024-06-03", "10:00", "11:30", "'7\"8", 1, 1, "'Big' \"client\" call | x ^ y"),
     ("2024-06-03", "10:00 AM", "11:30 AM", "1:30", "'7\"8", CATEGORIES_WRITTEN[1],
      ORGANIZATIONS_WRITTEN[1], "'Big' \"client\" call ~ x ~ y")),
    (("2024-06-04", "13:00", "15:15", "<b>9</b>", 2, 2, "<b>x</b> a\u2028b\u0085c\vd\fe"),
     ("2024-06-04", "1:00 PM", "3:15 PM", "2:15", "<b>9</b>", CATEGORIES_WRITTEN[2],
      ORGANIZATIONS_WRITTEN[2], "<b>x</b> a b c d e")),
    # A pasted line break becomes a space in the field itself.
    (("2024-06-05", "08:00", "08:45", "5\r\n6", 3, 3, '  "spaced"  '),
     ("2024-06-05", "8:00 AM", "8:45 AM", "0:45", "5 6", CATEGORIES_WRITTEN[3],
      ORGANIZATIONS_WRITTEN[3], "“spaced\"")),
    (("2024-06-07", "09:00", "17:00", "12\u202834", 0, 3, '"' + LONG_PART * 13),
     ("2024-06-07", "9:00 AM", "5:00 PM", "8:00", "12 34", CATEGORIES_WRITTEN[0],
      ORGANIZATIONS_WRITTEN[3], "“" + LONG_PART_WRITTEN * 13)),
    (("2024-06-09", "12:00", "12:15", "", 2, 0, ""),
     ("2024-06-09", "12:00 PM", "12:15 PM", "0:15", "", CATEGORIES_WRITTEN[2],
      ORGANIZATIONS_WRITTEN[0], "")),
]
TOTALS = ["2:30", "2:15", "0:45", "0:00", "8:00", "0:00", "0:15", "13:45"]
# The newest punch is at the top of the table, and so first in the file.
LINES = ["^".join(fields) for _, fields in reversed(PUNCHES)]

SERVICE_DATA = {
    "users": [{"user": "pat", "password": PASSWORD, "lastName": "unused", "firstName": "unused",
               "email": "unused", "missingWeeks": [], "categories": CATEGORIES,
               "organizations": ORGANIZATIONS,
               "script": {"get-user-data": [{"reply": PROFILE_REPLY}]}}],
    "organizations": [], "categories": [],
}


def paste(window, element_id, text):
    """Pastes the text into the empty field as a user does: through the clipboard, ctrl+v on
    the main window."""
    p = window.p
    # Not harness.run: xclip stays behind to serve the clipboard, holding on to any pipe.
    subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode(), env=p.env,
                   check=True, timeout=harness.STEP_LIMIT)
    window.js("const f = document.getElementById(arguments[0]); f.value = ''; f.focus();",
              element_id)
    p.xdotool("windowfocus", "--sync", p.x_window("main"))
    p.xdotool("key", "--clearmodifiers", "ctrl+v")
    window.wait(lambda: window.js("return document.getElementById(arguments[0]).value",
                                  element_id) != "", "the pasted " + element_id)


class SheetRoundTripTest(unittest.TestCase):

    def test_hostile_fields_survive_save_restart_and_submission(self):
        kept = tempfile.mkdtemp(prefix="tallyhall-round-trip-")
        self.addCleanup(shutil.rmtree, kept, ignore_errors=True)
        with MessageServer(SERVICE_DATA) as server:
            with Program(env=server.client_env()) as p:
                w = MainWindow(p)
                sync_at_first_start(p, w, "pat", PASSWORD)
                cache = read_json(os.path.join(p.documents, CONFIG, "cache.json"))
                self.assertEqual([cache["nameLast"], cache["nameFirst"], cache["email"]],
                                 [LAST_NAME, FIRST_NAME, EMAIL])

                new_sheet_from_menu(p, SUNDAY)
                for (date, start, end, ticket, category, organization, note), _ in PUNCHES:
                    with self.subTest(date=date, start=start):
                        w.fill(date=date, start=start, end=end)
                        Select(w.element("category-input")).select_by_index(category)
                        Select(w.element("organization-input")).select_by_index(organization)
                        if ticket:
                            paste(w, "ticket-input", ticket)
                        if note:
                            paste(w, "note-input", note)
                        self.assertIsNone(w.press_add())
                added = w.rows()
                w.element("button-save").click()
                w.wait_title(r"Tallyhall 0\.7\.0 - .* - Saved At: " + TIMESTAMP)

                timesheets = os.path.join(p.documents, TIMESHEETS)
                [name] = os.listdir(timesheets)
                with open(os.path.join(timesheets, name), "rb") as f:
                    self.assertEqual(f.read().decode().split("\n"), [HEADER, *LINES, ""])
                p.request_close("main")
                self.assertEqual(p.wait_exit(), 0)
                assert_no_secrets(self, p, server, PASSWORD)
                shutil.copytree(p.documents, kept, dirs_exist_ok=True)

            documents = lambda folder: shutil.copytree(kept, folder, dirs_exist_ok=True)
            with Program(documents=documents, env=server.client_env()) as p:
                w = MainWindow(p)
                expected = [list(fields) for _, fields in reversed(PUNCHES)]
                w.wait(lambda: w.rows() == expected, f"the reloaded punches, have {w.rows()}")
                w.wait_totals(TOTALS)
                # What the table showed after Add Punch is what the reload shows, but for the
                # white space at the ends that writing the cells takes off.
                self.assertEqual([[cell.strip() for cell in row] for row in added], expected)

                # Opened as the menu opens it; the menu itself would first ask to save when its
                # question for the saved state is not answered yet.
                open_prompt(p, "open_submit_sheet")
                submit = LoginPrompt(p, "submit_sheet")
                submit.log_in("pat", PASSWORD)
                submit.confirm()
                p.wait_until_closed("submit_sheet")
                self.assertEqual(
                    [(s["user"], s["weekEndDate"], s["punches"]) for s in server.sheets()],
                    [("pat", SUNDAY, LINES)])
                assert_no_secrets(self, p, server, PASSWORD)


if __name__ == "__main__":
    unittest.main()
