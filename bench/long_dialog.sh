#!/usr/bin/env bash
# The main window's slowest answer while the update offer's dialog fills with long release
# notes, against its slowest answer while an offer with a short note comes up, in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/long_dialog/measure.py
