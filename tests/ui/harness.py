"""Runs the real program in real windows under Xvfb, driven through WebKitWebDriver.

    with Program(documents={"Quillmar/tallyhall/config/cache.json": "{}"}) as p:
        p.switch_to("main")
        p.call_async("return await s.app.getVersion();")

See docs/ui-tests.md.
"""

import json
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.options import ArgOptions

SCREEN = "1920x1080x24"

# A user who has synced once: the main page finds its profile and lists and opens no prompt
# by itself at start-up.
SETTLED_DOCUMENTS = {
    "Quillmar/tallyhall/config/cache.json": json.dumps(
        {"lastFile": "N/A", "nameLast": "Doe", "nameFirst": "Ann", "email": "ann@example.com",
         "username": "ann", "weekEndDate": "N/A", "autoTime": True, "debug": True},
        separators=(",", ":")),
    "Quillmar/tallyhall/config/organizations.json": '[["1","North"]]',
    "Quillmar/tallyhall/config/categories.json": '[["7","Support"]]',
}


class PageRejection(Exception):
    """A shell call that the page's promise rejected; the text is the rejection value."""


class _BrowserOptions(ArgOptions):
    # selenium's own WebKitGTK options add browserName "MiniBrowser", which makes
    # WebKitWebDriver refuse the session: ask for nothing but the program to start.
    def __init__(self, binary):
        super().__init__()
        self._binary = binary

    @property
    def default_capabilities(self):
        return {}

    def to_capabilities(self):
        return {"webkitgtk:browserOptions": {"binary": self._binary, "args": []}}


def wait_for(condition, timeout=10):
    """Polls `condition` until it gives a true value or `timeout` seconds pass; gives the last
    value, so a test asserts on it."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


def start_xvfb():
    """Xvfb on a free display: gives the process and the display (":N")."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        # No auto-repeat: on a busy machine a key that xdotool holds a little long would
        # otherwise arrive twice.
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp",
         "-r", "-ardelay", "60000"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        xvfb.kill()
        xvfb.wait()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def program_env(home, display, runtime):
    """The environment that the program runs in: its own HOME, display and runtime folder,
    and nothing of the desktop session that started the tests."""
    env = dict(os.environ)
    for k in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
              "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"):
        env.pop(k, None)
    env.update({
        "HOME": home,
        "DISPLAY": display,
        "XDG_RUNTIME_DIR": runtime,
        "NO_AT_BRIDGE": "1",
        "LC_ALL": "C.UTF-8",
    })
    return env


