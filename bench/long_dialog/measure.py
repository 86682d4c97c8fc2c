"""The main window's answers while the update offer's dialog fills with long release notes,
against its answers while the offer's dialog shows a short note, in the same run.

The real program runs under WebKitWebDriver (the harness of the UI tests) with an update
check that finds an offer of release notes as test_update_offer_long_notes makes them (20,000
short lines; one line of a megabyte). A thread asks the main window's page for one answer of
the back end after another ("is_sunday"), as that test does, and keeps how long each took:
first while the offer comes and its dialog fills, until the dialog shows the whole text; then,
once the offer has been declined and its dialog has gone, for as many answers again with no
dialog. Each round is a fresh program; every round gives the slowest answer of each phase.

A dialog's coming up costs the slowest answer the same whatever its text (GTK makes and maps
the dialog in one step, and the main window, losing the focus to it, is drawn again whole), so
the long notes are held against an offer with a short note, which GTK's ordinary message box
shows: their ratio is what the length of the text costs. The answers with no dialog are
printed beside them for scale.
"""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(os.environ.get("BUILD", "build-bench"))
# The program copy of the update fixture is made from TALLYHALL_BINARY.
os.environ["TALLYHALL_BINARY"] = os.path.join(BUILD, "tallyhall")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "ui"))

from harness import SETTLED_DOCUMENTS, Program, wait_for  # noqa: E402
from test_update_offer_long_notes import (HEADER, MANY_LINES, ONE_LONG_LINE,  # noqa: E402
                                          MainWindowAnswers)
from update_fixture import (MANIFEST_PATH, OFFER_TITLE, Held, answer, dialog,  # noqa: E402
                            dialog_text, marking_release, wait_for_notice)

ROUNDS = int(os.environ.get("LONG_DIALOG_ROUNDS", "5"))
# The slowest answer while long notes fill the dialog, against the slowest while a short note
# shows: a dialog that takes its text in pieces between the event loop's other work costs no
# more than one that shows a line; one that holds the loop for its text misses it many times.
TARGET_RATIO = 1.5
SHORT_NOTE = "Sheets load faster."
FLOOR = ("a short note", SHORT_NOTE, lambda shown: shown == SHORT_NOTE)
CASES = [
    ("20,000 lines", MANY_LINES, lambda shown: shown == MANY_LINES),
    ("one line of a megabyte", ONE_LONG_LINE,
     lambda shown: shown.replace("\n", " ") == ONE_LONG_LINE),
]


def one_round(notes, shown_whole):
    """(slowest answer while the dialog fills, slowest of as many with no dialog, answers), s."""
    with marking_release(notes=notes) as release:
        manifest = Held(release.server.routes[MANIFEST_PATH])
        release.server.routes[MANIFEST_PATH] = manifest
        with Program(documents=SETTLED_DOCUMENTS, binary=release.copy.path,
                     env=release.env) as p:
            p.switch_to("main")
            filling = MainWindowAnswers(p)
            filling.start()
            try:
                manifest.release()
                wid = dialog(p, OFFER_TITLE)
                dialog_text(p, wid, lambda t: t.startswith(HEADER) and
                            shown_whole(t[len(HEADER):]))
            finally:
                filling.stop()
            if filling.failure:
                raise filling.failure
            answer(p, wid, yes=False)
            wait_for_notice(p, "version 0.8.0 was declined")
            count = len(filling.times)
            quiet = MainWindowAnswers(p)
            quiet.start()
            try:
                wait_for(lambda: len(quiet.times) >= count or quiet.failure,
                         f"{count} answers with no dialog")
            finally:
                quiet.stop()
            if quiet.failure:
                raise quiet.failure
            return max(filling.times), max(quiet.times[:count]), count


def measure(notes, shown_whole):
    """The medians over the rounds: slowest answer with the dialog, with none; and the rounds."""
    rounds = [one_round(notes, shown_whole) for _ in range(ROUNDS)]
    return (statistics.median(r[0] for r in rounds), statistics.median(r[1] for r in rounds),
            rounds)


def spread(rounds):
    return (f"rounds: {min(r[0] for r in rounds) * 1000:.0f} to "
            f"{max(r[0] for r in rounds) * 1000:.0f} ms, as many answers: "
            f"{min(r[2] for r in rounds)} to {max(r[2] for r in rounds)}")


def main():
    load_before = os.getloadavg()[0]
    name, notes, shown_whole = FLOOR
    floor, floor_quiet, rounds = measure(notes, shown_whole)
    print(f"main window's slowest answer while the offer's dialog shows {name}, median of "
          f"{ROUNDS} rounds: {floor * 1000:.0f} ms, with no dialog {floor_quiet * 1000:.0f} ms; "
          f"{spread(rounds)}", flush=True)
    for name, notes, shown_whole in CASES:
        filling, quiet, rounds = measure(notes, shown_whole)
        print(f"main window's slowest answer while the offer's dialog fills with {name}, median "
              f"of {ROUNDS} rounds: {filling * 1000:.0f} ms, with a short note "
              f"{floor * 1000:.0f} ms, ratio {filling / floor:.2f} (target <= {TARGET_RATIO}); "
              f"with no dialog {quiet * 1000:.0f} ms; {spread(rounds)}", flush=True)
    print(f"load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
