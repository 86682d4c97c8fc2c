"""Runs the real program in real windows under Xvfb, driven through WebKitWebDriver.

    with Program(documents={"Quillmar/tallyhall/config/cache.json": "{}"}) as p:
        p.switch_to("main")
        p.call_async("return await s.app.getVersion();")

See docs/ui-tests.md.
"""

import json
import os
import re
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import urllib.request
import weakref

import urllib3
from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.common.options import ArgOptions
from selenium.webdriver.remote.remote_connection import RemoteConnection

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


# -- limits -----------------------------------------------------------------------------------
# Every wait of the UI tests has a limit, and each comes from here. No step that a test waits
# for (a window or dialog to appear, a page to load, a sheet of 2,000 punches to arrive, a save,
# a program to start or end, an outside program such as xdotool to finish) takes more than a
# few seconds on an idle machine; a wait allows ten times that, STEP_LIMIT, so a machine ten
# times slower still passes, and a test waiting for something that never comes fails at that
# wait, naming what it waited for, long before ctest's limit for the whole test (TEST_LIMIT,
# given by tests/ui/CMakeLists.txt). docs/ui-tests.md says how the figures were measured.
# TALLYHALL_UI_SLOWNESS multiplies every step's limit for a machine slower still (a sanitizer
# build); the test's own limit is ctest's.
SLOWNESS = float(os.environ.get("TALLYHALL_UI_SLOWNESS", "1"))
STEP_LIMIT = 60 * SLOWNESS
TEST_LIMIT = float(os.environ.get("TALLYHALL_UI_TEST_LIMIT", "0"))
# What a wait that gives up leaves behind: the screen, the program's standard output and
# error and the driver's log of every session still running, in this folder.
ARTIFACTS = os.environ.get("TALLYHALL_UI_ARTIFACTS")
# With a file named here, every wait that ends well appends a line to it: its seconds and what
# it waited for; that is how the longest step on an idle machine is found.
WAIT_LOG = os.environ.get("TALLYHALL_UI_WAIT_LOG")


def _log_wait(what, started):
    if WAIT_LOG:
        with open(WAIT_LOG, "a") as f:
            f.write(f"{time.monotonic() - started:.2f}\t{os.path.basename(sys.argv[-1])}\t"
                    f"{what() if callable(what) else what}\n")


class WaitTimeout(AssertionError):
    """A wait ran out of its limit; the text says what the test waited for."""


# The sessions running now (Program, instance_fixture.Desktop): a wait that gives up keeps the
# artifacts of each, as the test may catch the failure (a subTest does) before a session ends.
_sessions = weakref.WeakSet()


def timed_out(what, limit):
    """The failure of a wait for `what` (a text, or a function that gives it, for a text that
    says how things stand at the end) after `limit` seconds, with the artifacts kept."""
    if callable(what):
        what = what()
    kept = [s.keep_artifacts(f"timed out waiting for {what}") for s in list(_sessions)]
    kept = [k for k in kept if k]
    return WaitTimeout(f"timed out after {limit:.0f} s waiting for {what}"
                       + (f" (artifacts: {', '.join(kept)})" if kept else ""))


def wait_for(condition, what, limit=None):
    """Asks `condition` until it gives a true value, and gives that value; after `limit`
    seconds (STEP_LIMIT unless given) fails with WaitTimeout naming `what` (a text, or a
    function that gives it then)."""
    limit = STEP_LIMIT if limit is None else limit
    started = time.monotonic()
    while True:
        value = condition()
        if value:
            _log_wait(what, started)
            return value
        if time.monotonic() - started > limit:
            raise timed_out(what, limit)
        time.sleep(0.05)


