"""The main window: its client area, its limits, its page's shell calls and its closing."""

import os
import unittest

from harness import SETTLED_DOCUMENTS, PageRejection, Program, wait_for


class MainWindowTest(unittest.TestCase):
    def test_opens_at_its_size_and_resizes_down_to_its_minimum_only(self):
        with Program() as p:
            x, y, width, height = p.client_geometry("main")
            self.assertEqual((width, height), (1300, 820))
            wid = p.x_window("main")
            p.xdotool("windowsize", wid, 1500, 900)
            wait_for(lambda: p.client_geometry("main")[2:] == (1500, 900),
                     lambda: f"a client area of 1500 x 900; it is {p.client_geometry('main')}")
            p.xdotool("windowsize", wid, 700, 300)
            # Never smaller than 1080 x 520, and as small as that when asked for less.
            wait_for(lambda: p.client_geometry("main")[2:] == (1080, 520),
                     lambda: f"a client area of 1080 x 520; it is {p.client_geometry('main')}")
            flags = p.call_async("const w = s.appWindow; return [await w.isResizable(),"
                                 " await w.isMaximizable(), await w.isMinimizable(),"
                                 " await w.isClosable(), await w.isDecorated()];")
            self.assertEqual(flags, [True, True, True, True, True])

    def test_the_page_reaches_commands_files_paths_and_its_title(self):
        with Program(documents={"Quillmar/tallyhall/config/cache.json": '{"debug":true}'}) as p:
            p.switch_to("main")
            self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-13"}), True)
            with self.assertRaises(PageRejection) as refused:
                p.invoke("get_dates")
            self.assertEqual(str(refused.exception), "command get_dates not found")
            docs = p.call_async("return await s.path.documentDir();")
            self.assertEqual(docs, p.documents + "/")
            sheet = docs + "Quillmar/tallyhall/timesheets/week.qmrk"
            # The main page makes the folder in its start-up, which goes on after the load.
            wait_for(lambda: os.path.isdir(os.path.dirname(sheet)),
                     "the main page's start-up to make the timesheets folder")
            p.call_async(f"await s.fs.writeTextFile({sheet!r}, 'a^b\\n');")
            with open(p.documents + "/Quillmar/tallyhall/timesheets/week.qmrk") as f:
                self.assertEqual(f.read(), "a^b\n")
            self.assertEqual(p.call_async(f"return await s.fs.readTextFile({sheet!r});"), "a^b\n")
            self.assertEqual(p.call_async("return await s.app.getName();"), "Quillmar Tallyhall")
            self.assertEqual(p.call_async("return await s.app.getVersion();"), "0.7.0")
            # Folders with their parents, bytes, and a missing file.
            config = docs + "Quillmar/tallyhall/timesheets"
            fresh = docs + "Quillmar/tallyhall/fresh"
            self.assertFalse(p.call_async(f"return await s.fs.exists({fresh!r});"))
            p.call_async(f"await s.fs.createDir({fresh!r}, {{recursive: true}});")
            self.assertTrue(os.path.isdir(p.documents + "/Quillmar/tallyhall/fresh"))
            with self.assertRaises(PageRejection) as again:
                p.call_async(f"await s.fs.createDir({fresh!r});")
            self.assertIn("already exists", str(again.exception))
            with open(p.documents + "/Quillmar/tallyhall/timesheets/raw.bin", "wb") as f:
                f.write(bytes([0, 255, 10, 128]))
            self.assertEqual(p.call_async(
                f"return Array.from(await s.fs.readBinaryFile({config + '/raw.bin'!r}));"),
                [0, 255, 10, 128])
            with self.assertRaises(PageRejection) as not_text:
                p.call_async(f"return await s.fs.readTextFile({config + '/raw.bin'!r});")
            self.assertIn("raw.bin", str(not_text.exception))
            with self.assertRaises(PageRejection) as missing:
                p.call_async(f"return await s.fs.readTextFile({config + '/none.qmrk'!r});")
            self.assertIn("none.qmrk", str(missing.exception))
            p.call_async("await s.appWindow.setTitle('Tallyhall under test');")
            out = p.xdotool("search", "--name", "^Tallyhall under test$")
            self.assertEqual(len(out.split()), 1)



class CrashTest(unittest.TestCase):
    def test_a_page_whose_web_process_dies_is_loaded_again(self):
        import signal
        from harness import process_tree
        with Program(documents=SETTLED_DOCUMENTS, env={"TALLYHALL_TRACE_LOAD": "1"}) as p:
            p.switch_to("main")
            program = p.program_pid()
            web = [pid for pid in process_tree(program) if _command(pid).startswith("WebKitWebProces")]
            self.assertTrue(web)
            for pid in web:
                os.kill(pid, signal.SIGKILL)
            wait_for(lambda: "loading it again" in p.program_stderr(),
                     "the notice that the page is loaded again")
            # The page loads again (the WebDriver session does not outlive its web process,
            # so the program's own load trace tells).
            wait_for(lambda: p.program_stderr().count("load-finished main") >= 2,
                     lambda: "the page's second load-finished; standard error:\n"
                     + p.program_stderr())
            self.assertIsNotNone(p.program_pid())


def _command(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


if __name__ == "__main__":
    unittest.main()
