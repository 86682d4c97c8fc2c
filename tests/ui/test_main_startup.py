"""The main window's start-up in the real program under Xvfb: folders, the sync prompt when
profile or lists are missing, the last sheet loaded in file order, a sheet the reader refuses,
the developer-key guard, and the light and dark schemes."""

import json
import os
import time
import unittest

from harness import Program, run, wait_for
from test_main_page import CONFIG, TIMESHEETS, MainWindow, compact, documents, profile, read_json

SHEET = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
         "2024-06-05^1:00 PM^3:30 PM^2:30^815^CAT-2^ORG-S^<i>review</i> of the plan\n"
         "2024-06-03^8:00 AM^9:45 AM^1:45^4711^CAT-1^ORG-N^standup\n"
         "2024-06-03^10:00 AM^12:30 PM^2:30^4711^CAT-1^ORG-N^\n"
         "2024-06-07^9:00 AM^9:45 AM^0:45^^CAT-2^ORG-N^wrap-up\n")
SHEET_ROWS = [line.split("^") for line in SHEET.splitlines()[1:]]
SHEET_TOTALS = ["4:15", "0:00", "2:30", "0:00", "0:45", "0:00", "0:00", "7:30"]


def guarded_keys(window):
    """For each key press (and the context menu), whether the page suppressed it."""
    return window.js("""
        const out = {};
        const cm = new MouseEvent('contextmenu', {bubbles: true, cancelable: true});
        document.body.dispatchEvent(cm);
        out.contextmenu = cm.defaultPrevented;
        for (const [name, init] of [['F5', {key: 'F5'}], ['Ctrl+r', {key: 'r', ctrlKey: true}],
                                    ['Meta+r', {key: 'r', metaKey: true}],
                                    ['Ctrl+Shift+R', {key: 'R', ctrlKey: true, shiftKey: true}],
                                    ['F12', {key: 'F12'}], ['r', {key: 'r'}]]) {
          const e = new KeyboardEvent('keydown', {...init, bubbles: true, cancelable: true});
          document.body.dispatchEvent(e);
          out[name] = e.defaultPrevented;
        }
        return out;""")


