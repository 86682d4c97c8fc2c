"""The main window's shortcuts, Ctrl+S and Delete, in the real program under Xvfb, with real
keys: they act whenever the X server gives the main window the keys, at once, in every focus
model: with no window manager (the focus on PointerRoot, where the window under the pointer
gets the keys; a prompt closing under the pointer; quick focus changes) and under openbox,
which gives the focus on a click. While another program has the keys, it gets them and the
main sheet stays as it was. Judged by the sheet file and the table."""

import ctypes
import os
import time
import unittest

import harness
from harness import Program, open_x_display, poll, xlib
from order_fixture import screen_point, window_origin
from test_main_page import TIMESHEETS, MainWindow, documents, profile

CHANGES = 50
# The pause between two focus changes, one per burst: changes about as fast as the page's
# round trips to the shell, a millisecond or a few, are the ones that lost keys once.
GAPS = ["0", "0.001", "0.002", "0.003", "0.005"] * 2
# How long a check that a shortcut did nothing waits for it to act all the same; a slow
# machine can only pass it, never fail it.
QUIET = 2


class XKeyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("x_root", ctypes.c_int),
                ("y_root", ctypes.c_int), ("state", ctypes.c_uint), ("keycode", ctypes.c_uint),
                ("same_screen", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xkey", XKeyEvent), ("pad", ctypes.c_long * 24)]


class XClient:
    """A connection of the test's own to the X server, another client than the program, as a
    window manager or another program is: it sets and reads the input focus, and makes the
    window of another program, which records the keys it gets."""

    NONE = 0
    POINTER_ROOT = 1  # also RevertToPointerRoot
    KEY_PRESS = 2
    KEY_PRESS_MASK = 1
    CONTROL_MASK = 4

    def __init__(self, display):
        self._x = xlib()
        self._x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self._x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self._x.XStringToKeysym.restype = ctypes.c_ulong
        self._x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self._xtest = ctypes.CDLL("libXtst.so.6")
        self._xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                  ctypes.c_ulong]
        self._dpy = open_x_display(self._x, display)
        self._s = self._x.XKeysymToKeycode(self._dpy, self._x.XStringToKeysym(b"s"))

    def close(self):
        self._x.XCloseDisplay(self._dpy)

    def set_focus(self, window):
        """The focus on `window`: an id, POINTER_ROOT or NONE."""
        self._x.XSetInputFocus(self._dpy, window, self.POINTER_ROOT, 0)
        self._x.XSync(self._dpy, 0)

    def focus_within(self, window):
        """Whether the X focus rests on `window` (an id) or on a window inside it."""
        focus, revert = ctypes.c_ulong(), ctypes.c_int()
        self._x.XGetInputFocus(self._dpy, ctypes.byref(focus), ctypes.byref(revert))
        at = focus.value
        while at not in (self.NONE, self.POINTER_ROOT):
            if at == window:
                return True
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.c_void_p(), ctypes.c_uint()
            if not self._x.XQueryTree(self._dpy, at, ctypes.byref(root), ctypes.byref(parent),
                                      ctypes.byref(children), ctypes.byref(count)):
                return False
            if children:
                self._x.XFree(children)
            if at == root.value:
                return False
            at = parent.value
        return False

    def wait_focus(self, window, what):
        """Returns as soon as the X focus is on `window`."""
        deadline = harness.Deadline(what)
        while not self.focus_within(window):
            deadline.check()
            time.sleep(0.001)

    def press(self, *keysyms):
        """Presses the keys in order and lets go of them in reverse, through XTEST as xdotool
        does, at the instant of the call (an xdotool run takes a while to start)."""
        codes = [self._x.XKeysymToKeycode(self._dpy, self._x.XStringToKeysym(k.encode()))
                 for k in keysyms]
        for code in codes:
            self._xtest.XTestFakeKeyEvent(self._dpy, code, 1, 0)
        for code in reversed(codes):
            self._xtest.XTestFakeKeyEvent(self._dpy, code, 0, 0)
        self._x.XSync(self._dpy, 0)

    def press_once_focused(self, window, what, *keysyms):
        """A press of the keys at the instant the X focus is on `window`."""
        return lambda: (self.wait_focus(window, what), self.press(*keysyms))

    def set_auto_repeat(self, delay_ms, interval_ms):
        """Held keys repeat, after `delay_ms` every `interval_ms` (the harness's X server starts
        with repetition off)."""
        self._x.XkbSetAutoRepeatRate.argtypes = [ctypes.c_void_p] + [ctypes.c_uint] * 3
        self._x.XAutoRepeatOn.argtypes = [ctypes.c_void_p]
        use_core_keyboard = 0x100
        self._x.XkbSetAutoRepeatRate(self._dpy, use_core_keyboard, delay_ms, interval_ms)
        self._x.XAutoRepeatOn(self._dpy)
        self._x.XSync(self._dpy, 0)

    def other_program_window(self, x, y):
        """A mapped 100 x 100 window of this client at (x, y) that records its key presses;
        it lives as long as the connection."""
        window = self._x.XCreateSimpleWindow(self._dpy, self._x.XDefaultRootWindow(self._dpy),
                                             x, y, 100, 100, 0, 0, 0xffffff)
        self._x.XSelectInput(self._dpy, window, self.KEY_PRESS_MASK)
        self._x.XMapRaised(self._dpy, window)
        self._x.XSync(self._dpy, 0)
        return window

    def got_ctrl_s(self):
        """Whether a window of this client got Ctrl+S since the last call."""
        self._x.XSync(self._dpy, 0)
        got = False
        event = XEvent()
        while self._x.XPending(self._dpy):
            self._x.XNextEvent(self._dpy, ctypes.byref(event))
            key = event.xkey
            if (event.type == self.KEY_PRESS and key.keycode == self._s
                    and key.state & self.CONTROL_MASK):
                got = True
        return got


