#!/usr/bin/env bash
# Each prompt's open command to its page drawn, beside a bare WebKitGTK window that opens the
# same page at the same size, in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/prompt_open/measure.py
