"""The modify prompt in the real program under Xvfb: it shows the selected punch, checks the
changed one, sends it back with the separators of a sheet line replaced, and Cancel keeps the
row."""

import os
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import harness
from harness import Program
from prompts_fixture import Trace, click, set_date
from test_main_page import TIMESHEETS, TIMESTAMP, MainWindow, documents, profile
from test_menu import read, rows_of

SHEET = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
         "2024-06-04^9:00 AM^10:30 AM^1:30^4711^CAT-2^ORG-S^<b>plan</b> review\n"
         "2024-06-05^1:00 PM^2:00 PM^1:00^12^CAT-OLD^ORG-GONE^lists changed since\n")

FIELDS = ("date-input", "ticket-input", "category-input", "start-time-input", "end-time-input",
          "organization-input", "note-input")


def opened(p):
    """Waits for the prompt to show a punch (its date filled in); gives its fields by id."""
    p.switch_to("modify_punch")
    form = "return arguments[0].map((id) => document.getElementById(id).value)"
    harness.wait_for(lambda: p.driver.execute_script(form, list(FIELDS))[0],
                     "the modify prompt to show a punch")
    return dict(zip(FIELDS, p.driver.execute_script(form, list(FIELDS))))


def watch_messages(p):
    """Records every showing of the prompt's message label, so that the same message shown by two
    presses in a row counts twice."""
    p.switch_to("modify_punch")
    p.driver.execute_script("""
        const m = document.getElementById('error-msg');
        window.__shown = [];
        new MutationObserver(() => {
          if (!m.classList.contains('hidden')) window.__shown.push(m.textContent);
        }).observe(m, {attributes: true, childList: true, characterData: true, subtree: true});""")


def confirm_for_message(p):
    p.switch_to("modify_punch")
    shown = p.driver.execute_script("return window.__shown.length")
    p.driver.find_element(By.ID, "button-confirm").click()
    harness.wait_for(lambda: p.driver.execute_script("return window.__shown.length") > shown,
                     "Confirm to show a message")
    return p.driver.execute_script("return window.__shown[window.__shown.length - 1]")


def choose(p, element_id, value):
    p.switch_to("modify_punch")
    Select(p.driver.find_element(By.ID, element_id)).select_by_value(value)


def type_into(p, element_id, text):
    p.switch_to("modify_punch")
    field = p.driver.find_element(By.ID, element_id)
    field.clear()
    field.send_keys(text)


def double_click_row(w, index):
    cell = w.element("punchTable").find_elements(By.CSS_SELECTOR, "tbody tr")[index].find_element(
        By.TAG_NAME, "td")
    ActionChains(w.d).double_click(cell).perform()