class Sheet:
    """The main window's current sheet: its file, written by Ctrl+S, and its table, which
    Delete changes."""

    def __init__(self, p, punches):
        self.p = p
        self.w = w = MainWindow(p)
        w.emit("set-cur-file", {"fileName": "week.qmrk"})
        for i in range(punches):
            w.add(f"2024-06-0{3 + i}", "09:00", "10:00", note=f"punch {i}")
        self.path = os.path.join(p.documents, TIMESHEETS, "week.qmrk")

    def _written(self):
        """The punch lines of the file, or None while there is none."""
        try:
            with open(self.path, encoding="utf-8") as f:
                return f.read().splitlines()[1:]
        except FileNotFoundError:
            return None

    def press_saves(self, press, what):
        """Calls `press`, which presses Ctrl+S, and waits for the file to hold the table's
        punches."""
        if os.path.exists(self.path):
            os.remove(self.path)
        press()
        rows = len(self.w.rows())
        self.w.wait(lambda: self._written() is not None and len(self._written()) == rows,
                    f"{what} to save the sheet's {rows} punches")

    def press_deletes(self, press, what):
        """Selects the top punch, calls `press`, which presses Delete, and waits for the punch
        to go."""
        rows = self.w.rows()
        self.w.click_row(0)
        press()
        self.w.wait(lambda: self.w.rows() == rows[1:], f"{what} to delete the selected punch")

    def press_does_nothing(self, press, what):
        """Selects the top punch, calls `press`, and checks that neither the file nor the table
        changes."""
        if os.path.exists(self.path):
            os.remove(self.path)
        rows = self.w.rows()
        self.w.click_row(0)
        press()
        if poll(lambda: os.path.exists(self.path) or self.w.rows() != rows, QUIET):
            raise AssertionError(f"{what} acted on the main window")


CTRL_S = ["key", "--clearmodifiers", "ctrl+s"]
DELETE = ["key", "Delete"]


def xdotool(p, *args):
    """A press made by one xdotool run with the arguments."""
    return lambda: p.xdotool(*args)


def centre(geometry):
    x, y, width, height = geometry
    return x + width // 2, y + height // 2