def write_documents(folder, documents):
    """Fills the Documents folder: `documents` is a dict of relative path -> text, or a
    function given the folder's path, or None."""
    if callable(documents):
        documents(folder)
    elif documents:
        for relative, text in documents.items():
            path = os.path.join(folder, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def process_tree(pid):
    """The process and all its descendants."""
    tree = [pid]
    i = 0
    while i < len(tree):
        tree.extend(_children(tree[i]))
        i += 1
    return tree


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def _kill_tree(pid):
    for p in reversed(process_tree(pid)):
        try:
            os.kill(p, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _send_delete_window(display, window):
    import ctypes

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display)
    try:
        ev = Event()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.l[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.l[1] = 0  # CurrentTime
        x.XSendEvent(dpy, window, 0, 0, ctypes.byref(ev))
        x.XFlush(dpy)
    finally:
        x.XCloseDisplay(dpy)


class Program:
    """A context manager: a temporary HOME with a Documents folder, Xvfb on a free display,
    WebKitWebDriver on a free port, and a session whose first window is the program's main
    window. `documents` is a dict of relative path -> text, or a function given the
    Documents folder's path."""

    def __init__(self, documents=None, binary=None, env=None, timeout=30, wait_for_page=True,
                 home_name=None):
        self.binary = binary or os.environ.get("TALLYHALL_BINARY")
        if not self.binary:
            raise RuntimeError("TALLYHALL_BINARY names the program to test")
        self._documents_setup = documents
        self._extra_env = env or {}
        self.timeout = timeout
        # False: the session is given back as soon as the main window exists, before its page
        # has loaded, for a test that acts while the page starts.
        self._wait_for_page = wait_for_page
        # The HOME folder's own name, in a temporary folder of its own (which also holds the
        # runtime folder and the program's output); by default HOME is that temporary folder.
        self._home_name = home_name
        self.driver = None
        self._xvfb = None
        self._webdriver = None
        self._home = None

    # -- set-up and tear-down ---------------------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self._keep_artifacts()
        self._stop()
        return False

    def _start(self):
        self._home = tempfile.mkdtemp(prefix="tallyhall-ui-")
        self.root = self._home
        self.home = os.path.join(self._home, self._home_name) if self._home_name else self._home
        self.documents = os.path.join(self.home, "Documents")
        os.makedirs(self.documents)
        runtime = self.runtime = os.path.join(self._home, "runtime")
        os.makedirs(runtime, mode=0o700)
        write_documents(self.documents, self._documents_setup)

        self._xvfb, self.display = start_xvfb()

        # The program's exit code, standard output and standard error, caught by a wrapper that
        # the driver starts in its place.
        self._stdout_path = os.path.join(self._home, "program-stdout.txt")
        self._stderr_path = os.path.join(self._home, "program-stderr.txt")
        self._exit_path = os.path.join(self._home, "program-exit-code")
        wrapper = os.path.join(self._home, "run-program")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    f"'{self.binary}' \"$@\" >>'{self._stdout_path}' 2>>'{self._stderr_path}'\n"
                    f"echo $? > '{self._exit_path}.tmp' && mv '{self._exit_path}.tmp' '{self._exit_path}'\n")
        os.chmod(wrapper, stat.S_IRWXU)

        self.env = program_env(self.home, self.display, runtime)
        self.env.update(self._extra_env)

        port = _free_port()
        self._driver_log = open(os.path.join(self._home, "webdriver.txt"), "w")
        self._webdriver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"], env=self.env,
            stdout=self._driver_log, stderr=subprocess.STDOUT)
        url = f"http://127.0.0.1:{port}"
        deadline = time.monotonic() + 20
        while True:
            try:
                urllib.request.urlopen(url + "/status", timeout=2).read()
                break
            except OSError:
                if time.monotonic() > deadline or self._webdriver.poll() is not None:
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.1)
        self.driver = webdriver.Remote(command_executor=url, options=_BrowserOptions(wrapper))
        self.driver.set_script_timeout(20)
        if self._wait_for_page:
            self._wait_for_main_page()

    def _wait_for_main_page(self):
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            try:
                if self.driver.execute_script(
                        "return document.readyState === 'complete' && !!window.__tallyhall"):
                    return
            except WebDriverException:
                pass
            time.sleep(0.1)
        raise RuntimeError("the main page did not load")

    def program_pid(self):
        """The program's process id, or None once it has ended."""
        if self._webdriver is None:
            return None
        for pid in process_tree(self._webdriver.pid):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(self.binary):
                    return pid
            except OSError:
                pass
        return None

    def _stop(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:
                pass
            self.driver = None
        if self._webdriver is not None:
            _kill_tree(self._webdriver.pid)
            self._webdriver.wait()
            self._webdriver = None
            self._driver_log.close()
        if self._xvfb is not None:
            self._xvfb.kill()
            self._xvfb.wait()
            self._xvfb = None
        if self._home is not None:
            shutil.rmtree(self._home, ignore_errors=True)
            self._home = None

    def _keep_artifacts(self):
        folder = os.environ.get("TALLYHALL_UI_ARTIFACTS")
        if not folder or self._home is None:
            return
        os.makedirs(folder, exist_ok=True)
        stamp = time.strftime("%H%M%S") + f"-{os.getpid()}"
        try:
            self.screenshot(os.path.join(folder, f"failure-{stamp}.png"))
        except Exception:
            pass
        for name in ("program-stdout.txt", "program-stderr.txt", "webdriver.txt"):
            src = os.path.join(self._home, name)
            if os.path.exists(src):
                shutil.copy(src, os.path.join(folder, f"{stamp}-{name}"))

    # -- windows ----------------------------------------------------------------------------

    def _label_of_current(self):
        try:
            return self.driver.execute_script("return window.__tallyhall ? window.__tallyhall.label : null")
        except WebDriverException:
            return None

    def labels(self):
        """The labels of the open windows whose pages have loaded."""
        current = None
        try:
            current = self.driver.current_window_handle
        except WebDriverException:
            pass
        found = []
        for handle in self.driver.window_handles:
            try:
                self.driver.switch_to.window(handle)
            except WebDriverException:
                continue
            label = self._label_of_current()
            if label is not None:
                found.append(label)
        if current is not None:
            try:
                self.driver.switch_to.window(current)
            except WebDriverException:
                pass
        return sorted(found)

    def switch_to(self, label, timeout=None):
        """Makes the window with the label the driver's current window, waiting for it."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while time.monotonic() < deadline:
            for handle in self.driver.window_handles:
                try:
                    self.driver.switch_to.window(handle)
                except WebDriverException:
                    continue
                if self._label_of_current() == label:
                    return handle
            time.sleep(0.1)
        raise AssertionError(f"no window with label {label!r} appeared")

    def wait_until_closed(self, label, timeout=None):
        deadline = time.monotonic() + (timeout or self.timeout)
        while time.monotonic() < deadline:
            if label not in self.labels():
                return
            time.sleep(0.1)
        raise AssertionError(f"the window {label!r} is still open")

    def x_window(self, label):
        """The X window id of the window with the label, found by its current title."""
        self.switch_to(label)
        deadline = time.monotonic() + self.timeout
        while True:
            # The page may retitle its window between the two reads: read again until they agree.
            title = self.call_async("return await s.appWindow.title();")
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$"],
                env=self.env, capture_output=True, text=True).stdout.split()
            if len(found) == 1:
                return found[0]
            if time.monotonic() > deadline:
                raise AssertionError(f"{len(found)} X windows have the title {title!r}")
            time.sleep(0.1)

    def client_geometry(self, label):
        """(x, y, width, height) of the window's client area on the X screen."""
        info = subprocess.run(["xwininfo", "-id", self.x_window(label)], env=self.env,
                              capture_output=True, text=True, check=True).stdout
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height"))

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env,
                              capture_output=True, text=True, check=True).stdout

    def xprop(self, window_id, *names):
        return subprocess.run(["xprop", "-id", str(window_id), *names], env=self.env,
                              capture_output=True, text=True, check=True).stdout

    def request_close(self, label):
        """Asks the window to close the way a window manager does (WM_DELETE_WINDOW)."""
        _send_delete_window(self.display, int(self.x_window(label), 0))

    def screenshot(self, path):
        """The whole X screen, as a PNG file."""
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                       capture_output=True)
        return path

    # -- the program ------------------------------------------------------------------------

    def program_stderr(self):
        return self._read_output(self._stderr_path)

    def program_stdout(self):
        return self._read_output(self._stdout_path)

    @staticmethod
    def _read_output(path):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def has_exited(self):
        return os.path.exists(self._exit_path)

    def wait_exit(self, timeout=20):
        """The program's exit code once it has ended by itself; raises if it is still running."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self._exit_path):
                with open(self._exit_path) as f:
                    return int(f.read().strip())
            time.sleep(0.1)
        raise AssertionError("the program is still running")

    # -- the page interface -----------------------------------------------------------------

    def call_async(self, js_body):
        """Runs `js_body` as an async function in the current window's page with `s` bound to
        the shell's page module; gives its value, or raises PageRejection with the text of a
        rejection."""
        script = (
            "const done = arguments[arguments.length - 1];"
            "(async () => { const s = await import('/assets/shell.js');\n" + js_body + "\n})()"
            ".then((v) => done({ ok: v === undefined ? null : v }),"
            "      (e) => done({ err: typeof e === 'string' ? e : String(e && e.message || e) }));")
        outcome = self.driver.execute_async_script(script)
        if "err" in outcome:
            raise PageRejection(outcome["err"])
        return outcome["ok"]

    def invoke(self, cmd, args=None):
        """A command of the back end from the current window's page."""
        return self.call_async(f"return await s.invoke({json.dumps(cmd)}, {json.dumps(args or {})});")
