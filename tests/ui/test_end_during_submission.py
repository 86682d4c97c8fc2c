"""The end of the program never cuts a submission: however the program is ended while a slow
service takes a long sheet punch by punch (the main window's close, SIGTERM, the loss of the
display), the service ends up with every punch and the end marker, and the process ends only
then, as that way of ending says. While it finishes, a new start is the instance and opens a
working main window of its own."""

import os
import signal
import unittest

import harness
from instance_fixture import Instance, lock_holder
from login_fixture import login_session
from test_main_page import TIMESHEETS, MainWindow, documents, profile
from test_submit_prompt import service_data, submit_as_ada

HEADER = "ada@example.org^Lovelace^Ada^2024-06-09^^^^"
# The title that the main page gives its window once it has loaded the sheet: its page runs.
LOADED_TITLE = "^Tallyhall 0\\.7\\.0 - week\\.qmrk$"


def clock(minutes):
    hour, minute = divmod(minutes, 60)
    return f"{(hour - 1) % 12 + 1}:{minute:02d} {'AM' if hour < 12 else 'PM'}"


def week_of_punches(count):
    """The punch lines of a sheet for the week ending 2024-06-09: quarter hours from 8:00 on,
    one day after the other, none overlapping."""
    lines = []
    for i in range(count):
        start = 8 * 60 + 15 * (i // 7)
        lines.append(f"2024-06-0{3 + i % 7}^{clock(start)}^{clock(start + 15)}^0:15^{100 + i}"
                     f"^CAT-1^ORG-N^part {i}")
    return lines


def sheet_documents(punches):
    sheet = "".join(line + "\n" for line in [HEADER] + punches)
    return documents(profile(lastFile="week.qmrk"), **{TIMESHEETS + "week.qmrk": sheet})


def recorded(server):
    return [(s["user"], s["weekEndDate"], s["punches"]) for s in server.sheets()]


def punches_received(server):
    return sum(".new-punch." in subject for subject in server.subjects())


def start_a_slow_submission(p, server, punches):
    """Submits the main window's sheet and waits until its first punch has reached the
    service; gives the program's process id."""
    main = MainWindow(p)
    main.wait(lambda: len(main.rows()) == len(punches), "the sheet's rows")
    pid = p.program_pid()
    submit_as_ada(p)
    harness.wait_for(lambda: punches_received(server) > 0, "the first punch to reach the service")
    return pid


def close_main_window(p, pid):
    p.request_close("main")


def terminate(p, pid):
    os.kill(pid, signal.SIGTERM)


def lose_display(p, pid):
    p.end_display()


class EndDuringSubmissionTest(unittest.TestCase):

    def test_every_way_of_ending_lets_the_submission_end_first(self):
        cases = [
            # (how the program is ended, punches, milliseconds the service takes for each, the
            #  exit code that the end gives, whether a new start is tried while it finishes).
            # Closed, the program used to wait 60 s at most: this sheet takes over 70.
            ("the main window's close", close_main_window, 50, 1500, 0, True),
            ("SIGTERM", terminate, 20, 300, 128 + signal.SIGTERM, False),
            ("the display's loss", lose_display, 20, 300, 1, False),
        ]
        for what, end, count, delay_ms, exit_code, start_again in cases:
            punches = week_of_punches(count)
            with self.subTest(what), login_session(
                    self, service_data(punchDelayMs=delay_ms),
                    documents=sheet_documents(punches)) as (server, p):
                pid = start_a_slow_submission(p, server, punches)
                end(p, pid)
                if start_again:
                    self.start_again_while_it_finishes(p, pid)

                # However slow the service, each of the submission's steps is bounded: the wait
                # for the end allows for every punch.
                harness.wait_for(p.has_exited, "the program to end after its submission",
                                 harness.STEP_LIMIT + count * delay_ms / 1000)
                self.assertEqual(p.wait_exit(), exit_code)
                harness.wait_for(lambda: server.sheets(), lambda: (
                    f"the service to record the whole sheet; it got {punches_received(server)} "
                    f"of {count} punches and no end marker"))
                self.assertEqual(recorded(server), [("ada", "2024-06-09", punches)])

    def start_again_while_it_finishes(self, p, pid):
        """The windows go at once, the submission still runs, and a new start gets a main window
        whose page has loaded the sheet."""
        harness.wait_for(lambda: not p.xdotool("search", "--onlyvisible", "--pid", str(pid),
                                               check=False).split(),
                         "every window of the program to go")
        following = Instance(p.binary, p.env, p.home, "following")
        self.addCleanup(following.stop)
        harness.wait_for(lambda: lock_holder(p.runtime) == following.pid,
                         lambda: f"the new start to hold the guard; it wrote {following.stderr()!r}")
        harness.wait_for(
            lambda: p.xdotool("search", "--onlyvisible", "--pid", str(following.pid), "--name",
                              LOADED_TITLE, check=False).split(),
            "the new start's main window with the sheet")
        self.assertFalse(p.has_exited(), "the first program ended before its submission")
        following.stop()


if __name__ == "__main__":
    unittest.main()
