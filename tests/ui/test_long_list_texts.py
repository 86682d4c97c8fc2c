"""Long list texts keep the layout: an organisation or category text of 100,000 characters, and
a punch whose organisation is as long, leave the main window's form column, its punch table and
the modify prompt where they are with ordinary texts, and the whole text stays with its option."""

import unittest

from harness import Program
from test_main_page import CONFIG, TIMESHEETS, MainWindow, compact, documents, profile

LONG = 100_000
NOTE = ("a note of the longest kind " * 12)[:300]

MAIN_LAYOUT = """
const edges = (e) => { const b = e.getBoundingClientRect(); return [b.left, b.right].map(Math.round); };
const select = (id) => document.getElementById(id);
return {
  width: innerWidth,
  scrollWidth: document.documentElement.scrollWidth,
  formColumn: edges(document.querySelector('.form-column')),
  table: edges(document.getElementById('punchTable')),
  headers: Array.from(document.querySelectorAll('#punchTable th'), edges),
  cells: Array.from(document.querySelectorAll('#punchTable tbody tr:first-child td'), edges),
  selects: ['category-input', 'organization-input'].map((id) => edges(select(id))),
  titles: ['category-input', 'organization-input'].map((id) => select(id).options[0].title),
};
"""

PROMPT_LAYOUT = """
const edges = (e) => { const b = e.getBoundingClientRect(); return [b.left, b.right].map(Math.round); };
const fixed = ['date-input', 'start-time-input', 'end-time-input', 'note-input', 'button-cancel',
               'button-confirm'];
const lists = ['category-input', 'organization-input'];
return {
  width: innerWidth,
  scrollWidth: document.documentElement.scrollWidth,
  fixed: fixed.map((id) => edges(document.getElementById(id))),
  lists: lists.map((id) => edges(document.getElementById(id))),
  titles: lists.map((id) => document.getElementById(id).options[0].title),
};
"""


def sheet(organization):
    header = "ada@example.org^Lovelace^Ada^2024-06-09^^^^"
    punch = f"2024-06-03^9:00 AM^10:00 AM^1:00^12^CAT-1^{organization}^{NOTE}"
    return header + "\n" + punch + "\n"


def layouts(category, organization, punch_organization):
    """The main window's and the modify prompt's layout with these list texts and a loaded
    sheet whose one punch has `punch_organization`."""
    docs = documents(profile(lastFile="week.qmrk"), **{
        CONFIG + "organizations.json": compact([["ORG-N", organization], ["ORG-S", "South"]]),
        CONFIG + "categories.json": compact([["CAT-1", category], ["CAT-2", "Development"]]),
        TIMESHEETS + "week.qmrk": sheet(punch_organization),
    })
    with Program(documents=docs) as p:
        w = MainWindow(p)
        w.wait(lambda: len(w.rows()) == 1, "the sheet's punch")
        main = w.js(MAIN_LAYOUT)
        p.invoke("open_modify_punch", {"x": 0, "y": 0})
        p.switch_to("modify_punch")
        w.wait(lambda: p.driver.execute_script(
            "return document.getElementById('organization-input').options.length") == 2,
            "the modify prompt's lists")
        prompt = p.driver.execute_script(PROMPT_LAYOUT)
        return main, prompt


class LongListTextTest(unittest.TestCase):
    def test_long_texts_keep_the_layout_and_stay_whole_in_the_options_title(self):
        short_main, short_prompt = layouts("Support", "North Office", "ORG-N")
        texts = ["C" * LONG, "O" * LONG]
        main, prompt = layouts(texts[0], texts[1], "V" * LONG)

        # The form column, the punch table, its columns and the punch's cells stay where they
        # are with ordinary texts, and the page does not grow sideways.
        for key in ("width", "formColumn", "table", "headers", "cells"):
            self.assertEqual(main[key], short_main[key], key)
        self.assertEqual(main["scrollWidth"], main["width"])
        form_left, form_right = main["formColumn"]
        for left, right in main["selects"]:
            self.assertGreaterEqual(left, form_left)
            self.assertLessEqual(right, form_right)
        self.assertEqual(main["titles"], texts)
        self.assertEqual(short_main["titles"], ["Support", "North Office"])

        # The modify prompt: the other controls stay put, the lists stay inside the prompt.
        self.assertEqual(prompt["fixed"], short_prompt["fixed"])
        self.assertEqual(prompt["scrollWidth"], prompt["width"])
        for left, right in prompt["lists"]:
            self.assertGreaterEqual(left, 0)
            self.assertLessEqual(right, prompt["width"])
        self.assertEqual(prompt["titles"], texts)


if __name__ == "__main__":
    unittest.main()
