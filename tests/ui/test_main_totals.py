"""The main window's totals after a large sheet's rows arrive, in the real program under Xvfb.

A row whose weekday the page already knows is counted as it arrives; one whose weekday is
still being asked leaves the totals to a pass over the table once the rows are in. Either
way the totals that stay must be those of the complete table. The page remembers weekdays by
date for its whole life, which must not change a result: a second load of other sheets with
the same dates, an unreadable one among them, must count exactly as asking afresh would.
"""

import os
import time
import unittest

from harness import Program
from test_main_page import TIMESHEETS, MainWindow, documents, profile

DAYS = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"]
# The week ending 9 June 2024, a Wednesday of the next week (it counts on Wednesday: the
# totals go by weekday, not by period), and a date that cannot be read (it counts nowhere).
DATES = ["2024-06-03", "2024-06-04", "2024-06-05", "2024-06-06", "2024-06-07", "2024-06-08",
         "2024-06-09", "2024-06-12", "2024-06-31"]
WEEKDAY = {date: i for i, date in enumerate(DATES[:7])}
WEEKDAY["2024-06-12"] = 2


def clock(minutes):
    hour, minute = divmod(minutes, 60)
    return f"{(hour + 11) % 12 + 1}:{minute:02d} {'AM' if hour < 12 else 'PM'}"


def duration(minutes):
    return f"{minutes // 60}:{minutes % 60:02d}"


def sheet(punches, shift, dates=DATES):
    """A sheet's text, its rows in file order, and the totals it must show: the seven days,
    then the week. `shift` varies which date and length each line gets."""
    lines = ["ada@example.org^Lovelace^Ada^2024-06-09^^^^"]
    rows = []
    minutes = [0] * 7
    for i in range(punches):
        date = dates[(i * 5 + shift) % len(dates)]
        length = 15 * (1 + (i + shift) % 10)
        start = 6 * 60 + (i % 40) * 15
        row = [date, clock(start), clock(start + length), duration(length), str(100 + i),
               "CAT-1", "ORG-N", f'line {i} "quoted" back\\slash' if i % 97 == 0 else f"line {i}"]
        rows.append(row)
        lines.append("^".join(row))
        if date in WEEKDAY:
            minutes[WEEKDAY[date]] += length
    totals = [duration(m) for m in minutes] + [duration(sum(minutes))]
    return "\n".join(lines) + "\n", rows, totals


class LoadTotalsTest(unittest.TestCase):

    def test_rows_arriving_during_earlier_passes_end_on_the_complete_tables_totals(self):
        # The first sheet's rows reach the page in several scripts of the shell's; the notes
        # with quotes and backslashes must arrive as written wherever they fall.
        first_text, first_rows, first_totals = sheet(1200, 0)
        second_text, second_rows, second_totals = sheet(250, 4)
        docs = documents(profile(), **{TIMESHEETS + "first.qmrk": first_text,
                                       TIMESHEETS + "second.qmrk": second_text})
        # The sheets are built so that every day, the unreadable date and the other week's
        # Wednesday all occur, and the two sheets' totals differ.
        self.assertNotIn("0:00", first_totals)
        self.assertNotEqual(first_totals, second_totals)
        with Program(documents=docs) as p:
            w = MainWindow(p)
            for name, rows, totals in (("first.qmrk", first_rows, first_totals),
                                       ("second.qmrk", second_rows, second_totals)):
                with self.subTest(sheet=name):
                    w.emit("load-file", {"path": os.path.join(p.documents, TIMESHEETS, name)})
                    w.wait(lambda: len(w.rows()) == len(rows), f"the {len(rows)} rows of {name}")
                    w.wait(lambda: w.totals() == totals,
                           lambda: f"the totals {totals} of {name}, have {w.totals()}")
                    self.assertEqual(w.rows(), rows)
                    # No pass that an earlier row started may write after the last one.
                    deadline = time.monotonic() + 1
                    while time.monotonic() < deadline:
                        self.assertEqual(w.totals(), totals)
                        time.sleep(0.1)

            # A punch added on a remembered date counts on its day and in the week.
            w.add("2024-06-04", "23:00", "23:45")
            expected = list(second_totals)
            for i in (1, 7):
                hours, minutes = map(int, expected[i].split(":"))
                expected[i] = duration(hours * 60 + minutes + 45)
            w.wait_totals(expected)

    def test_rows_of_the_week_the_page_asked_for_are_counted_as_they_arrive(self):
        # Every date lies in the cached week, whose weekdays the load asks for before the
        # reader runs: the rows, in several of the shell's calls, are counted as they come.
        text, rows, totals = sheet(1500, 2, dates=DATES[:7])
        self.assertNotIn("0:00", totals)
        docs = documents(profile(), **{TIMESHEETS + "week.qmrk": text})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            w.emit("load-file", {"path": os.path.join(p.documents, TIMESHEETS, "week.qmrk")})
            w.wait(lambda: len(w.rows()) == len(rows), f"the {len(rows)} rows")
            w.wait(lambda: w.totals() == totals, lambda: f"the totals {totals}, have {w.totals()}")
            self.assertEqual(w.rows(), rows)
            deadline = time.monotonic() + 1
            while time.monotonic() < deadline:
                self.assertEqual(w.totals(), totals)
                time.sleep(0.1)

            # A later change is counted from the table: the top row deleted takes its
            # duration off its day and the week.
            w.click_row(0)
            w.element("button-delete").click()
            day = WEEKDAY[rows[0][0]]
            hours, minutes = map(int, rows[0][3].split(":"))
            expected = list(totals)
            for i in (day, 7):
                h, m = map(int, expected[i].split(":"))
                expected[i] = duration(h * 60 + m - hours * 60 - minutes)
            w.wait_totals(expected)
            self.assertEqual(w.rows(), rows[1:])


if __name__ == "__main__":
    unittest.main()
