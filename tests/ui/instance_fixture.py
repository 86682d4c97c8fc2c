"""Fixtures for the instance guard's tests: the guard's files in a runtime folder, who holds
its lock, second starts run as plain processes, first instances started without WebDriver on
a display of their own, and a watch for new X windows."""

import ctypes
import fcntl
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading

import harness
from harness import SETTLED_DOCUMENTS, process_tree, program_env, run, start_xvfb, write_documents

IDENTIFIER = "com.quillmar.tallyhall"


def lock_path(runtime):
    return os.path.join(runtime, IDENTIFIER + "-sim")


def socket_path(runtime):
    return os.path.join(runtime, f"{IDENTIFIER}-sic_{IDENTIFIER}-siw")


def fallback_folder(tmpdir):
    """The guard's folder when XDG_RUNTIME_DIR is not usable: one of the user's own in TMPDIR."""
    return os.path.join(tmpdir, f"{IDENTIFIER}-{os.geteuid()}")


def abstract_socket_name(runtime):
    """The abstract name (first byte NUL) that the guard listens on when its socket path in
    `runtime` is too long: the socket's file name, the user and the lock file's device and
    inode."""
    lock = os.stat(lock_path(runtime))
    return (f"\0{IDENTIFIER}-sic_{IDENTIFIER}-siw"
            f"-{os.geteuid()}-{lock.st_dev:x}-{lock.st_ino:x}").encode()


def lock_holder(runtime):
    """The process id that holds the guard's lock (from /proc/locks), or None."""
    try:
        inode = os.stat(lock_path(runtime)).st_ino
        with open("/proc/locks") as f:
            lines = f.read().splitlines()
    except OSError:
        return None
    for line in lines:
        fields = line.split()
        # "1: FLOCK  ADVISORY  WRITE 1234 00:2e:5678 0 EOF"
        if len(fields) >= 6 and fields[1] == "FLOCK" and fields[5].split(":")[-1] == str(inode):
            return int(fields[4])
    return None


def connected_to_a_socket(pid):
    """Whether the process holds a connected Unix-domain socket (state SS_CONNECTED in
    /proc/net/unix): a second start that has connected to the running instance and waits."""
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
            if target.startswith("socket:["):
                inodes.add(target[len("socket:["):-1])
        with open("/proc/net/unix") as f:
            table = f.read().splitlines()[1:]
    except OSError:
        return False
    # "Num RefCount Protocol Flags Type St Inode [Path]"
    rows = (row.split() for row in table)
    return any(len(cells) >= 7 and cells[5] == "03" and cells[6] in inodes for cells in rows)


