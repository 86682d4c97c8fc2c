"""The missing-timesheets prompt in the real program against a real TLS nats-server and the demo
service: weeks listed and accumulated, answers without weeks, the debug subjects, Check without
a profile, a server that does not answer, and one that stops in the middle of the connect."""

import contextlib
import os
import socket
import threading
import time
import unittest

from harness import Program, wait_for
from login_fixture import (FAILURE, PROGRESS, LoginPrompt, heard_in_main, listen_in_main,
                           login_session, open_prompt)
from test_main_page import CONFIG, MainWindow, documents, profile

PASSWORD = "mis'sing^Weeks|3"
WEEKS = ["2024-06-02", "<b>2024-06-09</b>"]
LABEL = "missing_timesheets_prompt"


def service_data(**extra):
    return {"users": [{"user": "ada", "password": PASSWORD, "lastName": "Lovelace",
                       "firstName": "Ada", "email": "ada@example.org", "missingWeeks": WEEKS,
                       **extra}],
            "organizations": [], "categories": []}


class MissingPrompt(LoginPrompt):

    def rows(self):
        return self.js("return Array.from(document.querySelectorAll('#list-dates > .row'),"
                       " (r) => r.querySelector('label').textContent);")

    def check(self, server, expected_message=None):
        """Presses Check and waits until the press is answered: its request reached the
        service and the prompt is no longer busy."""
        asked = len(server.requests()) + 1
        self.confirm()
        wait_for(lambda: len(server.requests()) == asked, "the request to reach the service")
        wait_for(lambda: self.fields_enabled() == [True, True] and
                   (self.message() or [None])[0] != "Checking...", "the answer")


@contextlib.contextmanager
def stalling_server():
    """A listener on 127.0.0.1 that greets each connection as a message server asking for TLS,
    takes whatever the client sends and never answers, as a broken proxy does. Gives the port
    and the number of connections that the client has closed so far (a function)."""
    greeting = (b'INFO {"server_id":"stalling","version":"2.9.10","proto":1,'
                b'"auth_required":true,"tls_required":true,"max_payload":1048576}\r\n')
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(0.05)
    stop = threading.Event()
    closed = []

    def serve(connection):
        with connection:
            connection.settimeout(0.05)
            connection.sendall(greeting)
            while not stop.is_set():
                try:
                    if not connection.recv(4096):
                        break
                except socket.timeout:
                    continue
                except ConnectionResetError:
                    break
            else:
                return
            closed.append(True)

    def accept():
        while not stop.is_set():
            try:
                connection, _ = listener.accept()
            except socket.timeout:
                continue
            threading.Thread(target=serve, args=(connection,), daemon=True).start()

    acceptor = threading.Thread(target=accept, daemon=True)
    acceptor.start()
    try:
        yield listener.getsockname()[1], lambda: len(closed)
    finally:
        stop.set()
        acceptor.join()
        listener.close()


