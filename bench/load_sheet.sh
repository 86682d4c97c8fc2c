#!/usr/bin/env bash
# Loading sheets of 150, 600, 2,000, 5,000 and 20,000 punches into the main window, to the
# final totals, beside the same shell feeding a bare page that only puts the rows into the table.
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 bench/load_sheet/measure.py
