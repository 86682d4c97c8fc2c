"""The prompts' calendar in the real program under Xvfb, used with real pointer clicks and key
presses on the X display (xdotool): every day of a six-week month can be clicked inside the
new-file prompt's 300 x 210 and the modify prompt's 380 x 400, the prompts keep their sizes, and
the date field still takes typed dates."""

import os
import unittest

import harness
from harness import Program
from prompts_fixture import new_file_prompt
from test_main_page import CONFIG, TIMESHEETS, MainWindow, documents, profile, read_json
from test_menu import read

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
          "October", "November", "December"]

# The element's box in the page, and whether a click at its centre reaches it: a day cut off
# by the window's edge, or covered by something else, does not.
_BOX = """
const e = document.querySelector(arguments[0]);
if (!e) return null;
const r = e.getBoundingClientRect();
const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
return {left: r.left, top: r.top, right: r.right, bottom: r.bottom,
        reachable: hit !== null && (hit === e || e.contains(hit)),
        width: document.documentElement.clientWidth,
        height: document.documentElement.clientHeight};
"""


class Mouse:
    """Real clicks on the X display, at an element's place in a window."""

    def __init__(self, program):
        self.p = program

    def box(self, label, selector):
        self.p.switch_to(label)
        return self.p.driver.execute_script(_BOX, selector)

    def click(self, label, selector, dx=None):
        """A click at the element's centre, or `dx` pixels right of its left edge."""
        box = self.box(label, selector)
        if box is None:
            raise AssertionError(f"{label} has no {selector}")
        if not box["reachable"]:
            raise AssertionError(f"{selector} in {label} cannot be clicked: {box}")
        left = (box["left"] + box["right"]) / 2 if dx is None else box["left"] + dx
        self.click_point(label, int(left), int((box["top"] + box["bottom"]) / 2))

    def click_point(self, label, left, top):
        x, y, _, _ = self.p.client_geometry(label)
        # xdotool's --sync waits for the pointer to move, and a pointer already in place (a
        # second click on the same arrow) does not: 16 s lost at each such click.
        at = self.p.xdotool("getmouselocation", "--shell")
        if f"X={x + left}\nY={y + top}\n" not in at:
            self.p.xdotool("mousemove", "--sync", x + left, y + top)
        self.p.xdotool("click", "1")


def js(p, label, script, *args):
    p.switch_to(label)
    return p.driver.execute_script(script, *args)


def calendar_open(p, label):
    return js(p, label, "const c = document.querySelector('.calendar');"
                        "return !!c && !c.classList.contains('hidden');")


def date_value(p, label):
    return js(p, label, "return document.getElementById('date-input').value")


def shown_month(p, label):
    """The calendar's month as (year, month 1-12)."""
    name, year = js(p, label, "return document.querySelector('.calendar-title').textContent"
                    ).split()
    return int(year), MONTHS.index(name) + 1


def open_calendar(test, mouse, label, dx=None):
    mouse.click(label, "#date-input", dx)
    harness.wait_for(lambda: calendar_open(mouse.p, label),
                     "a click on the date field to open the calendar")
    box = mouse.box(label, ".calendar")
    test.assertTrue(0 <= box["left"] and box["right"] <= box["width"] and 0 <= box["top"]
                    and box["bottom"] <= box["height"], f"the calendar leaves the window: {box}")


def pick_by_mouse(test, mouse, label, iso):
    """Opens the calendar with a click on the field, clicks its arrows to the date's month and
    clicks the day; gives the day's week in the calendar (0 the first)."""
    p = mouse.p
    open_calendar(test, mouse, label)
    year, month = int(iso[:4]), int(iso[5:7])
    for _ in range(200):
        shown = shown_month(p, label)
        if shown == (year, month):
            break
        if shown[0] != year:
            step = "Next year" if shown[0] < year else "Previous year"
        else:
            step = "Next month" if shown[1] < month else "Previous month"
        mouse.click(label, f".calendar-step[aria-label='{step}']")
        harness.wait_for(lambda: shown_month(p, label) != shown,
                         f"the calendar to show another month than {shown} after {step}")
    test.assertEqual(shown_month(p, label), (year, month))
    day = f".calendar-day:not(.other-month)[data-date='{iso}']"
    week = js(p, label, "const days = Array.from(document.querySelectorAll('.calendar-day'));"
                        "const cell = document.querySelector(arguments[0]);"
                        "return Math.floor(days.indexOf(cell) / 7);", day)
    mouse.click(label, day)
    harness.wait_for(lambda: date_value(p, label) == iso,
                     lambda: f"the field to hold {iso}; it holds {date_value(p, label)!r}")
    test.assertFalse(calendar_open(p, label), "the calendar stayed open after the pick")
    return week


