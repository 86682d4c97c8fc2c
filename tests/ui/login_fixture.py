"""A real message server for the log-in prompts' UI tests: nats-server with TLS (a throw-away CA
made with openssl) and user/password authorization, and the demo service answering from a data
file that the test writes, scripted per user (tools/demo_service/demo_service.cpp says how).

    with MessageServer(data) as server, Program(env=server.client_env()) as p:
        ...
        server.requests()   # what the service received: subject, user, version
        server.sheets()     # the sheets it recorded, punches in arrival order
        assert_no_secrets(test, p, server, "the log-in password")

Everything the server side keeps (certificates, both account passwords, the data file with the
users' passwords, the logs) lives in a folder of its own, never under the program's HOME.
"""

import contextlib
import json
import os
import secrets
import shutil
import socket
import string
import subprocess
import tempfile

from selenium.common.exceptions import NoSuchWindowException
from selenium.webdriver.common.by import By

from harness import Program, run, wait_for
from certificate_fixture import make_test_certificates

PASSWORD_ALPHABET = string.ascii_letters + string.digits + "!%*"
FAILURE = "rgb(236, 80, 80)"
PROGRESS = "rgb(25, 200, 180)"


def _nats_server():
    for candidate in ("/usr/sbin/nats-server", "/usr/bin/nats-server"):
        if os.path.exists(candidate):
            return candidate
    return "nats-server"


def _demo_service():
    if os.environ.get("TALLYHALL_DEMO_SERVICE"):
        return os.environ["TALLYHALL_DEMO_SERVICE"]
    # The build puts every executable at the top of its folder, beside the program.
    return os.path.join(os.path.dirname(os.environ["TALLYHALL_BINARY"]), "tallyhall-demo-service")


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def _read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


class MessageServer:
    """nats-server with TLS and two accounts (the client's and the service's), and the demo
    service answering from `data` (the format of tools/demo_service/demo_data.json)."""

    def __init__(self, data):
        self.data = data
        self.client_password = "".join(secrets.choice(PASSWORD_ALPHABET) for _ in range(60))
        self._service_password = "".join(secrets.choice(PASSWORD_ALPHABET) for _ in range(60))
        self.folder = None
        self._server = None
        self._service = None

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _start(self):
        self.folder = tempfile.mkdtemp(prefix="tallyhall-server-")
        f = lambda name: os.path.join(self.folder, name)
        self.ca_file = f("ca.pem")
        make_test_certificates(self.folder, "Tallyhall UI test CA", "localhost",
                               "DNS:localhost,IP:127.0.0.1")

        # A port taken between the probe and the start makes the server exit: try another.
        for _ in range(5):
            self.port = _free_port()
            with open(f("server.conf"), "w") as conf:
                conf.write(
                    f'listen: "127.0.0.1:{self.port}"\n'
                    f'tls {{\n  cert_file: "{f("server.pem")}"\n  key_file: "{f("server.key")}"\n'
                    "  timeout: 5\n}\n"
                    "authorization {\n  users: [\n"
                    f'    {{user: "tallyhallclient", password: "{self.client_password}"}}\n'
                    f'    {{user: "service", password: "{self._service_password}"}}\n  ]\n}}\n')
            log = open(f("server.log"), "a")
            self._server = subprocess.Popen([_nats_server(), "-c", f("server.conf")], stdout=log,
                                            stderr=subprocess.STDOUT)
            log.close()
            wait_for(lambda: _accepts(self.port) or self._server.poll() is not None,
                     "nats-server to take connections or end")
            if self._server.poll() is None:
                break
            self._server.wait()
            self._server = None
        if self._server is None:
            raise RuntimeError("nats-server did not start; see " + f("server.log"))

        with open(f("service.password"), "w") as pw:
            pw.write(self._service_password + "\n")
        with open(f("data.json"), "w", encoding="utf-8") as d:
            json.dump(self.data, d)
        self._requests = f("requests.jsonl")
        self._sheets = f("sheets.jsonl")
        service_log = f("service.log")
        with open(service_log, "w") as log:
            self._service = subprocess.Popen(
                [_demo_service(), "--server", f"tls://localhost:{self.port}", "--user", "service",
                 "--password-file", f("service.password"), "--ca", self.ca_file, "--data",
                 f("data.json"), "--record", self._sheets, "--log", self._requests],
                stdout=log, stderr=subprocess.STDOUT, cwd=self.folder)

        def ready():
            with open(service_log) as log:
                return "demo service ready" in log.read() or self._service.poll() is not None
        wait_for(ready, "the demo service to say it is ready")
        if self._service.poll() is not None:
            raise RuntimeError("the demo service did not start; see " + service_log)

    def _stop(self):
        for process in (self._service, self._server):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self._service = self._server = None
        if self.folder is not None:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def release(self, name):
        """Lets the service answer the calls that a script step holds until `name` exists."""
        with open(os.path.join(self.folder, name), "w"):
            pass

    def client_env(self):
        """The program's message-server settings."""
        return {"TALLYHALL_SERVER_ADDRESS": f"tls://localhost:{self.port}",
                "TALLYHALL_CLIENT_USER": "tallyhallclient",
                "TALLYHALL_CLIENT_PASSWORD": self.client_password,
                "SSL_CERT_FILE": self.ca_file}

    def requests(self):
        """Every request the service received so far, in order: {"subject", "user", "version"}
        (punches only with their subject)."""
        return _read_lines(self._requests)

    def subjects(self):
        return [r["subject"] for r in self.requests()]

    def sheets(self):
        """The sheets completed so far: {"transaction", "user", "weekEndDate", "punches"}."""
        return _read_lines(self._sheets)


