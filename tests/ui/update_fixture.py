"""What the update check's UI tests need around the real program: a release server over HTTPS
with a throw-away CA, a plain-HTTP server, a server that never answers, a throw-away minisign
key, a copy of the program in a folder of its own, and the program's dialogs read and answered
with xdotool.

    with ReleaseServer() as server, SigningKey() as key:
        server.routes["/pkg"] = b"new program"
        server.manifest("0.8.0", server.url("/pkg"), key.sign(b"new program"))
        with ProgramCopy() as copy, Program(binary=copy.path, env=update_env(server, key)) as p:
            wid = dialog(p, OFFER_TITLE)
"""

import base64
import contextlib
import http.server
import json
import os
import re
import shutil
import socket
import ssl
import tempfile
import threading
import time

import harness
from certificate_fixture import make_test_certificates

PRODUCT = "Quillmar Tallyhall"
OFFER_TITLE = f"A new version of {PRODUCT} is available! "
RESTART_TITLE = "Ready to Restart"
RESTART_TEXT = "The installation was successful, do you want to restart the application now?"
MANIFEST_PATH = "/tallyhall-client/release.json"
PLATFORM = "linux-x86_64"


def _run(args, cwd):
    harness.run(args, cwd=cwd)


class Redirect:
    """A route that sends the client elsewhere with 302."""

    def __init__(self, location):
        self.location = location


class Held:
    """A route whose bytes are served only once `release()` has been called, so that a test
    can act before and while the program takes them up."""

    def __init__(self, body):
        self.body = body
        self._go = threading.Event()

    def release(self):
        self._go.set()

    def wait(self):
        if not self._go.wait(harness.STEP_LIMIT):
            raise harness.timed_out("the test to release a held route", harness.STEP_LIMIT)


class _Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = self.server.routes.get(self.path.split("?")[0])
        if isinstance(body, Held):
            body.wait()
            body = body.body
        if body is None:
            self.send_error(404)
            return
        if isinstance(body, Redirect):
            self.send_response(302)
            self.send_header("Location", body.location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass  # the client stopped reading, as it should for an oversized body
        self.server.served.append(self.path)

    def log_message(self, *args):
        pass


class _Server:
    """An HTTP server on 127.0.0.1 in a thread; `routes` maps a path to the bytes it serves."""

    def __init__(self, tls):
        self._tls = tls
        self.routes = {}
        self.served = []

    def __enter__(self):
        self._folder = tempfile.mkdtemp(prefix="tallyhall-release-")
        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._httpd.daemon_threads = True
        self._httpd.routes = self.routes
        self._httpd.served = self.served
        if self._tls:
            self.ca_file = os.path.join(self._folder, "ca.pem")
            make_test_certificates(self._folder, "Tallyhall release test CA",
                                   "release test server", "IP:127.0.0.1")
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(os.path.join(self._folder, "server.pem"),
                                    os.path.join(self._folder, "server.key"))
            self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        self.port = self._httpd.server_address[1]
        self.host = f"127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._httpd.shutdown()
        self._httpd.server_close()
        shutil.rmtree(self._folder, ignore_errors=True)
        return False

    def url(self, path):
        return f"{'https' if self._tls else 'http'}://{self.host}{path}"

    def manifest(self, version, package_url, signature, notes="Faster sheets.",
                 platform=PLATFORM, path=MANIFEST_PATH):
        """Serves a release manifest that offers `version` for `platform`."""
        self.routes[path] = json.dumps({
            "version": version, "notes": notes, "pub_date": "2026-11-30T12:00:00Z",
            "platforms": {platform: {"url": package_url, "signature": signature,
                                     "with_elevated_task": False}},
        }).encode()


def ReleaseServer():
    return _Server(tls=True)


def PlainServer():
    return _Server(tls=False)


class SilentServer:
    """A TCP port on 127.0.0.1 that takes connections and never says anything."""

    def __enter__(self):
        self._socket = socket.socket()
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(16)
        self.host = f"127.0.0.1:{self._socket.getsockname()[1]}"
        self.connections = []
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()
        return self

    def _accept(self):
        while True:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                return
            self.connections.append(connection)

    def __exit__(self, *exc):
        self._socket.close()
        for c in self.connections:
            c.close()
        return False


def closed_port_host():
    """host:port on 127.0.0.1 where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return f"127.0.0.1:{s.getsockname()[1]}"


def release_comment(version, platform=PLATFORM):
    """The trusted comment that a release of `version` signs its program for `platform` with."""
    return f"tallyhall-client version {version} file {platform}/tallyhall"


class SigningKey:
    """A throw-away minisign key pair, made with Debian's minisign without a password."""

    def __enter__(self):
        self._folder = tempfile.mkdtemp(prefix="tallyhall-key-")
        _run(["minisign", "-G", "-W", "-p", "key.pub", "-s", "key.sec"], self._folder)
        with open(os.path.join(self._folder, "key.pub"), "rb") as f:
            self.public_key = base64.b64encode(f.read()).decode()
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self._folder, ignore_errors=True)
        return False

    def sign(self, data, version="0.8.0", comment=None):
        """Base64 of the minisign signature file of `data`, signed as a release signs it: with
        the trusted comment that names `version` (the 0.8.0 that the tests offer, unless given)
        and this system's program file, or with `comment` in its place."""
        path = os.path.join(self._folder, "package")
        with open(path, "wb") as f:
            f.write(data)
        if comment is None:
            comment = release_comment(version)
        _run(["minisign", "-S", "-s", "key.sec", "-m", "package", "-x", "package.sig",
              "-t", comment], self._folder)
        with open(path + ".sig", "rb") as f:
            return base64.b64encode(f.read()).decode()


