"""The shared page helpers and the time list, run in a page of the real program."""

import json
import os
import unittest

from harness import Program
from test_main_page import CONFIG, MainWindow, documents, profile

SPLITS = [
    ("", "^", [""]),
    ("a^b^", "^", ["a", "b", ""]),
    ("'a^b'^c", "^", ["a^b", "c"]),
    ("x'y^z", "^", ["x'y", "z"]),
    ("^", "^", ["", ""]),
    ("2024-06-09^2024-06-16", "^", ["2024-06-09", "2024-06-16"]),
    ("no separator", "^", ["no separator"]),
    # Only a quote at a field's start opens quoting; the one after the closing quote is text.
    ("Doe|'O''Brien|x'|3", "|", ["Doe", "O'Brien", "x'", "3"]),
    ("é^'ü^ö'", "^", ["é", "ü^ö"]),
]

REASONS = [
    ("Error: authorization violation", "Authentication failed"),
    ("Error: no responders", "No response from the receiving client"),
    ("no rows returned by a query", "Invalid credentials"),
    ("invalid_login", "Invalid credentials"),
    ("USER_NOT_FOUND", "User not found"),
    ("user_not_found", "Something went wrong..."),
    ("TIMESHEET_EXISTS", "Timesheet already exists"),
    ("NO_SHEET_DATA", "Timesheet contains no data"),
    ("DB_CONN_ERR", "The database is down, please try again later"),
    ("INVALID_PERIOD", "Invalid sheet period"),
    ("Error: timed out", "Unable to connect to the NATS server"),
    ("error: TIMED OUT", "Unable to connect to the NATS server"),
    ("Error: request timed out", "Something went wrong..."),
    ("version_mismatch", "Version Mismatch - please restart the client to update"),
    ("NO_DATA", "Something went wrong..."),
    # The first test that matches wins.
    ("INVALID_LOGIN DB_CONN_ERR", "Invalid credentials"),
]


class HelpersTest(unittest.TestCase):

    def test_helpers_in_a_page(self):
        with Program(documents=documents(profile())) as p:
            MainWindow(p)  # waits for the page's start-up to finish
            helpers = "const f = await import('/assets/functions.js');"

            got = p.call_async(helpers + "const out = [];"
                               f"for (const [t, sep] of {json.dumps([c[:2] for c in SPLITS])})"
                               " out.push(await f.splitQuoted(t, sep)); return out;")
            for (text, sep, expected), fields in zip(SPLITS, got):
                with self.subTest(split=text):
                    self.assertEqual(fields, expected)

            got = p.call_async(helpers + "const out = [];"
                               f"for (const r of {json.dumps([c[0] for c in REASONS])})"
                               " out.push(await f.describeError(r)); return out;")
            for (reason, expected), message in zip(REASONS, got):
                with self.subTest(reason=reason):
                    self.assertEqual(message, expected)

            # Fixed key order, values it lacks left out, JSON escapes, file replaced.
            config = os.path.join(p.documents, CONFIG)
            p.call_async(helpers + "const sep = s.path.sep;"
                         "const dir = (await s.path.documentDir()) + 'Quillmar' + sep +"
                         " 'tallyhall' + sep + 'config' + sep;"
                         "await f.writeCache(dir, 'a \"b\".qmrk', 'Lovelace', null, 'e@x',"
                         " undefined, '2024-06-09', false);")
            with open(os.path.join(config, "cache.json"), encoding="utf-8") as f:
                self.assertEqual(f.read(), '{"lastFile":"a \\"b\\".qmrk","nameLast":"Lovelace",'
                                 '"email":"e@x","weekEndDate":"2024-06-09","autoTime":false}')

            times = p.call_async("return (await import('/assets/lists.js')).times;")
            self.assertEqual(len(times), 96)
            self.assertEqual(len({t["value"] for t in times}), 96)
            self.assertEqual(sorted(t["value"] for t in times), [t["value"] for t in times])
            table = {t["value"]: t["text"] for t in times}
            for value, text in [("00:00", "12:00 AM"), ("00:45", "12:45 AM"), ("09:00", "9:00 AM"),
                                ("11:45", "11:45 AM"), ("12:00", "12:00 PM"),
                                ("13:15", "1:15 PM"), ("23:45", "11:45 PM")]:
                self.assertEqual(table[value], text)
            # Every text is what the back end reads back as the same quarter hour.
            for time_ in times:
                self.assertEqual(p.invoke("convert_time", {"timeProvided": time_["text"],
                                                           "format": "24"}), time_["value"])


if __name__ == "__main__":
    unittest.main()
