"""Runs the probe under a file-size limit (ulimit -f 100, as a user's shell would set it) and
saves a sheet and a page file that are larger than the limit allows.

Each write must be answered with an error while the probe goes on (a write past the limit
would otherwise end it with SIGXFSZ), the old files must stay whole and no temporary file may
be left beside them; writes within the limit still work afterwards.
"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path


def main() -> int:
    probe = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as home:
        config = Path(home, "Documents", "Quillmar", "tallyhall", "config")
        timesheets = config.parent / "timesheets"
        config.mkdir(parents=True)
        timesheets.mkdir()
        sheet = timesheets / "week.qmrk"
        old_sheet = "a@example.org^Doe^Jane^2024-06-09^^^^\n" \
                    "2024-06-03^9:00 AM^10:30 AM^1:30^4711^DEV^ORG1^first\n"
        sheet.write_text(old_sheet)
        cache = config / "cache.json"
        old_cache = json.dumps({"lastFile": "week.qmrk", "nameLast": "Doe"})
        cache.write_text(old_cache)

        # About 200 KiB each: twice what the limit lets a file hold.
        rows = ["a@example.org^Doe^Jane^2024-06-09^^^^"] + \
               ["2024-06-03^9:00 AM^10:30 AM^1:30^4711^DEV^ORG1^" + "n" * 150] * 1300
        calls = [
            {"id": 1, "cmd": "write_to_file", "args": {"rows": rows, "filePath": str(sheet)}},
            {"id": 2, "op": "fs.writeTextFile",
             "args": {"path": str(cache), "contents": "x" * 200_000}},
            {"id": 3, "cmd": "write_to_file",
             "args": {"rows": rows[:2], "filePath": str(timesheets / "small.qmrk")}},
            {"id": 4, "cmd": "is_sunday", "args": {"date": "2024-06-09"}},
        ]
        env = {"HOME": home, "PATH": "/usr/bin:/bin"}
        run = subprocess.run(["/bin/bash", "-c", 'ulimit -f 100 && exec "$0"', probe],
                             input="".join(json.dumps(c) + "\n" for c in calls),
                             capture_output=True, text=True, timeout=60, env=env)
        answers = {}
        for line in run.stdout.splitlines():
            answer = json.loads(line)
            answers[answer.get("id")] = answer
        if run.returncode != 0:
            failures.append(f"the probe ended with {run.returncode}")
        for call_id, where in ((1, str(sheet)), (2, str(cache))):
            err = answers.get(call_id, {}).get("err", "")
            if where not in err or "File too large" not in err:
                failures.append(f"call {call_id} was answered {answers.get(call_id)}")
        if answers.get(3) != {"id": 3, "ok": None} or answers.get(4) != {"id": 4, "ok": True}:
            failures.append(f"later calls were answered {answers.get(3)}, {answers.get(4)}")
        if sheet.read_text() != old_sheet:
            failures.append("the old sheet was not kept whole")
        if cache.read_text() != old_cache:
            failures.append("the old cache.json was not kept whole")
        left = sorted(os.listdir(timesheets)) + sorted(os.listdir(config))
        if left != ["small.qmrk", "week.qmrk", "cache.json"]:
            failures.append(f"the folders hold {left}")
        if failures:
            print("\n".join(failures))
            print("--- stdout\n" + run.stdout + "--- stderr\n" + run.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
