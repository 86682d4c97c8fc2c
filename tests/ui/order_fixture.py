"""Large sheets, and the checks that the windows' changes of the sheet landed in one order, for
the UI tests that press keys and buttons while a sheet loads, saves or is modified.

    a = big_sheet("2024-06-09", 2000, 0)          # (text, rows), the rows in file order
    load_from_menu(p, path, press=lambda: p.xdotool("key", "ctrl+s"), delay=0.1, focus=main_id)
    agreement = Agreement(p, w, {"a.qmrk": a_text, "b.qmrk": b_text})
    agreement.wait(current="b.qmrk", week="2024-06-16", rows=b_rows, saves=1)

`Agreement` waits until the sheet files on disk, the table, the window title and "cache.json"
tell the same story: the current sheet is the one the cache names as "lastFile", the title
names it, the table holds the rows expected of it, the cache's "weekEndDate" is its week, and
every sheet file on disk is either as the test wrote it or as the test expects it now.
"""

import contextlib
import datetime
import json
import os
import re
import time

import harness
from prompts_fixture import OPEN_TITLE, click, dialog_shown, until_dialog_goes
from test_main_page import CONFIG, TIMESHEETS, TIMESTAMP, MainWindow, documents, profile

HEADER = "ada@example.org^Lovelace^Ada^{week}^^^^"


def clock(minutes):
    hour, minute = divmod(minutes, 60)
    return f"{(hour + 11) % 12 + 1}:{minute:02d} {'AM' if hour < 12 else 'PM'}"


def big_sheet(week, punches, seed):
    """A sheet of the week that ends on `week` with `punches` lines, as the program writes
    them (so that saving it unchanged gives the same bytes); its text and its rows."""
    end = datetime.date.fromisoformat(week)
    rows = []
    for i in range(punches):
        date = (end - datetime.timedelta(days=(i * 3 + seed) % 7)).isoformat()
        length = 15 * (1 + (i + seed) % 8)
        start = 6 * 60 + ((i + seed) % 48) * 15
        rows.append([date, clock(start), clock(start + length),
                     f"{length // 60}:{length % 60:02d}", str(1000 + i), "CAT-1", "ORG-N",
                     f"{week} line {i}"])
    text = "\n".join([HEADER.format(week=week)] + ["^".join(r) for r in rows]) + "\n"
    return text, rows


# The two sheets of the load tests: 2,000 punches each, of two weeks one after the other.
SHEETS = {"a.qmrk": ("2024-06-09",) + big_sheet("2024-06-09", 2000, 0),
          "b.qmrk": ("2024-06-16",) + big_sheet("2024-06-16", 2000, 3)}


@contextlib.contextmanager
def showing_sheet_a():
    """The program started with a.qmrk as the cached last sheet and b.qmrk beside it; gives the
    program, its main window and the Agreement of the two files once a.qmrk is on screen."""
    texts = {name: text for name, (_, text, _) in SHEETS.items()}
    docs = documents(profile(lastFile="a.qmrk"),
                     **{TIMESHEETS + name: text for name, text in texts.items()})
    with harness.Program(documents=docs) as p:
        w = MainWindow(p)
        agreement = Agreement(p, w, texts)
        week, _, rows = SHEETS["a.qmrk"]
        agreement.wait("a.qmrk", week, rows)
        yield p, w, agreement


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def type_into_file_dialog(p, wid, path):
    """Types the path into the open-file dialog's location entry, without opening it."""
    p.xdotool("windowfocus", "--sync", wid)
    # The chooser takes its keys only once it has started up (a Return that it did not take is
    # tried again, see load_from_menu).
    time.sleep(0.5)
    p.xdotool("key", "--clearmodifiers", "ctrl+l")
    time.sleep(0.3)
    p.xdotool("key", "--clearmodifiers", "ctrl+a")
    p.xdotool("type", "--delay", "20", path)
    time.sleep(0.3)


def window_origin(p, window_id):
    """The top-left corner of the X window on the screen."""
    info = harness.run(["xwininfo", "-id", window_id], env=p.env).stdout
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
    return field("Absolute upper-left X"), field("Absolute upper-left Y")


def main_window_id(p):
    """The main window's X window; its title changes with every sheet, the prompts' never
    begin like it."""
    found = harness.wait_for(
        lambda: p.xdotool("search", "--onlyvisible", "--name", "^Tallyhall", check=False).split(),
        "the main window to be shown")
    if len(found) != 1:
        raise AssertionError(f"{len(found)} X windows have a title beginning with Tallyhall")
    return found[0]


def screen_point(p, label, element_id, window_id=None):
    """The middle of the element on the X screen, where a real click hits it."""
    p.switch_to(label)
    x, y = p.driver.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return [r.x + r.width / 2, r.y + r.height / 2];", element_id)
    left, top = window_origin(p, window_id or p.x_window(label))
    return int(left + x), int(top + y)


def click_at(p, point):
    p.xdotool("mousemove", point[0], point[1], "click", "1")