class StandInInstance:
    """What a running instance looks like to a start, played by the test: it holds the guard's
    lock and listens on its socket, and answers each start's message with `answer` (bytes), or
    closes the connection without one when `answer` is None. `messages` holds the texts it
    read. `end()` gives the guard up as an ending instance does: the socket goes, then the
    lock."""

    def __init__(self, runtime, answer):
        self.answer = answer
        self.messages = []
        self._lock = os.open(lock_path(runtime), os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self._path = socket_path(runtime)
        if os.path.exists(self._path):
            os.unlink(self._path)
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._listener.bind(self._path)
        self._listener.listen(8)
        self._ended = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._ended.is_set():
            try:
                connection, _ = self._listener.accept()
            except OSError:
                return
            with connection:
                connection.settimeout(harness.STEP_LIMIT)
                try:
                    header = connection.recv(8, socket.MSG_WAITALL)
                    _, size = struct.unpack("<II", header)
                    self.messages.append(connection.recv(size, socket.MSG_WAITALL))
                    if self.answer is not None:
                        connection.sendall(self.answer)
                except (OSError, struct.error):
                    pass

    def end(self):
        if self._ended.is_set():
            return
        self._ended.set()
        if os.path.exists(self._path):
            os.unlink(self._path)
        self._listener.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        self._thread.join(harness.STEP_LIMIT)
        os.close(self._lock)


def lines(text):
    """Output as its lines, each with its line feed."""
    return text.splitlines(keepends=True)


def second_start(binary, env, args=(), cwd=None):
    """Runs one start of the program to its end; gives the completed process (text output)."""
    return run([binary, *args], env=env, cwd=cwd, check=False)


def kill_tree(pid, sig=signal.SIGKILL):
    for p in reversed(process_tree(pid)):
        try:
            os.kill(p, sig)
        except ProcessLookupError:
            pass


class Instance:
    """One start of the program as a plain process, its output kept in files."""

    def __init__(self, binary, env, folder, name, args=(), prefix=()):
        self._out = os.path.join(folder, name + ".out")
        self._err = os.path.join(folder, name + ".err")
        with open(self._out, "wb") as out, open(self._err, "wb") as err:
            self.process = subprocess.Popen([*prefix, binary, *args], env=env, stdout=out,
                                            stderr=err)
        self.pid = self.process.pid

    def stdout(self):
        with open(self._out, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self._err, encoding="utf-8", errors="replace") as f:
            return f.read()

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.running():
            kill_tree(self.pid)
        self.process.wait()


class Desktop:
    """A context manager for tests that run the program without WebDriver: a temporary HOME
    with a synced profile, a private runtime folder, Xvfb on a free display, and `env` for
    the program. Instances started through it are ended with it."""

    def __init__(self, binary=None):
        self.binary = binary or os.environ["TALLYHALL_BINARY"]
        self._instances = []
        self._xvfb = None
        self.display = None

    def __enter__(self):
        harness._sessions.add(self)
        self.home = tempfile.mkdtemp(prefix="tallyhall-guard-")
        try:
            self.documents = os.path.join(self.home, "Documents")
            os.makedirs(self.documents)
            write_documents(self.documents, SETTLED_DOCUMENTS)
            self.runtime = os.path.join(self.home, "runtime")
            os.makedirs(self.runtime, mode=0o700)
            self._xvfb, self.display = start_xvfb()
            self.env = program_env(self.home, self.display, self.runtime)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self.keep_artifacts(f"{kind.__name__}: {value}")
        harness._sessions.discard(self)
        for instance in self._instances:
            instance.stop()
        if self._xvfb is not None:
            self._xvfb.kill()
            self._xvfb.wait()
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    def keep_artifacts(self, reason):
        """The screen and every instance's output, into the UI tests' artifacts."""
        if self.display is None:
            return None
        files = {}
        for name in os.listdir(self.home):
            if name.endswith((".out", ".err")):
                files[name] = os.path.join(self.home, name)
        return harness.keep_artifacts(self, reason, self.display, files)

    def use_tmpdir(self, tmpdir):
        """From now on the program runs without XDG_RUNTIME_DIR and with TMPDIR `tmpdir`, so
        the guard keeps its files in the fallback folder there, which becomes `runtime`."""
        self.env.pop("XDG_RUNTIME_DIR", None)
        self.env["TMPDIR"] = tmpdir
        self.runtime = fallback_folder(tmpdir)

    def start(self, args=(), name=None, prefix=()):
        instance = Instance(self.binary, self.env, self.home, name or f"start-{len(self._instances)}",
                            args, prefix)
        self._instances.append(instance)
        return instance


class XWindowWatch:
    """Records every top-level X window created on the display from now on (CreateNotify on
    the root window)."""

    class _CreateWindowEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong)]

    class _Event(ctypes.Union):
        pass

    _Event._fields_ = [("type", ctypes.c_int), ("xcreatewindow", _CreateWindowEvent),
                       ("pad", ctypes.c_long * 24)]

    def __init__(self, display):
        x = self._x = harness.xlib()
        self._dpy = harness.open_x_display(x, display)
        substructure_notify = 1 << 19
        x.XSelectInput(self._dpy, x.XDefaultRootWindow(self._dpy), substructure_notify)
        x.XSync(self._dpy, 0)  # from here on the server reports every new top-level window

    def created(self):
        """The ids of the top-level windows created since the watch began or the last call."""
        self._x.XSync(self._dpy, 0)
        found = []
        event = self._Event()
        while self._x.XPending(self._dpy):
            self._x.XNextEvent(self._dpy, ctypes.byref(event))
            if event.type == 16:  # CreateNotify
                found.append(event.xcreatewindow.window)
        return found

    def close(self):
        self._x.XCloseDisplay(self._dpy)
