"""The main window's punch form, table, totals, title, save and close request, in the real
program under Xvfb."""

import json
import os
import re
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import harness
from harness import Program, write_documents

CONFIG = "Quillmar/tallyhall/config/"
TIMESHEETS = "Quillmar/tallyhall/timesheets/"
TIMESTAMP = r"\d\d:\d\d:\d\d [AP]M \d\d/\d\d/\d{4}"


def compact(value):
    return json.dumps(value, separators=(",", ":"))


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def profile(**changes):
    cache = {"lastFile": "N/A", "nameLast": "Lovelace", "nameFirst": "Ada",
             "email": "ada@example.org", "username": "ada", "weekEndDate": "2024-06-09",
             "autoTime": False, "debug": False}
    cache.update(changes)
    return cache


def documents(cache, **files):
    docs = {
        CONFIG + "cache.json": compact(cache),
        CONFIG + "organizations.json": compact([["ORG-N", "North Office"], ["ORG-S", "South"]]),
        CONFIG + "categories.json": compact([["CAT-1", "Support"], ["CAT-2", "Development"]]),
    }
    docs.update(files)
    return docs


class MainWindow:
    """The main window's page as a user sees it, with waits for the page's asynchronous work."""

    def __init__(self, program):
        self.p = program
        self.d = program.driver
        program.switch_to("main")
        self.wait(lambda: self.js("return document.getElementById('date-input').value") != "",
                  "start-up to fill in today's date")
        # Records each time the message label becomes visible, so that a press that shows the
        # same message as the press before is still seen.
        self.js("""
            const m = document.getElementById('error-msg');
            window.__shown = [];
            new MutationObserver(() => {
              if (!m.classList.contains('hidden')) window.__shown.push(m.textContent);
            }).observe(m, {attributes: true, childList: true, characterData: true, subtree: true});
        """)

    def js(self, script, *args):
        self.p.switch_to("main")
        return self.d.execute_script(script, *args)

    def wait(self, condition, what, limit=None):
        """harness.wait_for: gives the condition's true value, or fails naming `what`."""
        return harness.wait_for(condition, what, limit)

    def element(self, element_id):
        self.p.switch_to("main")
        return self.d.find_element(By.ID, element_id)

    def rows(self):
        return self.js("return Array.from(document.querySelectorAll('#punchTable tbody tr'),"
                       " (r) => Array.from(r.cells, (c) => c.textContent));")

    def totals(self):
        return self.js("return ['monday','tuesday','wednesday','thursday','friday','saturday',"
                       "'sunday','total'].map((d) => document.getElementById('total-' + d)"
                       ".textContent);")

    def wait_totals(self, expected):
        self.wait(lambda: self.totals() == expected,
                  lambda: f"totals {expected}, have {self.totals()}")

    def message(self):
        """The label's text when it is shown, else None."""
        return self.js("const m = document.getElementById('error-msg');"
                       "return m.classList.contains('hidden') ? null : m.textContent;")

    def title(self):
        self.p.switch_to("main")
        return self.p.call_async("return await s.appWindow.title();")

    def wait_title(self, pattern):
        return self.wait(lambda: re.fullmatch(pattern, self.title()),
                         lambda: f"a title like {pattern!r}, have {self.title()!r}")

    def fill(self, date=None, start=None, end=None, ticket=None, note=None, category=None,
             organization=None):
        if date is not None:
            self.js("arguments[0].value = arguments[1];", self.element("date-input"), date)
        for element_id, value in (("start-time-input", start), ("end-time-input", end),
                                  ("category-input", category),
                                  ("organization-input", organization)):
            if value is not None:
                Select(self.element(element_id)).select_by_value(value)
        for element_id, text in (("ticket-input", ticket), ("note-input", note)):
            if text is not None:
                field = self.element(element_id)
                field.clear()
                field.send_keys(text)

    def press_add(self):
        """Presses Add Punch; gives the message it showed, or None when it added a row."""
        rows = len(self.rows())
        shown = len(self.js("return window.__shown;"))
        self.element("button-add").click()
        self.wait(lambda: len(self.rows()) > rows or len(self.js("return window.__shown;")) > shown,
                  "Add Punch to add a row or show a message")
        if len(self.rows()) > rows:
            return None
        return self.js("return window.__shown[window.__shown.length - 1];")

    def add(self, date, start, end, **more):
        self.fill(date=date, start=start, end=end, **more)
        message = self.press_add()
        if message is not None:
            raise AssertionError(f"adding {date} {start}-{end} showed {message!r}")

    def click_row(self, index):
        self.element("punchTable").find_elements(By.CSS_SELECTOR, "tbody tr")[index].find_element(
            By.TAG_NAME, "td").click()

    def selected(self):
        return self.js("return Array.from(document.querySelectorAll('#punchTable tbody tr'))"
                       ".findIndex((r) => r.classList.contains('selected'));")

    def locked(self):
        return self.js("return ['date-input','ticket-input','category-input','start-time-input',"
                       "'end-time-input','organization-input','note-input']"
                       ".map((id) => document.getElementById(id).disabled);")

    def emit(self, name, payload=None):
        self.p.switch_to("main")
        if payload is None:
            self.p.call_async(f"await s.event.emit({json.dumps(name)});")
        else:
            self.p.call_async(f"await s.event.emit({json.dumps(name)}, {json.dumps(payload)});")

    def ask(self, question, answer):
        """Sends a question event and gives the payload of the first answer event."""
        self.p.switch_to("main")
        return self.p.call_async(f"""
            const got = new Promise((resolve) => s.event.once({json.dumps(answer)},
                                                              (e) => resolve(e.payload)));
            await s.event.emit({json.dumps(question)});
            return await got;""")

    def dialog_windows(self):
        # The shell titles its questions with the application's name.
        return self.p.xdotool("search", "--name", "^Quillmar Tallyhall$", check=False).split()

    def answer_dialog(self, key):
        dialog = self.wait(self.dialog_windows, "the OK/Cancel dialog")[0]
        self.p.xdotool("windowfocus", dialog)
        self.p.xdotool("key", key)
        self.wait(lambda: not self.dialog_windows(), "the dialog to go")


