"""Native dialogs answered with xdotool, and global shortcuts pressed on the X server."""

import os
import time
import unittest

import harness
from harness import SETTLED_DOCUMENTS, PageRejection, Program, poll, wait_for
from prompts_fixture import QUESTION_TITLE, dialog_shown, no_dialog, pick_file
from test_main_page import MainWindow, documents, profile
from test_update_offer_long_notes import SCREEN_HEIGHT, SCREEN_WIDTH, geometry
from update_fixture import dialog_text

CLOSE_QUESTION = "Are you sure you want to exit? All unsaved changes will be lost."

# GTK's own message box for a text, measured by GTK on the test's display: its natural size,
# which is the size GTK gives the box's window.
GTK_MESSAGE_BOX = """
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
kind, text = sys.argv[1], sys.argv[2]
buttons = {"message": Gtk.ButtonsType.OK, "confirm": Gtk.ButtonsType.OK_CANCEL,
           "ask": Gtk.ButtonsType.YES_NO}[kind]
box = Gtk.MessageDialog(message_type=Gtk.MessageType.INFO if kind == "message"
                        else Gtk.MessageType.QUESTION, buttons=buttons, text=text)
natural = box.get_preferred_size()[1]
print(natural.width, natural.height)
"""



def start(p, js_call):
    """Starts a shell call in the page without waiting; its outcome lands in window.__outcome."""
    p.driver.execute_script(
        "window.__outcome = undefined; import('/assets/shell.js').then((s) => " + js_call + ")"
        ".then((v) => { window.__outcome = { ok: v === undefined ? null : v }; },"
        "      (e) => { window.__outcome = { err: String(e) }; });")


def outcome(p):
    return wait_for(lambda: p.driver.execute_script("return window.__outcome || null"),
                    "the call's answer")


def press(p, wid, *keys):
    p.xdotool("windowfocus", "--sync", wid)
    time.sleep(0.3)
    p.xdotool("key", "--clearmodifiers", *keys)


