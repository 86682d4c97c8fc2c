"""The instance guard's socket with real processes of the program under Xvfb: whatever stands at
the socket path gives way to the first instance, a socket path too long for a Unix-domain
address is replaced by an abstract name, and a name taken by another user first is neither
listened on nor talked to."""

import json
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from harness import STEP_LIMIT, read_line, wait_for
from instance_fixture import (Desktop, abstract_socket_name, lines, lock_holder, lock_path,
                              socket_path)

# Listens on an abstract name as a process of its own (run as another user), counts the
# connections and keeps what they send, until its standard input closes; then prints both.
SQUATTER = r"""
import json, select, socket, sys
server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(bytes.fromhex(sys.argv[1]))
server.listen(8)
print("listening", flush=True)
connections, received, open_ones = 0, b"", []
while True:
    ready = select.select([server, sys.stdin] + open_ones, [], [])[0]
    if server in ready:
        connection, _ = server.accept()
        connections += 1
        open_ones.append(connection)
    for connection in [c for c in open_ones if c in ready]:
        data = connection.recv(65536)
        received += data
        if not data:
            open_ones.remove(connection)
            connection.close()
    if sys.stdin in ready:
        break
print(json.dumps({"connections": connections, "received": received.hex()}), flush=True)
"""


def remove(path):
    """Whatever stands at `path`, gone (a folder with its content, a link itself)."""
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.unlink(path)


class SocketTest(unittest.TestCase):
    def start_first(self, d):
        first = d.start(name="first")
        wait_for(lambda: lock_holder(d.runtime) == first.pid, "the first start to hold the guard")
        return first

    def assert_relays(self, d, first, marker):
        """A second start ends with 0, and the first instance, still the only one, prints its
        line."""
        before = lines(first.stdout())
        second = d.start([marker])
        wait_for(lambda: not second.running(),
                 lambda: "the second start to end; it runs as an instance of its own: "
                 + second.stderr())
        self.assertEqual(second.process.returncode, 0, second.stderr())
        self.assertEqual(
            lines(first.stdout()),
            before + [f'Quillmar Tallyhall, ["{d.binary}", "{marker}"], {os.getcwd()}\n'])
        self.assertTrue(first.running())
        self.assertEqual(lock_holder(d.runtime), first.pid)

    def test_whatever_stands_at_the_socket_path_gives_way_to_the_first_instance(self):
        elsewhere = tempfile.mkdtemp(prefix="tallyhall-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        with open(os.path.join(elsewhere, "kept"), "w") as f:
            f.write("not the guard's")

        def folder(path):
            os.mkdir(path)
            with open(os.path.join(path, "inside"), "w") as f:
                f.write("x")

        def regular_file(path):
            with open(path, "w") as f:
                f.write("x")

        cases = [
            ("a folder", folder),
            ("a regular file", regular_file),
            ("a dangling link", lambda p: os.symlink(os.path.join(elsewhere, "missing"), p)),
            # Removed itself; what it points to stays.
            ("a link to a folder elsewhere", lambda p: os.symlink(elsewhere, p)),
        ]
        with Desktop() as d:
            path = socket_path(d.runtime)
            for what, prepare in cases:
                with self.subTest(what):
                    prepare(path)
                    first = self.start_first(d)
                    try:
                        self.assert_relays(d, first, what)
                        self.assert_relays(d, first, what + " again")
                        self.assertTrue(stat.S_ISSOCK(os.lstat(path).st_mode))
                        self.assertEqual(os.listdir(elsewhere), ["kept"])
                        self.assertNotIn(path, first.stderr())  # no notice about it
                    finally:
                        first.stop()
                        remove(path)  # the killed instance's socket, or what it could not replace

    def test_a_socket_path_too_long_for_an_address_is_replaced_by_an_abstract_name(self):
        with Desktop() as d:
            # No XDG_RUNTIME_DIR and a TMPDIR of 100 characters: the socket's path would be
            # about 180, where a Unix-domain address holds 107.
            tmpdir = os.path.join(d.home, "t" * (100 - len(d.home) - 1))
            os.mkdir(tmpdir)
            self.assertEqual(len(tmpdir), 100)
            d.use_tmpdir(tmpdir)
            first = self.start_first(d)
            self.assert_relays(d, first, "one")
            self.assert_relays(d, first, "two")
            self.assertFalse(os.path.lexists(socket_path(d.runtime)))
            self.assertNotIn("too long", first.stderr())
            self.assertNotIn("without an instance guard", first.stderr())

    @unittest.skipUnless(os.geteuid() == 0, "running as another user needs root")
    def test_an_abstract_name_taken_by_another_user_is_not_listened_on_nor_talked_to(self):
        nobody = pwd.getpwnam("nobody")
        with Desktop() as d:
            tmpdir = os.path.join(d.home, "t" * (100 - len(d.home) - 1))
            os.mkdir(tmpdir)
            d.use_tmpdir(tmpdir)
            # The lock file made beforehand, so that the name is known before any start.
            os.mkdir(d.runtime, 0o700)
            os.close(os.open(lock_path(d.runtime), os.O_WRONLY | os.O_CREAT, 0o600))
            squatter = subprocess.Popen(
                [sys.executable, "-c", SQUATTER, abstract_socket_name(d.runtime).hex()],
                user=nobody.pw_uid, group=nobody.pw_gid, extra_groups=[], cwd="/",
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

            def end_squatter():
                squatter.kill()
                squatter.wait()
                squatter.stdin.close()
                squatter.stdout.close()

            self.addCleanup(end_squatter)
            self.assertEqual(read_line(squatter.stdout, "the squatter to listen"), "listening\n")

            first = self.start_first(d)
            wait_for(lambda: "is taken by another process" in first.stderr(),
                     lambda: "the taken name on standard error: " + first.stderr())
            second = d.start(["for the running instance"])
            # It sees who listens, sends nothing and runs as an instance of its own.
            wait_for(lambda: "without an instance guard" in second.stderr(),
                     lambda: "the second start to run without a guard: " + second.stderr())
            self.assertIn(f"is held by user {nobody.pw_uid}", second.stderr())
            self.assertTrue(second.running())
            squatter.stdin.close()
            seen = json.loads(read_line(squatter.stdout, "the squatter's account"))
            squatter.wait(timeout=STEP_LIMIT)
            self.assertEqual(seen, {"connections": 1, "received": ""})
            self.assertEqual(first.stdout(), "")


if __name__ == "__main__":
    unittest.main()
