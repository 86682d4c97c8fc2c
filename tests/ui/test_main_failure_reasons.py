"""The main window's failures reach standard error with their reasons: the page shows only
"could not be read" or "could not be saved", so the reader's or the writer's reason must be on
the program's standard error, once, under the window's label."""

import os
import unittest

from harness import Program, wait_for, write_documents
from test_main_page import TIMESHEETS, MainWindow, documents, profile

# Line 3 has two fields where line 1 has eight.
BAD_SHEET = ("ada@example.org^Lovelace^Ada^2024-06-09^^^^\n"
             "2024-06-03^9:00 AM^10:30 AM^1:30^4711^CAT-1^ORG-N^first\n"
             "2024-06-04^half a line\n")


def reported(p, line):
    """How many lines of the program's standard error are `line`, once every line that the main
    page had sent before has been written: a marker sent after them comes out after them."""
    marker = "tallyhall: page main: marker after the failure"
    p.switch_to("main")
    p.call_async("await s.log.error('marker after the failure');")
    wait_for(lambda: marker in p.program_stderr(), "the marker on standard error")
    return p.program_stderr().splitlines().count(line)


class FailureReasonsTest(unittest.TestCase):

    def test_the_reason_of_a_sheet_that_cannot_be_read(self):
        docs = documents(profile(lastFile="bad.qmrk"), **{TIMESHEETS + "bad.qmrk": BAD_SHEET})
        with Program(documents=docs) as p:
            w = MainWindow(p)
            w.wait(lambda: w.message() is not None, "the read failure")
            self.assertEqual(w.message(), "The sheet bad.qmrk could not be read!")
            sheet = os.path.join(p.documents, TIMESHEETS, "bad.qmrk")
            line = (f"tallyhall: page main: Reading {sheet} failed: line 3 of the sheet file "
                    f"{sheet} has 2 fields where the first line has 8")
            self.assertEqual(reported(p, line), 1, p.program_stderr())

    def test_the_reason_of_a_save_through_a_loop_of_links(self):
        def make(docs):
            write_documents(docs, documents(profile()))
            folder = os.path.join(docs, TIMESHEETS)
            os.makedirs(folder)
            os.symlink("loop-b.qmrk", os.path.join(folder, "loop-a.qmrk"))
            os.symlink("loop-a.qmrk", os.path.join(folder, "loop-b.qmrk"))

        with Program(documents=make) as p:
            w = MainWindow(p)
            w.emit("set-cur-file", {"fileName": "loop-a.qmrk"})
            # What the name holds cannot be known (the loop cannot be followed): unsaved.
            w.wait_title(r"Tallyhall 0\.7\.0 - loop-a\.qmrk \*")
            w.add("2024-06-03", "09:00", "10:30", category="CAT-1", organization="ORG-N")
            w.element("button-save").click()
            w.wait(lambda: w.message() is not None, "the save failure")
            self.assertEqual(w.message(), "The sheet could not be saved!")
            folder = os.path.join(p.documents, TIMESHEETS)
            sheet = os.path.join(folder, "loop-a.qmrk")
            line = (f"tallyhall: page main: Saving failed: cannot write the sheet file {sheet}: "
                    "the symbolic link cannot be followed: Too many levels of symbolic links")
            self.assertEqual(reported(p, line), 1, p.program_stderr())
            # Both links are still the loop they were.
            self.assertEqual(sorted(os.listdir(folder)), ["loop-a.qmrk", "loop-b.qmrk"])
            self.assertEqual(os.readlink(sheet), "loop-b.qmrk")
            self.assertEqual(os.readlink(os.path.join(folder, "loop-b.qmrk")), "loop-a.qmrk")


if __name__ == "__main__":
    unittest.main()
