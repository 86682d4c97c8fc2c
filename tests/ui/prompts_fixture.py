"""What the prompt pages ask of the shell, and the native dialogs they show, for the UI tests
of the menu, the new-file prompt and the modify prompt.

A `Trace` records, in a prompt's page, every call that the page sends to the shell (commands,
events, dialogs) in the order sent. Each call is forwarded to the main window's page as the
event "ui-test-trace" before the call itself goes out, so the record outlives a prompt that
closes itself: "unlock-controls" is seen before "close_window" exactly when the page sent them
in that order.
"""

import json
import subprocess
import time

import harness

QUESTION_TITLE = "Quillmar Tallyhall"  # the shell titles its questions with the program's name
OPEN_TITLE = "Open File"

_LISTEN_IN_MAIN = """
window.__traces = window.__traces || {};
if (!window.__tracing) {
  window.__tracing = true;
  s.event.listen('ui-test-trace', (e) => { window.__traces[e.payload.label] = e.payload.calls; });
}
"""

# Runs in the prompt's page. The forwarded copy goes out through the page's own shell object,
# so it passes the same invoke key; the wrapper lets its own trace events through untouched.
_RECORD_IN_PROMPT = """
const shell = window.__tallyhall;
const channel = window.webkit.messageHandlers.tallyhall;
const send = channel.postMessage.bind(channel);
const calls = [];
channel.postMessage = (text) => {
  const m = JSON.parse(text);
  if (m.op === 'event.emit' && m.args.event === 'ui-test-trace') return send(text);
  let name = m.cmd !== undefined ? m.cmd : m.op;
  if (m.op === 'event.emit') name = 'emit ' + m.args.event;
  if (m.op === 'dialog.confirm') name = 'confirm ' + m.args.message;
  if (m.cmd === 'is_sunday' || m.cmd === 'is_within_period') name += ' ' + m.args.date;
  calls.push(name);
  shell.op('event.emit', {event: 'ui-test-trace', payload: {label: shell.label, calls}});
  send(text);
};
"""

# Reads of files and folders, and the position questions before an opening, say nothing about
# what a prompt did; the tests compare the rest.
_QUIET = ("fs.", "path.", "app.", "get_window_position")


class Trace:
    def __init__(self, program):
        self.p = program
        program.switch_to("main")
        program.call_async(_LISTEN_IN_MAIN)

    def record(self, label):
        """Starts recording in the prompt's page (which becomes the current window)."""
        self.p.switch_to(label)
        self.p.call_async(_RECORD_IN_PROMPT)

    def calls(self, label, ignore=()):
        """The calls that the prompt sent since `record`, without reads and position questions,
        and without the names in `ignore`."""
        self.p.switch_to("main")
        calls = self.p.driver.execute_script("return window.__traces[arguments[0]] || []", label)
        return [c for c in calls if not c.startswith(_QUIET) and c not in ignore]

    def wait_calls(self, label, expected, ignore=()):
        harness.wait_for(lambda: self.calls(label, ignore) == expected,
                         lambda: f"{label} to send {expected}; it sent {self.calls(label, ignore)}")


def _find(program, title):
    found = program.xdotool("search", "--onlyvisible", "--name", "^" + title + "$",
                            check=False).split()
    return found[-1] if found else None


def dialog_shown(program, title=QUESTION_TITLE):
    return harness.wait_for(lambda: _find(program, title), f"a dialog titled {title!r}")


def no_dialog(program, title=QUESTION_TITLE):
    return _find(program, title) is None


def _press(program, wid, key):
    program.xdotool("windowfocus", "--sync", wid)
    program.xdotool("key", "--clearmodifiers", key)


def answer_question(program, ok):
    """Answers the OK/Cancel question with OK's mnemonic or with Escape (Cancel). A question
    whose OK loses the user's work takes Return as Cancel."""
    wid = dialog_shown(program)
    _press(program, wid, "alt+o" if ok else "Escape")
    harness.wait_for(lambda: no_dialog(program), "the question to go")


