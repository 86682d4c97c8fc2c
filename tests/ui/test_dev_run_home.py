"""`./dev run`'s home for the demo (tools/demo_home.sh): the real program, started under it on a
private X display by a user whose own XDG folders and Documents folder (named in their own
user-dirs.dirs, absolute) hold a real profile, makes its folders in the demo's home under
.run/ and leaves the user's home exactly as it was, caches and web data included.

`./dev run`'s servers (tools/demo_lock.sh, tools/local_server.sh): the demo runs as a job of an
interactive shell in a pseudo-terminal, as in a terminal window, with the real program, the
real nats-server and the demo service; however it ends (the terminal closed, Ctrl+C, the main
window closed, the program killed), no server is left and the next run starts on the same
port; a run waits for a demo whose servers are still stopping; a second run while one runs says
that the demo is already running and leaves it be."""

import fcntl
import os
import select
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import unittest

import harness

REPOSITORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DEMO_HOME = os.path.join(REPOSITORY, "tools", "demo_home.sh")
DEMO_LOCK = os.path.join(REPOSITORY, "tools", "demo_lock.sh")
LOCAL_SERVER = os.path.join(REPOSITORY, "tools", "local_server.sh")
# What `./dev run` does around its build, in its order and under its shell options.
DEV_RUN = 'set -euo pipefail; source "$1"; source "$2"; source "$3"; exec "$4"'
SERVERS_READY = "local server: tls://localhost:"
ALREADY_RUNNING = "dev: the demo is already running"
PORT_TAKEN = "is taken; set TALLYHALL_LOCAL_PORT"
SERVERS = ("nats-server", "tallyhall-demo-service")
PROGRAM_FOLDERS = ("Quillmar/tallyhall/config", "Quillmar/tallyhall/timesheets")


def listing(folder):
    """Every path below the folder with its kind, size and modification time."""
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            st = os.lstat(path)
            found[os.path.relpath(path, folder)] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return found


