"""The update check offers a newer release: the question as the user reads it, No, and Yes with
a package signed for the program's key, which replaces the program file and restarts it."""

import os
import unittest

from harness import SETTLED_DOCUMENTS, Program
from update_fixture import (MAIN_ONLY, OFFER_TITLE, RESTART_TEXT, RESTART_TITLE, answer, dialog,
                            dialog_text, marking_release, shown_windows, wait_for_notice)


class UpdateOfferTest(unittest.TestCase):
    def test_a_newer_version_is_asked_about_and_no_leaves_everything_until_the_next_start(self):
        with marking_release(notes="Sheets load faster.\nA new menu entry.") as release:
            server, copy, env = release.server, release.copy, release.env
            for start in (1, 2):
                with self.subTest(start=start), \
                        Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=env) as p:
                    wid = dialog(p, OFFER_TITLE)
                    self.assertEqual(
                        dialog_text(p, wid),
                        "Quillmar Tallyhall 0.8.0 is now available -- you have 0.7.0.\n\n"
                        "Would you like to install it now?\n\n"
                        "Release Notes:\nSheets load faster.\nA new menu entry.")
                    # The windows go on while the question waits.
                    p.switch_to("main")
                    self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-13"}), True)
                    answer(p, wid, yes=False)
                    wait_for_notice(p, "version 0.8.0 was declined")
                    self.assertEqual(shown_windows(p), MAIN_ONLY)
                    self.assertEqual(copy.bytes(), copy.original)
                    self.assertEqual(copy.names(), ["tallyhall"])
                    self.assertNotIn("/pkg/tallyhall", server.served)
                    self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-14"}), False)

    def test_yes_installs_the_signed_package_in_place_and_restart_starts_it(self):
        with marking_release() as release:
            copy = release.copy
            with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=release.env) as p:
                answer(p, dialog(p, OFFER_TITLE), yes=True)
                wid = dialog(p, RESTART_TITLE)
                self.assertEqual(dialog_text(p, wid), RESTART_TEXT)
                # Installed before the question: the program file is the package, with the
                # program's permissions, and nothing else is left in its folder.
                self.assertEqual(copy.bytes(), release.package)
                self.assertEqual(copy.names(), ["tallyhall"])
                self.assertTrue(os.access(copy.path, os.X_OK))
                self.assertFalse(os.path.exists(release.marker))
                answer(p, wid, yes=True)
                self.assertEqual(p.wait_exit(), 0)
                self.assertEqual(release.started(), f"started {copy.path}\n")

    def test_no_to_the_restart_keeps_the_program_running_with_the_new_file_in_place(self):
        with marking_release("0.7.1") as release:
            copy = release.copy
            with Program(documents=SETTLED_DOCUMENTS, binary=copy.path, env=release.env) as p:
                answer(p, dialog(p, OFFER_TITLE), yes=True)
                answer(p, dialog(p, RESTART_TITLE), yes=False)
                wait_for_notice(p, "the new version runs from the next start")
                self.assertFalse(p.has_exited())
                p.switch_to("main")
                self.assertEqual(p.invoke("is_sunday", {"date": "2026-12-13"}), True)
                self.assertEqual(copy.bytes(), release.package)


if __name__ == "__main__":
    unittest.main()
