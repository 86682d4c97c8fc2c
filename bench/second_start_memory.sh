#!/usr/bin/env bash
# Memory of the main window's web process after relayed second-start messages of 4 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/second_start_memory/measure.py
