"""Opening each prompt, from its open command to its page drawn, beside a bare WebKitGTK
window that opens the same page at the same size.

Both run under WebKitWebDriver (the harness of the UI tests), each on an Xvfb of its own, at
the same time, taking turns run by run. The program has its main window with the main page;
the bare program (bench/prompt_open/bare_prompt.cpp) has a main window with the main page as
well, from the same page table through the same scheme, and opens a window of the prompt's
size with the prompt's page when its main page posts it a message. Every view of both is
controlled by automation.

The time runs from the main page, just before it sends the open command (the program's
"open_settings" and the like; the bare program's message), to the prompt page's first
contentful paint: the first frame in which the page's text (its buttons and labels, all in its
markup) is painted, as the page's own Paint Timing entry gives it, read once it is there. Both
ends are page-side times on the wall clock (performance.timeOrigin plus the entry's time).
Each line also splits the time at the prompt page's navigation start: what comes before it is
the window and its view being made, and a web process being found for them; what comes after
is the page's own load and first paint.
"""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "ui"))

from harness import SETTLED_DOCUMENTS, Program, wait_for  # noqa: E402

RUNS = int(os.environ.get("PROMPT_RUNS", "9"))
TARGET_RATIO = 1.5
# Label, open command, page and inner size of each prompt (src/pages/window_commands.cpp).
PROMPTS = [
    ("settings", "open_settings", "settings.html", 540, 340),
    ("file_creation", "open_file_creation_prompt", "file_creation.html", 300, 210),
    ("modify_punch", "open_modify_punch", "modify_punch.html", 380, 400),
    ("sync_data", "open_sync_data", "sync_data.html", 320, 260),
    ("submit_sheet", "open_submit_sheet", "submit_sheet.html", 320, 280),
    ("missing_timesheets_prompt", "open_missing_timesheets_prompt", "missing_timesheets.html",
     320, 420),
]
ONLY = os.environ.get("PROMPT_LABELS")
if ONLY:
    PROMPTS = [p for p in PROMPTS if p[0] in ONLY.split(",")]
X, Y = 100, 50

# Gives [timeOrigin, navigation start, first contentful paint] of the current page once its
# first contentful paint has happened (at once if it has).
DRAWN = """
const done = arguments[arguments.length - 1];
new PerformanceObserver((list, observer) => {
  const paint = list.getEntriesByName('first-contentful-paint')[0];
  if (!paint) return;
  observer.disconnect();
  done([performance.timeOrigin, performance.getEntriesByType('navigation')[0].startTime,
        paint.startTime]);
}).observe({type: 'paint', buffered: true});
"""

PROGRAM_OPEN = """
const done = arguments[arguments.length - 1];
const started = performance.timeOrigin + performance.now();
import('/assets/shell.js')
  .then((s) => s.invoke(arguments[0], {x: arguments[1], y: arguments[2]}))
  .then(() => done(started), (reason) => done('failed: ' + reason));
"""

BARE_OPEN = """
const started = performance.timeOrigin + performance.now();
window.webkit.messageHandlers.open.postMessage(arguments[0]);
return started;
"""


class Side:
    """One of the two programs under WebDriver, with its main window's handle."""

    def __init__(self, session):
        self.p = session
        self.driver = session.driver
        wait_for(lambda: self.driver.execute_script("return document.readyState === 'complete'"),
                 "the main page to load")
        self.main = self.driver.current_window_handle

    def open_and_time(self, prompt):
        """Opens the prompt; gives (open to navigation start, open to drawn) in ms."""
        d = self.driver
        d.switch_to.window(self.main)
        before = set(d.window_handles)
        started = self.open(prompt)
        if not isinstance(started, (int, float)):
            raise RuntimeError(f"{prompt[0]}: {started}")
        new = wait_for(lambda: set(d.window_handles) - before, f"the window of {prompt[0]}")
        (handle,) = new
        d.switch_to.window(handle)
        origin, navigation, paint = d.execute_async_script(DRAWN)
        self.close(prompt, handle)
        wait_for(lambda: handle not in d.window_handles, f"the window of {prompt[0]} to close")
        d.switch_to.window(self.main)
        return origin + navigation - started, origin + paint - started


class ProgramSide(Side):
    def open(self, prompt):
        return self.driver.execute_async_script(PROGRAM_OPEN, prompt[1], X, Y)

    def close(self, prompt, handle):
        self.driver.switch_to.window(self.main)
        self.p.invoke("close_window", {"windowName": prompt[0]})


class BareSide(Side):
    def open(self, prompt):
        _, _, page, width, height = prompt
        return self.driver.execute_script(BARE_OPEN, f"{page} {width} {height} {X} {Y}")

    def close(self, prompt, handle):
        self.driver.close()


def load_average():
    return f"{os.getloadavg()[0]:.2f}"


def main():
    build = os.environ.get("BUILD", "build-bench")
    program = os.path.join(build, "tallyhall")
    bare = os.path.join(build, "bench", "prompt_bare_window")
    with Program(documents=SETTLED_DOCUMENTS, binary=program) as p, \
            Program(binary=bare, wait_for_page=False) as b:
        p.driver.set_script_timeout(60)
        b.driver.set_script_timeout(60)
        p.switch_to("main")
        sides = {"program": ProgramSide(p), "bare": BareSide(b)}
        for prompt in PROMPTS:
            for side in sides.values():  # warm-up
                side.open_and_time(prompt)
            load_before = load_average()
            times = {"program": [], "bare": []}
            for run in range(RUNS):
                for name in (("bare", "program") if run % 2 == 0 else ("program", "bare")):
                    times[name].append(sides[name].open_and_time(prompt))
            m = {name: (statistics.median(t[0] for t in runs),
                        statistics.median(t[1] for t in runs)) for name, runs in times.items()}
            print(f"open of prompt {prompt[0]} to its page drawn, median of {RUNS}: program "
                  f"{m['program'][1]:.0f} ms, bare window {m['bare'][1]:.0f} ms, ratio "
                  f"{m['program'][1] / m['bare'][1]:.2f} (target <= {TARGET_RATIO}); of which to "
                  f"the page's navigation start: program {m['program'][0]:.0f} ms, bare "
                  f"{m['bare'][0]:.0f} ms; runs: program "
                  f"{min(t[1] for t in times['program']):.0f} to "
                  f"{max(t[1] for t in times['program']):.0f} ms, bare "
                  f"{min(t[1] for t in times['bare']):.0f} to "
                  f"{max(t[1] for t in times['bare']):.0f} ms; load average {load_before} "
                  f"before, {load_average()} after", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