def poll(condition, seconds):
    """Asks `condition` until it gives a true value or `seconds` pass, and gives its last
    value. For a try that the caller makes again when it did not take (a key that a dialog's
    start-up swallowed), within a Deadline of its own, and for a check that something does not
    happen for a while, which a slow machine can only pass, never fail. A wait for what must
    come is wait_for."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


class Deadline:
    """The end of a wait made of several tries, STEP_LIMIT (unless given) from now."""

    def __init__(self, what, limit=None):
        self.what = what
        self.limit = STEP_LIMIT if limit is None else limit
        self._end = time.monotonic() + self.limit

    def passed(self):
        return time.monotonic() > self._end

    def check(self):
        """Fails with WaitTimeout once the deadline has passed."""
        if self.passed():
            raise timed_out(self.what, self.limit)


def run(args, env=None, cwd=None, input=None, text=True, check=True, limit=None, **more):
    """Runs an outside program to its end and gives the completed process, its output caught;
    one that has not ended within `limit` seconds (STEP_LIMIT unless given) is killed and the
    wait fails, naming the command. `more` goes to subprocess.run (user, group, ...)."""
    args = [str(a) for a in args]
    limit = STEP_LIMIT if limit is None else limit
    started = time.monotonic()
    try:
        done = subprocess.run(args, env=env, cwd=cwd, input=input, text=text, check=check,
                              capture_output=True, timeout=limit, **more)
    except subprocess.TimeoutExpired:
        raise timed_out(" ".join(args), limit) from None
    _log_wait(" ".join(args)[:120], started)
    return done


def read_line(stream, what, limit=None):
    """The next line that an outside program writes to the pipe `stream`, within `limit`
    seconds (STEP_LIMIT unless given); the wait fails naming `what`."""
    limit = STEP_LIMIT if limit is None else limit
    if not select.select([stream], [], [], limit)[0]:
        raise timed_out(what, limit)
    return stream.readline()


# The last resort, for a wait that nothing above bounds: a minute before ctest would kill the
# test without a word, the test fails where it stands, with its traceback and artifacts.
_LAST_RESORT = TEST_LIMIT - 60


def _out_of_time(signum, frame):
    raise timed_out(f"the test to end before ctest's limit of {TEST_LIMIT:.0f} s", _LAST_RESORT)


if _LAST_RESORT > 60:
    signal.signal(signal.SIGALRM, _out_of_time)
    signal.alarm(int(_LAST_RESORT))


class _BoundedConnection(RemoteConnection):
    """The WebDriver's connection, each request bounded: a driver that stops answering fails
    the call that waits for it, naming the request."""

    def _get_connection_manager(self):
        # No retries: a request that timed out is not sent again to wait as long once more.
        return urllib3.PoolManager(timeout=self.get_timeout(), retries=False)

    def _request(self, method, url, body=None):
        try:
            return super()._request(method, url, body)
        except (urllib3.exceptions.TimeoutError, socket.timeout):
            raise timed_out(f"the WebDriver to answer {method} {url}",
                            self.get_timeout()) from None


# A script's own limit comes first, so that a page that never answers is reported as such.
_SCRIPT_LIMIT = STEP_LIMIT
_BoundedConnection.set_timeout(STEP_LIMIT + 30)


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
    deadline = Deadline("Xvfb to name its display")
    try:
        while not number.endswith(b"\n"):
            deadline.check()
            if select.select([read_end], [], [], 0.5)[0]:
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended before it named its display")
                number += chunk
    except BaseException:
        xvfb.kill()
        xvfb.wait()
        raise
    finally:
        os.close(read_end)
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


def running_binary_in(pid, binary):
    """The process id of the first process in `pid`'s tree that runs the file `binary`, or
    None."""
    for candidate in process_tree(pid):
        try:
            if os.path.realpath(f"/proc/{candidate}/exe") == os.path.realpath(binary):
                return candidate
        except OSError:
            pass
    return None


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


def xlib():
    """libX11 through ctypes, with the signatures of the calls that the tests make (a test's own
    connection to the X server is another client than the program, as a window manager is)."""
    import ctypes
    x = ctypes.CDLL("libX11.so.6")
    display, window, c_int, c_uint = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
    x.XOpenDisplay.restype = display
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [display]
    x.XDefaultRootWindow.restype = window
    x.XDefaultRootWindow.argtypes = [display]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [display, ctypes.c_char_p, c_int]
    x.XSendEvent.argtypes = [display, window, c_int, ctypes.c_long, ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = window
    x.XCreateSimpleWindow.argtypes = [display, window] + [c_int] * 2 + [c_uint] * 3 + \
        [ctypes.c_ulong] * 2
    x.XMapRaised.argtypes = [display, window]
    x.XSetInputFocus.argtypes = [display, window, c_int, ctypes.c_ulong]
    x.XSelectInput.argtypes = [display, window, ctypes.c_long]
    x.XFlush.argtypes = [display]
    x.XSync.argtypes = [display, c_int]
    x.XPending.argtypes = [display]
    x.XNextEvent.argtypes = [display, ctypes.c_void_p]
    x.XGetInputFocus.argtypes = [display, ctypes.POINTER(window), ctypes.POINTER(c_int)]
    x.XQueryTree.argtypes = [display, window, ctypes.POINTER(window), ctypes.POINTER(window),
                             ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(c_uint)]
    x.XFree.argtypes = [ctypes.c_void_p]
    return x


def open_x_display(x, display):
    """A connection of the test's own to `display`, through `x` = xlib()."""
    dpy = x.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError("cannot open display " + display)
    return dpy


