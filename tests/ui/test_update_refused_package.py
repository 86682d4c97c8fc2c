"""An accepted update whose package must not be installed: a signature that does not verify, one
by another key, a truncated package, a package over plain HTTP, and packages whose good
signature vouches for another release: an older one offered as the new one, another system's,
one signed without the release's comment. The program file stays as it was, byte for byte,
nothing is left beside it, and the user sees nothing more."""

import unittest

from harness import SETTLED_DOCUMENTS, Program
from update_fixture import (MAIN_ONLY, OFFER_TITLE, PlainServer, ProgramCopy, ReleaseServer,
                            SigningKey, answer, dialog, release_comment, shown_windows,
                            update_env, wait_for_notice)

PACKAGE = b"#!/bin/sh\necho 'a new release'\n" * 2000


class RefusedPackageTest(unittest.TestCase):
    def test_a_package_that_does_not_verify_is_never_installed(self):
        with ReleaseServer() as server, PlainServer() as plain, SigningKey() as key, \
                SigningKey() as other_key:
            cases = [
                # name, where the package is, what it serves, its signature, the notice
                ("a signature of other bytes", server, PACKAGE, key.sign(PACKAGE + b"\n"),
                 "the package's signature does not verify"),
                ("a signature by another key", server, PACKAGE, other_key.sign(PACKAGE),
                 "was signed with the key"),
                ("a truncated package", server, PACKAGE[:len(PACKAGE) // 2], key.sign(PACKAGE),
                 "the package's signature does not verify"),
                ("a package over plain HTTP", plain, PACKAGE, key.sign(PACKAGE),
                 "is not an https address"),
                # Signed by the release key, truly, but as another release: what whoever holds
                # the release server could offer.
                ("an older release offered as the new one", server, PACKAGE,
                 key.sign(PACKAGE, "0.6.0"),
                 "the package is signed as version 0.6.0, not as version 0.8.0"),
                ("another system's package", server, PACKAGE,
                 key.sign(PACKAGE, comment=release_comment("0.8.0", "linux-aarch64")),
                 "the package is signed as the file linux-aarch64/tallyhall, "
                 "not as linux-x86_64/tallyhall"),
                ("a package signed without the release's comment", server, PACKAGE,
                 key.sign(PACKAGE, comment="timestamp:1797463605\tfile:tallyhall\thashed"),
                 "is not of the form `tallyhall-client version VERSION file "
                 "PLATFORM/tallyhall`"),
            ]
            for name, host, served, signature, expected in cases:
                with self.subTest(name), ProgramCopy() as copy:
                    host.routes["/pkg/tallyhall"] = served
                    server.manifest("0.8.0", host.url("/pkg/tallyhall"), signature)
                    env = update_env(server.host, key.public_key, server.ca_file)
                    with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=env) as p:
                        wid = dialog(p, OFFER_TITLE)
                        p.switch_to("main")
                        p.driver.execute_script(
                            "window.__updates = [];"
                            "import('/assets/shell.js').then((s) => s.event.listen("
                            "'tallyhall://update-status', (e) => window.__updates.push(e.payload)));")
                        answer(p, wid, yes=True)
                        wait_for_notice(p, expected)
                        self.assertEqual(copy.bytes(), copy.original)
                        self.assertEqual(copy.names(), ["tallyhall"])
                        self.assertEqual(shown_windows(p), MAIN_ONLY)
                        statuses = p.driver.execute_script("return window.__updates")
                        self.assertEqual([s["status"] for s in statuses], ["PENDING", "ERROR"])
                        self.assertIn(expected, statuses[1]["error"])
                        self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-13"}), True)
            # Nothing was ever fetched over plain HTTP.
            self.assertEqual(plain.served, [])


if __name__ == "__main__":
    unittest.main()
