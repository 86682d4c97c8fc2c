"""Loading a sheet into the main window, to its final totals, beside a bare page.

The real program runs under Xvfb, driven through WebKitWebDriver (the harness of the UI
tests). A sheet of N punches is loaded through "load-file"; the time runs, in the page, from
just before the event is sent to the moment the table holds every row and, on the main page,
"total-total" shows the week's total. The baseline is the same program and the same shell
delivering the same row events to the benchmark's own page (bench/load_sheet/web), which has
the main page's markup and style sheet but only puts the rows into the table. Every load
starts from a freshly loaded page, so nothing a page remembers carries over between loads.
"""

import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "ui"))

from harness import Program, wait_for  # noqa: E402

SIZES = [int(n) for n in os.environ.get("LOAD_SIZES", "100,1000,2000").split(",")]
RUNS = int(os.environ.get("LOAD_RUNS", "21"))
# Targets for the main page against the baseline, and for its growth from 1,000 to 2,000.
TARGET_RATIO = 1.5
TARGET_GROWTH = 2.2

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
    # start-up loads nothing by itself.
    with open(os.path.join(p.documents, CONFIG, "cache.json"), "w") as f:
        f.write(cache_text())
    p.driver.get("tallyhall://localhost/" + page)
    ready = ("return document.getElementById('date-input')?.value !== ''" if page == "index.html"
             else "return window.benchReady === true")
    if not wait_for(lambda: p.driver.execute_script("return !!window.__tallyhall && "
                                                    "document.readyState === 'complete'") and
                    p.driver.execute_script(ready), timeout=30):
        raise RuntimeError(page + " did not finish starting")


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

    medians = {}
    with Program(documents=documents, binary=binary) as p:
        p.driver.set_script_timeout(600)
        p.switch_to("main")
        for n in SIZES:
            path = os.path.join(p.documents, TIMESHEETS, f"load-{n}.qmrk")
            one_load(p, "bench/bare_rows.html", path, n, totals[n])  # warm-up
            one_load(p, "index.html", path, n, totals[n])
            times = {"bare": [], "main": []}
            for _ in range(RUNS):
                times["bare"].append(one_load(p, "bench/bare_rows.html", path, n, totals[n]))
                times["main"].append(one_load(p, "index.html", path, n, totals[n]))
            medians[n] = {k: statistics.median(v) for k, v in times.items()}
            m = medians[n]
            target = f" (target <= {TARGET_RATIO})" if n >= 1000 else ""
            print(f"load of {n} punches to final totals, median of {RUNS}: main page "
                  f"{m['main']:.0f} ms, bare page {m['bare']:.0f} ms, ratio "
                  f"{m['main'] / m['bare']:.2f}{target}; runs: main {spread(times['main'])}, "
                  f"bare {spread(times['bare'])}", flush=True)
    if 1000 in medians and 2000 in medians:
        growth = medians[2000]["main"] / medians[1000]["main"]
        bare_growth = medians[2000]["bare"] / medians[1000]["bare"]
        print(f"growth from 1000 to 2000 punches: main page {growth:.2f} "
              f"(target <= {TARGET_GROWTH}), bare page {bare_growth:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
