"""The update offer with release notes that are long or odd: the windows and the instance guard
answer throughout while the offer is built and shown, the dialog fits the screen with its
notes in a scrolling area, Yes and No are clicked where they are drawn, and the notes are shown
whole, with what cannot be shown as text replaced."""

import re
import threading
import time
import unittest

import harness
from harness import SETTLED_DOCUMENTS, Program
from instance_fixture import second_start
from update_fixture import (MANIFEST_PATH, OFFER_TITLE, RESTART_TITLE, Held, answer, dialog,
                            dialog_text, marking_release, wait_for_notice)

HEADER = ("Quillmar Tallyhall 0.8.0 is now available -- you have 0.7.0.\n\n"
          "Would you like to install it now?\n\nRelease Notes:\n")
SCREEN_WIDTH, SCREEN_HEIGHT = (int(n) for n in harness.SCREEN.split("x")[:2])
# What "the windows answer" allows for one answer of the main window's page: a bound that only
# a freeze breaks. The offer of 20,000 lines used to hold the event loop for 108 s; the slowest
# answer seen on a loaded machine (whole-suite rounds with half the cores busy) is 1.1 s, so
# 10 s leaves that ninefold and is still a tenth of the freeze. How far the dialog delays the
# answers short of a freeze is a benchmark's figure (bench/long_dialog.sh), not this test's.
ANSWER_LIMIT = 10.0 * harness.SLOWNESS
R = "\ufffd"

# 20,000 short lines, 320 KB: the program stood still for 108 s.
MANY_LINES = "\n".join(f"Line {i:05d}: sheets load faster." for i in range(20000))
# One line of a megabyte, in words: drawn as overprinted garbage, and a long stall.
ONE_LONG_LINE = " ".join(["abcdefg"] * 125000)
# Controls that a text widget takes as line ends, refuses (NUL) or draws as boxes, and a
# character with hundreds of combining marks on it, again and again.
ODD = ("tab\there\r\nnext\rline\x00nul\x1b[2Jesc\x7fdel\x85nel\x9bcsi\n"
       + "\n".join("z" + "\u0301" * 400 + " end" for _ in range(300)))
ODD_SHOWN = (f"tab\there\nnext\nline{R}nul{R}[2Jesc{R}del{R}nel{R}csi\n"
             + "\n".join("z" + "\u0301" * 16 + " end" for _ in range(300)))


class MainWindowAnswers(threading.Thread):
    """Asks the main window's page for an answer of the back end, one after another, and keeps
    how long each took, until stopped."""

    def __init__(self, p):
        super().__init__(daemon=True)
        self._p = p
        self._stopping = threading.Event()
        self.times = []
        self.failure = None

    def run(self):
        try:
            while not self._stopping.is_set():
                started = time.monotonic()
                if self._p.invoke("is_sunday", {"date": "2026-12-13"}) is not True:
                    raise AssertionError("the main window's answer is not true")
                self.times.append(time.monotonic() - started)
        except Exception as e:  # kept for the test, which fails with it
            self.failure = e

    def stop(self):
        self._stopping.set()
        self.join(harness.STEP_LIMIT)
        if self.is_alive():
            raise harness.timed_out("the main window's last answer", harness.STEP_LIMIT)


def geometry(p, wid):
    """(x, y, width, height) of an X window on the screen, from xwininfo."""
    info = harness.run(["xwininfo", "-id", wid], env=p.env).stdout
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height"))


def click_button(p, wid, yes):
    """Clicks Yes or No with the pointer where the dialog draws them: one row along its bottom
    edge, No on the left half, Yes on the right."""
    x, y, width, height = geometry(p, wid)
    p.xdotool("mousemove", "--sync", x + width * (3 if yes else 1) // 4, y + height - 12)
    p.xdotool("click", "1")


class LongNotesTest(unittest.TestCase):
    def test_long_or_odd_notes_leave_the_program_answering_in_a_dialog_that_fits(self):
        cases = [
            ("many lines", MANY_LINES, lambda shown: shown == MANY_LINES, True),
            ("one long line", ONE_LONG_LINE,
             lambda shown: (shown.replace("\n", " ") == ONE_LONG_LINE
                            and max(map(len, shown.split("\n"))) <= 2000), False),
            ("odd characters", ODD, lambda shown: shown == ODD_SHOWN, False),
        ]
        for name, notes, shown_as_expected, yes in cases:
            with self.subTest(name), marking_release(notes=notes) as release:
                manifest = Held(release.server.routes[MANIFEST_PATH])
                release.server.routes[MANIFEST_PATH] = manifest
                with Program(documents=SETTLED_DOCUMENTS, binary=release.copy.path,
                             env=release.env) as p:
                    p.switch_to("main")
                    answers = MainWindowAnswers(p)
                    answers.start()
                    try:
                        manifest.release()
                        wid = dialog(p, OFFER_TITLE)
                        # A second start meanwhile is taken up by the running instance.
                        started = time.monotonic()
                        relayed = second_start(release.copy.path, p.env, ["--while-offered"])
                        relay_seconds = time.monotonic() - started
                        # The whole text, once it is all in.
                        text = dialog_text(p, wid, lambda t: t.startswith(HEADER) and
                                           shown_as_expected(t[len(HEADER):]))
                    finally:
                        answers.stop()
                    self.assertIsNone(answers.failure)
                    self.assertGreater(len(answers.times), 0)
                    self.assertLess(max(answers.times), ANSWER_LIMIT,
                                    f"the slowest of {len(answers.times)} answers")
                    self.assertEqual(relayed.returncode, 0, relayed.stderr)
                    self.assertNotIn("did not take the command line up", relayed.stderr)
                    self.assertLess(relay_seconds, 10, "the relay waited for the instance")
                    self.assertIn('"--while-offered"]', p.program_stdout())
                    self.assertTrue(text.startswith(HEADER))

                    x, y, width, height = geometry(p, wid)
                    self.assertGreaterEqual(x, 0)
                    self.assertGreaterEqual(y, 0)
                    self.assertLessEqual(x + width, SCREEN_WIDTH)
                    self.assertLessEqual(y + height, SCREEN_HEIGHT)

                    click_button(p, wid, yes)
                    if yes:
                        answer(p, dialog(p, RESTART_TITLE), yes=False)
                        wait_for_notice(p, "the new version runs from the next start")
                        self.assertEqual(release.copy.bytes(), release.package)
                    else:
                        wait_for_notice(p, "version 0.8.0 was declined")
                        self.assertEqual(release.copy.bytes(), release.copy.original)
                    self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-14"}), False)


if __name__ == "__main__":
    unittest.main()