class DevRunHomeTest(unittest.TestCase):

    def setUp(self):
        self.binary = os.environ.get("TALLYHALL_BINARY")
        if not self.binary:
            self.skipTest("TALLYHALL_BINARY names the program to test")
        self.scratch = tempfile.mkdtemp(prefix="tallyhall-dev-run-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def test_the_program_keeps_to_the_demo_home(self):
        user = os.path.join(self.scratch, "user")
        documents = os.path.join(user, "Dokumente")
        os.makedirs(os.path.join(documents, "Quillmar/tallyhall/config"))
        with open(os.path.join(documents, "Quillmar/tallyhall/config/cache.json"), "w") as f:
            f.write('{"lastFile":"real.qmrk","nameLast":"Real","nameFirst":"User"}')
        os.makedirs(os.path.join(user, "config"))
        with open(os.path.join(user, "config", "user-dirs.dirs"), "w") as f:
            f.write(f'XDG_DOCUMENTS_DIR="{documents}"\n')
        clone = os.path.join(self.scratch, "clone")  # the repository's root, for .run/
        os.makedirs(clone)
        runtime = os.path.join(self.scratch, "runtime")
        os.makedirs(runtime, mode=0o700)

        xvfb, display = harness.start_xvfb()
        self.addCleanup(lambda: (xvfb.kill(), xvfb.wait()))
        env = harness.program_env(user, display, runtime)
        env.update({"XDG_CONFIG_HOME": os.path.join(user, "config"),
                    "XDG_DATA_HOME": os.path.join(user, "data"),
                    "XDG_CACHE_HOME": os.path.join(user, "cache"),
                    "XDG_DOCUMENTS_DIR": documents, "root": clone})
        before = listing(user)

        program = subprocess.Popen(
            ["bash", "-c", 'source "$1" && exec "$2"', "bash", DEMO_HOME, self.binary],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        demo = os.path.join(clone, ".run", "home", "Documents")
        try:
            # The main window makes the program's folders at its start-up.
            made = harness.poll(lambda: all(os.path.isdir(os.path.join(demo, f))
                                            for f in PROGRAM_FOLDERS), harness.STEP_LIMIT)
        finally:
            program.send_signal(signal.SIGTERM)
            try:
                _, errors = program.communicate(timeout=harness.STEP_LIMIT)
            except subprocess.TimeoutExpired:
                program.kill()
                _, errors = program.communicate()
                errors += "\n(the program did not end on SIGTERM)"
        self.assertTrue(made, "timed out waiting for the program folders in the demo home; the "
                        "program wrote:\n" + errors)
        self.assertEqual(listing(user), before)
        self.assertIn("the demo's home is .run/home", errors)


class Terminal:
    """A pseudo-terminal with an interactive bash in it, as a terminal window holds one: the
    shell leads a session of its own with the terminal as its controlling terminal, runs what
    is typed as jobs with job control, and what the terminal shows is kept."""

    def __init__(self, env):
        self._master, slave = os.openpty()
        self.shell = subprocess.Popen(["setsid", "--ctty", "bash", "--norc", "--noprofile", "-i"],
                                      stdin=slave, stdout=slave, stderr=slave, env=env)
        os.close(slave)
        self._shown = bytearray()
        self._guard = threading.Lock()
        self._open = True
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while self._open:
            if not select.select([self._master], [], [], 0.1)[0]:
                continue
            try:
                chunk = os.read(self._master, 65536)
            except OSError:  # every process has let go of the terminal
                return
            if not chunk:
                return
            with self._guard:
                self._shown += chunk

    def shown(self):
        with self._guard:
            return self._shown.decode(errors="replace")

    def type(self, text):
        os.write(self._master, text.encode())

    def close(self):
        """The terminal window goes: the kernel hangs the terminal up, and its shell passes the
        SIGHUP on to its jobs."""
        if self._open:
            self._open = False
            self._reader.join()
            os.close(self._master)
        try:
            self.shell.wait(harness.STEP_LIMIT)
        except subprocess.TimeoutExpired:
            self.shell.kill()
            self.shell.wait()


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


def demo_servers(clone):
    """nats-server and the demo service of the clone: those that name its .run/ folder on their
    command line (the configuration there, the password file there)."""
    run = os.path.join(clone, ".run")
    found = {}
    for e in os.listdir("/proc"):
        line = command_line(e) if e.isdigit() else ""
        if run in line and os.path.basename(line.split(" ")[0]) in SERVERS:
            found[int(e)] = line
    return found


def answers(port):
    with socket.socket() as s:
        s.settimeout(harness.STEP_LIMIT)
        return s.connect_ex(("127.0.0.1", port)) == 0


class DevRunServersTest(unittest.TestCase):

    def setUp(self):
        self.binary = os.environ.get("TALLYHALL_BINARY")
        # tools/local_server.sh starts the demo service that this names.
        if not self.binary or not os.environ.get("TALLYHALL_DEMO_SERVICE"):
            self.skipTest("TALLYHALL_BINARY and TALLYHALL_DEMO_SERVICE name the programs to test")
        self.scratch = tempfile.mkdtemp(prefix="tallyhall-dev-run-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        # The repository's root, for .run/; the demo service's data comes from its tools/.
        self.clone = os.path.join(self.scratch, "clone")
        os.makedirs(self.clone)
        os.symlink(os.path.abspath(os.path.join(REPOSITORY, "tools")),
                   os.path.join(self.clone, "tools"))
        harness.write_documents(os.path.join(self.clone, ".run", "home", "Documents"),
                                harness.SETTLED_DOCUMENTS)
        runtime = os.path.join(self.scratch, "runtime")
        os.makedirs(runtime, mode=0o700)
        xvfb, self.display = harness.start_xvfb()
        self.addCleanup(lambda: (xvfb.kill(), xvfb.wait()))
        self.port = harness._free_port()
        self.env = harness.program_env(os.path.join(self.scratch, "user"), self.display, runtime)
        self.env.update({"root": self.clone, "TALLYHALL_LOCAL_PORT": str(self.port),
                         "HISTFILE": ""})
        self.terminals = []
        # Whatever a failure leaves: the terminals, then any server still running.
        self.addCleanup(self.end_everything)

    def end_everything(self):
        for t in self.terminals:
            t.close()
        self.kill_servers()

    def kill_servers(self):
        """Ends what a failed case left, so that the next case starts from nothing."""
        for pid in demo_servers(self.clone):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def program_in(self, terminal):
        """The process id of the program that a terminal's job became, or None."""
        return harness.running_binary_in(terminal.shell.pid, self.binary)

    def main_window(self, pid):
        found = harness.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                             "^Tallyhall"], env=self.env, check=False).stdout.split()
        return int(found[0]) if found else None

    def run_demo_in(self, terminal, after=""):
        """Types the demo's command line into the terminal, with `after` on the same line."""
        self.terminals.append(terminal)
        terminal.type(" ".join(shlex.quote(a) for a in ["bash", "-c", DEV_RUN, "bash", DEMO_LOCK,
                                                       LOCAL_SERVER, DEMO_HOME, self.binary])
                      + after + "\n")
        return terminal

    def start_demo(self):
        """A new terminal in which the demo starts as `./dev run` starts it; gives the terminal
        and the program's process id once the main window shows."""
        terminal = self.run_demo_in(Terminal(self.env))
        harness.wait_for(lambda: any(t in terminal.shown() for t in (SERVERS_READY, PORT_TAKEN)),
                         lambda: "the demo's servers to start; the terminal shows:\n" +
                         terminal.shown())
        self.assertNotIn(PORT_TAKEN, terminal.shown())
        program = harness.wait_for(lambda: self.program_in(terminal), "the program to start")
        harness.wait_for(lambda: self.main_window(program), "the program's main window")
        return terminal, program

    def assert_nothing_left(self, program, how):
        def left():
            servers = demo_servers(self.clone)
            return (list(servers.values()) + (["the program"] if harness._alive(program) else []))
        harness.wait_for(lambda: not left(), lambda: f"the demo to end after {how}; left: {left()}")

    def test_the_servers_end_with_the_demo_however_it_ends(self):
        def closed_terminal(terminal, program):
            terminal.close()

        def ctrl_c(terminal, program):
            terminal.type("\x03")

        def main_window_closed(terminal, program):
            harness._send_delete_window(self.display, self.main_window(program))

        def killed(terminal, program):
            os.kill(program, signal.SIGKILL)

        for how, end in [("the terminal closed", closed_terminal), ("Ctrl+C", ctrl_c),
                         ("the main window closed", main_window_closed),
                         ("SIGKILL to the program", killed)]:
            with self.subTest(how):
                # Each start after the first is the next run after one that ended.
                terminal, program = self.start_demo()
                try:
                    self.assertEqual(len(demo_servers(self.clone)), 2)
                    end(terminal, program)
                    self.assert_nothing_left(program, how)
                    self.assertFalse(answers(self.port), "the port still answers")
                finally:
                    terminal.close()
                    self.kill_servers()

        # A run right after a demo whose program has gone while its servers are still stopping
        # (they hold the lock until they end) waits for them, then starts. The test holds the
        # lock in their stead, with the process id of a program that has ended in it: a server
        # of a real demo cannot be kept from stopping (a stopped one is woken with SIGHUP and
        # SIGCONT when its process group loses the program).
        ended = subprocess.Popen(["true"])
        ended.wait()
        with open(os.path.join(self.clone, ".run", "demo.lock"), "w") as lock:
            lock.write(f"{ended.pid}\n")
            lock.flush()
            fcntl.flock(lock, fcntl.LOCK_EX)
            waiting = self.run_demo_in(Terminal(self.env))
            # Neither message comes while the lock is held; a slow machine can only pass this.
            said = harness.poll(lambda: any(t in waiting.shown() for t in (ALREADY_RUNNING,
                                                                            PORT_TAKEN)), 2)
            self.assertFalse(said, waiting.shown())
            self.assertEqual(demo_servers(self.clone), {})
        harness.wait_for(lambda: SERVERS_READY in waiting.shown(),
                         lambda: "the waiting run's servers; its terminal shows:\n" +
                         waiting.shown())
        self.assertNotIn(ALREADY_RUNNING, waiting.shown())
        self.assertNotIn(PORT_TAKEN, waiting.shown())

        # That demo runs; a second run meanwhile leaves it be.
        terminal = waiting
        program = harness.wait_for(lambda: self.program_in(terminal), "the program to start")
        harness.wait_for(lambda: self.main_window(program), "the program's main window")
        servers = demo_servers(self.clone)
        status = os.path.join(self.scratch, "second-run-status")
        second = self.run_demo_in(Terminal(self.env), f"; echo $? >{shlex.quote(status)}")
        harness.wait_for(lambda: read_text(status).endswith("\n"),
                         lambda: "the second run to end; its terminal shows:\n" + second.shown())
        shown = second.shown()
        self.assertIn(f"{ALREADY_RUNNING} (process {program}", shown)
        self.assertNotIn(PORT_TAKEN, shown)
        self.assertEqual(read_text(status), "1\n")
        self.assertEqual(demo_servers(self.clone), servers)
        self.assertTrue(harness._alive(program))
        self.assertTrue(answers(self.port))
        terminal.close()
        self.assert_nothing_left(program, "the terminal closed")


if __name__ == "__main__":
    unittest.main()
