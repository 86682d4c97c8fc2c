"""Loading a sheet into the main window, to its final totals, beside a bare page.

The real program runs under Xvfb, driven through WebKitWebDriver (the harness of the UI
tests). A sheet of N punches is loaded through "load-file"; the time runs, in the page, from
just before the event is sent to the moment the table holds every row and, on the main page,
"total-total" shows the week's total. The baseline is the same program and the same shell
delivering the same row events to the benchmark's own page (bench/load_sheet/web), which has
the main page's markup and style sheet but only puts the rows into the table. Every load
starts from a freshly loaded page, so nothing a page remembers carries over between loads.

The two pages take turns run by run, each starting the other half of the runs, and every size
reports the medians, their ratio and the machine's load average; the growth lines compare how
each page's time grows from one size to the next and over the whole range.
"""

import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "ui"))

from harness import Program, wait_for  # noqa: E402

SIZES = [int(n) for n in os.environ.get("LOAD_SIZES", "150,600,2000,5000,20000").split(",")]
# Runs per size: the small sheets load in a few milliseconds, where one run's noise weighs the
# most, and cost little; a run of 20,000 punches takes seconds, most of them the layout of the
# whole table after the measured load. LOAD_RUNS sets one number for every size.
DEFAULT_RUNS = {150: 21, 600: 21, 2000: 9, 5000: 7}
RUNS = os.environ.get("LOAD_RUNS")


def runs_for(n):
    return int(RUNS) if RUNS else DEFAULT_RUNS.get(n, 5)


# The target for the main page against the baseline at every size; its growth from size to
# size must be no worse than the baseline's.
TARGET_RATIO = 1.5

CONFIG = "Quillmar/tallyhall/config/"
TIMESHEETS = "Quillmar/tallyhall/timesheets/"
# Week ending Sunday 9 June 2024, Monday first.
DATES = [f"2024-06-0{day}" for day in range(3, 10)]


def cache_text():
    return json.dumps({"lastFile": "N/A", "nameLast": "Doe", "nameFirst": "Ann",
                       "email": "ann@example.com", "username": "ann",
                       "weekEndDate": "2024-06-09", "autoTime": False, "debug": True},
                      separators=(",", ":"))


def twelve_hour(minutes):
    hour, minute = divmod(minutes, 60)
    return f"{(hour + 11) % 12 + 1}:{minute:02d} {'AM' if hour < 12 else 'PM'}"


def sheet(punches):
    """The sheet file's text and the week's total that the main page must end on."""
    lines = ["ann@example.com^Doe^Ann^2024-06-09^^^^"]
    week = 0
    for i in range(punches):
        start = 6 * 60 + (i % 48) * 15
        length = 15 * (1 + i % 6)
        week += length
        lines.append("^".join([
            DATES[i % 7], twelve_hour(start), twelve_hour(start + length),
            f"{length // 60}:{length % 60:02d}", str(4000 + i % 997), "CAT-1", "ORG-N",
            "reviewed the ticket backlog" if i % 3 else ""]))
    return "\n".join(lines) + "\n", f"{week // 60}:{week % 60:02d}"


# Runs in the page: counts the rows that reach the table and settles when all have arrived
# (and, on the main page, the week's total reads as expected), timed with the page's clock.
LOAD = """
const [path, punches, weekTotal, done] = arguments;
(async () => {
  const s = await import('/assets/shell.js');
  const body = document.querySelector('#punchTable tbody');
  const total = document.getElementById('total-total');
  let added = 0;
  let start = 0;
  const check = (records) => {
    for (const r of records) {
      for (const node of r.addedNodes) if (node.nodeName === 'TR') added += 1;
    }
    if (added >= punches && (weekTotal === null || total.textContent === weekTotal)) {
      observer.disconnect();
      done(performance.now() - start);
    }
  };
  const observer = new MutationObserver(check);
  observer.observe(body, {childList: true});
  observer.observe(total, {childList: true, characterData: true, subtree: true});
  start = performance.now();
  await s.event.emit('load-file', {path});
})().catch((reason) => done('failed: ' + reason));
"""