class MissingTimesheetsPromptTest(unittest.TestCase):

    def test_weeks_accumulate_and_an_answer_without_weeks_lists_none(self):
        data = service_data(script={"get-missing-timesheets": [{}, {}, {"reply": "OK"},
                                                               {"reply": "OK|"}]})
        docs = documents(profile(), **{CONFIG + ".debug_server": ""})
        with login_session(self, data, documents=docs) as (server, p):
            MainWindow(p)
            listen_in_main(p, "unlock-controls")
            open_prompt(p, "open_missing_timesheets_prompt")
            prompt = MissingPrompt(p, LABEL)
            self.assertEqual(prompt.rows(), [])
            wait_for(lambda: prompt.field_values() == ["ada", ""], "the cached user name")
            prompt.log_in("ada", PASSWORD)

            prompt.check(server)
            self.assertEqual(prompt.rows(), WEEKS)  # as plain text
            self.assertEqual(prompt.js("return document.querySelectorAll('#list-dates b').length"),
                             0)
            self.assertIsNone(prompt.message())
            self.assertEqual(server.subjects(), ["dbg-timesheet.get-missing-timesheets"])

            # The marker is tested at each press; a second Check appends below the first.
            os.remove(os.path.join(p.documents, CONFIG, ".debug_server"))
            prompt.check(server)
            self.assertEqual(prompt.rows(), WEEKS + WEEKS)
            self.assertEqual(server.subjects()[1:], ["timesheet.get-missing-timesheets"])

            # A successful answer without element 2, or with an empty one, lists no week.
            for reply in ("OK", "OK|"):
                with self.subTest(reply=reply):
                    prompt.check(server)
                    self.assertEqual(prompt.message(), ["No missing timesheets", PROGRESS])
                    self.assertEqual(prompt.rows(), WEEKS + WEEKS)

            # Without a profile, Check does nothing at all.
            os.remove(os.path.join(p.documents, CONFIG, "cache.json"))
            prompt.confirm()
            time.sleep(0.5)
            self.assertEqual(len(server.requests()), 4)
            self.assertEqual(prompt.fields_enabled(), [True, True])

            prompt.cancel()
            p.wait_until_closed(LABEL)
            self.assertEqual(heard_in_main(p), [])

    def test_a_server_that_does_not_answer_times_out_and_a_second_press_works(self):
        data = service_data(script={"get-missing-timesheets": [{"silent": True}]})
        with login_session(self, data, documents=documents(profile())) as (server, p):
            MainWindow(p)
            open_prompt(p, "open_missing_timesheets_prompt")
            prompt = MissingPrompt(p, LABEL)
            prompt.log_in("ada", PASSWORD)
            pressed = time.monotonic()
            prompt.confirm()
            self.assertEqual(prompt.wait_message("Checking..."), ["Checking...", PROGRESS])
            prompt.confirm()  # ignored while busy
            self.assertEqual(prompt.wait_message("Something went wrong..."),
                             ["Something went wrong...", FAILURE])
            waited = time.monotonic() - pressed
            # No direct response: the request's 10-second time-out, after a connection that
            # took at most 5 seconds (plus what a busy test machine adds to the polling: ten
            # times what an idle one adds, half a second).
            self.assertGreaterEqual(waited, 10)
            self.assertLess(waited, 5 + 10 + 5)
            self.assertEqual(prompt.fields_enabled(), [True, True])
            self.assertEqual(len(server.requests()), 1)

            prompt.check(server)
            self.assertEqual(prompt.rows(), WEEKS)
            self.assertIsNone(prompt.message())

    def test_a_server_that_stops_after_its_greeting_fails_within_the_connect_limit(self):
        with stalling_server() as (port, closed), \
                Program(documents=documents(profile()),
                        env={"TALLYHALL_SERVER_ADDRESS": f"tls://localhost:{port}",
                             "TALLYHALL_CLIENT_PASSWORD": "unused-client-password"}) as p:
            MainWindow(p)
            open_prompt(p, "open_missing_timesheets_prompt")
            prompt = MissingPrompt(p, LABEL)
            prompt.log_in("ada", PASSWORD)
            # Each press connects anew, and each gives up after the 5-second connection limit
            # (plus what a busy machine adds to the polling) and lets the connection go.
            for press in (1, 2):
                with self.subTest(press=press):
                    pressed = time.monotonic()
                    prompt.confirm()
                    self.assertEqual(prompt.wait_message("Checking..."), ["Checking...", PROGRESS])
                    failure = "Unable to connect to the NATS server"
                    self.assertEqual(prompt.wait_message(failure), [failure, FAILURE])
                    waited = time.monotonic() - pressed
                    self.assertGreaterEqual(waited, 4.5)
                    self.assertLess(waited, 5 + 5)
                    self.assertEqual(prompt.fields_enabled(), [True, True])
                    wait_for(lambda: closed() == press, "the program to close its connection")
            prompt.cancel()
            p.wait_until_closed(LABEL)


if __name__ == "__main__":
    unittest.main()