def take_shortcuts(p, window_id):
    """Gives the main window the focus, as a click on it would, and waits until it holds its
    shortcuts (it takes them during its start-up)."""
    p.xdotool("windowfocus", "--sync", window_id)
    p.switch_to("main")
    # Asked as often as the page answers: a press after this is timed from the load's start.
    deadline = harness.Deadline("the main window to take its shortcuts")
    while not p.call_async("return await s.globalShortcut.isRegistered('CommandOrControl+S');"):
        deadline.check()


def load_from_menu(p, path, press=None, delay=0.0, focus=None):
    """Menu (already open), Load File, the path typed into the chooser, Return. `press`, a
    function, runs `delay` seconds after the main window has heard the menu's "load-file",
    while it takes the load up. With `focus` (the main window's X window), the main window gets
    the focus and its shortcuts right after Return, as after a click on it. A Return that the
    chooser did not take is tried again."""
    click(p, "settings", "button-open-file")
    dialog_shown(p, OPEN_TITLE)
    p.switch_to("main")
    p.driver.execute_script(
        "if (!window.__loadWatch) {"
        "  window.__loadWatch = true;"
        "  window.__tallyhall.listen('load-file', () => { window.__loadHeard = true; });"
        "}")

    def attempt(wid):
        type_into_file_dialog(p, wid, path)
        p.switch_to("main")
        p.driver.execute_script("window.__loadHeard = false;")
        p.xdotool("key", "Return")
        if focus is not None:
            take_shortcuts(p, focus)
        if press is not None:
            # Asked as often as the page answers, so that the press is timed from the moment
            # the main window heard the menu; a Return that the chooser lost never comes.
            heard = harness.Deadline("the menu's load-file", 10)
            while not p.driver.execute_script("return window.__loadHeard"):
                if heard.passed():
                    return
            time.sleep(delay)
            press()
    until_dialog_goes(p, OPEN_TITLE, "the open-file dialog to take " + path, attempt, patience=2)
    if press is not None and not p.driver.execute_script("return window.__loadHeard"):
        raise AssertionError("the menu sent no load-file for " + path)


def sheet_name(sunday):
    return f"{sunday}_LovelaceAda.qmrk"


class Agreement:
    """What the main window shows and what is on disk, compared with what the test expects."""

    def __init__(self, p, window, files):
        self.p = p
        self.w = window
        # Sheet file name -> the text it must have; a name that must not exist maps to None.
        self.files = dict(files)
        self.timesheets = os.path.join(p.documents, TIMESHEETS)
        self.cache_path = os.path.join(p.documents, CONFIG, "cache.json")
        window.js("""
            if (!window.__saves) {
              window.__saves = 0;
              const log = console.log.bind(console);
              console.log = (...parts) => {
                if (parts.join(' ') === 'SAVED!') window.__saves += 1;
                log(...parts);
              };
            }""")

    def saves(self):
        """How many saves the main page has finished since the agreement began watching."""
        return self.w.js("return window.__saves")

    def problems(self, current, week, rows, saves=None, saved=False):
        found = []
        on_disk = {}
        for name in os.listdir(self.timesheets):
            # A save's own temporary file is no sheet; it is renamed or gone a moment later.
            if name.startswith(".") and ".tallyhall-save-" in name:
                continue
            try:
                on_disk[name] = read(os.path.join(self.timesheets, name))
            except FileNotFoundError:
                pass  # a file that a save replaced between the listing and the read
        for name, text in self.files.items():
            if on_disk.get(name) != text:
                shown = on_disk.get(name)
                found.append(f"{name} on disk is " +
                             ("missing" if shown is None else repr(shown[:120]) + "..."))
        for name in on_disk.keys() - self.files.keys():
            found.append(f"{name} is on disk, unexpected")
        try:
            cache = json.loads(read(self.cache_path))
        except (OSError, ValueError) as e:
            return found + [f"cache.json: {e}"]
        if (cache.get("lastFile"), cache.get("weekEndDate")) != (current, week):
            found.append(f"cache.json names {cache.get('lastFile')} of {cache.get('weekEndDate')}")
        title = self.w.title()
        if not re.fullmatch(r"Tallyhall 0\.7\.0 - " + re.escape(current) +
                            "( - Saved At: " + TIMESTAMP + ")" + ("" if saved else "?"), title):
            found.append(f"the title is {title!r}")
        shown_rows = self.w.rows()
        if shown_rows != rows:
            found.append(f"the table has {len(shown_rows)} rows, first {shown_rows[:1]}, "
                         f"not the {len(rows)} expected, first {rows[:1]}")
        if saves is not None and self.saves() != saves:
            found.append(f"{self.saves()} saves finished, not {saves}")
        return found

    def wait(self, current, week, rows, saves=None, saved=False, what=""):
        """Waits until everything agrees on `current` (a file name) of `week` with `rows` in
        the table (and, when given, the number of finished saves; with `saved`, the title of a
        save); fails with what disagrees, after `what` happened."""
        last = []

        def agreed():
            nonlocal last
            last = self.problems(current, week, rows, saves, saved)
            return not last
        harness.wait_for(agreed, lambda: f"the sheet to agree after {what or 'the start'}: " +
                         "; ".join(last))