def _send_delete_window(display, window):
    import ctypes

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x = xlib()
    dpy = open_x_display(x, display)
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


def start_openbox(env, log):
    """Openbox on the display of `env`, with Debian's own configuration, in which a click gives
    a window the focus and a new window takes it; gives the process once it manages the
    screen (it has named itself on the root window)."""
    wm = subprocess.Popen(["openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"],
                          env=env, stdout=log, stderr=subprocess.STDOUT)

    def managing():
        if wm.poll() is not None:
            raise RuntimeError("openbox ended at its start; see its log")
        found = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, check=False)
        return "window id" in found.stdout
    try:
        wait_for(managing, "openbox to manage the screen")
    except BaseException:
        wm.kill()
        wm.wait()
        raise
    return wm


def screenshot(display, path):
    """The whole X screen of `display`, as a PNG file."""
    run(["import", "-window", "root", path], env={**os.environ, "DISPLAY": display})
    return path


_kept = weakref.WeakKeyDictionary()
_kept_count = 0


def keep_artifacts(session, reason, display, files):
    """Copies a picture of the screen of `display` and the named files (name -> path) into
    ARTIFACTS, with a file that gives the reason; once per session, as the first failure is
    the one to read. Gives the files' common prefix, or None."""
    if not ARTIFACTS:
        return None
    global _kept_count
    if session in _kept:
        return _kept[session]
    os.makedirs(ARTIFACTS, exist_ok=True)
    _kept_count += 1
    prefix = os.path.join(ARTIFACTS, time.strftime("%H%M%S") + f"-{os.getpid()}-{_kept_count}")
    _kept[session] = prefix
    with open(prefix + "-reason.txt", "w") as f:
        f.write(reason + "\n")
    try:
        screenshot(display, prefix + "-screen.png")
    except Exception as e:  # the artifacts must never hide the failure
        with open(prefix + "-reason.txt", "a") as f:
            f.write(f"no screenshot: {e}\n")
    for name, path in files.items():
        if os.path.exists(path):
            shutil.copy(path, f"{prefix}-{name}")
    return prefix


