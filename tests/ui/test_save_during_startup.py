"""Save (Ctrl+S or a click) pressed while the last session's sheet of 2,000 punches is still
loading at start-up: it waits for the load and writes that sheet as it is, instead of asking
for a new file and writing the loaded rows under another week's name."""

import time
import unittest

from selenium.common.exceptions import WebDriverException

import harness
from harness import Program
from order_fixture import SHEETS, Agreement, click_at, main_window_id, window_origin
from test_main_page import TIMESHEETS, MainWindow, documents, profile

_, A_TEXT, A_ROWS = SHEETS["a.qmrk"]

# How the user saves, and when: seconds after the button works (its page has filled the time
# lists, which it does right after wiring its buttons), or for the keys after the window holds
# its shortcuts, which it takes later in its start-up.
# The start-up's own pace varies, so the earliest press comes more than once, and once as a
# run of clicks 0.02 s apart over 0.4 s, as an impatient user gives them.
PRESSES = [("click", 0.0), ("click", 0.0), ("clicks", 0.02), ("click", 0.02), ("ctrl+s", 0.0),
           ("click", 0.05), ("click", 0.1), ("ctrl+s", 0.1), ("click", 0.25), ("click", 0.4)]

_BUTTON_WORKS = """
const times = document.getElementById('start-time-input');
if (!times || times.options.length === 0) return null;
const r = document.getElementById('button-save').getBoundingClientRect();
return [r.x + r.width / 2, r.y + r.height / 2];"""


def wait_page(p, what, script):
    """Asks the starting page as often as it answers until `script` gives a value."""
    deadline = harness.Deadline("the main page to " + what)
    while True:
        try:
            value = p.driver.execute_script(script)
        except WebDriverException:
            value = None  # the page is still being set up
        if value:
            return value
        deadline.check()


def press_save(p, how, delay):
    if how == "ctrl+s":
        wait_page(p, "get its shell", "return !!window.__tallyhall")
        harness.wait_for(lambda: p.call_async(
            "return await s.globalShortcut.isRegistered('CommandOrControl+S');"),
            "the main window to take its shortcuts")
        time.sleep(delay)
        p.xdotool("key", "--clearmodifiers", "ctrl+s")
    else:
        # Without a window manager the main window's client area is where the system put it.
        left, top = window_origin(p, main_window_id(p))
        x, y = wait_page(p, "wire its buttons", _BUTTON_WORKS)
        point = (int(left + x), int(top + y))
        if how == "clicks":
            for _ in range(int(0.4 / delay)):
                click_at(p, point)
                time.sleep(delay)
        else:
            time.sleep(delay)
            click_at(p, point)


class SaveDuringStartupTest(unittest.TestCase):

    def test_a_save_during_the_startup_load_writes_the_loaded_sheet(self):
        docs = documents(profile(lastFile="a.qmrk"), **{TIMESHEETS + "a.qmrk": A_TEXT})
        for how, delay in PRESSES:
            with self.subTest(press=how, delay=delay), \
                    Program(documents=docs, wait_for_page=False) as p:
                press_save(p, how, delay)
                w = MainWindow(p)
                agreement = Agreement(p, w, {"a.qmrk": A_TEXT})
                agreement.wait("a.qmrk", "2024-06-09", A_ROWS, saved=True,
                               what=f"{how} {delay} s into the start-up")
                self.assertEqual(p.labels(), ["main"])


if __name__ == "__main__":
    unittest.main()
