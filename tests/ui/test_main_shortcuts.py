"""The main window's shortcuts under quick focus changes, in the real program under Xvfb: after
bursts of focus moving between the main window and the menu, real Ctrl+S presses on the focused
main window save the sheet every time. With the X focus on PointerRoot, the keys belong to the
window under the pointer, as X gives them."""

import os
import unittest

from harness import Program, open_x_display, poll, xlib
from test_main_page import TIMESHEETS, MainWindow, documents, profile

CHANGES = 50
# The pause between two changes, one per burst: the focus handlers fall out of step most often
# when changes come about as fast as the page's round trips to the shell, a millisecond or a few.
GAPS = ["0", "0.001", "0.002", "0.003", "0.005"] * 3
HOLDS_CTRL_S = "return await s.globalShortcut.isRegistered('CommandOrControl+S');"


class XFocus:
    """Sets the X server's input focus as a window manager would, through a connection of the
    test's own, which is another client of the server than the program."""

    POINTER_ROOT = 1  # also RevertToPointerRoot
    NONE = 0

    def __init__(self, display):
        self._x = xlib()
        self._dpy = open_x_display(self._x, display)

    def set(self, window):
        """The focus on `window`: an id, POINTER_ROOT or NONE."""
        self._x.XSetInputFocus(self._dpy, window, self.POINTER_ROOT, 0)
        self._x.XSync(self._dpy, 0)

    def other_client_window(self, x, y):
        """A mapped 100 x 100 window of this client at (x, y); it lives as long as the
        connection."""
        window = self._x.XCreateSimpleWindow(self._dpy, self._x.XDefaultRootWindow(self._dpy),
                                             x, y, 100, 100, 0, 0, 0xffffff)
        self._x.XMapRaised(self._dpy, window)
        self._x.XSync(self._dpy, 0)
        return window

    def close(self):
        self._x.XCloseDisplay(self._dpy)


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


class PointerRootTest(unittest.TestCase):

    def test_the_window_under_the_pointer_takes_the_shortcuts(self):
        # PointerRoot is X's focus when no window manager sets one, and what focus-follows-mouse
        # managers leave: the keys go to the window under the pointer. Another client's window
        # with the focus, a prompt of the program's own under the pointer, or no focus at all
        # leave the main window without its shortcuts.
        with Program(documents=documents(profile())) as p:
            w, sheet = unsaved_sheet(p)
            w.add("2024-06-04", "09:00", "10:00")
            main = p.x_window("main")
            mx, my, mw, mh = p.client_geometry("main")
            w.element("button-settings").click()
            menu = p.client_geometry("settings")
            focus = XFocus(p.display)
            try:
                def holds(expected):
                    def agrees():
                        p.switch_to("main")
                        return (p.call_async("return await s.appWindow.isFocused();") == expected
                                and p.call_async(HOLDS_CTRL_S) == expected)
                    return agrees

                # The menu took the focus as it opened; the pointer then rests over the main
                # window with PointerRoot.
                p.xdotool("mousemove", "--sync", mx + mw // 2, my + mh // 2)
                focus.set(XFocus.POINTER_ROOT)
                w.wait(holds(True), "the main window under the pointer to hold Ctrl+S")
                p.xdotool("key", "--clearmodifiers", "ctrl+s")
                w.wait(lambda: os.path.exists(sheet), "Ctrl+S to save the sheet")
                w.click_row(0)
                p.xdotool("key", "Delete")
                w.wait(lambda: len(w.rows()) == 1, "Delete to delete the selected punch")

                # Still PointerRoot, the pointer over the menu: the menu gets the keys.
                p.xdotool("mousemove", "--sync", menu[0] + menu[2] // 2, menu[1] + menu[3] // 2)
                w.wait(holds(False), "the main window to let go of Ctrl+S for the menu")
                p.xdotool("mousemove", "--sync", mx + mw // 2 + 10, my + mh // 2)
                w.wait(holds(True), "the main window under the pointer to hold Ctrl+S again")

                # No focus at all: the server throws the keys away.
                focus.set(XFocus.NONE)
                w.wait(holds(False), "the main window to let go of Ctrl+S without a focus")

                # Another client's window has the focus; the pointer still rests over the main
                # window, which gets no key.
                focus.set(focus.other_client_window(mx + mw + 50, 50))
                w.wait(holds(False), "the main window to let go of Ctrl+S for another client")
                os.remove(sheet)
                w.click_row(0)
                p.xdotool("key", "--clearmodifiers", "ctrl+s")
                p.xdotool("key", "Delete")
                acted = poll(lambda: os.path.exists(sheet) or len(w.rows()) != 1, 2)
                self.assertFalse(acted, "a shortcut acted on the main window")
            finally:
                focus.close()


if __name__ == "__main__":
    unittest.main()
