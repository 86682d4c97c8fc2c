"""The instance guard's life with real processes of the program under Xvfb: after a normal
exit and after SIGKILL the next start is the first instance; a stopped first instance holds a
second start only for the bound; an instance that ends or dies before it answers leaves the
guard to a start that waited for it; ten starts at once leave one instance; where the guard
keeps its files."""

import os
import pwd
import shutil
import signal
import tempfile
import unittest

from harness import SETTLED_DOCUMENTS, STEP_LIMIT, Program, run, wait_for
from instance_fixture import (Desktop, Instance, StandInInstance, XWindowWatch,
                              connected_to_a_socket, lines, lock_holder, lock_path, second_start,
                              socket_path)

TRUE = b"\x01\0\0\0"
FALSE = b"\0\0\0\0"


def main_window_of(d, instance):
    """The X windows of the instance's main window (its title begins "Tallyhall")."""
    return run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(instance.pid),
                "--name", "^Tallyhall"], env=d.env, check=False).stdout.split()


class GuardTestCase(unittest.TestCase):
    """What the guard's tests share: a start relayed to a running instance."""

    def assert_relays(self, first, env, marker):
        binary = os.environ["TALLYHALL_BINARY"]
        before = lines(first.stdout())
        ended = second_start(binary, env, [marker], cwd="/")
        self.assertEqual(ended.returncode, 0, ended.stderr)
        self.assertEqual(lines(first.stdout()),
                         before + [f'Quillmar Tallyhall, ["{binary}", "{marker}"], /\n'])


