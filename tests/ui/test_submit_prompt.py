"""The submit prompt in the real program against a real TLS nats-server and the demo service:
no current sheet, a sheet the service already has, a submission of the main window's current
sheet with two quick presses, the debug subjects, and a sheet with a line that cannot be read."""

import os
import time
import unittest

from harness import wait_for
from login_fixture import (FAILURE, LoginPrompt, heard_in_main, listen_in_main, login_session,
                           open_prompt)
from test_main_page import CONFIG, TIMESHEETS, MainWindow, documents, profile

PASSWORD = "sub'mit^Pass|9"
SHEET = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
         "2024-06-05^1:00 PM^3:30 PM^2:30^815^CAT-2^ORG-S^review of the plan\n"
         "2024-06-03^8:00 AM^9:45 AM^1:45^4711^CAT-1^ORG-N^standup\n"
         "2024-06-07^9:00 AM^9:45 AM^0:45^^CAT-2^ORG-N^wrap-up\n")
PUNCHES = SHEET.splitlines()[1:]


def service_data(**extra):
    return {"users": [{"user": "ada", "password": PASSWORD, "lastName": "Lovelace",
                       "firstName": "Ada", "email": "ada@example.org", "missingWeeks": [],
                       **extra}],
            "organizations": [], "categories": []}


def submit_as_ada(p):
    """Opens the submit prompt, logs in and presses Submit; gives the prompt."""
    open_prompt(p, "open_submit_sheet")
    submit = LoginPrompt(p, "submit_sheet")
    submit.log_in("ada", PASSWORD)
    submit.confirm()
    return submit


def with_sheet(**files):
    return documents(profile(lastFile="week.qmrk"), **{TIMESHEETS + "week.qmrk": SHEET}, **files)


class SubmitPromptTest(unittest.TestCase):

    def test_without_a_current_sheet_nothing_reaches_the_server(self):
        with login_session(self, service_data(), documents=documents(profile())) as (server, p):
            MainWindow(p)
            listen_in_main(p, "unlock-controls", "sheet-result")
            submit = submit_as_ada(p)
            self.assertEqual(submit.wait_message("No timesheet currently opened..."),
                             ["No timesheet currently opened...", FAILURE])
            self.assertEqual(submit.fields_enabled(), [True, True])
            self.assertEqual(server.requests(), [])

            # Cancel closes the prompt; the main window is not told to unlock.
            submit.cancel()
            p.wait_until_closed("submit_sheet")
            self.assertEqual(heard_in_main(p), [])

    def test_submits_the_current_sheet_once_after_a_refusal(self):
        data = service_data(script={"new-sheet": [{"reply": "!ERROR!|TIMESHEET_EXISTS"}]})
        docs = with_sheet(**{CONFIG + ".debug_server": ""})
        with login_session(self, data, documents=docs) as (server, p):
            MainWindow(p)
            listen_in_main(p, "unlock-controls", "sheet-result")
            open_prompt(p, "open_submit_sheet")
            submit = LoginPrompt(p, "submit_sheet")
            wait_for(lambda: submit.field_values() == ["ada", ""], "the cached user name")
            submit.log_in("ada", PASSWORD)

            # The service already has the week: the answer goes out, the prompt stays open.
            submit.confirm()
            self.assertEqual(submit.wait_message("Timesheet already exists"),
                             ["Timesheet already exists", FAILURE])
            self.assertEqual(submit.fields_enabled(), [True, True])
            self.assertEqual(heard_in_main(p), [["sheet-result", ["!ERROR!", "TIMESHEET_EXISTS"]]])
            self.assertEqual(server.subjects(), ["dbg-timesheet.new-sheet"])
            self.assertEqual(server.sheets(), [])

            # Without the marker, two presses 0 ms apart (the second while the first still waits
            # for the main window to name the current file) make one submission, on the normal
            # subjects.
            os.remove(os.path.join(p.documents, CONFIG, ".debug_server"))
            submit.js("const b = document.getElementById('button-confirm'); b.click(); b.click();")
            p.wait_until_closed("submit_sheet")
            self.assertEqual(heard_in_main(p), [["sheet-result", ["!ERROR!", "TIMESHEET_EXISTS"]],
                                                ["sheet-result", ["!SUCCESS!|"]]])
            sheets = server.sheets()
            self.assertEqual(len(sheets), 1)
            self.assertEqual((sheets[0]["user"], sheets[0]["weekEndDate"], sheets[0]["punches"]),
                             ("ada", "2024-06-09", PUNCHES))
            punch_subject = "timesheet.new-punch.ada-" + sheets[0]["transaction"]
            self.assertEqual(server.subjects()[1:],
                             ["timesheet.new-sheet"] + [punch_subject] * (len(PUNCHES) + 1))
            # Had the second press gone through, its task would have asked by now.
            time.sleep(0.3)
            self.assertEqual(server.subjects().count("timesheet.new-sheet"), 1)

    def test_a_sheet_with_a_line_that_cannot_be_read_is_not_submitted(self):
        with login_session(self, service_data(), documents=with_sheet()) as (server, p):
            main = MainWindow(p)
            main.wait(lambda: len(main.rows()) == len(PUNCHES), "the current sheet's rows")
            listen_in_main(p, "sheet-result")
            # Another program rewrites the sheet while it is open, with a Latin-1 "e acute" in its
            # third line.
            lines = SHEET.encode().splitlines(keepends=True)
            lines[2] = lines[2].replace(b"standup", b"caf\xe9")
            with open(os.path.join(p.documents, TIMESHEETS, "week.qmrk"), "wb") as f:
                f.write(b"".join(lines))

            submit = submit_as_ada(p)
            self.assertEqual(submit.wait_message("Something went wrong..."),
                             ["Something went wrong...", FAILURE])
            reason = "Error reading lines from file: line 3 is not valid UTF-8 text"
            wait_for(lambda: heard_in_main(p), "the submission's result in the main window")
            self.assertEqual(heard_in_main(p), [["sheet-result", ["!ERROR!", reason]]])
            self.assertIn(reason + "\n", p.program_stdout())
            # The prompt stays, usable again; the service got nothing of the sheet.
            self.assertEqual(submit.fields_enabled(), [True, True])
            self.assertIn("submit_sheet", p.labels())
            self.assertEqual(server.requests(), [])
            self.assertEqual(server.sheets(), [])


if __name__ == "__main__":
    unittest.main()
