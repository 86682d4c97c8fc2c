"""A profile cache or list file that exists but cannot be read as one (cut short by a kill,
written by something else) in the real program: the main window takes it as missing, locks its
form and opens the sync prompt, with a line on standard error; a real sync then mends it."""

import os
import unittest

from harness import Program, wait_for
from login_fixture import LoginPrompt, login_session
from test_main_page import CONFIG, MainWindow, compact, documents, profile

# (file, content): each is taken as a missing file.
UNUSABLE = [
    ("cache.json", ""),
    ("cache.json", "{not json"),
    ("cache.json", "null"),
    ("cache.json", '["lastFile", "N/A"]'),
    ("organizations.json", ""),
    ("organizations.json", '{"ORG-N": "North"}'),
    ("categories.json", '[["CAT-1", "Support"], ["CAT-2"]]'),
    ("categories.json", '[["CAT-1", 7]]'),
]


class UnusableConfigFileTest(unittest.TestCase):

    def test_an_unusable_file_locks_the_form_and_asks_for_a_sync(self):
        for name, content in UNUSABLE:
            with self.subTest(file=name, content=content):
                docs = documents(profile(), **{CONFIG + name: content})
                with Program(documents=docs) as p:
                    w = MainWindow(p)
                    self.assertIn("sync_data", p.labels())
                    self.assertEqual(w.locked(), [True] * 7)
                    path = os.path.join(p.documents, CONFIG, name)
                    wait_for(lambda: f"tallyhall: page main: {path} cannot be used and is "
                               "taken as missing: " in p.program_stderr(), "the line on stderr")
                    # Taken as missing, not mended by guesswork: the file is as it was.
                    with open(path, encoding="utf-8") as f:
                        self.assertEqual(f.read(), content)

    def test_a_sync_over_an_unusable_cache_writes_a_new_one(self):
        data = {"users": [{"user": "ada", "password": "pw-round", "lastName": "Lovelace",
                           "firstName": "Ada", "email": "ada@example.org", "missingWeeks": []}],
                "organizations": [["ORG-N", "North"]], "categories": [["CAT-1", "Support"]]}
        docs = documents(profile(), **{CONFIG + "cache.json": "{not json"})
        with login_session(self, data, documents=docs) as (server, p):
            w = MainWindow(p)
            sync = LoginPrompt(p, "sync_data")
            # Cancel closes the prompt only over a cache that can be read.
            sync.cancel()
            wait_for(lambda: "tallyhall: page sync_data: " in p.program_stderr(),
                       "Cancel to find the cache unusable")
            self.assertIn("sync_data", p.labels())
            self.assertEqual(w.locked(), [True] * 7)

            sync.log_in("ada", "pw-round")
            sync.confirm()
            p.wait_until_closed("sync_data")
            w.wait(lambda: w.locked() == [False] * 7, "the form to unlock")
            with open(os.path.join(p.documents, CONFIG, "cache.json"), encoding="utf-8") as f:
                self.assertEqual(f.read(), compact(
                    {"lastFile": "N/A", "nameLast": "Lovelace", "nameFirst": "Ada",
                     "email": "ada@example.org", "username": "ada", "weekEndDate": "N/A",
                     "autoTime": True, "debug": False}))


if __name__ == "__main__":
    unittest.main()
