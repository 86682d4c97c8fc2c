"""The sync prompt in the real program against a real TLS nats-server and the demo service: the
first start, every way a sync can fail part-way, and the debug subjects."""

import os
import shutil
import time
import unittest

from harness import wait_for
from login_fixture import (FAILURE, LoginPrompt, heard_in_main, listen_in_main, login_session,
                           open_prompt)
from test_main_page import CONFIG, MainWindow, compact, documents, profile, read_json

PASSWORD = "it's^Quokka|7 x"
ORGANIZATIONS = [["100", "Northwind Traders"], ["quillmar-hq", "Quillmar Head Office"],
                 ["200", "Contoso|West"]]
# The list as stored: the service's own organisation first.
ORGANIZATIONS_STORED = [ORGANIZATIONS[1], ORGANIZATIONS[0], ORGANIZATIONS[2]]
CATEGORIES = [["DEV", "Development"], ["MTG", "Meetings"]]


def user(name, **extra):
    return {"user": name, "password": PASSWORD, "lastName": name.title() + "son",
            "firstName": "Kim", "email": name + "@example.org", "missingWeeks": [], **extra}


def service_data(*users):
    return {"users": list(users), "organizations": ORGANIZATIONS, "categories": CATEGORIES}


def options(window, select_id):
    return window.js(f"return Array.from(document.getElementById('{select_id}').options,"
                     " (o) => [o.value, o.textContent]);")


