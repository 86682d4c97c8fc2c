"""Native dialogs answered with xdotool, and global shortcuts pressed on the X server."""

import os
import time
import unittest

from harness import SETTLED_DOCUMENTS, PageRejection, Program, poll, wait_for
from prompts_fixture import dialog_shown, no_dialog, pick_file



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
