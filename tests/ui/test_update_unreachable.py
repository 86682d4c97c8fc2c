"""Start-ups where the update check cannot get a trustworthy answer, or may not replace the
program: no server, one that never answers, one whose certificate is not trusted, a program
file of another user. The program starts as usual and shows nothing but its main window; what
an earlier download left beside the program is cleared all the same."""

import os
import unittest

import harness
from harness import SETTLED_DOCUMENTS, Program
from update_fixture import (ProgramCopy, SigningKey, SilentServer, assert_starts_as_usual,
                            closed_port_host, marking_release, update_env, wait_for_notice)


class UnreachableTest(unittest.TestCase):
    @unittest.skipUnless(os.geteuid() == 0, "giving the program file away needs root")
    def test_a_program_file_of_another_user_is_not_offered_an_update(self):
        # As installed by the system's package manager: the user cannot replace it.
        with marking_release() as release:
            copy = release.copy
            os.chown(copy.path, 65534, 65534)
            with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=release.env) as p:
                wait_for_notice(p, "version 0.8.0 is not offered: ")
                self.assertIn("belongs to another user", p.program_stderr())
                assert_starts_as_usual(self, p)
                self.assertEqual(copy.bytes(), copy.original)

    def test_a_release_server_that_the_trusted_roots_do_not_vouch_for_is_not_believed(self):
        with marking_release() as release:
            # Without SSL_CERT_FILE only the system's store counts, which never saw this CA.
            env = update_env(release.server.host, release.key.public_key)
            with Program(documents=SETTLED_DOCUMENTS, binary=release.copy.path, env=env) as p:
                wait_for_notice(p, "SSL certificate problem")
                assert_starts_as_usual(self, p)
            self.assertEqual(release.server.served, [])

    def test_no_server_at_all_shows_nothing(self):
        with SigningKey() as key, ProgramCopy() as copy:
            env = update_env(closed_port_host(), key.public_key)
            with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=env) as p:
                wait_for_notice(p, "connect")
                assert_starts_as_usual(self, p)

    def test_the_check_removes_what_a_killed_download_left_and_nothing_else(self):
        # A download killed part-way leaves its staged file (mode 0600) beside the program; the
        # next start's check removes it, even with no server to reach. The user's own files
        # there stay, however much their names look like the program's.
        with SigningKey() as key, ProgramCopy() as copy:
            stale = os.path.join(copy.folder, ".tallyhall.tallyhall-update-Ab3dE9")
            with open(stale, "wb") as f:
                f.write(b"\x7fELF half a program" * 1000)
            os.chmod(stale, 0o600)
            kept = [".tallyhall.update-backup", ".tallyhall.backup", ".tallyhall.old123",
                    "tallyhall.tallyhall-update-Ab3dE9"]
            for name in kept:
                with open(os.path.join(copy.folder, name), "w") as f:
                    f.write("the user's own")
            env = update_env(closed_port_host(), key.public_key)
            with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=env) as p:
                wait_for_notice(p, "connect")
                self.assertEqual(copy.names(), sorted(kept + ["tallyhall"]))
                assert_starts_as_usual(self, p)

    def test_a_server_that_never_answers_keeps_the_check_waiting_and_the_windows_going(self):
        with SilentServer() as silent, SigningKey() as key, ProgramCopy() as copy:
            env = update_env(silent.host, key.public_key)
            with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=env) as p:
                harness.wait_for(lambda: silent.connections,
                                 "the update check to connect to the silent server")
                assert_starts_as_usual(self, p)
                p.invoke("open_settings", {"x": 0, "y": 0})
                p.switch_to("settings")
                p.switch_to("main")
                # Whatever the check has said by now (on a slow machine its time may be up) is
                # that it timed out.
                for line in p.program_stderr().splitlines():
                    if line.startswith("tallyhall: update check: "):
                        self.assertRegex(line, r"timed out|timeout")



if __name__ == "__main__":
    unittest.main()
