"""Start-ups where the update check finds nothing to offer, or cannot ask: the program starts
as usual and shows nothing but its main window."""

import json
import os
import unittest

import harness
from harness import SETTLED_DOCUMENTS, Program
from update_fixture import (MANIFEST_PATH, PlainServer, ProgramCopy, Redirect, ReleaseServer,
                            SigningKey, SilentServer, closed_port_host, update_env, visible_titles,
                            wait_for_notice)

MAIN_ONLY = ["Tallyhall 0.7.0"]


class NotOfferedTest(unittest.TestCase):
    def assert_starts_as_usual(self, p):
        p.switch_to("main")
        self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-13"}), True)
        self.assertEqual(visible_titles(p), MAIN_ONLY)

    def test_manifests_without_a_newer_version_for_this_system_show_nothing(self):
        package = b"#!/bin/sh\nexit 0\n"
        huge = json.dumps({"version": "0.8.0", "notes": "x" * (50 << 20), "platforms": {
            "linux-x86_64": {"url": "https://127.0.0.1/p", "signature": "c2ln"}}}).encode()
        with ReleaseServer() as server, PlainServer() as plain, SigningKey() as key, \
                ProgramCopy() as copy:
            server.routes["/pkg/tallyhall"] = package
            signature = key.sign(package)
            url = server.url("/pkg/tallyhall")
            plain.manifest("0.8.0", url, signature)
            cases = [
                ("the same version", lambda: server.manifest("0.7.0", url, signature),
                 "version 0.7.0 is up to date"),
                ("an older version", lambda: server.manifest("0.6.12", url, signature),
                 "version 0.7.0 is up to date"),
                ("a pre-release of the current version",
                 lambda: server.manifest("0.7.0-rc.2", url, signature), "is up to date"),
                ("no entry for this system",
                 lambda: server.manifest("0.8.0", url, signature, platform="windows-x86_64"),
                 "the release offers no package for linux-x86_64"),
                ("a manifest that is not JSON",
                 lambda: server.routes.update({MANIFEST_PATH: b"<html>moved</html>"}),
                 "the manifest is not JSON"),
                ("a manifest of 50 MB", lambda: server.routes.update({MANIFEST_PATH: huge}),
                 "is larger than 1048576 bytes"),
                ("a redirect to plain HTTP", lambda: server.routes.update(
                    {MANIFEST_PATH: Redirect(plain.url(MANIFEST_PATH))}),
                 "Protocol \"http\" not supported"),
            ]
            env = update_env(server.host, key.public_key, server.ca_file)
            for name, serve, expected in cases:
                with self.subTest(name):
                    serve()
                    with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=env) as p:
                        wait_for_notice(p, expected)
                        self.assert_starts_as_usual(p)
                        self.assertEqual(copy.bytes(), copy.original)
            self.assertNotIn("/pkg/tallyhall", server.served)
            self.assertEqual(plain.served, [])

    @unittest.skipUnless(os.geteuid() == 0, "giving the program file away needs root")
    def test_a_program_file_of_another_user_is_not_offered_an_update(self):
        # As installed by the system's package manager: the user cannot replace it.
        package = b"#!/bin/sh\nexit 0\n"
        with ReleaseServer() as server, SigningKey() as key, ProgramCopy() as copy:
            server.routes["/pkg/tallyhall"] = package
            server.manifest("0.8.0", server.url("/pkg/tallyhall"), key.sign(package))
            os.chown(copy.path, 65534, 65534)
            env = update_env(server.host, key.public_key, server.ca_file)
            with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=env) as p:
                wait_for_notice(p, "version 0.8.0 is not offered: ")
                self.assertIn("belongs to another user", p.program_stderr())
                self.assert_starts_as_usual(p)
                self.assertEqual(copy.bytes(), copy.original)

    def test_a_release_server_that_the_trusted_roots_do_not_vouch_for_is_not_believed(self):
        package = b"#!/bin/sh\nexit 0\n"
        with ReleaseServer() as server, SigningKey() as key, ProgramCopy() as copy:
            server.routes["/pkg/tallyhall"] = package
            server.manifest("0.8.0", server.url("/pkg/tallyhall"), key.sign(package))
            # Without SSL_CERT_FILE only the system's store counts, which never saw this CA.
            env = update_env(server.host, key.public_key)
            with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=env) as p:
                wait_for_notice(p, "SSL certificate problem")
                self.assert_starts_as_usual(p)
            self.assertEqual(server.served, [])

    def test_no_server_at_all_shows_nothing(self):
        with SigningKey() as key, ProgramCopy() as copy:
            env = update_env(closed_port_host(), key.public_key)
            with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=env) as p:
                wait_for_notice(p, "connect")
                self.assert_starts_as_usual(p)

    def test_a_server_that_never_answers_keeps_the_check_waiting_and_the_windows_going(self):
        with SilentServer() as silent, SigningKey() as key, ProgramCopy() as copy:
            env = update_env(silent.host, key.public_key)
            with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=env) as p:
                self.assertTrue(harness.wait_for(lambda: silent.connections, 20))
                self.assert_starts_as_usual(p)
                p.invoke("open_settings", {"x": 0, "y": 0})
                p.switch_to("settings")
                p.switch_to("main")
                # The check is still waiting for its answer.
                self.assertNotIn("tallyhall: update check: ", p.program_stderr())


if __name__ == "__main__":
    unittest.main()