class LifecycleTest(GuardTestCase):
    def first_instance_after(self, p):
        """Starts the next instance on the same display and runtime folder, as a plain process,
        and waits until it holds the guard."""
        first = Instance(p.binary, p.env, p.home, "next")
        self.addCleanup(first.stop)
        wait_for(lambda: lock_holder(p.runtime) == first.pid, "the next start to hold the guard")
        return first

    def test_after_a_normal_exit_the_next_start_is_the_first_instance(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            wait_for(lambda: lock_holder(p.runtime) == p.program_pid(),
                     "the program to hold the guard")
            p.request_close("main")
            self.assertEqual(p.wait_exit(), 0)
            self.assertIsNone(lock_holder(p.runtime))
            self.assertFalse(os.path.exists(socket_path(p.runtime)))
            first = self.first_instance_after(p)
            self.assert_relays(first, p.env, "one")
            self.assert_relays(first, p.env, "two")
            self.assertTrue(first.running())

    def test_after_sigkill_the_next_start_replaces_the_socket_and_is_the_first_instance(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            pid = p.program_pid()
            wait_for(lambda: lock_holder(p.runtime) == pid, "the program to hold the guard")
            os.kill(pid, signal.SIGKILL)
            wait_for(lambda: lock_holder(p.runtime) is None, "the killed program's lock to go")
            self.assertTrue(os.path.exists(socket_path(p.runtime)))  # left behind
            first = self.first_instance_after(p)
            self.assert_relays(first, p.env, "one")
            self.assertTrue(first.running())

    def test_a_stopped_first_instance_holds_a_second_start_only_for_the_bound(self):
        binary = os.environ["TALLYHALL_BINARY"]
        with Desktop() as d:
            first = d.start(name="first")
            wait_for(lambda: lock_holder(d.runtime) == first.pid, "the first start to hold the guard")
            self.assert_relays(first, d.env, "before")
            os.kill(first.pid, signal.SIGSTOP)
            try:
                run = second_start(binary, d.env, ["while stopped"], cwd="/")
            finally:
                os.kill(first.pid, signal.SIGCONT)
            # Its command line was taken up nowhere: the start failed.
            self.assertEqual(run.returncode, 101)
            self.assertIn("did not take the command line up within 10 s", run.stderr)
            # The start that gave up is not taken up later; the instance goes on relaying.
            self.assert_relays(first, d.env, "after")
            self.assertEqual(len(lines(first.stdout())), 2)
            self.assertTrue(first.running())


class EndedInstanceTest(GuardTestCase):
    """A start whose running instance ends or dies before it answers is not lost: it takes the
    guard and runs, or hands its command line to the start that took it."""

    def test_starts_waiting_on_a_stopped_instance_that_is_killed_leave_one_instance(self):
        for waiting in (1, 3):
            with self.subTest(f"{waiting} waiting"), Desktop() as d:
                # A desktop has other clients of the X server; without one, the server would
                # reset when the killed instance, its only client, goes, and refuse the next
                # instance's connection meanwhile.
                other_client = XWindowWatch(d.display)
                try:
                    self.check_starts_after_the_kill(d, waiting)
                finally:
                    other_client.close()

    def check_starts_after_the_kill(self, d, waiting):
        binary = os.environ["TALLYHALL_BINARY"]
        first = d.start(name="first")
        wait_for(lambda: lock_holder(d.runtime) == first.pid, "the first start to hold the guard")
        self.assert_relays(first, d.env, "before")
        os.kill(first.pid, signal.SIGSTOP)
        marks = [f"waiting-{i}" for i in range(waiting)]
        starts = [d.start([mark], name=mark) for mark in marks]
        wait_for(lambda: all(connected_to_a_socket(s.pid) for s in starts),
                 "the starts to hand their command lines to the stopped instance")
        os.kill(first.pid, signal.SIGKILL)
        first.process.wait()

        holder = wait_for(lambda: next((s for s in starts if lock_holder(d.runtime) == s.pid),
                                       None), "one of the waiting starts to hold the guard")
        others = [(s, mark) for s, mark in zip(starts, marks) if s is not holder]
        wait_for(lambda: not any(s.running() for s, _ in others),
                 "the other starts to hand their command lines over and end")
        for s, _ in others:
            self.assertEqual(s.process.returncode, 0, s.stderr())
        self.assertEqual(sorted(lines(holder.stdout())),
                         sorted(f'Quillmar Tallyhall, ["{binary}", "{mark}"], {os.getcwd()}\n'
                                for _, mark in others))
        wait_for(lambda: main_window_of(d, holder), "the new instance's main window")
        self.assertTrue(holder.running())
        self.assert_relays(holder, d.env, "after")

    def test_a_start_takes_the_guard_when_the_instance_ends_without_taking_it_up(self):
        cases = [
            # (what, the stand-in's answer, it ends once it has read the start, the start's end)
            ("TRUE", TRUE, False, "relayed"),
            ("FALSE, then it ends", FALSE, True, "instance"),
            ("no answer, then it ends", None, True, "instance"),
            ("FALSE, and it runs on", FALSE, False, "failed"),
        ]
        for what, answer, ends, outcome in cases:
            with self.subTest(what), Desktop() as d:
                stand_in = StandInInstance(d.runtime, answer)
                try:
                    self.check_start_against(d, stand_in, ends, outcome)
                finally:
                    stand_in.end()

    def check_start_against(self, d, stand_in, ends, outcome):
        start = d.start(["the start"], name="start")
        wait_for(lambda: stand_in.messages or not start.running(),
                 "the start to hand its message over")
        self.assertTrue(stand_in.messages, start.stderr())
        self.assertEqual(stand_in.messages[0].split(b"\0")[0].split(b"|")[1:],
                         [os.environ["TALLYHALL_BINARY"].encode(), b"the start"])
        if ends:
            stand_in.end()
        if outcome == "instance":
            wait_for(lambda: lock_holder(d.runtime) == start.pid, "the start to take the guard")
            wait_for(lambda: main_window_of(d, start), "the start's main window")
            self.assertTrue(start.running())
            return
        # A stand-in that never takes the start up holds it no longer than the bound.
        wait_for(lambda: not start.running(), "the start to end")
        if outcome == "relayed":
            self.assertEqual(start.process.returncode, 0, start.stderr())
            self.assertEqual(len(stand_in.messages), 1)
        else:
            self.assertEqual(start.process.returncode, 101, start.stderr())
            self.assertIn("did not take the command line up within 10 s", start.stderr())
        self.assertEqual(lock_holder(d.runtime), os.getpid())


class TenStartsTest(unittest.TestCase):
    def test_ten_starts_at_once_leave_one_instance_with_nine_relayed_lines(self):
        binary = os.environ["TALLYHALL_BINARY"]
        with Desktop() as d:
            # Each start waits at a FIFO until the test opens it, so all ten go at once.
            gate = os.path.join(d.home, "gate")
            os.mkfifo(gate)
            starts = [d.start([f"start-{i}"], name=f"start-{i}",
                              prefix=["/bin/sh", "-c", ': < "$0"; exec "$@"', gate])
                      for i in range(10)]
            wait_for(lambda: all(waiting_at_fifo(s.pid) for s in starts),
                     "the ten starts to wait at the gate")
            opened = os.open(gate, os.O_RDWR)
            self.addCleanup(os.close, opened)

            # Ten programs start at once: a step ten times as large as one start.
            wait_for(lambda: sum(not s.running() for s in starts) >= 9,
                     "nine of the ten starts to end", STEP_LIMIT * 3)
            ended = [s for s in starts if not s.running()]
            running = [s for s in starts if s.running()]
            self.assertEqual(len(running), 1, [s.stderr() for s in ended])
            for s in ended:
                self.assertEqual(s.process.returncode, 0, s.stderr())
            first = running[0]
            self.assertEqual(lock_holder(d.runtime), first.pid)
            expected = {f'Quillmar Tallyhall, ["{binary}", "start-{i}"], {os.getcwd()}\n'
                        for i in range(10) if starts[i] is not first}
            got = lines(first.stdout())
            self.assertEqual(len(got), 9)
            self.assertEqual(set(got), expected)


class RuntimeFolderTest(unittest.TestCase):
    """Where the guard keeps its lock and socket when XDG_RUNTIME_DIR is missing or not the
    user's own. No display is needed: the guard runs before the display is opened, and the
    start then fails for want of one."""

    def run_guard(self, tmp, xdg=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR")}
        env["TMPDIR"] = tmp
        if xdg:
            env["XDG_RUNTIME_DIR"] = xdg
        run = second_start(os.environ["TALLYHALL_BINARY"], env, cwd="/")
        self.assertEqual(run.returncode, 101, run.stderr)
        return run.stderr

    def test_the_fallback_folder_is_the_users_own_and_private(self):
        cases = [
            # (what, prepare the fallback folder, XDG_RUNTIME_DIR's mode or None, guard taken)
            ("made afresh", None, None, True),
            ("left too open", lambda f: (os.mkdir(f), os.chmod(f, 0o755)), None, True),
            ("a link", lambda f: os.symlink(tempfile.mkdtemp(), f), None, False),
            ("XDG_RUNTIME_DIR writable by others", None, 0o770, True),
        ]
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            cases.append(("another user's", lambda f: (os.mkdir(f, 0o700), os.chown(
                f, nobody.pw_uid, nobody.pw_gid)), None, False))
        for what, prepare, xdg_mode, taken in cases:
            with self.subTest(what):
                tmp = tempfile.mkdtemp()
                self.addCleanup(shutil.rmtree, tmp, True)
                folder = os.path.join(tmp, f"com.quillmar.tallyhall-{os.geteuid()}")
                if prepare:
                    prepare(folder)
                xdg = None
                if xdg_mode is not None:
                    xdg = os.path.join(tmp, "xdg")
                    os.mkdir(xdg)
                    os.chmod(xdg, xdg_mode)
                stderr = self.run_guard(tmp, xdg)
                if taken:
                    self.assertEqual(os.lstat(folder).st_mode & 0o777, 0o700)
                    self.assertTrue(os.path.exists(lock_path(folder)))
                    self.assertNotIn("without an instance guard", stderr)
                else:
                    self.assertIn("running without an instance guard", stderr)
                    self.assertFalse(os.path.exists(lock_path(folder)))
                if xdg:
                    self.assertFalse(os.path.exists(lock_path(xdg)))


def waiting_at_fifo(pid):
    try:
        with open(f"/proc/{pid}/wchan") as f:
            return f.read() == "wait_for_partner"
    except OSError:
        return False


if __name__ == "__main__":
    unittest.main()