class PunchFormTest(unittest.TestCase):

    def test_add_check_delete_modify_and_close(self):
        with Program(documents=documents(profile())) as p:
            w = MainWindow(p)
            self.assertEqual(w.title(), "Tallyhall 0.7.0")
            self.assertEqual(w.rows(), [])
            w.wait_totals(["0:00"] * 8)
            self.assertEqual(
                w.js("return Array.from(document.getElementById('organization-input').options,"
                     " (o) => [o.value, o.textContent]);"),
                [["ORG-N", "North Office"], ["ORG-S", "South"]])
            self.assertEqual(w.element("start-time-input").get_attribute("value"), "09:00")
            self.assertEqual(w.element("end-time-input").get_attribute("value"), "09:00")

            # Menu opens the menu over the main window's client-area corner, without locking.
            w.element("button-settings").click()
            p.switch_to("settings")
            self.assertEqual(p.client_geometry("settings")[:2], p.client_geometry("main")[:2])
            self.assertEqual(w.locked(), [False] * 7)
            p.switch_to("settings")
            p.driver.find_element(By.ID, "button-cancel").click()
            p.wait_until_closed("settings")

            # Each refusal shows its one message and adds nothing.
            refusals = [
                ("2024-06-03", "09:00", "09:00", "Invalid time selection!"),
                ("2024-06-03", "10:00", "09:15", "Invalid time selection!"),
                ("2024-06-10", "09:00", "10:00", "Date outside of period!"),
                ("2024-06-02", "09:00", "10:00", "Date outside of period!"),
                ("", "09:00", "10:00", "Date outside of period!"),
                # Both checks fail: the time order is checked first.
                ("2024-06-10", "11:00", "10:00", "Invalid time selection!"),
            ]
            for date, start, end, expected in refusals:
                with self.subTest(date=date, start=start, end=end):
                    w.fill(date=date, start=start, end=end)
                    self.assertEqual(w.press_add(), expected)
            self.assertEqual(w.rows(), [])
            self.assertEqual(w.title(), "Tallyhall 0.7.0")

            w.add("2024-06-03", "09:00", "10:00", ticket="12ab 34", category="CAT-2",
                  organization="ORG-S", note="  <b>bold</b> a|b^c  ")
            self.assertEqual(w.rows(), [["2024-06-03", " 9:00 AM", "10:00 AM", "1:00", "1234",
                                         "CAT-2", "ORG-S", "  <b>bold</b> a~b~c  "]])
            self.assertEqual(w.js("return document.querySelectorAll('#punchTable b').length"), 0)
            # Ticket and note are emptied; date, lists and times stay.
            self.assertEqual([w.element(i).get_attribute("value") for i in
                              ("ticket-input", "note-input", "date-input", "start-time-input",
                               "end-time-input", "category-input")],
                             ["", "", "2024-06-03", "09:00", "10:00", "CAT-2"])
            self.assertEqual(w.title(), "Tallyhall 0.7.0 *")

            w.fill(start="09:45", end="10:15")
            self.assertEqual(w.press_add(), "Time overlaps with existing punch!")
            # Changing a time hides the message.
            w.fill(start="10:00")
            self.assertIsNone(w.message())
            w.add("2024-06-03", "10:00", "11:00")  # touching is no overlap
            w.add("2024-06-04", "09:45", "10:15")  # another date is not compared
            w.add("2024-06-05", "08:00", "09:45")
            w.add("2024-06-05", "10:00", "12:30")
            self.assertEqual(w.title(), "Tallyhall 0.7.0 *")
            self.assertEqual([r[:4] for r in w.rows()],
                             [["2024-06-05", "10:00 AM", "12:30 PM", "2:30"],
                              ["2024-06-05", " 8:00 AM", " 9:45 AM", "1:45"],
                              ["2024-06-04", " 9:45 AM", "10:15 AM", "0:30"],
                              ["2024-06-03", "10:00 AM", "11:00 AM", "1:00"],
                              ["2024-06-03", " 9:00 AM", "10:00 AM", "1:00"]])
            w.wait_totals(["2:00", "0:30", "4:15", "0:00", "0:00", "0:00", "0:00", "6:45"])

            # Delete with no selection does nothing; a click outside the table clears one.
            w.element("button-delete").click()
            self.assertEqual(len(w.rows()), 5)
            w.click_row(2)
            self.assertEqual(w.selected(), 2)
            w.element("totalTable").click()
            self.assertEqual(w.selected(), 2)
            w.element("date-input").click()
            self.assertEqual(w.selected(), -1)
            w.click_row(2)
            w.element("button-delete").click()
            w.wait(lambda: len(w.rows()) == 4, "the selected row to go")
            self.assertNotIn("2024-06-04", [r[0] for r in w.rows()])
            self.assertEqual(w.selected(), -1)
            w.wait_totals(["2:00", "0:00", "4:15", "0:00", "0:00", "0:00", "0:00", "6:15"])

            # The Delete key deletes the selected punch even from inside a text field, and
            # not the letter after the cursor. Without a window manager nothing gives the
            # focus back after the menu closed.
            p.xdotool("windowfocus", "--sync", p.x_window("main"))
            w.click_row(0)
            w.js("const n = document.getElementById('note-input');"
                 "n.value = 'note'; n.focus(); n.setSelectionRange(0, 0);")
            p.xdotool("key", "Delete")
            w.wait(lambda: len(w.rows()) == 3, "the Delete key to delete the row")
            self.assertEqual(w.element("note-input").get_attribute("value"), "note")
            w.js("document.getElementById('note-input').value = '';")
            w.wait_totals(["2:00", "0:00", "1:45", "0:00", "0:00", "0:00", "0:00", "3:45"])

            # Modify: the row goes to the prompt, the form locks until the answer comes back.
            w.click_row(1)
            w.element("button-modify").click()
            p.switch_to("modify_punch")
            w.wait(lambda: w.locked() == [True] * 7, "the form to lock")
            w.js("document.body.click();")  # an outside click while locked keeps the selection
            self.assertEqual(w.selected(), 1)
            sent = w.ask("modify-loaded", "modify-send")
            self.assertEqual(sent, {"weekEndDate": "2024-06-09",
                                    "date": "2024-06-03", "ticket": "", "category": "CAT-2",
                                    "startTime": "10:00 AM", "endTime": "11:00 AM",
                                    "organization": "ORG-S", "notes": ""})
            w.emit("modify-receive", {"date": "2024-06-07", "ticket": "77", "category": "CAT-1",
                                      "startTime": "13:00", "endTime": "15:15",
                                      "organization": "ORG-N", "notes": "changed"})
            w.wait(lambda: w.rows()[1] == ["2024-06-07", " 1:00 PM", " 3:15 PM", "2:15", "77",
                                           "CAT-1", "ORG-N", "changed"], "the changed row")
            w.wait_totals(["1:00", "0:00", "1:45", "0:00", "2:15", "0:00", "0:00", "5:00"])
            # The form stays locked until the prompt itself closes.
            self.assertEqual(w.locked(), [True] * 7)
            p.switch_to("modify_punch")
            p.driver.find_element(By.ID, "button-cancel").click()
            p.wait_until_closed("modify_punch")
            w.wait(lambda: w.locked() == [False] * 7, "the form to unlock")

            # New lists from a sync replace the options, in file order.
            with open(os.path.join(p.documents, CONFIG, "organizations.json"), "w") as f:
                f.write(compact([["ORG-W", "West <b>Wing</b>"], ["ORG-E", "East"]]))
            w.emit("refresh-lists")
            w.wait(lambda: w.js("return Array.from(document.getElementById('organization-input')"
                                ".options, (o) => [o.value, o.textContent]);")
                   == [["ORG-W", "West <b>Wing</b>"], ["ORG-E", "East"]], "the new list")

            # Emptying the table keeps the sheet unsaved.
            w.emit("clear-table")
            w.wait(lambda: w.rows() == [], "the table to empty")
            w.wait_totals(["0:00"] * 8)
            self.assertEqual(w.ask("get-save-status", "send-save-status"), {"isSaved": False})

            # Unsaved changes: the close request asks; Cancel keeps the window open.
            p.request_close("main")
            w.answer_dialog("Escape")
            time.sleep(0.5)
            self.assertFalse(p.has_exited())
            self.assertEqual(p.labels(), ["main"])
            p.request_close("main")
            w.answer_dialog("alt+o")
            self.assertEqual(p.wait_exit(), 0)