def open_page(p, page):
    # A fresh page each time, and a cache that names no last sheet, so the main page's
    # start-up loads nothing by itself. The page before is left first: the main page's load
    # ends with rewrites of the cache after the measured time, and one that came after the
    # cache written here would name the last sheet again.
    p.driver.get("about:blank")
    with open(os.path.join(p.documents, CONFIG, "cache.json"), "w") as f:
        f.write(cache_text())
    p.driver.get("tallyhall://localhost/" + page)
    ready = ("return document.getElementById('date-input')?.value !== ''" if page == "index.html"
             else "return window.benchReady === true")
    wait_for(lambda: p.driver.execute_script("return !!window.__tallyhall && "
                                             "document.readyState === 'complete'") and
             p.driver.execute_script(ready), page + " to finish starting")


def one_load(p, page, path, punches, week_total):
    open_page(p, page)
    elapsed = p.driver.execute_async_script(LOAD, path, punches,
                                            week_total if page == "index.html" else None)
    if not isinstance(elapsed, (int, float)):
        raise RuntimeError(f"{page}: {elapsed}")
    rows = p.driver.execute_script("return document.querySelectorAll('#punchTable tbody tr')"
                                   ".length")
    if rows != punches:
        raise RuntimeError(f"{page}: {rows} rows for a sheet of {punches}")
    return elapsed


def spread(runs):
    return f"{min(runs):.0f} to {max(runs):.0f} ms"


def load_average():
    return f"{os.getloadavg()[0]:.2f}"


def main():
    binary = os.path.join(os.environ.get("BUILD", "build-bench"), "tallyhall")
    documents = {
        CONFIG + "cache.json": cache_text(),
        CONFIG + "organizations.json": '[["ORG-N","North"]]',
        CONFIG + "categories.json": '[["CAT-1","Support"]]',
    }
    totals = {}
    for n in SIZES:
        text, totals[n] = sheet(n)
        documents[TIMESHEETS + f"load-{n}.qmrk"] = text

    pages = {"bare": "bench/bare_rows.html", "main": "index.html"}
    medians = {}
    with Program(documents=documents, binary=binary) as p:
        p.driver.set_script_timeout(600)
        p.switch_to("main")
        for n in SIZES:
            path = os.path.join(p.documents, TIMESHEETS, f"load-{n}.qmrk")
            for page in pages.values():  # warm-up
                one_load(p, page, path, n, totals[n])
            runs = runs_for(n)
            load_before = load_average()
            times = {"bare": [], "main": []}
            for run in range(runs):
                for name in (("bare", "main") if run % 2 == 0 else ("main", "bare")):
                    times[name].append(one_load(p, pages[name], path, n, totals[n]))
            medians[n] = {k: statistics.median(v) for k, v in times.items()}
            m = medians[n]
            print(f"load of {n} punches to final totals, median of {runs}: main page "
                  f"{m['main']:.0f} ms, bare page {m['bare']:.0f} ms, ratio "
                  f"{m['main'] / m['bare']:.2f} (target <= {TARGET_RATIO}); runs: main "
                  f"{spread(times['main'])}, bare {spread(times['bare'])}; load average "
                  f"{load_before} before, {load_average()} after", flush=True)
    # From size to size for the record; the target is on the whole range, where one size's
    # noise weighs least.
    steps = list(zip(SIZES, SIZES[1:]))
    if len(SIZES) > 2:
        steps.append((SIZES[0], SIZES[-1]))
    for a, b in steps:
        growth = {k: medians[b][k] / medians[a][k] for k in ("main", "bare")}
        target = " (target: main no more than bare)" if (a, b) == (SIZES[0], SIZES[-1]) else ""
        print(f"growth from {a} to {b} punches: main page {growth['main']:.2f}, bare page "
              f"{growth['bare']:.2f}{target}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