class ModifyPromptTest(unittest.TestCase):

    def test_it_shows_the_selected_punch_and_cancel_keeps_the_row(self):
        docs = documents(profile(lastFile="week.qmrk"), **{TIMESHEETS + "week.qmrk": SHEET})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            t = Trace(p)
            w.wait(lambda: w.rows() == rows_of(SHEET), "the last sheet")
            w.add("2024-06-03", "09:00", "09:45", ticket="55", category="CAT-2",
                  organization="ORG-S", note="added here")
            rows = w.rows()
            self.assertEqual(rows[0][1], " 9:00 AM")

            # A punch read from the file: "9:00 AM" selects the quarter hour "09:00".
            w.click_row(1)
            w.element("button-modify").click()
            self.assertEqual(opened(p), {
                "date-input": "2024-06-04", "ticket-input": "4711", "category-input": "CAT-2",
                "start-time-input": "09:00", "end-time-input": "10:30",
                "organization-input": "ORG-S", "note-input": "<b>plan</b> review"})
            self.assertEqual(w.locked(), [True] * 7)
            t.record("modify_punch")
            click(p, "modify_punch", "button-cancel")
            p.wait_until_closed("modify_punch")
            t.wait_calls("modify_punch", ["emit unlock-controls", "close_window"])
            w.wait(lambda: w.locked() == [False] * 7, "the form to unlock")
            self.assertEqual(w.rows(), rows)
            self.assertEqual(w.title(), "Tallyhall 0.7.0 - week.qmrk *")

            # A punch added in the page (" 9:00 AM"), opened by a double-click on its row
            # while selected.
            w.click_row(0)
            double_click_row(w, 0)
            got = opened(p)
            self.assertEqual((got["date-input"], got["start-time-input"], got["end-time-input"],
                              got["note-input"]), ("2024-06-03", "09:00", "09:45", "added here"))
            click(p, "modify_punch", "button-cancel")
            p.wait_until_closed("modify_punch")
            w.wait(lambda: w.locked() == [False] * 7, "the form to unlock")

            # A category and an organisation no longer in the lists: no choice is shown, and
            # Confirm sends them empty unless the user picks one.
            w.click_row(2)
            w.element("button-modify").click()
            got = opened(p)
            self.assertEqual((got["category-input"], got["organization-input"]), ("", ""))
            self.assertEqual(p.driver.execute_script(
                "return ['category-input', 'organization-input'].map("
                "(id) => document.getElementById(id).selectedIndex)"), [-1, -1])
            choose(p, "organization-input", "ORG-N")
            click(p, "modify_punch", "button-confirm")
            p.wait_until_closed("modify_punch")
            w.wait(lambda: w.rows()[2] == ["2024-06-05", " 1:00 PM", " 2:00 PM", "1:00", "12",
                                           "", "ORG-N", "lists changed since"],
                   f"the row changed, have {w.rows()[2]}")
            self.assertEqual(w.rows()[:2], rows[:2])

    def test_confirm_checks_the_punch_and_sends_it_back(self):
        docs = documents(profile(lastFile="week.qmrk"), **{TIMESHEETS + "week.qmrk": SHEET})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            t = Trace(p)
            sheet = os.path.join(p.documents, TIMESHEETS, "week.qmrk")
            w.wait(lambda: w.rows() == rows_of(SHEET), "the last sheet")
            w.wait_totals(["0:00", "1:30", "1:00", "0:00", "0:00", "0:00", "0:00", "2:30"])
            w.click_row(0)
            w.element("button-modify").click()
            opened(p)
            t.record("modify_punch")
            watch_messages(p)

            refusals = [
                ("2024-06-04", "10:00", "10:00", "Invalid time selection!"),
                ("2024-06-04", "11:00", "10:00", "Invalid time selection!"),
                ("2024-06-10", "09:00", "10:00", "Date outside of period!"),
                ("2024-06-02", "09:00", "10:00", "Date outside of period!"),
                ("", "09:00", "10:00", "Date outside of period!"),
                # Both wrong: the times are checked first.
                ("2024-06-10", "11:00", "10:00", "Invalid time selection!"),
            ]
            for date, start, end, expected in refusals:
                with self.subTest(date=date, start=start, end=end):
                    set_date(p, "modify_punch", date)
                    choose(p, "start-time-input", start)
                    choose(p, "end-time-input", end)
                    self.assertEqual(confirm_for_message(p), expected)
            # Here a changed time leaves the message shown.
            choose(p, "start-time-input", "09:00")
            self.assertTrue(p.driver.execute_script(
                "return !document.getElementById('error-msg').classList.contains('hidden')"))
            self.assertIn("modify_punch", p.labels())
            self.assertEqual(w.rows(), rows_of(SHEET))

            set_date(p, "modify_punch", "2024-06-07")
            choose(p, "start-time-input", "13:00")
            choose(p, "end-time-input", "15:15")
            choose(p, "category-input", "CAT-1")
            choose(p, "organization-input", "ORG-N")
            type_into(p, "ticket-input", "A-7")  # any character here, unlike the main window
            type_into(p, "note-input", "left|mid^right|end")
            click(p, "modify_punch", "button-confirm")
            p.wait_until_closed("modify_punch")
            t.wait_calls("modify_punch",
                         ["is_within_period 2024-06-10", "is_within_period 2024-06-02",
                          "is_within_period 2024-06-07", "emit modify-receive",
                          "emit unlock-controls", "close_window"],
                         ignore=("convert_time",))
            w.wait(lambda: w.rows()[0] == ["2024-06-07", " 1:00 PM", " 3:15 PM", "2:15", "A-7",
                                           "CAT-1", "ORG-N", "left~mid~right~end"],
                   f"the changed row, have {w.rows()[0]}")
            w.wait(lambda: w.locked() == [False] * 7, "the form to unlock")
            w.wait_totals(["0:00", "0:00", "1:00", "0:00", "2:15", "0:00", "0:00", "3:15"])
            self.assertEqual(w.title(), "Tallyhall 0.7.0 - week.qmrk *")

            w.element("button-save").click()
            w.wait_title(r"Tallyhall 0\.7\.0 - week\.qmrk - Saved At: " + TIMESTAMP)
            self.assertEqual(read(sheet), (
                "ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
                "2024-06-07^1:00 PM^3:15 PM^2:15^A-7^CAT-1^ORG-N^left~mid~right~end\n"
                + SHEET.splitlines(True)[2]))


if __name__ == "__main__":
    unittest.main()