def assert_no_secrets(test, program, server, *passwords):
    """Neither the given log-in passwords nor the message server's client password appear in
    any file under the program's HOME, nor in what it wrote to standard output or error."""
    needles = [p.encode() for p in passwords] + [server.client_password.encode()]
    streams = {"standard output": program.program_stdout(),
               "standard error": program.program_stderr()}
    for name, text in streams.items():
        for needle in needles:
            test.assertNotIn(needle, text.encode(), f"a password in the program's {name}")
    for folder, _, files in os.walk(program.home):
        for name in files:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    content = f.read()
            except OSError:
                continue
            for needle in needles:
                test.assertNotIn(needle, content, f"a password in {path}")


class LoginPrompt:
    """One log-in prompt's page as the user meets it."""

    def __init__(self, program, label):
        self.p = program
        self.label = label
        program.switch_to(label)
        wait_for(lambda: self.js("return document.readyState") == "complete",
                 f"the page of {label!r} to load")

    def js(self, script, *args):
        self.p.switch_to(self.label)
        return self.p.driver.execute_script(script, *args)

    def element(self, element_id):
        self.p.switch_to(self.label)
        return self.p.driver.find_element(By.ID, element_id)

    def log_in(self, user, password):
        for element_id, text in (("user-input", user), ("pass-input", password)):
            field = self.element(element_id)
            field.clear()
            field.send_keys(text)

    def press(self, element_id):
        try:
            self.element(element_id).click()
        except NoSuchWindowException:
            pass  # the press closed the prompt before the driver's click came back

    def confirm(self):
        self.press("button-confirm")

    def cancel(self):
        self.press("button-cancel")

    def message(self):
        """(text, colour) of the message label while it is shown, else None."""
        return self.js("""
            const m = document.getElementById('error-msg');
            if (getComputedStyle(m).display === 'none') return null;
            return [m.textContent, getComputedStyle(m).color];""")

    def wait_message(self, text):
        wait_for(lambda: (self.message() or [None])[0] == text,
                 lambda: f"the prompt to show {text!r}; it shows {self.message()!r}")
        return self.message()

    def fields_enabled(self):
        return self.js("return ['user-input', 'pass-input'].map("
                       "(id) => !document.getElementById(id).disabled);")

    def field_values(self):
        return self.js("return ['user-input', 'pass-input'].map("
                       "(id) => document.getElementById(id).value);")

    def shoot(self, path):
        """The prompt's client area as a PNG, cut out of a picture of the whole screen (the web
        view draws on the screen, not into the toplevel's own X window). A picture taken before
        the view has drawn its page shows no page background in its corner: shoot again."""
        background = self.js("return getComputedStyle(document.documentElement).backgroundColor")
        expected = background[4:-1].replace(" ", "")  # "rgb(47, 47, 47)" -> "47,47,47"
        x, y, width, height = self.p.client_geometry(self.label)
        screen = os.path.join(self.p.home, "screen.png")

        def drawn():
            self.p.screenshot(screen)
            run(["convert", screen, "-crop", f"{width}x{height}+{x}+{y}", "+repage", path])
            channel = "%[fx:int(255*{}+.5)]"
            corner = run(["convert", path, "-crop", f"1x1+2+{height - 3}", "-format",
                          ",".join(channel.format(c) for c in "rgb"), "info:"]).stdout
            return corner.strip() == expected
        wait_for(drawn, f"the prompt {self.label} to be drawn in {path}")


def sync_at_first_start(program, main_window, user, password):
    """Answers the sync prompt that a first start opens over the main window (a MainWindow of
    test_main_page): logs in and confirms, then waits until the prompt has closed and the form
    is unlocked."""
    sync = LoginPrompt(program, "sync_data")
    sync.log_in(user, password)
    sync.confirm()
    program.wait_until_closed("sync_data")
    main_window.wait(lambda: main_window.locked() == [False] * 7, "the form to unlock")


def listen_in_main(program, *names):
    """Records, in the main window's page, every delivery of the named events."""
    program.switch_to("main")
    program.call_async("window.__heard = window.__heard || [];"
                       f"for (const name of {json.dumps(list(names))})"
                       "  s.event.listen(name, (e) => window.__heard.push("
                       "      [e.event, e.payload === undefined ? null : e.payload]));")


def heard_in_main(program):
    program.switch_to("main")
    return program.driver.execute_script("return window.__heard || [];")


def open_prompt(program, command):
    """Opens a prompt at the main window's position, as the menu does."""
    program.switch_to("main")
    program.call_async(f"""
        const x = await s.invoke('get_window_position', {{windowName: 'main', axis: 'x'}});
        const y = await s.invoke('get_window_position', {{windowName: 'main', axis: 'y'}});
        await s.invoke({json.dumps(command)}, {{x, y}});""")


def artifacts_folder():
    folder = os.environ.get("TALLYHALL_UI_ARTIFACTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
    return folder


@contextlib.contextmanager
def login_session(test, data, documents=None, env=None, home_name=None):
    """The message server with `data` and the program pointed at it (HOME named `home_name`
    when given). When the test's body has run, no password of the data's users and not the
    client password may have leaked."""
    passwords = [user["password"] for user in data["users"]]
    with MessageServer(data) as server, \
            Program(documents=documents, env={**server.client_env(), **(env or {})},
                    home_name=home_name) as p:
        yield server, p
        assert_no_secrets(test, p, server, *passwords)