class PromptCalendarTest(unittest.TestCase):

    def test_a_sixth_week_day_picked_by_mouse_in_the_new_file_prompt_names_the_new_file(self):
        with Program(documents=documents(profile())) as p:
            w = MainWindow(p)
            mouse = Mouse(p)
            mouse.click("main", "#button-save")
            new_file_prompt(p)
            size = p.client_geometry("file_creation")[2:]
            self.assertEqual(size, (300, 210))

            # August 2026 begins on a Saturday: its 30th lies in the sixth week shown.
            self.assertEqual(pick_by_mouse(self, mouse, "file_creation", "2026-08-30"), 5)
            self.assertEqual(p.client_geometry("file_creation")[2:], size)
            mouse.click("file_creation", "#button-confirm")

            name = "2026-08-30_LovelaceAda.qmrk"
            sheet = os.path.join(p.documents, TIMESHEETS, name)
            harness.wait_for(lambda: os.path.exists(sheet),
                             lambda: f"the sheet {name}; the folder holds "
                             f"{os.listdir(os.path.join(p.documents, TIMESHEETS))}")
            self.assertEqual(read(sheet), "ada@example.org^Lovelace^Ada^2026-08-30^^^^\n")
            p.wait_until_closed("file_creation")
            w.wait(lambda: read_json(os.path.join(p.documents, CONFIG, "cache.json"))[
                "weekEndDate"] == "2026-08-30", "the new week in the cache")

    def test_a_day_picked_by_mouse_in_the_modify_prompt_goes_back_with_the_punch(self):
        sheet = ("ada@example.org^Lovelace^Ada^2026-11-29^^^^\n"
                 "2026-11-24^9:00 AM^10:30 AM^1:30^4711^CAT-2^ORG-S^review\n")
        docs = documents(profile(lastFile="week.qmrk", weekEndDate="2026-11-29"),
                         **{TIMESHEETS + "week.qmrk": sheet})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            mouse = Mouse(p)
            w.wait(lambda: len(w.rows()) == 1, "the sheet's punch")
            w.click_row(0)
            mouse.click("main", "#button-modify")
            p.switch_to("modify_punch")
            harness.wait_for(lambda: date_value(p, "modify_punch") == "2026-11-24",
                             "the modify prompt to show the punch's date")
            size = p.client_geometry("modify_punch")[2:]
            self.assertEqual(size, (380, 400))

            # A click beside the calendar closes it and changes nothing.
            open_calendar(self, mouse, "modify_punch")
            self.assertEqual(shown_month(p, "modify_punch"), (2026, 11))
            mouse.click_point("modify_punch", 20, 385)
            harness.wait_for(lambda: not calendar_open(p, "modify_punch"),
                             "a click beside the calendar to close it")
            self.assertEqual(date_value(p, "modify_punch"), "2026-11-24")

            self.assertEqual(pick_by_mouse(self, mouse, "modify_punch", "2026-11-29"), 4)
            self.assertEqual(p.client_geometry("modify_punch")[2:], size)
            mouse.click("modify_punch", "#button-confirm")
            p.wait_until_closed("modify_punch")
            w.wait(lambda: w.rows()[0][0] == "2026-11-29",
                   lambda: f"the punch's new date, have {w.rows()}")

    def test_the_date_field_still_takes_typed_dates(self):
        with Program(documents=documents(profile())) as p:
            MainWindow(p)
            mouse = Mouse(p)
            mouse.click("main", "#button-save")
            new_file_prompt(p)
            label = "file_creation"

            # Typing while the calendar is open closes it, and the keys reach the field part
            # that the click chose: here the month, the first part, just inside the padding.
            month = js(p, label,
                       "const s = getComputedStyle(document.getElementById('date-input'));"
                       "return parseFloat(s.borderLeftWidth) + parseFloat(s.paddingLeft);")
            open_calendar(self, mouse, label, int(month) + 6)
            p.xdotool("type", "--delay", "120", "11/29/2026")
            harness.wait_for(lambda: date_value(p, label) == "2026-11-29",
                             lambda: f"the typed date in the field; it holds {date_value(p, label)!r}")
            self.assertFalse(calendar_open(p, label))

            # Space opens it on the field's date; the arrows and Page Down move, Enter picks.
            p.xdotool("key", "space")
            harness.wait_for(lambda: calendar_open(p, label), "Space to open the calendar")
            self.assertEqual(shown_month(p, label), (2026, 11))
            p.xdotool("key", "Right", "Down", "Next")
            harness.wait_for(lambda: shown_month(p, label) == (2027, 1),
                             lambda: f"January 2027 in the calendar; it shows {shown_month(p, label)}")
            p.xdotool("key", "Return")
            harness.wait_for(lambda: date_value(p, label) == "2027-01-07",
                             lambda: f"Enter to pick 2027-01-07; the field holds {date_value(p, label)!r}")
            self.assertFalse(calendar_open(p, label))

            # Escape closes it unchanged.
            p.xdotool("key", "space")
            harness.wait_for(lambda: calendar_open(p, label), "Space to open the calendar again")
            p.xdotool("key", "Left", "Escape")
            harness.wait_for(lambda: not calendar_open(p, label), "Escape to close the calendar")
            self.assertEqual(date_value(p, label), "2027-01-07")


if __name__ == "__main__":
    unittest.main()