class NoWindowManagerTest(unittest.TestCase):

    def test_a_prompt_closing_while_the_pointer_rests_on_the_main_window_leaves_it_the_keys(self):
        # The pointer rests on the main window beside the prompt, which closes by its own
        # action (here a press of its Cancel that does not move the pointer): X gives the keys
        # back to the main window, as the focus reverts to the root, and GTK reports no focus
        # change for it.
        with Program(documents=documents(profile())) as p:
            sheet = Sheet(p, 4)
            w = sheet.w
            main = p.client_geometry("main")

            def menu():
                w.element("button-settings").click()

            def modify():
                w.click_row(0)
                w.element("button-modify").click()

            def submit():
                p.invoke("open_submit_sheet", {"x": main[0], "y": main[1]})

            for label, open_prompt in [("settings", menu), ("modify_punch", modify),
                                       ("submit_sheet", submit)]:
                with self.subTest(prompt=label):
                    open_prompt()
                    x, y, width, height = p.client_geometry(label)
                    beside = (x + width + (main[0] + main[2] - x - width) // 2,
                              main[1] + main[3] // 2)
                    self.assertLess(beside[0], main[0] + main[2], "no room beside the prompt")
                    p.xdotool("mousemove", "--sync", *beside)
                    p.switch_to(label)
                    # After the script's answer: a window that goes during a script leaves the
                    # driver without one.
                    p.driver.execute_script("setTimeout(() => "
                                            "document.getElementById('button-cancel').click());")
                    p.wait_until_closed(label)
                    sheet.press_saves(xdotool(p, *CTRL_S), f"Ctrl+S after the {label} closed")
                    sheet.press_deletes(xdotool(p, *DELETE), f"Delete after the {label} closed")

    def test_ctrl_s_saves_at_once_after_every_burst_of_focus_changes(self):
        with Program(documents=documents(profile())) as p:
            sheet = Sheet(p, 1)
            main = p.x_window("main")
            sheet.w.element("button-settings").click()
            menu = p.x_window("settings")
            for round_number, gap in enumerate(GAPS):
                with self.subTest(round=round_number, gap=gap):
                    # One xdotool run, so that the pauses are the gap and nothing more; the last
                    # change gives the focus to the main window, and Ctrl+S follows at once.
                    burst = []
                    for change in range(CHANGES):
                        burst += ["windowfocus", main if change % 2 else menu, "sleep", gap]
                    sheet.press_saves(xdotool(p, *burst, "windowfocus", "--sync", main, *CTRL_S),
                                      f"Ctrl+S right after burst {round_number}")

    def test_with_the_focus_on_pointer_root_the_window_under_the_pointer_has_the_keys(self):
        # PointerRoot is X's focus when no window manager sets one, and what focus-follows-mouse
        # managers leave. A prompt of the program's own or another program under the pointer,
        # another program with the focus, or no focus at all leave the main window no key.
        with Program(documents=documents(profile())) as p:
            sheet = Sheet(p, 3)
            main = p.client_geometry("main")
            over_main = centre(main)
            sheet.w.element("button-settings").click()
            over_menu = centre(p.client_geometry("settings"))
            x = XClient(p.display)
            try:
                other = x.other_program_window(main[0] + main[2] + 50, 50)
                over_other = (main[0] + main[2] + 100, 100)
                # The menu took the focus as it opened.
                p.xdotool("mousemove", "--sync", *over_main)
                x.set_focus(XClient.POINTER_ROOT)
                sheet.press_saves(xdotool(p, *CTRL_S), "Ctrl+S with the pointer over the main "
                                  "window")
                sheet.press_deletes(xdotool(p, *DELETE), "Delete with the pointer over the main "
                                    "window")
                # At the instant the pointer goes to the menu, comes back, and goes to another
                # program.
                sheet.press_does_nothing(xdotool(p, "mousemove", "--sync", *over_menu, *CTRL_S,
                                                 *DELETE), "a key as the pointer went to the menu")
                sheet.press_saves(xdotool(p, "mousemove", "--sync", *over_main, *CTRL_S),
                                  "Ctrl+S as the pointer came onto the main window")
                x.got_ctrl_s()
                sheet.press_does_nothing(xdotool(p, "mousemove", "--sync", *over_other, *CTRL_S),
                                         "Ctrl+S as the pointer left for another program")
                self.assertTrue(x.got_ctrl_s(), "the other program did not get Ctrl+S")

                # No focus: the server throws the keys away.
                p.xdotool("mousemove", "--sync", *over_main)
                x.set_focus(XClient.NONE)
                sheet.press_does_nothing(xdotool(p, *CTRL_S, *DELETE), "a key with no focus")

                # Another program has the focus; the pointer still rests over the main window.
                x.set_focus(other)
                sheet.press_does_nothing(xdotool(p, *CTRL_S, *DELETE),
                                         "a key for another program")
                self.assertTrue(x.got_ctrl_s(), "the other program did not get Ctrl+S")
            finally:
                x.close()

    def test_holding_delete_in_a_field_deletes_the_punch_and_no_letter(self):
        # A held key repeats; every repeat of a shortcut's key is the shortcut's, never the
        # field's. Holding a letter first shows that keys repeat here.
        with Program(documents=documents(profile())) as p:
            sheet = Sheet(p, 2)
            w = sheet.w
            x = XClient(p.display)
            try:
                x.set_auto_repeat(delay_ms=100, interval_ms=20)
                p.xdotool("windowfocus", "--sync", p.x_window("main"))
                w.js("const n = document.getElementById('note-input');"
                     "n.value = 'keep'; n.focus(); n.setSelectionRange(0, 0);")
                p.xdotool("keydown", "x", "sleep", "0.5", "keyup", "x")
                typed = w.js("return document.getElementById('note-input').value")
                self.assertRegex(typed, r"^xx+keep$", "a held key did not repeat")
                w.js("document.getElementById('note-input').value = 'keep';")
                rows = w.rows()
                w.click_row(0)
                w.js("const n = document.getElementById('note-input');"
                     "n.focus(); n.setSelectionRange(0, 0);")
                p.xdotool("keydown", "Delete", "sleep", "0.5", "keyup", "Delete")
                w.wait(lambda: len(w.rows()) < len(rows), "Delete to delete the punch")
                self.assertEqual(w.rows(), rows[1:])
                self.assertEqual(w.js("return document.getElementById('note-input').value"),
                                 "keep")
            finally:
                x.close()

    def test_the_page_loaded_again_has_its_shortcuts(self):
        # A page that is loaded anew (after its web process ended, or F5 with "debug" on)
        # registers its shortcuts again; those of the page before it went with that page,
        # whose handlers are gone.
        with Program(documents=documents(profile())) as p:
            sheet = Sheet(p, 1)
            p.xdotool("windowfocus", "--sync", p.x_window("main"))
            sheet.press_saves(xdotool(p, *CTRL_S), "Ctrl+S before the page was loaded again")
            p.switch_to("main")
            p.driver.refresh()
            sheet.w = MainWindow(p)
            sheet.w.wait(lambda: len(sheet.w.rows()) == 1, "the sheet to be loaded again")
            sheet.press_saves(xdotool(p, *CTRL_S), "Ctrl+S after the page was loaded again")


    def test_ctrl_s_saves_while_a_cyrillic_layout_is_active(self):
        # A Russian keyboard beside a US one, the Russian layout active: the key of "s" gives
        # "ы", and Ctrl on it is still Ctrl+S, as in the toolkit's own accelerators.
        with Program(documents=documents(profile())) as p:
            sheet = Sheet(p, 1)
            harness.run(["setxkbmap", "-layout", "ru,us"], env=p.env)
            p.xdotool("windowfocus", "--sync", p.x_window("main"))
            sheet.press_saves(xdotool(p, "key", "--clearmodifiers", "ctrl+Cyrillic_yeru"),
                              "Ctrl with the key of s under the Russian layout")
            sheet.press_does_nothing(xdotool(p, "key", "--clearmodifiers", "ctrl+Cyrillic_ve"),
                                     "Ctrl with the key of d under the Russian layout")


class ClickToFocusTest(unittest.TestCase):

    def test_the_window_that_was_clicked_has_the_keys(self):
        # openbox gives the focus on a click and to each new window, and back to the main
        # window when the menu closes; a key pressed at the instant the focus has moved goes
        # where it moved to.
        with Program(documents=documents(profile()), window_manager=True) as p:
            sheet = Sheet(p, 3)
            main = int(p.x_window("main"), 0)
            main_right = p.client_geometry("main")[0] + p.client_geometry("main")[2]
            x = XClient(p.display)
            try:
                other = x.other_program_window(main_right + 50, 50)
                x.wait_focus(other, "the new window of another program to take the focus")

                p.xdotool("mousemove", "--sync", *screen_point(p, "main", "totalTable"),
                          "click", "1")
                sheet.press_saves(x.press_once_focused(main, "a click to focus the main window",
                                                       "Control_L", "s"),
                                  "Ctrl+S once the main window was clicked")

                p.xdotool("mousemove", "--sync", *screen_point(p, "main", "button-settings"),
                          "click", "1")
                menu = int(p.x_window("settings"), 0)
                sheet.press_does_nothing(x.press_once_focused(menu, "the menu to take the focus",
                                                              "Control_L", "s"),
                                         "Ctrl+S for the menu")
                sheet.press_does_nothing(xdotool(p, *DELETE), "Delete for the menu")

                p.xdotool("mousemove", "--sync", *screen_point(p, "settings", "button-cancel"),
                          "click", "1")
                sheet.press_saves(x.press_once_focused(main, "the main window to take the focus "
                                                       "back from the menu", "Control_L", "s"),
                                  "Ctrl+S once the menu had closed")
                sheet.press_deletes(xdotool(p, *DELETE), "Delete once the menu had closed")

                x.got_ctrl_s()
                # Where openbox put it.
                left, top = window_origin(p, str(other))
                p.xdotool("mousemove", "--sync", left + 50, top + 50, "click", "1")
                sheet.press_does_nothing(x.press_once_focused(other, "a click to focus the other "
                                                              "program", "Control_L", "s"),
                                         "Ctrl+S for another program")
                self.assertTrue(x.got_ctrl_s(), "the other program did not get Ctrl+S")
            finally:
                x.close()


if __name__ == "__main__":
    unittest.main()
