"""The page interface in real windows: events between windows, refusals, FileScope, the
invoke key and the origin check, the close request and the program's exit."""

import http.server
import os
import shutil
import tempfile
import threading
import time
import unittest

from harness import SETTLED_DOCUMENTS, PageRejection, Program, poll, run, wait_for


RECORD_PINGS = """
window.__pings = [];
s.event.listen('ping', (e) => window.__pings.push([e.payload, e.windowLabel]));
"""


class EventTest(unittest.TestCase):
    def test_events_reach_every_open_window_the_sender_included_in_order(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.invoke("open_settings", {"x": 0, "y": 0})
            p.invoke("open_submit_sheet", {"x": 600, "y": 0})
            for label in ("settings", "submit_sheet", "main"):
                p.switch_to(label)
                p.call_async(RECORD_PINGS)
            p.call_async("for (let i = 1; i <= 20; i++) await s.event.emit('ping', i);"
                         " await s.event.emit('other', 0);")
            expected = [[i, "main"] for i in range(1, 21)]
            for label in ("main", "settings", "submit_sheet"):
                p.switch_to(label)
                wait_for(lambda: p.driver.execute_script("return window.__pings.length") >= 20,
                         f"the 20 pings in {label}")
                self.assertEqual(p.driver.execute_script("return window.__pings"), expected)

    def test_once_listens_for_the_first_delivery_and_unlisten_stops(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            got = p.call_async("""
                const seen = { once: [], kept: [] };
                s.event.once('tick', (e) => seen.once.push(e.payload));
                const stop = s.event.listen('tick', (e) => seen.kept.push(e.payload));
                await s.event.emit('tick', 'a');
                await s.event.emit('tick', 'b');
                await new Promise((r) => setTimeout(r, 300));
                stop();
                await s.event.emit('tick', 'c');
                await new Promise((r) => setTimeout(r, 300));
                return seen;""")
            self.assertEqual(got, {"once": ["a"], "kept": ["a", "b"]})


class RefusalTest(unittest.TestCase):
    def test_refused_window_operations_fail_with_their_key_and_change_nothing(self):
        cases = [
            ("setSize", "window > setSize"),
            ("setPosition", "window > setPosition"),
            ("center", "window > center"),
            ("maximize", "window > maximize"),
            ("minimize", "window > minimize"),
            ("hide", "window > hide"),
            ("toggleMaximize", "window > maximize and window > unmaximize"),
            ("setClosable", "window"),
        ]
        with Program(documents=SETTLED_DOCUMENTS) as p:
            before = p.client_geometry("main")
            for operation, key in cases:
                with self.subTest(operation=operation):
                    with self.assertRaises(PageRejection) as refused:
                        p.call_async(f"await s.appWindow.{operation}({{width: 400, height: 300}});")
                    self.assertIn(key, str(refused.exception))
                    self.assertIn("not permitted", str(refused.exception))
            for call, key in [("s.app.hide()", "app > hide"), ("s.fs.readDir('/')", "fs > readDir"),
                              ("s.notification.sendNotification({title: 'x'})", "notification > all")]:
                with self.subTest(call=call):
                    with self.assertRaises(PageRejection) as refused:
                        p.call_async(f"await {call};")
                    self.assertIn(key, str(refused.exception))
            other_refusals = [
                # An absent module, an unknown label, an address outside OpenScope.
                ("window.__tallyhall.op('clipboard.readText')", "clipboard", "not enabled"),
                ("s.getWindow('nowhere').title()", "nowhere", "no window"),
                ("s.shellOpen('ftp://files.example/x')", "https?://", "mailto"),
                ("s.shellOpen('mailto:')", "https?://", "tel:"),
            ]
            for call, first, second in other_refusals:
                with self.subTest(call=call):
                    with self.assertRaises(PageRejection) as refused:
                        p.call_async(f"await {call};")
                    self.assertIn(first, str(refused.exception))
                    self.assertIn(second, str(refused.exception))
            self.assertEqual(p.client_geometry("main"), before)
            self.assertTrue(p.call_async("return await s.appWindow.isVisible();"))

    def test_file_calls_outside_the_scope_are_refused_and_touch_nothing(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            docs = p.documents
            os.makedirs(f"{docs}/Quillmar/tallyhall/timesheets/deeper", exist_ok=True)
            with open(f"{p.home}/secret.txt", "w") as f:
                f.write("keep")
            outside = [
                f"{p.home}/secret.txt",
                f"{docs}/Quillmar/tallyhall/timesheets/deeper/x.qmrk",
                f"{docs}/Quillmar/tallyhall/timesheets/../../../../secret.txt",
                f"{docs}/Quillmar",
            ]
            for path in outside:
                for call in (f"s.fs.writeTextFile({path!r}, 'changed')",
                             f"s.fs.readTextFile({path!r})", f"s.fs.exists({path!r})",
                             f"s.fs.createDir({path!r}, {{recursive: true}})"):
                    with self.subTest(call=call):
                        with self.assertRaises(PageRejection) as refused:
                            p.call_async(f"return await {call};")
                        self.assertIn(path, str(refused.exception))
            with open(f"{p.home}/secret.txt") as f:
                self.assertEqual(f.read(), "keep")
            self.assertFalse(os.path.exists(f"{docs}/Quillmar/tallyhall/timesheets/deeper/x.qmrk"))
            # Inside the scope the same calls work; letters compare as the file system does,
            # so another letter case names another folder, outside the scope.
            inside = f"{docs}/Quillmar/tallyhall/config/.debug_server"
            p.call_async(f"await s.fs.writeTextFile({inside!r}, '');")
            self.assertTrue(p.call_async(f"return await s.fs.exists({inside!r});"))
            other_case = f"{docs}/quillmar/TALLYHALL/config/.debug_server"
            os.makedirs(f"{docs}/quillmar/TALLYHALL/config", exist_ok=True)
            with self.assertRaises(PageRejection):
                p.call_async(f"await s.fs.writeTextFile({other_case!r}, '');")
            self.assertFalse(os.path.exists(other_case))


class OriginTest(unittest.TestCase):
    def test_messages_without_the_invoke_key_are_dropped_unanswered(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            target = f"{p.documents}/Quillmar/tallyhall/timesheets/foreign.qmrk"
            post = """
                window.webkit.messageHandlers.tallyhall.postMessage(JSON.stringify(
                    { key: 'not-the-key', callback: 11, error: 12, cmd: 'write_to_file',
                      args: { rows: ['x'], filePath: arguments[0] } }));
                window.webkit.messageHandlers.tallyhall.postMessage(JSON.stringify(
                    { callback: 31, error: 32, op: 'app.getName', args: {} }));"""
            p.driver.execute_script(post, target)
            self.assertGreaterEqual(wait_for(lambda: p.program_stderr().count(
                "dropped a page message without the invoke key"),
                "the dropped messages on standard error"), 2)
            self.assertFalse(os.path.exists(target))
            # A call with the key still works: nothing was answered in its place.
            self.assertEqual(p.call_async("return await s.app.getName();"), "Quillmar Tallyhall")


class RecordingServer:
    """A web server on 127.0.0.1 that records the path of every request that reaches it, and
    counts the connections made to it, with a request or without."""

    def __init__(self):
        hits = self.hits = []
        connections = self.connections = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                hits.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(b"<title>foreign</title>")

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            def verify_request(self, request, client_address):
                connections.append(client_address)
                return True

        self._server = Server(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self._server.server_address[1]}"

    def __enter__(self):
        threading.Thread(target=self._server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        return False


class NavigationTest(unittest.TestCase):
    def test_a_window_shows_only_the_programs_own_pages(self):
        with RecordingServer() as server, Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            own = p.driver.execute_script("return location.href")
            for address in (server.base + "/elsewhere", "data:text/html,<title>foreign</title>"):
                with self.subTest(address=address):
                    p.driver.execute_script("location.href = arguments[0];", address)
                    # A navigation that went ahead reaches the server or replaces the page
                    # within moments; a refused one never does.
                    went = poll(lambda: server.hits or p.driver.execute_script(
                        "return location.href") != own, 3)
                    self.assertFalse(went)
                    self.assertEqual(p.driver.execute_script("return location.href"), own)
            self.assertEqual(server.hits, [])
            self.assertIn("refused to show http://127.0.0.1", p.program_stderr())
            self.assertEqual(p.call_async("return await s.app.getName();"),
                             "Quillmar Tallyhall")


# What a page might load from elsewhere: (path, the directive that refuses it, what tries it).
# A preconnect loads nothing and is not told; it must not even connect.
SUBRESOURCES = [
    ("/", None,
     "const e = document.createElement('link'); e.rel = 'preconnect'; e.href = url;"
     " document.head.append(e);"),
    ("/image.png", "img-src", "new Image().src = url;"),
    ("/script.js", "script-src-elem",
     "const e = document.createElement('script'); e.src = url; document.head.append(e);"),
    ("/style.css", "style-src-elem",
     "const e = document.createElement('link'); e.rel = 'stylesheet'; e.href = url;"
     " document.head.append(e);"),
    ("/fetch", "connect-src", "fetch(url).catch(() => {});"),
    ("/xhr", "connect-src",
     "const x = new XMLHttpRequest(); x.open('GET', url); x.onerror = () => {}; x.send();"),
    ("/socket", "connect-src", "new WebSocket(url.replace('http:', 'ws:'));"),
    ("/media.ogg", "media-src", "new Audio(url).load();"),
    ("/font.woff", "font-src", "new FontFace('Far', `url(${url})`).load().catch(() => {});"),
]


class SubresourceTest(unittest.TestCase):
    def test_a_page_loads_nothing_from_another_address_and_each_refusal_is_told(self):
        with RecordingServer() as server, Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            for path, _, attempt in SUBRESOURCES:
                p.call_async(f"const url = {server.base + path!r};\n"
                             f"try {{ {attempt} }} catch (e) {{ }}")
            notices = [f"tallyhall: refused to load {server.base.replace('http:', 'ws:')}"
                       f"{path} in window `main` ({directive})\n" if path == "/socket" else
                       f"tallyhall: refused to load {server.base}{path} in window `main` "
                       f"({directive})\n" for path, directive, _ in SUBRESOURCES if directive]
            # A load that went ahead reaches the server within moments; a refused one is told
            # on standard error, and then it never goes out.
            wait_for(lambda: server.connections or all(n in p.program_stderr() for n in notices),
                     "a connection, or every refusal on standard error")
            self.assertEqual(server.connections, [])
            for notice in notices:
                self.assertIn(notice, p.program_stderr())
            # The page's own files still load.
            self.assertEqual(p.call_async(
                "return (await fetch('/assets/shell.js')).status;"), 200)


class ClosingTest(unittest.TestCase):
    def test_the_main_page_decides_on_the_close_request(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.call_async("""
                window.__requests = 0;
                window.__allow = false;
                s.appWindow.onCloseRequested(async (request) => {
                    window.__requests += 1;
                    await new Promise((r) => setTimeout(r, 200));
                    if (!window.__allow) request.preventDefault();
                });""")
            p.request_close("main")
            wait_for(lambda: p.driver.execute_script("return window.__requests") == 1,
                     "the page to hear the close request")
            time.sleep(0.5)
            self.assertEqual(p.labels(), ["main"])
            p.driver.execute_script("window.__allow = true;")
            p.request_close("main")
            self.assertEqual(p.wait_exit(), 0)

    def test_the_program_ends_with_0_when_its_main_window_closes(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.invoke("open_settings", {"x": 0, "y": 0})
            p.switch_to("settings")
            # Closed by a page, with no close request: the open prompt goes with it. The close
            # waits a moment, so that the script's own answer reaches the driver before the
            # program has gone.
            p.driver.execute_script(
                "setTimeout(() => import('/assets/shell.js')"
                ".then((s) => s.invoke('close_window', {windowName: 'main'})), 200);")
            self.assertEqual(p.wait_exit(), 0)

    def test_a_failed_start_ends_with_101_and_says_why(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # A runtime folder of its own, so that no running instance takes this start over.
        env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, env["XDG_RUNTIME_DIR"], True)
        ended = run([os.environ["TALLYHALL_BINARY"]], env=env, check=False)
        self.assertEqual(ended.returncode, 101)
        self.assertIn("error while running the application", ended.stderr)
        self.assertIn("display", ended.stderr)


if __name__ == "__main__":
    unittest.main()


class FocusAndPagesTest(unittest.TestCase):
    def test_focus_changes_reach_the_window_and_setfocus_takes_it_back(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            wait_for(lambda: p.call_async("return await s.appWindow.isFocused();"),
                     "the window to have the focus")
            p.call_async("window.__focus = []; s.appWindow.onFocusChanged("
                         "(e) => window.__focus.push(e.payload));")
            p.invoke("open_settings", {"x": 0, "y": 0})
            p.switch_to("settings")
            wait_for(lambda: p.call_async("return await s.appWindow.isFocused();"),
                     "the window to have the focus")
            self.assertFalse(p.call_async("return await s.getWindow('main').isFocused();"))
            p.call_async("await s.getWindow('main').setFocus();")
            p.switch_to("main")
            wait_for(lambda: p.call_async("return await s.appWindow.isFocused();"),
                     "the window to have the focus")
            self.assertEqual(p.driver.execute_script("return window.__focus"), [False, True])

    def test_unknown_paths_show_the_main_page_after_a_notice(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            main_title = p.driver.execute_script("return document.title")
            p.driver.get("tallyhall://localhost/settings")
            settings_title = p.driver.execute_script("return document.title")
            self.assertNotEqual(settings_title, main_title)
            p.driver.get("tallyhall://localhost/nowhere")
            self.assertEqual(p.driver.execute_script("return document.title"), main_title)
            self.assertIn("/nowhere", p.program_stderr())
            # Served pages get the shell's setup script again.
            self.assertEqual(p.call_async("return await s.app.getVersion();"), "0.7.0")