class ProgramCopy:
    """The program under test copied into a folder of its own, so that an update can replace
    it; `path` is the copy, `bytes()` its content now, `names()` what the folder holds."""

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="tallyhall-program-")
        self.path = os.path.join(self.folder, "tallyhall")
        shutil.copy2(os.environ["TALLYHALL_BINARY"], self.path)
        with open(self.path, "rb") as f:
            self.original = f.read()
        return self

    def __exit__(self, *exc):
        shutil.rmtree(self.folder, ignore_errors=True)
        return False

    def bytes(self):
        with open(self.path, "rb") as f:
            return f.read()

    def names(self):
        return sorted(os.listdir(self.folder))


class NextRelease:
    """What marking_release gives: the server, key and program copy, the package, the marker
    file that the package writes when it is started, and the program's environment."""

    def __init__(self, server, key, copy, package, marker, env):
        self.server, self.key, self.copy = server, key, copy
        self.package, self.marker, self.env = package, marker, env

    def started(self):
        """The marker's text once the new program has run ("started PATH\n")."""
        harness.wait_for(lambda: os.path.exists(self.marker), "the new program to start")
        with open(self.marker) as f:
            return f.read()


@contextlib.contextmanager
def marking_release(version="0.8.0", **manifest):
    """A release server that offers `version` (with the further `manifest` arguments, e.g.
    `notes`) and a signed package standing in for the next release of the program: started,
    it writes "started $0" into a marker file beside the program's copy, which is removed at
    the end."""
    with ReleaseServer() as server, SigningKey() as key, ProgramCopy() as copy:
        marker = copy.folder + "-marker"
        package = f"#!/bin/sh\necho \"started $0\" > '{marker}'\n".encode()
        server.routes["/pkg/tallyhall"] = package
        server.manifest(version, server.url("/pkg/tallyhall"), key.sign(package, version),
                        **manifest)
        env = update_env(server.host, key.public_key, server.ca_file)
        try:
            yield NextRelease(server, key, copy, package, marker, env)
        finally:
            if os.path.exists(marker):
                os.remove(marker)


def update_env(server_host, public_key, ca_file=None):
    """The environment that points the program's update check at a test server; without
    `ca_file` only the system's trust store counts (an empty SSL_CERT_FILE names none)."""
    return {"TALLYHALL_UPDATE_HOST": server_host, "TALLYHALL_UPDATE_PUBLIC_KEY": public_key,
            "SSL_CERT_FILE": ca_file or ""}


# -- the program's dialogs ---------------------------------------------------------------------

def _windows_named(p, pattern):
    return p.xdotool("search", "--onlyvisible", "--name", pattern, check=False).split()


def dialog(p, title):
    """The X window of the visible dialog with exactly this title, waiting for it."""
    pattern = "^" + re.escape(title) + "$"
    return harness.wait_for(lambda: _windows_named(p, pattern),
                            f"a dialog titled {title!r}")[-1]


def visible_titles(p):
    """The titles of every visible X window with a title."""
    titles = []
    for wid in _windows_named(p, "."):
        r = harness.run(["xdotool", "getwindowname", wid], env=p.env, check=False)
        if r.returncode == 0:
            titles.append(r.stdout.rstrip("\n"))
    return titles


def dialog_text(p, wid, complete=lambda text: True):
    """The dialog's message as the dialog shows it: its text is reached with Tab, selected
    with ctrl+a, copied, and read back from the clipboard; again until `complete` holds for it
    (a long text goes into the dialog in pieces)."""
    def copied():
        p.xdotool("windowfocus", "--sync", wid)
        p.xdotool("key", "--clearmodifiers", "Tab")
        time.sleep(0.2)  # the focus reaches the text (a copy that finds none is made again)
        p.xdotool("key", "--clearmodifiers", "ctrl+a")
        p.xdotool("key", "--clearmodifiers", "ctrl+c")
        # xclip waits for the clipboard's owner to answer: a bounded wait of its own.
        r = harness.run(["xclip", "-o", "-selection", "clipboard"], env=p.env, text=False,
                        check=False)
        text = r.stdout.decode() if r.returncode == 0 and r.stdout else None
        return text if text is not None and complete(text) else None
    return harness.wait_for(copied, "the dialog's whole text to reach the clipboard")


def _press(p, wid, key):
    p.xdotool("windowfocus", "--sync", wid)
    time.sleep(0.2)
    p.xdotool("key", "--clearmodifiers", key)


def answer(p, wid, yes):
    """Presses the dialog's Yes (its mnemonic) or closes it with Escape, which answers No."""
    _press(p, wid, "alt+y" if yes else "Escape")


def answer_ok_cancel(p, wid, ok):
    """Presses an OK/Cancel dialog's OK (its mnemonic) or closes it with Escape (Cancel)."""
    _press(p, wid, "alt+o" if ok else "Escape")


MAIN_ONLY = ["Tallyhall 0.7.0"]


def shown_windows(p):
    """The titles of the visible windows once the main page has given its window its title
    (polled: on a busy machine the page may not have done so yet); a dialog, which stays until
    it is answered, is among them."""
    harness.poll(lambda: visible_titles(p) == MAIN_ONLY, harness.STEP_LIMIT)
    return visible_titles(p)


def assert_starts_as_usual(test, p):
    """The main window answers and is the only window to be seen."""
    p.switch_to("main")
    test.assertEqual(p.invoke("is_sunday", {"date": "2026-12-13"}), True)
    test.assertEqual(shown_windows(p), MAIN_ONLY)


def wait_for_notice(p, text):
    """Waits until the update check's notice holding `text` is on standard error."""
    harness.wait_for(
        lambda: any(text in line for line in p.program_stderr().splitlines()
                    if line.startswith("tallyhall: update check: ")),
        f"an update notice with {text!r} on standard error")