def until_dialog_goes(program, title, what, attempt, patience=1.0):
    """Makes `attempt` (given the dialog's window) until the dialog titled `title` has gone: a
    key pressed while the dialog is still starting up can be lost. Each try waits for the
    dialog to go twice as long as the one before, so a slow machine is given the time it
    needs and a fast one is not held up; all tries end at one deadline."""
    deadline = harness.Deadline(what)
    while True:
        wid = _find(program, title)
        if wid is None:
            return
        try:
            attempt(wid)
        except subprocess.CalledProcessError:
            pass  # the dialog went while the keys were on their way
        if harness.poll(lambda: no_dialog(program, title), patience):
            return
        deadline.check()
        patience *= 2


def pick_file(program, path):
    """Types the path into the open-file dialog and opens it."""
    dialog_shown(program, OPEN_TITLE)

    def type_path(wid):
        # Pauses for the location entry to open and for its completion to settle; a try
        # that is lost all the same is made again.
        _press(program, wid, "ctrl+l")
        time.sleep(0.5)
        program.xdotool("key", "--clearmodifiers", "ctrl+a")
        program.xdotool("type", "--delay", "20", path)
        time.sleep(0.5)
        program.xdotool("key", "Return")
    until_dialog_goes(program, OPEN_TITLE, "the open-file dialog to take " + path, type_path)


def cancel_file_dialog(program):
    dialog_shown(program, OPEN_TITLE)
    until_dialog_goes(program, OPEN_TITLE, "the open-file dialog to close on Escape",
                      lambda wid: _press(program, wid, "Escape"))


def date_value(program, label):
    program.switch_to(label)
    return program.driver.execute_script("return document.getElementById('date-input').value")


def new_file_prompt(program):
    """Waits for the new-file prompt to finish its start-up, which ends by filling in the coming
    Sunday; gives that date."""
    program.switch_to("file_creation")
    return harness.wait_for(lambda: date_value(program, "file_creation"),
                            "the new-file prompt to fill in its date")


def set_date(program, label, value):
    """Puts a date into the page's date field the way the picker does: value, then "change"."""
    program.switch_to(label)
    program.driver.execute_script(
        "const d = document.getElementById('date-input'); d.value = arguments[0];"
        "d.dispatchEvent(new Event('change', {bubbles: true}));", value)


def new_sheet_from_menu(program, sunday):
    """Menu, New File, the given Sunday, Confirm: waits until the new-file prompt and the menu
    have closed."""
    program.switch_to("main")
    click(program, "main", "button-settings")
    click(program, "settings", "button-new-file")
    new_file_prompt(program)
    set_date(program, "file_creation", sunday)
    click(program, "file_creation", "button-confirm")
    program.wait_until_closed("file_creation")
    program.wait_until_closed("settings")


def message(program, label):
    """The prompt's message label text when it is shown, else None."""
    program.switch_to(label)
    return program.driver.execute_script(
        "const m = document.getElementById('error-msg');"
        "return m.classList.contains('hidden') ? null : m.textContent;")


def click(program, label, element_id):
    from selenium.webdriver.common.by import By
    program.switch_to(label)
    program.driver.find_element(By.ID, element_id).click()


def record_events(program, *names):
    """Records in the main window's page every delivery of the named events, in order."""
    program.switch_to("main")
    program.call_async("window.__events = window.__events || [];" + "".join(
        f"s.event.listen({json.dumps(n)}, (e) => window.__events.push([{json.dumps(n)},"
        " e.payload === undefined ? null : e.payload]));" for n in names))


def recorded_events(program):
    program.switch_to("main")
    return program.driver.execute_script("return window.__events")


def record_console(program, label):
    """Records the page's console lines, its own traces, from now on."""
    program.switch_to(label)
    program.driver.execute_script("""
        window.__console = [];
        for (const level of ['log', 'error']) {
          const write = console[level].bind(console);
          console[level] = (...parts) => { window.__console.push(parts.join(' ')); write(...parts); };
        }""")


def wait_console(program, label, line):
    """Waits until the page has written the line to its console."""
    def written():
        program.switch_to(label)
        return line in program.driver.execute_script("return window.__console")
    harness.wait_for(written, f"{label} to write {line!r} to its console")