class SyncPromptTest(unittest.TestCase):

    def config_file(self, p, name):
        return os.path.join(p.documents, CONFIG, name)

    def test_first_start_syncs_profile_and_lists_and_unlocks_the_form(self):
        with login_session(self, service_data(user("ann"))) as (server, p):
            main = MainWindow(p)
            self.assertEqual(main.locked(), [True] * 7)
            listen_in_main(p, "refresh-lists", "unlock-controls")
            sync = LoginPrompt(p, "sync_data")
            self.assertEqual(sync.field_values(), ["", ""])
            self.assertIsNone(sync.message())

            # Without a profile, Cancel leaves the prompt open and the form locked.
            sync.cancel()
            time.sleep(0.5)
            self.assertIn("sync_data", p.labels())
            self.assertEqual(heard_in_main(p), [])
            self.assertEqual(main.locked(), [True] * 7)

            sync.log_in("ann", PASSWORD)
            sync.confirm()
            p.wait_until_closed("sync_data")
            with open(self.config_file(p, "cache.json")) as f:
                self.assertEqual(f.read(), compact(
                    {"lastFile": "N/A", "nameLast": "Annson", "nameFirst": "Kim",
                     "email": "ann@example.org", "username": "ann", "weekEndDate": "N/A",
                     "autoTime": True, "debug": False}))
            with open(self.config_file(p, "organizations.json")) as f:
                self.assertEqual(f.read(), compact(ORGANIZATIONS_STORED))
            with open(self.config_file(p, "categories.json")) as f:
                self.assertEqual(f.read(), compact(CATEGORIES))

            main.wait(lambda: main.locked() == [False] * 7, "the form to unlock")
            self.assertEqual(options(main, "organization-input"), ORGANIZATIONS_STORED)
            self.assertEqual(options(main, "category-input"), CATEGORIES)
            self.assertEqual(heard_in_main(p), [["refresh-lists", None], ["unlock-controls", None]])
            self.assertEqual(
                [(r["subject"], r["user"], r["version"]) for r in server.requests()],
                [("timesheet.get-user-data", "ann", "0.7.0"),
                 ("timesheet.get-organizations", "ann", "0.7.0"),
                 ("timesheet.get-categories", "ann", "0.7.0")])

    def test_a_failed_step_shows_its_reason_and_keeps_what_earlier_steps_stored(self):
        data = service_data(
            user("ada"),
            user("nodata", script={"get-user-data": [{"reply": "!ERROR!|NO_DATA"}]}),
            user("orgfail", script={"get-organizations": [{"direct": "!ERROR!|VERSION_MISMATCH"}]}),
            user("catfail", organizations=[["300", "Fabrikam"]],
                 script={"get-categories": [{"direct": "!ERROR!|DB_CONN_ERR"}]}),
            user("few", organizations=[], categories=[["SUP", "Support"]]))
        settled = documents(profile(lastFile="N/A", weekEndDate="2024-06-09", autoTime=False))
        with login_session(self, data, documents=settled) as (server, p):
            main = MainWindow(p)
            listen_in_main(p, "refresh-lists", "unlock-controls")
            open_prompt(p, "open_sync_data")
            sync = LoginPrompt(p, "sync_data")
            wait_for(lambda: sync.field_values() == ["ada", ""], "the cached user name")
            names = ("cache.json", "organizations.json", "categories.json")

            def files():
                found = {}
                for name in names:
                    path = self.config_file(p, name)
                    with open(path) as f:
                        found[name] = (f.read(), os.stat(path).st_mtime_ns)
                return found

            def press(user_name, password, expected):
                before = len(server.requests())
                sync.log_in(user_name, password)
                sync.confirm()
                self.assertEqual(sync.wait_message(expected), [expected, FAILURE])
                self.assertEqual(sync.fields_enabled(), [True, True])
                return [r["subject"] for r in server.requests()[before:]]

            # Refused log-in, and a profile the service could not give: no file is written.
            untouched = files()
            for user_name, password, expected in (("ada", "wrong", "Invalid credentials"),
                                                  ("nodata", PASSWORD, "Something went wrong...")):
                with self.subTest(user_name):
                    self.assertEqual(press(user_name, password, expected),
                                     ["timesheet.get-user-data"])
                    self.assertEqual(files(), untouched)

            # The organisation list fails after the profile was stored: the profile stays,
            # both lists are unchanged, and the main window hears nothing.
            lists_before = {name: files()[name] for name in names[1:]}
            self.assertEqual(
                press("orgfail", PASSWORD,
                      "Version Mismatch - please restart the client to update"),
                ["timesheet.get-user-data", "timesheet.get-organizations"])
            stored_profile = profile(lastFile="N/A", weekEndDate="2024-06-09", autoTime=False,
                                     nameLast="Orgfailson", nameFirst="Kim",
                                     email="orgfail@example.org", username="orgfail")
            self.assertEqual(files()["cache.json"][0], compact(stored_profile))
            self.assertEqual({name: files()[name] for name in names[1:]}, lists_before)

            # A list file that cannot be written ends the sync there: no categories are asked.
            organizations = self.config_file(p, "organizations.json")
            os.remove(organizations)
            os.mkdir(organizations)
            self.assertEqual(press("ada", PASSWORD, "Something went wrong..."),
                             ["timesheet.get-user-data", "timesheet.get-organizations"])
            self.assertEqual(read_json(self.config_file(p, "cache.json"))["username"], "ada")
            shutil.rmtree(organizations)
            with open(organizations, "w") as f:
                f.write(lists_before["organizations.json"][0])

            # The categories fail: the organisations are already replaced.
            categories_before = files()["categories.json"]
            press("catfail", PASSWORD, "The database is down, please try again later")
            with open(organizations) as f:
                self.assertEqual(f.read(), compact([["300", "Fabrikam"]]))
            self.assertEqual(files()["categories.json"], categories_before)
            self.assertIn("sync_data", p.labels())
            self.assertEqual(heard_in_main(p), [])

            # An empty organisation list is a list too: stored, and the sync goes on.
            sync.log_in("few", PASSWORD)
            sync.confirm()
            p.wait_until_closed("sync_data")
            with open(organizations) as f:
                self.assertEqual(f.read(), "[]")
            with open(self.config_file(p, "categories.json")) as f:
                self.assertEqual(f.read(), compact([["SUP", "Support"]]))
            main.wait(lambda: options(main, "category-input") == [["SUP", "Support"]],
                      "the new categories in the main window")
            self.assertEqual(options(main, "organization-input"), [])
            self.assertEqual(heard_in_main(p), [["refresh-lists", None], ["unlock-controls", None]])

    def test_debug_marker_is_tested_at_each_press(self):
        with login_session(self, service_data(user("ada")),
                           documents=documents(profile(),
                                               **{CONFIG + ".debug_server": ""})) as (server, p):
            MainWindow(p)
            for marker, prefix in ((True, "dbg-timesheet."), (False, "timesheet.")):
                with self.subTest(marker=marker):
                    before = len(server.requests())
                    open_prompt(p, "open_sync_data")
                    sync = LoginPrompt(p, "sync_data")
                    # A new prompt: the cached name, and no password kept from the last one.
                    wait_for(lambda: sync.field_values() == ["ada", ""], "the cached user name")
                    sync.log_in("ada", PASSWORD)
                    sync.confirm()
                    p.wait_until_closed("sync_data")
                    subjects = [r["subject"] for r in server.requests()[before:]]
                    self.assertEqual(subjects, [prefix + "get-user-data",
                                                prefix + "get-organizations",
                                                prefix + "get-categories"])
                    if marker:
                        os.remove(self.config_file(p, ".debug_server"))


if __name__ == "__main__":
    unittest.main()