class SaveAndLoadTest(unittest.TestCase):

    def test_save_into_current_file_load_and_close(self):
        outside_sheet = ("ada@example.org^Lovelace^Ada^2024-06-16^^^^\n"
                         "2024-06-10^8:00 AM^9:00 AM^1:00^5^CAT-1^ORG-N^first\n"
                         "2024-06-11^1:00 PM^3:30 PM^2:30^^CAT-2^ORG-S^second\n")
        docs = documents(profile(autoTime=True), **{"elsewhere/outside.qmrk": outside_sheet})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            cache_path = os.path.join(p.documents, CONFIG, "cache.json")
            self.assertEqual(w.ask("get-current-file", "send-current-file"), {"data": "N/A"})

            w.emit("set-cur-file", {"fileName": "week.qmrk"})
            w.wait_title(r"Tallyhall 0\.7\.0 - week\.qmrk")
            sheet = os.path.join(p.documents, TIMESHEETS, "week.qmrk")
            self.assertFalse(os.path.exists(sheet))  # nothing is written before a save

            # Auto advance moves the start to the end; pressing again is then refused.
            w.add("2024-06-03", "09:00", "10:30", ticket="4711", category="CAT-1",
                  organization="ORG-N", note="  left | and ^ right  ")
            self.assertEqual([w.element(i).get_attribute("value")
                              for i in ("start-time-input", "end-time-input")], ["10:30", "10:30"])
            self.assertEqual(w.press_add(), "Invalid time selection!")
            w.add("2024-06-04", "10:30", "11:00", category="CAT-2", organization="ORG-S")
            self.assertEqual(w.ask("get-save-status", "send-save-status"), {"isSaved": False})
            self.assertEqual(w.ask("get-current-file", "send-current-file"), {"data": sheet})

            # A save that cannot write keeps the sheet unsaved and the cache as the new current
            # file left it. The punches are in no file: the title says so from the start.
            w.emit("set-cur-file", {"fileName": "no-such-folder/week.qmrk"})
            w.wait_title(r"Tallyhall 0\.7\.0 - no-such-folder/week\.qmrk \*")
            with open(cache_path, encoding="utf-8") as f:
                cached = f.read()
            self.assertEqual(cached, compact(profile(autoTime=True,
                                                     lastFile="no-such-folder/week.qmrk")))
            w.element("button-save").click()
            w.wait(lambda: w.message() is not None, "the save failure")
            self.assertEqual(w.message(), "The sheet could not be saved!")
            self.assertEqual(w.ask("get-save-status", "send-save-status"), {"isSaved": False})
            self.assertEqual(w.title(), "Tallyhall 0.7.0 - no-such-folder/week.qmrk *")
            with open(cache_path, encoding="utf-8") as f:
                self.assertEqual(f.read(), cached)

            w.emit("set-cur-file", {"fileName": "week.qmrk"})
            w.element("button-save").click()
            w.wait_title(r"Tallyhall 0\.7\.0 - week\.qmrk - Saved At: " + TIMESTAMP)
            with open(sheet, "rb") as f:
                self.assertEqual(f.read(), (
                    "ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
                    "2024-06-04^10:30 AM^11:00 AM^0:30^^CAT-2^ORG-S^\n"
                    "2024-06-03^9:00 AM^10:30 AM^1:30^4711^CAT-1^ORG-N^left ~ and ~ right\n"
                ).encode())
            with open(cache_path, encoding="utf-8") as f:
                self.assertEqual(f.read(), compact(profile(autoTime=True, lastFile="week.qmrk")))
            self.assertEqual(w.ask("get-save-status", "send-save-status"), {"isSaved": True})

            # A sheet from outside the program folder: loaded in file order, cached by its bare
            # name, and its next save caches no last file.
            outside = os.path.join(p.documents, "elsewhere", "outside.qmrk")
            w.emit("load-file", {"path": outside})
            w.wait_title(r"Tallyhall 0\.7\.0 - outside\.qmrk")
            w.wait(lambda: [r[0] for r in w.rows()] == ["2024-06-10", "2024-06-11"],
                   "the loaded rows")
            self.assertEqual(w.rows()[1], ["2024-06-11", "1:00 PM", "3:30 PM", "2:30", "",
                                           "CAT-2", "ORG-S", "second"])
            w.wait_totals(["1:00", "2:30", "0:00", "0:00", "0:00", "0:00", "0:00", "3:30"])
            w.wait(lambda: read_json(cache_path)["weekEndDate"] == "2024-06-16",
                   "the sheet's week-end date in the cache")
            self.assertEqual(read_json(cache_path)["lastFile"], "outside.qmrk")

            w.add("2024-06-12", "09:00", "09:45")  # in the loaded sheet's week
            w.element("button-save").click()
            w.wait_title(r"Tallyhall 0\.7\.0 - outside\.qmrk - Saved At: " + TIMESTAMP)
            with open(outside, "rb") as f:
                self.assertEqual(f.read(), (
                    "ada@example.org^Lovelace^Ada^2024-06-16^^^^\n"
                    "2024-06-12^9:00 AM^9:45 AM^0:45^^CAT-2^ORG-S^\n"
                    + outside_sheet.split("\n", 1)[1]).encode())
            with open(cache_path, encoding="utf-8") as f:
                self.assertEqual(f.read(), compact(profile(autoTime=True,
                                                           weekEndDate="2024-06-16")))

            # Saved: the close request closes at once, without a question.
            p.request_close("main")
            self.assertEqual(p.wait_exit(), 0)
            self.assertEqual(w.dialog_windows(), [])

    def test_a_save_that_works_hides_the_failure_of_the_one_before(self):
        def docs(folder):
            write_documents(folder, documents(profile()))
            # A folder where the sheet should be: no save can write it.
            os.makedirs(os.path.join(folder, TIMESHEETS, "week.qmrk"))

        with Program(documents=docs) as p:
            w = MainWindow(p)
            sheet = os.path.join(p.documents, TIMESHEETS, "week.qmrk")
            w.emit("set-cur-file", {"fileName": "week.qmrk"})
            w.add("2024-06-03", "09:00", "10:00")
            w.element("button-save").click()
            w.wait(lambda: w.message() == "The sheet could not be saved!", "the save failure")

            os.rmdir(sheet)
            w.element("button-save").click()
            w.wait_title(r"Tallyhall 0\.7\.0 - week\.qmrk - Saved At: " + TIMESTAMP)
            self.assertTrue(os.path.isfile(sheet))
            self.assertIsNone(w.message())


if __name__ == "__main__":
    unittest.main()
