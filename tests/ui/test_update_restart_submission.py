"""The restart after an installed update waits for a submission under way: Yes to the offer and
Yes to "Ready to Restart" while a slow service takes a sheet punch by punch. The user is told
that the program restarts once the sheet has been sent; the service gets every punch and the
end marker; then the old program ends and the new one starts."""

import os
import unittest

import harness
from harness import Program
from login_fixture import MessageServer
from test_end_during_submission import (punches_received, recorded, sheet_documents,
                                        start_a_slow_submission, week_of_punches)
from test_submit_prompt import service_data
from update_fixture import (OFFER_TITLE, PRODUCT, RESTART_TITLE, answer, dialog, dialog_text,
                            marking_release)

WAIT_MESSAGE = ("A timesheet is being submitted. The application will restart once it has been "
                "sent.")
PUNCHES = 40
DELAY_MS = 500


def trusting_both(release, server):
    """The program's environment for the release server and the message server: one
    SSL_CERT_FILE holds both test CAs, as the program reads that one file for both."""
    both = os.path.join(server.folder, "both-cas.pem")
    with open(both, "w") as out:
        for ca in (release.server.ca_file, server.ca_file):
            with open(ca) as f:
                out.write(f.read())
    return {**server.client_env(), **release.env, "SSL_CERT_FILE": both}


class RestartDuringSubmissionTest(unittest.TestCase):

    def test_the_restart_waits_for_the_submission_and_says_so(self):
        punches = week_of_punches(PUNCHES)
        with marking_release() as release, \
                MessageServer(service_data(punchDelayMs=DELAY_MS)) as server, \
                Program(documents=sheet_documents(punches), binary=release.copy.path,
                        env=trusting_both(release, server)) as p:
            offer = dialog(p, OFFER_TITLE)
            start_a_slow_submission(p, server, punches)
            answer(p, offer, yes=True)
            answer(p, dialog(p, RESTART_TITLE), yes=True)

            self.assertEqual(dialog_text(p, dialog(p, PRODUCT)), WAIT_MESSAGE)
            harness.wait_for(p.has_exited, "the old program to end after the submission",
                             harness.STEP_LIMIT + PUNCHES * DELAY_MS / 1000)
            self.assertEqual(p.wait_exit(), 0)
            self.assertEqual(release.started(), f"started {release.copy.path}\n")
            harness.wait_for(lambda: server.sheets(), lambda: (
                f"the service to record the whole sheet; it got {punches_received(server)} "
                f"of {PUNCHES} punches and no end marker"))
            self.assertEqual(recorded(server), [("ada", "2024-06-09", punches)])


if __name__ == "__main__":
    unittest.main()