class Program:
    """A context manager: a temporary HOME with a Documents folder, Xvfb on a free display,
    WebKitWebDriver on a free port, and a session whose first window is the program's main
    window. `documents` is a dict of relative path -> text, or a function given the
    Documents folder's path."""

    def __init__(self, documents=None, binary=None, env=None, wait_for_page=True,
                 home_name=None, window_manager=False):
        self.binary = binary or os.environ.get("TALLYHALL_BINARY")
        if not self.binary:
            raise RuntimeError("TALLYHALL_BINARY names the program to test")
        self._documents_setup = documents
        self._extra_env = env or {}
        # False: the session is given back as soon as the main window exists, before its page
        # has loaded, for a test that acts while the page starts.
        self._wait_for_page = wait_for_page
        # The HOME folder's own name, in a temporary folder of its own (which also holds the
        # runtime folder and the program's output); by default HOME is that temporary folder.
        self._home_name = home_name
        # True: openbox manages the windows (start_openbox); otherwise no window manager runs,
        # and the X focus stays where the program and the test set it.
        self._window_manager = window_manager
        self._openbox = None
        self._openbox_log = None
        self.driver = None
        self.display = None
        self._xvfb = None
        self._webdriver = None
        self._home = None

    # -- set-up and tear-down ---------------------------------------------------------------

    def __enter__(self):
        _sessions.add(self)
        try:
            self._start()
        except BaseException:
            self.keep_artifacts("the start failed")
            self._stop()
            raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self.keep_artifacts(f"{kind.__name__}: {value}")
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
        if self._window_manager:
            self._openbox_log = open(os.path.join(self._home, "openbox.txt"), "w")
            self._openbox = start_openbox(self.env, self._openbox_log)

        port = _free_port()
        self._driver_log = open(os.path.join(self._home, "webdriver.txt"), "w")
        self._webdriver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"], env=self.env,
            stdout=self._driver_log, stderr=subprocess.STDOUT)
        url = f"http://127.0.0.1:{port}"

        def driver_answers():
            if self._webdriver.poll() is not None:
                raise RuntimeError("WebKitWebDriver ended at its start; see its log")
            try:
                urllib.request.urlopen(url + "/status", timeout=2).read()
                return True
            except OSError:
                return False
        wait_for(driver_answers, "WebKitWebDriver to answer on its port")
        self.driver = webdriver.Remote(command_executor=_BoundedConnection(url, keep_alive=True),
                                       options=_BrowserOptions(wrapper))
        self.driver.set_script_timeout(_SCRIPT_LIMIT)
        if self._wait_for_page:
            wait_for(self._main_page_loaded, "the main page to load")

    def _main_page_loaded(self):
        try:
            return self.driver.execute_script(
                "return document.readyState === 'complete' && !!window.__tallyhall")
        except WebDriverException:
            return False

    def program_pid(self):
        """The program's process id, or None once it has ended."""
        if self._webdriver is None:
            return None
        return running_binary_in(self._webdriver.pid, self.binary)

    def _stop(self):
        _sessions.discard(self)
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
        if self._openbox is not None:
            self._openbox.kill()
            self._openbox.wait()
            self._openbox = None
        if self._openbox_log is not None:
            self._openbox_log.close()
            self._openbox_log = None
        if self._xvfb is not None:
            self._xvfb.kill()
            self._xvfb.wait()
            self._xvfb = None
        if self._home is not None:
            shutil.rmtree(self._home, ignore_errors=True)
            self._home = None

    def keep_artifacts(self, reason):
        """Copies the screen and the program's and driver's output into ARTIFACTS, with the
        reason, once per session; gives the files' common prefix, or None."""
        if self._home is None or self.display is None:
            return None
        return keep_artifacts(self, reason, self.display, {
            name: os.path.join(self._home, name)
            for name in ("program-stdout.txt", "program-stderr.txt", "webdriver.txt",
                         "openbox.txt")})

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

    def switch_to(self, label):
        """Makes the window with the label the driver's current window, waiting for it."""
        def found():
            for handle in self.driver.window_handles:
                try:
                    self.driver.switch_to.window(handle)
                except WebDriverException:
                    continue
                if self._label_of_current() == label:
                    return handle
            return None
        return wait_for(found, f"a window with the label {label!r}")

    def wait_until_closed(self, label):
        wait_for(lambda: label not in self.labels(), f"the window {label!r} to close")

    def x_window(self, label):
        """The X window id of the window with the label, found by its current title."""
        self.switch_to(label)
        seen = []

        def one_window():
            # The page may retitle its window between the two reads: read again until they agree.
            title = self.call_async("return await s.appWindow.title();")
            found = self.xdotool("search", "--onlyvisible", "--name",
                                 "^" + re.escape(title) + "$", check=False).split()
            seen[:] = [title, len(found)]
            return found[0] if len(found) == 1 else None
        return wait_for(one_window, lambda: f"one X window with the title of the window "
                        f"{label!r}; {seen[1]} have its title {seen[0]!r}")

    def client_geometry(self, label):
        """(x, y, width, height) of the window's client area on the X screen."""
        info = run(["xwininfo", "-id", self.x_window(label)], env=self.env).stdout
        field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                field("Height"))

    def xdotool(self, *args, check=True):
        """Runs xdotool on the test's display; gives its standard output."""
        return run(["xdotool", *args], env=self.env, check=check).stdout

    def xprop(self, window_id, *names):
        return run(["xprop", "-id", window_id, *names], env=self.env).stdout

    def request_close(self, label):
        """Asks the window to close the way a window manager does (WM_DELETE_WINDOW)."""
        _send_delete_window(self.display, int(self.x_window(label), 0))

    def screenshot(self, path):
        """The whole X screen, as a PNG file."""
        return screenshot(self.display, path)

    def end_display(self):
        """Ends the X server under the program, as the end of a desktop session does."""
        self._xvfb.kill()
        self._xvfb.wait()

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

    def wait_exit(self):
        """The program's exit code once it has ended by itself."""
        wait_for(self.has_exited, "the program to exit")
        with open(self._exit_path) as f:
            return int(f.read().strip())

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
        try:
            outcome = self.driver.execute_async_script(script)
        except TimeoutException:
            first_line = js_body.strip().splitlines()[0] if js_body.strip() else ""
            raise timed_out(f"the page to answer: {first_line[:100]}", _SCRIPT_LIMIT) from None
        if "err" in outcome:
            raise PageRejection(outcome["err"])
        return outcome["ok"]

    def invoke(self, cmd, args=None):
        """A command of the back end from the current window's page."""
        return self.call_async(f"return await s.invoke({json.dumps(cmd)}, {json.dumps(args or {})});")
