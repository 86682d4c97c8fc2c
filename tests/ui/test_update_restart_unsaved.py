"""The restart after an installed update closes the main window as a user's close request
would: with an unsaved punch the main page asks first. Cancel keeps the program running with
its sheet (the new program file is in place for the next start); OK ends the old program and
starts the new one. A saved sheet restarts without a question (test_update_offer.py)."""

import contextlib
import json
import os
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import harness
from harness import SETTLED_DOCUMENTS, Program, poll
from update_fixture import (OFFER_TITLE, PRODUCT, RESTART_TITLE, answer, answer_ok_cancel, dialog,
                            dialog_text, marking_release, wait_for_notice)

CLOSE_QUESTION = "Are you sure you want to exit? All unsaved changes will be lost."
CACHE = "Quillmar/tallyhall/config/cache.json"
# A week that a punch can be added to: the week ending on Sunday 2026-12-13.
DOCUMENTS = dict(SETTLED_DOCUMENTS, **{CACHE: json.dumps(
    dict(json.loads(SETTLED_DOCUMENTS[CACHE]), weekEndDate="2026-12-13"),
    separators=(",", ":"))})


def rows(p):
    p.switch_to("main")
    return p.driver.execute_script(
        "return Array.from(document.querySelectorAll('#punchTable tbody tr'),"
        " (r) => r.cells[0].textContent);")


def add_punch(p, date):
    """Adds one punch through the main page's form, which leaves the sheet unsaved."""
    p.switch_to("main")
    d = p.driver
    harness.wait_for(
        lambda: d.execute_script("return document.getElementById('date-input').value") != "",
        "the main page to fill in today's date")
    d.execute_script("document.getElementById('date-input').value = arguments[0];", date)
    Select(d.find_element(By.ID, "start-time-input")).select_by_value("09:00")
    Select(d.find_element(By.ID, "end-time-input")).select_by_value("10:00")
    d.find_element(By.ID, "button-add").click()
    harness.wait_for(lambda: rows(p) == [date],
                     lambda: f"the punch to be added; the table holds {rows(p)}")


class RestartWithUnsavedSheetTest(unittest.TestCase):

    @contextlib.contextmanager
    def at_the_close_question(self):
        """The program with an unsaved punch, the update installed and Yes to the restart;
        gives the program, the release and the page's question."""
        with marking_release() as release, \
                Program(documents=DOCUMENTS, binary=release.copy.path, env=release.env) as p:
            offer = dialog(p, OFFER_TITLE)
            add_punch(p, "2026-12-10")
            answer(p, offer, yes=True)
            answer(p, dialog(p, RESTART_TITLE), yes=True)
            question = dialog(p, PRODUCT)
            self.assertEqual(dialog_text(p, question), CLOSE_QUESTION)
            # Asked, not yet restarted: the old program runs with the new file in place.
            self.assertFalse(p.has_exited())
            self.assertEqual(release.copy.bytes(), release.package)
            self.assertFalse(os.path.exists(release.marker))
            yield p, release, question

    def test_cancel_keeps_the_program_and_its_punch_and_the_new_version_waits(self):
        with self.at_the_close_question() as (p, release, question):
            answer_ok_cancel(p, question, ok=False)
            wait_for_notice(p, "the main window stayed open, so the new version runs from the "
                               "next start")
            self.assertFalse(p.has_exited())
            self.assertEqual(rows(p), ["2026-12-10"])
            self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-13"}), True)
            self.assertFalse(os.path.exists(release.marker))
            # The cancelled restart is not kept: the user's own close later asks as always and
            # ends the program without starting the new one.
            p.request_close("main")
            answer_ok_cancel(p, dialog(p, PRODUCT), ok=True)
            self.assertEqual(p.wait_exit(), 0)
            # The new program would have been started before the old one ended.
            self.assertFalse(poll(lambda: os.path.exists(release.marker), 3))

    def test_ok_ends_the_old_program_and_starts_the_new_one(self):
        with self.at_the_close_question() as (p, release, question):
            answer_ok_cancel(p, question, ok=True)
            self.assertEqual(p.wait_exit(), 0)
            self.assertEqual(release.started(), f"started {release.copy.path}\n")


if __name__ == "__main__":
    unittest.main()
