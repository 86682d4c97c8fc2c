#!/usr/bin/env python3
"""Runs the probe many times at once, each run one task command, and counts how each ended.

    bench/probe_runs.py [PROBE] [--runs N] [--parallel P]

PROBE defaults to build/tallyhall-probe. Each run gets a fresh HOME, sends one
"open_settings" (a task: the window is opened on a worker, the answer comes from there) and
closes its input, and must print the window line and the answer and exit with 0 within 30
seconds. This is the check for the order in which the shell and its tasks end: a shell that
went before its task had finished handing over its answer crashed or hung about once in 600
runs. Not part of ./dev test: it takes a minute or two of the whole machine.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile
import time

CALL = '{"id": 1, "cmd": "open_settings", "args": {"x": 10, "y": 20}}\n'


def one_run(probe):
    with tempfile.TemporaryDirectory() as home:
        try:
            run = subprocess.run([probe], input=CALL, capture_output=True, text=True, timeout=30,
                                 env={"HOME": home, "PATH": "/usr/bin:/bin"})
        except subprocess.TimeoutExpired:
            return "hung"
        if run.returncode != 0:
            return f"exit {run.returncode}"
        lines = [json.loads(line) for line in run.stdout.splitlines()]
        if len(lines) != 2 or lines[0].get("window") != "opened" or lines[1] != {"id": 1, "ok": None}:
            return "wrong output"
        return "exit 0"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("probe", nargs="?", default="build/tallyhall-probe")
    parser.add_argument("--runs", type=int, default=2000)
    parser.add_argument("--parallel", type=int, default=16)
    args = parser.parse_args()
    if not os.access(args.probe, os.X_OK):
        print(f"no probe at {args.probe}; build it with ./dev build", file=sys.stderr)
        return 2
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(args.parallel) as pool:
        outcomes = collections.Counter(pool.map(lambda _: one_run(args.probe), range(args.runs)))
    seconds = time.monotonic() - start
    print(f"{args.runs} runs, {args.parallel} at a time, {seconds:.1f} s: " +
          ", ".join(f"{n} {outcome}" for outcome, n in sorted(outcomes.items())))
    return 0 if outcomes == {"exit 0": args.runs} else 1


if __name__ == "__main__":
    sys.exit(main())
