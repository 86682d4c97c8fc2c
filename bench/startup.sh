#!/usr/bin/env bash
# Whole-process start-up: time to the main page's load-finished and resident memory of the
# program with its web processes, each beside a bare WebKitGTK window loading the same page.
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/startup/measure.py