class StartupTest(unittest.TestCase):

    def test_first_start_makes_folders_locks_and_asks_for_sync(self):
        with Program() as p:
            w = MainWindow(p)
            program = os.path.join(p.documents, "Quillmar", "tallyhall")
            self.assertTrue(os.path.isdir(os.path.join(program, "timesheets")))
            self.assertTrue(os.path.isdir(os.path.join(program, "config")))
            self.assertEqual(os.listdir(os.path.join(program, "config")), [])
            self.assertEqual(w.title(), "Tallyhall 0.7.0")
            self.assertEqual(w.locked(), [True] * 7)
            self.assertEqual(p.labels(), ["main", "sync_data"])

            # While locked, Add Punch does nothing at all.
            w.element("button-add").click()
            time.sleep(0.5)
            self.assertIsNone(w.message())
            self.assertEqual(w.rows(), [])

            # Only the prompt that locked the form unlocks it: an "unlock-controls" from another
            # window leaves it locked, the sync prompt's unlocks it (its own tests sync for
            # real); the prompt is closed as a page closes it.
            w.js("window.__unlocks = 0;"
                         "window.__tallyhall.listen('unlock-controls', () => window.__unlocks++);")
            w.emit("unlock-controls")
            wait_for(lambda: w.js("return window.__unlocks") == 1, "the main window's unlock")
            self.assertEqual(w.locked(), [True] * 7)
            p.switch_to("sync_data")
            p.call_async("await s.event.emit('unlock-controls');")
            wait_for(lambda: w.locked() == [False] * 7, "the form to unlock")
            p.switch_to("main")
            p.invoke("close_window", {"windowName": "sync_data"})
            p.wait_until_closed("sync_data")

            # Nothing unsaved: the close request closes at once.
            p.request_close("main")
            self.assertEqual(p.wait_exit(), 0)

    def test_missing_profile_or_list_locks_and_asks_for_sync(self):
        cases = [
            # A cache without a user name; its missing "debug" is added, in key order.
            ("no user name", documents({"lastFile": "N/A", "weekEndDate": "N/A",
                                        "autoTime": True}),
             compact({"lastFile": "N/A", "weekEndDate": "N/A", "autoTime": True,
                      "debug": False})),
            ("no categories", {k: v for k, v in documents(profile(debug=True)).items()
                               if not k.endswith("categories.json")},
             compact(profile(debug=True))),
        ]
        for name, docs, cache_after in cases:
            with self.subTest(name), Program(documents=docs) as p:
                w = MainWindow(p)
                p.switch_to("sync_data")
                self.assertEqual(w.locked(), [True] * 7)
                wait_for(lambda: read_json(os.path.join(p.documents, CONFIG, "cache.json"))
                         == json.loads(cache_after), "the cache rewrite")
                with open(os.path.join(p.documents, CONFIG, "cache.json")) as f:
                    self.assertEqual(f.read(), cache_after)
                if name == "no categories":
                    # "debug" true leaves the context menu and the reload keys alone.
                    self.assertEqual(set(guarded_keys(w).values()), {False})

    def test_last_sheet_loads_in_file_order_in_light_and_dark(self):
        # The older key "currentFile" names the sheet; the cache has no "debug" yet.
        cache = profile(weekEndDate="N/A")
        del cache["lastFile"], cache["debug"]
        cache = {"currentFile": "week.qmrk", **cache}
        docs = documents(cache, **{TIMESHEETS + "week.qmrk": SHEET})
        artifacts = os.environ.get("TALLYHALL_UI_ARTIFACTS")
        for scheme, env, background in (("light", {}, "rgb(246, 246, 246)"),
                                        ("dark", {"GTK_THEME": "Adwaita:dark"},
                                         "rgb(47, 47, 47)")):
            with self.subTest(scheme), Program(documents=docs, env=env) as p:
                w = MainWindow(p)
                self.assertEqual(w.title(), "Tallyhall 0.7.0 - week.qmrk")
                self.assertEqual(w.rows(), SHEET_ROWS)
                self.assertEqual(w.js("return document.querySelectorAll('#punchTable i').length"),
                                 0)
                w.wait_totals(SHEET_TOTALS)
                self.assertEqual(w.locked(), [False] * 7)
                self.assertEqual(p.labels(), ["main"])
                # The sheet's week replaces the cached one; the rewrite drops the older key.
                expected = profile(weekEndDate="2024-06-09")
                del expected["lastFile"]
                expected = compact(expected)
                cache_path = os.path.join(p.documents, CONFIG, "cache.json")
                wait_for(lambda: read_json(cache_path).get("weekEndDate") == "2024-06-09",
                         "the week-end date in the cache")
                with open(cache_path) as f:
                    self.assertEqual(f.read(), expected)
                # "debug" false: the context menu and the reload keys are suppressed, nothing
                # else is.
                self.assertEqual(guarded_keys(w), {"contextmenu": True, "F5": True,
                                                   "Ctrl+r": True, "Meta+r": True,
                                                   "Ctrl+Shift+R": False, "F12": False,
                                                   "r": False})

                self.assertEqual(w.js("return matchMedia('(prefers-color-scheme: dark)').matches"),
                                 scheme == "dark")
                self.assertEqual(w.js("return getComputedStyle(document.documentElement)"
                                      ".backgroundColor"), background)
                w.click_row(1)
                if artifacts:
                    os.makedirs(artifacts, exist_ok=True)
                    # The web view draws on the screen, not into the toplevel's own X
                    # window, so the window is cut out of a picture of the whole screen.
                    x, y, width, height = p.client_geometry("main")
                    screen = p.screenshot(os.path.join(p.home, "screen.png"))
                    run(["convert", screen, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                         os.path.join(artifacts, f"main-window-{scheme}.png")])

    def test_refused_sheet_is_never_overwritten(self):
        # The third punch line has a ninth field, which the reader refuses.
        broken = SHEET.replace("^standup\n", "^stand^up\n")
        docs = documents(profile(lastFile="broken.qmrk"),
                         **{TIMESHEETS + "broken.qmrk": broken})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            sheet = os.path.join(p.documents, TIMESHEETS, "broken.qmrk")
            wait_for(lambda: w.message() is not None, "the message on the refused sheet")
            self.assertEqual(w.message(), "The sheet broken.qmrk could not be read!")
            self.assertEqual(w.rows(), [])
            self.assertEqual(w.title(), "Tallyhall 0.7.0")
            self.assertEqual(w.ask("get-current-file", "send-current-file"), {"data": "N/A"})

            # A punch and a save: the save asks for a new file instead of writing over it.
            w.add("2024-06-04", "09:00", "10:00")
            w.element("button-save").click()
            p.switch_to("file_creation")
            w.emit("save-file")  # a save request while no file is current writes nothing
            time.sleep(0.5)
            with open(sheet) as f:
                self.assertEqual(f.read(), broken)
            self.assertEqual(w.title(), "Tallyhall 0.7.0 *")
            self.assertEqual(w.ask("get-save-status", "send-save-status"), {"isSaved": False})


if __name__ == "__main__":
    unittest.main()
