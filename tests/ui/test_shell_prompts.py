"""The window-opening commands, "get_window_position" and "close_window" in real windows."""

import time
import unittest

from harness import SETTLED_DOCUMENTS, PageRejection, Program

# command, label, title, width, height, x, y
PROMPTS = [
    ("open_settings", "settings", "Menu", 540, 340, 200, 150),
    ("open_file_creation_prompt", "file_creation", "New File Setup", 300, 210, 900, 40),
    ("open_modify_punch", "modify_punch", "Modify Punch", 380, 400, 40, 600),
    ("open_sync_data", "sync_data", "Sync Data", 320, 260, 1300, 500),
    ("open_submit_sheet", "submit_sheet", "Submit Sheet", 320, 280, 500, 700),
    ("open_missing_timesheets_prompt", "missing_timesheets_prompt", "Missing Timesheets", 320,
     420, 1550, 100),
]


class PromptWindowTest(unittest.TestCase):
    def test_each_prompt_opens_at_its_position_with_its_label_title_size_and_styles(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            for command, label, title, width, height, x, y in PROMPTS:
                with self.subTest(command=command):
                    p.switch_to("main")
                    self.assertIsNone(p.invoke(command, {"x": x, "y": y}))
                    p.switch_to(label)
                    # No window manager: the frame's corner is the client area's corner.
                    self.assertEqual(p.client_geometry(label), (x, y, width, height))
                    wid = p.x_window(label)
                    self.assertEqual(p.xdotool("getwindowname", wid).strip(), title)
                    hints = p.xprop(wid, "WM_NORMAL_HINTS")
                    self.assertIn(f"minimum size: {width} by {height}", hints)
                    self.assertIn(f"maximum size: {width} by {height}", hints)
                    # Functions: move only (no resize, minimise, maximise or close).
                    motif = p.xprop(wid, "_MOTIF_WM_HINTS")
                    self.assertRegex(motif, r"= 0x[13], 0x4,")
                    self.assertIn("_NET_WM_STATE_ABOVE", p.xprop(wid, "_NET_WM_STATE"))
                    flags = p.call_async(
                        "const w = s.appWindow; return [await w.isResizable(),"
                        " await w.isMinimizable(), await w.isMaximizable(), await w.isClosable()];")
                    self.assertEqual(flags, [False, False, False, False])
            self.assertEqual(p.labels(), sorted(["main"] + [row[1] for row in PROMPTS]))
            # The main window keeps every function.
            main_motif = p.xprop(p.x_window("main"), "_MOTIF_WM_HINTS")
            self.assertRegex(main_motif, r"= 0x[13], 0x3e,")

    def test_an_open_label_is_refused_and_the_window_stays_where_it_is(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.invoke("open_settings", {"x": 300, "y": 200})
            p.switch_to("settings")
            p.switch_to("main")
            with self.assertRaises(PageRejection) as refused:
                p.invoke("open_settings", {"x": 10, "y": 10})
            self.assertEqual(str(refused.exception), "a window with label `settings` already exists")
            self.assertEqual(p.labels().count("settings"), 1)
            self.assertEqual(p.client_geometry("settings")[:2], (300, 200))

    def test_two_opens_of_one_label_at_once_make_one_window(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            outcomes = p.call_async("""
                const r = await Promise.allSettled([
                    s.invoke('open_modify_punch', {x: 10, y: 10}),
                    s.invoke('open_modify_punch', {x: 500, y: 500})]);
                return r.map((o) => o.status === 'fulfilled' ? 'null' : o.reason);""")
            self.assertEqual(sorted(outcomes),
                             sorted(["null", "a window with label `modify_punch` already exists"]))
            p.switch_to("modify_punch")
            time.sleep(0.5)
            self.assertEqual(p.labels().count("modify_punch"), 1)

    def test_close_window_closes_and_frees_the_label(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.invoke("open_sync_data", {"x": 100, "y": 100})
            p.switch_to("sync_data")
            p.switch_to("main")
            self.assertIsNone(p.invoke("close_window", {"windowName": "sync_data"}))
            p.wait_until_closed("sync_data")
            # Nothing open under the label: still null.
            self.assertIsNone(p.invoke("close_window", {"windowName": "sync_data"}))
            p.invoke("open_sync_data", {"x": 400, "y": 300})
            p.switch_to("sync_data")
            self.assertEqual(p.client_geometry("sync_data")[:2], (400, 300))
            # A page may close a window through the page interface too.
            p.switch_to("main")
            p.call_async("await s.getWindow('sync_data').close();")
            p.wait_until_closed("sync_data")

    def test_get_window_position_answers_the_client_area_in_physical_pixels(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.invoke("open_settings", {"x": 250, "y": 175})
            p.switch_to("settings")
            cases = [("settings", "x", 250), ("settings", "y", 175), ("settings", "X", 0),
                     ("settings", "", 0), ("settings", "xy", 0)]
            for label, axis, expected in cases:
                with self.subTest(axis=axis):
                    self.assertEqual(p.invoke("get_window_position",
                                              {"windowName": label, "axis": axis}), expected)
            main_x, main_y, _, _ = p.client_geometry("main")
            self.assertEqual(p.invoke("get_window_position", {"windowName": "main", "axis": "x"}),
                             main_x)
            self.assertEqual(p.invoke("get_window_position", {"windowName": "main", "axis": "y"}),
                             main_y)
            with self.assertRaises(PageRejection) as refused:
                p.invoke("get_window_position", {"windowName": "submit_sheet", "axis": "x"})
            self.assertIn("submit_sheet", str(refused.exception))


if __name__ == "__main__":
    unittest.main()


class ScaleTest(unittest.TestCase):
    def test_positions_are_logical_in_and_physical_out_at_scale_2(self):
        with Program(documents=SETTLED_DOCUMENTS, env={"GDK_SCALE": "2"}) as p:
            p.switch_to("main")
            p.invoke("open_settings", {"x": 200, "y": 150})
            p.switch_to("settings")
            # The frame corner lies at (x * 2, y * 2) physical pixels, with the size doubled.
            self.assertEqual(p.client_geometry("settings"), (400, 300, 1080, 680))
            self.assertEqual(p.invoke("get_window_position", {"windowName": "settings", "axis": "x"}),
                             400)
            self.assertEqual(p.call_async("return await s.appWindow.scaleFactor();"), 2)
