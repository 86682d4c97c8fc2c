"""Start-ups where the release manifest offers nothing newer for this system, or is no usable
manifest: the program starts as usual and shows nothing but its main window."""

import json
import unittest

from harness import SETTLED_DOCUMENTS, Program
from update_fixture import (MANIFEST_PATH, PlainServer, ProgramCopy, Redirect, ReleaseServer,
                            SigningKey, assert_starts_as_usual, update_env, wait_for_notice)


class NotOfferedTest(unittest.TestCase):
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
                 "version 0.7.0 is up to date (the release is 0.7.0)"),
                ("an older version", lambda: server.manifest("0.6.12", url, signature),
                 "version 0.7.0 is up to date (the release is 0.6.12)"),
                ("a pre-release of the current version",
                 lambda: server.manifest("0.7.0-rc.2", url, signature),
                 "version 0.7.0 is up to date (the release is 0.7.0-rc.2)"),
                ("no entry for this system",
                 lambda: server.manifest("0.8.0", url, signature, platform="windows-x86_64"),
                 "the release offers no package for linux-x86_64"),
                ("a manifest that is not JSON",
                 lambda: server.routes.update({MANIFEST_PATH: b"<html>moved</html>"}),
                 "the manifest is not JSON"),
                ("a manifest of 50 MB", lambda: server.routes.update({MANIFEST_PATH: huge}),
                 "is larger than 1048576 bytes"),
                # The notice names the version; what came from outside stays in its line.
                ("a version that would write a line of its own",
                 lambda: server.manifest("0.8.0\ntallyhall: update check: version 0.8.0 is "
                                         "installed\x1b[2K\x00", url, signature),
                 "the manifest's version `0.8.0\\ntallyhall: update check: version 0.8.0 is "
                 "installed\\u{1b}[2K\\0` is not a semantic version"),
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
                        assert_starts_as_usual(self, p)
                        self.assertEqual(copy.bytes(), copy.original)
            self.assertNotIn("/pkg/tallyhall", server.served)
            self.assertEqual(plain.served, [])


if __name__ == "__main__":
    unittest.main()
