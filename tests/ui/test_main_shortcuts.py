"""The main window's shortcuts under quick focus changes, in the real program under Xvfb: after
bursts of focus moving between the main window and the menu, real Ctrl+S presses on the focused
main window save the sheet every time."""

import os
import unittest

from harness import Program, poll
from test_main_page import TIMESHEETS, MainWindow, documents, profile

CHANGES = 50
# The pause between two changes, one per burst: the focus handlers fall out of step most often
# when changes come about as fast as the page's round trips to the shell, a millisecond or a few.
GAPS = ["0", "0.001", "0.002", "0.003", "0.005"] * 3
HOLDS_CTRL_S = "return await s.globalShortcut.isRegistered('CommandOrControl+S');"


def unsaved_sheet(p):
    """The main window with a current file and a punch to save; gives it and the file's path."""
    w = MainWindow(p)
    w.emit("set-cur-file", {"fileName": "week.qmrk"})
    w.add("2024-06-03", "09:00", "10:00")
    return w, os.path.join(p.documents, TIMESHEETS, "week.qmrk")


class ShortcutFocusTest(unittest.TestCase):

    def test_ctrl_s_saves_after_every_burst_of_focus_changes(self):
        with Program(documents=documents(profile())) as p:
            w, sheet = unsaved_sheet(p)
            main = p.x_window("main")
            w.element("button-settings").click()
            menu = p.x_window("settings")

            def shortcut_taken():
                p.switch_to("main")
                return (p.call_async("return await s.appWindow.isFocused();")
                        and p.call_async(HOLDS_CTRL_S))

            for round_number, gap in enumerate(GAPS):
                with self.subTest(round=round_number, gap=gap):
                    # One xdotool run, so that the pauses are the gap and nothing more; the last
                    # change gives the focus to the main window.
                    burst = []
                    for change in range(CHANGES):
                        burst += ["windowfocus", main if change % 2 else menu, "sleep", gap]
                    p.xdotool(*burst, "windowfocus", "--sync", main)
                    w.wait(shortcut_taken, "the focused main window to hold Ctrl+S")
                    if os.path.exists(sheet):
                        os.remove(sheet)
                    p.xdotool("key", "--clearmodifiers", "ctrl+s")
                    w.wait(lambda: os.path.exists(sheet), "Ctrl+S to save the sheet")

    def test_a_shortcut_held_down_leaves_the_window_its_shortcuts(self):
        # While a shortcut's key is down, its key grab makes the toolkit report the focus as
        # gone from the window, though the window keeps it; the main window must not let go of
        # its shortcuts then, or a second press soon after reaches it as a plain key.
        with Program(documents=documents(profile())) as p:
            w, sheet = unsaved_sheet(p)
            p.xdotool("windowfocus", "--sync", p.x_window("main"))
            p.switch_to("main")
            w.wait(lambda: p.call_async(HOLDS_CTRL_S), "the focused main window to hold Ctrl+S")
            p.call_async("window.__focus = []; s.appWindow.onFocusChanged("
                         "(e) => window.__focus.push(e.payload));")
            p.xdotool("keydown", "--clearmodifiers", "ctrl+s")
            try:
                w.wait(lambda: os.path.exists(sheet), "Ctrl+S to save the sheet")
                w.wait(lambda: False in w.js("return window.__focus"),
                       "the grab's report that the focus left")
                # The main page heard that report before this test's listener did, and asks
                # the window at once: had it let go of the shortcut, it would have by now.
                let_go = poll(lambda: not p.call_async(HOLDS_CTRL_S), 1)
                self.assertFalse(let_go, "the main window let go of Ctrl+S while it was held")
            finally:
                p.xdotool("keyup", "ctrl+s")
            os.remove(sheet)
            p.xdotool("key", "--clearmodifiers", "ctrl+s")
            w.wait(lambda: os.path.exists(sheet), "the next Ctrl+S to save the sheet")


if __name__ == "__main__":
    unittest.main()
