"""The instance guard with real processes of the program under Xvfb: second starts relay their
command line to the running instance, which prints it and sends "single-instance" to every
window; raw messages of the wrong kind, cut off, oversized or from another user. The guard's
life (exit, SIGKILL, SIGSTOP, ten starts at once) is in test_instance_guard_life.py."""

import json
import os
import pwd
import shutil
import sys
import tempfile
import unittest

import instance_client
from harness import SETTLED_DOCUMENTS, Program, run, wait_for
from instance_client import closed_without_answer, message
from instance_fixture import XWindowWatch, lines, lock_holder, second_start, socket_path

LISTEN = """
window.__starts = [];
s.event.listen('single-instance',
               (e) => window.__starts.push([JSON.stringify(e.payload), e.windowLabel]));
"""

TRUE = "01000000"


def starts_seen(p, label):
    p.switch_to(label)
    return p.driver.execute_script("return window.__starts")


def payload(args, cwd):
    """What a window's listener records for one relayed start: the payload as compact JSON,
    and no source window."""
    return [json.dumps({"args": args, "cwd": cwd}, separators=(",", ":")), None]


class RelayTest(unittest.TestCase):
    def test_second_starts_end_with_0_open_no_window_and_reach_every_window(self):
        binary = os.environ["TALLYHALL_BINARY"]
        other = tempfile.mkdtemp(prefix="other dir ")
        self.addCleanup(shutil.rmtree, other, True)
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.call_async(LISTEN)
            p.invoke("open_settings", {"x": 0, "y": 0})
            p.switch_to("settings")
            p.call_async(LISTEN)
            wait_for(lambda: lock_holder(p.runtime) == p.program_pid(), "the program to hold the guard")

            watch = XWindowWatch(p.display)
            try:
                quoted = 'back\\slash "quoted"'
                runs = [
                    second_start(binary, p.env, cwd=p.home),
                    second_start(binary, p.env, ["week 1", "a|b"], cwd=other),
                    second_start(binary, p.env, [quoted, "tab\there"], cwd=other),
                    # A directory that is gone by the time the program reads it is sent empty.
                    run(["/bin/sh", "-c", 'cd "$1" && rmdir "$1" && exec "$2"', "sh",
                         tempfile.mkdtemp(), binary], env=p.env, check=False),
                ]
                created = watch.created()
            finally:
                watch.close()
            for ended in runs:
                self.assertEqual(ended.returncode, 0, ended.stderr)
                self.assertEqual(ended.stdout, "")
            self.assertEqual(created, [], "a second start opened an X window")

            expected_lines = [
                f'Quillmar Tallyhall, ["{binary}"], {p.home}\n',
                f'Quillmar Tallyhall, ["{binary}", "week 1", "a", "b"], {other}\n',
                f'Quillmar Tallyhall, ["{binary}", "back\\\\slash \\"quoted\\"", "tab\\there"], '
                f'{other}\n',
                f'Quillmar Tallyhall, ["{binary}"], \n',
            ]
            self.assertEqual(lines(p.program_stdout()), expected_lines)
            expected_payloads = [
                payload([binary], p.home),
                payload([binary, "week 1", "a", "b"], other),
                # JSON-escaped, written out: the backslash doubled, the quote and tab escaped.
                ['{"args":["%s","back\\\\slash \\"quoted\\"","tab\\there"],"cwd":"%s"}'
                 % (binary, other), None],
                payload([binary], ""),
            ]
            for label in ("main", "settings"):
                wait_for(lambda: len(starts_seen(p, label)) >= 4, f"four starts heard in {label}")
                self.assertEqual(starts_seen(p, label), expected_payloads, label)
            # Nothing else changed: the same windows are open and the main page works.
            self.assertEqual(p.labels(), ["main", "settings"])
            p.switch_to("main")
            self.assertEqual(p.invoke("get_weekday", {"date": "2024-06-09"}), "Sun")


class RawMessageTest(unittest.TestCase):
    def relay_still_works(self, p):
        """A proper second start is relayed after whatever the test sent before it, and it is
        the only thing that ever reached the windows and standard output."""
        binary = os.environ["TALLYHALL_BINARY"]
        ended = second_start(binary, p.env, ["after"], cwd=p.home)
        self.assertEqual(ended.returncode, 0, ended.stderr)
        self.assertEqual(lines(p.program_stdout()),
                         [f'Quillmar Tallyhall, ["{binary}", "after"], {p.home}\n'])
        wait_for(lambda: starts_seen(p, "main"), "the start heard in main")
        self.assertEqual(starts_seen(p, "main"), [payload([binary, "after"], p.home)])

    def test_other_kinds_are_answered_and_bad_messages_refused_without_harm(self):
        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.call_async(LISTEN)
            wait_for(lambda: lock_holder(p.runtime) == p.program_pid(), "the program to hold the guard")
            path = socket_path(p.runtime)
            text = instance_client.second_start_text(p.home, ["/usr/bin/tallyhall", "raw"])
            limit = 4 << 20
            cases = [
                # (what, the bytes sent, close the writing side, the answer TRUE)
                ("another kind", message(1541, len(text), text), False, True),
                ("a cut-off header", message(1542, len(text), text)[:6], True, False),
                ("a cut-off text", message(1542, len(text), text[:5]), True, False),
                ("an oversized text", message(1542, limit + 1, text), False, False),
            ]
            for what, data, close_write, answered in cases:
                with self.subTest(what):
                    got = instance_client.send(path, data, close_write)
                    if answered:
                        self.assertEqual(got, {"answer": TRUE, "error": None})
                    else:
                        self.assertTrue(closed_without_answer(got), got)
            # The largest text taken goes through (and is not a second start: another kind).
            got = instance_client.send(path, message(1541, limit, b"x" * limit))
            self.assertEqual(got, {"answer": TRUE, "error": None})
            self.assertEqual(p.program_stdout(), "")
            self.relay_still_works(p)

    @unittest.skipUnless(os.geteuid() == 0, "running as another user needs root")
    def test_a_message_from_another_user_is_refused(self):
        nobody = pwd.getpwnam("nobody")
        with open(instance_client.__file__) as f:
            client_source = f.read()

        def as_nobody(path, text):
            sent = run(
                [sys.executable, "-c", client_source, path, message(1542, len(text), text).hex()],
                user=nobody.pw_uid, group=nobody.pw_gid, extra_groups=[], cwd="/", check=False)
            self.assertEqual(sent.returncode, 0, sent.stderr)
            return json.loads(sent.stdout)

        with Program(documents=SETTLED_DOCUMENTS) as p:
            p.switch_to("main")
            p.call_async(LISTEN)
            wait_for(lambda: lock_holder(p.runtime) == p.program_pid(), "the program to hold the guard")
            path = socket_path(p.runtime)
            text = instance_client.second_start_text("/", ["/usr/bin/tallyhall", "intruder"])
            # The socket and its folder are the user's own: another user cannot reach them.
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
            self.assertEqual(as_nobody(path, text), {"answer": None, "error": "EACCES"})
            # Even where the folders are opened up, the guard refuses the other user itself.
            for folder in (p.home, p.runtime):
                os.chmod(folder, 0o711)
            os.chmod(path, 0o666)
            got = as_nobody(path, text)
            self.assertTrue(closed_without_answer(got), got)
            self.assertIn("refused a second start from user %d" % nobody.pw_uid,
                          p.program_stderr())
            self.relay_still_works(p)


if __name__ == "__main__":
    unittest.main()