class DialogTest(unittest.TestCase):
    def test_questions_answer_with_the_button_pressed_and_never_block_the_loop(self):
        cases = [
            ("s.dialog.confirm('Sure?', {title: 'Confirm it'})", "Confirm it", "Return", True),
            ("s.dialog.confirm('Sure?', {title: 'Confirm it'})", "Confirm it", "Escape", False),
            ("s.dialog.ask('Really?', {title: 'Ask it'})", "Ask it", "Return", True),
            ("s.dialog.ask('Really?', {title: 'Ask it'})", "Ask it", "Escape", False),
            ("s.dialog.message('Done', {title: 'Tell it'})", "Tell it", "Return", None),
            # The page's own confirm is the shell's OK/Cancel question, as a promise.
            ("window.confirm('Leave?')", "Quillmar Tallyhall", "Return", True),
            # A question whose OK loses the user's work: Enter keeps it, as Escape does; OK
            # takes its mnemonic.
            ("s.dialog.confirm('Lose it?', {title: 'Risky', cancelIsDefault: true})", "Risky",
             "Return", False),
            ("s.dialog.confirm('Lose it?', {title: 'Risky', cancelIsDefault: true})", "Risky",
             "Escape", False),
            ("s.dialog.confirm('Lose it?', {title: 'Risky', cancelIsDefault: true})", "Risky",
             "alt+o", True),
        ]
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            for call, title, key, expected in cases:
                with self.subTest(call=call, key=key):
                    start(p, call)
                    wid = dialog_shown(p, title)
                    # While the dialog is open the page and the back end still answer.
                    self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-14"}), False)
                    press(p, wid, key)
                    self.assertEqual(outcome(p), {"ok": expected})

    def test_a_window_closed_under_its_dialog_drops_the_answer_and_the_program_goes_on(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.invoke("open_settings", {"x": 0, "y": 0})
            p.switch_to("settings")
            start(p, "s.dialog.ask('Still there?', {title: 'Orphan'})")
            dialog_shown(p, "Orphan")
            p.switch_to("main")
            p.invoke("close_window", {"windowName": "settings"})
            p.wait_until_closed("settings")
            wait_for(lambda: no_dialog(p, "Orphan"), "the orphaned dialog to go with its window")
            self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-13"}), True)
            self.assertIsNone(p.invoke("open_settings", {"x": 0, "y": 0}))

    def test_questions_come_up_in_the_order_asked_whatever_their_lengths(self):
        # The first one's text is long and is made fit for showing well after the second's;
        # the second still comes up after it, beside it, and has the focus.
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.driver.execute_script(
                "window.__answers = {}; import('/assets/shell.js').then((s) => {"
                " s.dialog.confirm('many words '.repeat(200000), {title: 'First'})"
                "  .then((v) => { window.__answers.first = v; });"
                " s.dialog.message('Second', {title: 'Second'})"
                "  .then((v) => { window.__answers.second = v; }); });")
            first = dialog_shown(p, "First")
            second = dialog_shown(p, "Second")
            wait_for(lambda: p.xdotool("getwindowfocus").strip() == second,
                     "the second question to have the focus")
            boxes = geometry(p, first), geometry(p, second)
            self.assertFalse(overlap(*boxes), boxes)
            answers = lambda: p.driver.execute_script("return window.__answers")
            press(p, second, "Return")
            wait_for(lambda: "second" in answers(), "the second answer")
            press(p, first, "Escape")
            wait_for(lambda: "first" in answers(), "the first answer")
            self.assertEqual(answers(), {"first": False, "second": None})

    def test_a_window_closed_while_its_question_comes_takes_the_question_with_it(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.invoke("open_settings", {"x": 0, "y": 0})
            p.switch_to("settings")
            # The window closes while the question's long text is made fit for showing.
            p.driver.execute_script(
                "import('/assets/shell.js').then((s) => {"
                " s.dialog.ask('many words '.repeat(400000), {title: 'Orphan'});"
                " s.appWindow.close(); });")
            p.switch_to("main")
            p.wait_until_closed("settings")
            # Questions come up in the order asked: once a later one is up, the orphan's turn
            # has passed.
            start(p, "s.dialog.message('Later', {title: 'Later'})")
            later = dialog_shown(p, "Later")
            self.assertTrue(no_dialog(p, "Orphan"))
            press(p, later, "Return")
            self.assertEqual(outcome(p), {"ok": None})
            self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-13"}), True)

    def test_a_file_picked_in_the_open_dialog_joins_the_file_scope(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            picked = os.path.join(p.home, "elsewhere", "week.qmrk")
            os.makedirs(os.path.dirname(picked))
            with open(picked, "w") as f:
                f.write("header\n")
            p.switch_to("main")
            with self.assertRaises(PageRejection):
                p.call_async(f"return await s.fs.readTextFile({picked!r});")
            start(p, "s.dialog.open({filters: [{name: 'Sheets', extensions: ['qmrk']}]})")
            pick_file(p, picked)
            self.assertEqual(outcome(p), {"ok": picked})
            self.assertEqual(p.call_async(f"return await s.fs.readTextFile({picked!r});"), "header\n")
            p.call_async(f"await s.fs.writeTextFile({picked!r}, 'rewritten\\n');")
            with open(picked) as f:
                self.assertEqual(f.read(), "rewritten\n")
            # Its neighbours stay outside.
            with self.assertRaises(PageRejection):
                p.call_async(f"return await s.fs.exists({os.path.dirname(picked) + '/other'!r});")


def gtk_message_box(p, kind, text):
    """(width, height) of GTK's own message box for the text on the program's display."""
    out = harness.run(["/usr/bin/python3", "-c", GTK_MESSAGE_BOX, kind, text], env=p.env).stdout
    return tuple(int(n) for n in out.split())


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def on_screen(box):
    x, y, width, height = box
    return x >= 0 and y >= 0 and x + width <= SCREEN_WIDTH and y + height <= SCREEN_HEIGHT


def click_at_bottom(p, wid, share):
    """Clicks along the dialog's bottom edge, `share` of its width from the left: its row of
    buttons (Cancel on the left half, OK on the right; a lone OK across the whole)."""
    x, y, width, height = geometry(p, wid)
    p.xdotool("mousemove", "--sync", x + int(width * share), y + height - 12)
    p.xdotool("click", "1")


def questions(p):
    return p.xdotool("search", "--onlyvisible", "--name", "^" + QUESTION_TITLE + "$",
                     check=False).split()


class DialogLayoutTest(unittest.TestCase):
    def test_a_text_that_fits_is_gtks_own_message_box_sized_to_it(self):
        lines = "\n".join(f"Line {i}: the sheet was saved." for i in range(12))
        cases = [
            ("message", "Saved."),
            ("confirm", CLOSE_QUESTION),
            ("ask", "Really?"),
            ("message", lines),
        ]
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            for kind, text in cases:
                with self.subTest(kind=kind, text=text[:20]):
                    start(p, f"s.dialog.{kind}({text!r})")
                    wid = dialog_shown(p)
                    self.assertEqual(geometry(p, wid)[2:], gtk_message_box(p, kind, text))
                    self.assertEqual(dialog_text(p, wid), text)
                    press(p, wid, "Escape")
                    outcome(p)

    def test_a_text_too_long_for_the_screen_scrolls_in_a_box_bounded_by_it(self):
        cases = [
            # Short enough to be laid out, and found taller than the screen.
            ("many lines", "\n".join(f"Line {i:03d}: sheets load faster." for i in range(120))),
            # One word wider than the screen, which a message box's label does not break.
            ("a long word", "/home/ann/" + "x" * 400 + ".qmrk"),
            # Too long to be laid out at all.
            ("long text", " ".join(["words"] * 20000)),
        ]
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            for what, text in cases:
                for ok in (False, True):
                    with self.subTest(what, ok=ok):
                        start(p, f"s.dialog.confirm({text!r})")
                        wid = dialog_shown(p)
                        box = geometry(p, wid)
                        self.assertTrue(on_screen(box), box)
                        self.assertLess(box[3], SCREEN_HEIGHT * 4 // 5, box)
                        shown = dialog_text(p, wid, lambda t: len(t) >= len(text))
                        self.assertEqual(shown.replace("\n", " "), text.replace("\n", " "))
                        # Its buttons are in sight: each is clicked where it is drawn.
                        click_at_bottom(p, wid, 0.75 if ok else 0.25)
                        self.assertEqual(outcome(p), {"ok": ok})

    def test_a_second_question_comes_beside_the_first(self):
        with Program(documents=documents(profile())) as p:
            w = MainWindow(p)
            w.add("2024-06-05", "09:00", "10:00")
            start(p, "s.dialog.confirm('Keep going?')")
            first = dialog_shown(p)
            # The main window's close question over the page's own.
            p.request_close("main")
            second = wait_for(lambda: [q for q in questions(p) if q != first] or None,
                              "the close question")[0]
            boxes = geometry(p, first), geometry(p, second)
            self.assertFalse(overlap(*boxes), boxes)
            self.assertTrue(all(on_screen(b) for b in boxes), boxes)
            self.assertEqual(dialog_text(p, second), CLOSE_QUESTION)
            self.assertEqual(dialog_text(p, first), "Keep going?")
            # Each answers for itself.
            press(p, second, "Escape")
            wait_for(lambda: questions(p) == [first], "the close question to go")
            self.assertFalse(p.has_exited())
            press(p, first, "Return")
            self.assertEqual(outcome(p), {"ok": True})


class ShortcutTest(unittest.TestCase):
    def test_a_registered_shortcut_reaches_its_handler_until_unregistered(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.call_async("""
                window.__pressed = [];
                await s.globalShortcut.register('CommandOrControl+Shift+F9',
                                                (k) => window.__pressed.push(k));""")
            self.assertTrue(p.call_async(
                "return await s.globalShortcut.isRegistered('CommandOrControl+Shift+F9');"))
            with self.assertRaises(PageRejection) as twice:
                p.call_async("await s.globalShortcut.register('CommandOrControl+Shift+F9', () => {});")
            self.assertIn("already registered", str(twice.exception))
            # On a heavily loaded machine a synthetic press was seen to go missing once: press
            # again (at most three times) until one arrives.
            presses = 0
            for _ in range(3):
                p.xdotool("key", "ctrl+shift+F9")
                presses += 1
                if poll(lambda: p.driver.execute_script("return window.__pressed.length"), 5):
                    break
            pressed = p.driver.execute_script("return window.__pressed")
            self.assertTrue(pressed)
            self.assertLessEqual(len(pressed), presses)
            self.assertEqual(set(pressed), {"CommandOrControl+Shift+F9"})
            count = len(pressed)
            p.call_async("await s.globalShortcut.unregister('CommandOrControl+Shift+F9');")
            self.assertFalse(p.call_async(
                "return await s.globalShortcut.isRegistered('CommandOrControl+Shift+F9');"))
            p.xdotool("key", "ctrl+shift+F9")
            time.sleep(1)
            self.assertEqual(len(p.driver.execute_script("return window.__pressed")), count)
            with self.assertRaises(PageRejection) as unknown:
                p.call_async("await s.globalShortcut.register('Hyper+Nothing', () => {});")
            self.assertIn("Hyper+Nothing", str(unknown.exception))


if __name__ == "__main__":
    unittest.main()
