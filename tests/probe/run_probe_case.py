"""Runs the probe on one case file and compares its standard output line by line.

A case file holds the probe's input lines, each followed by the lines expected for it, marked
"> " for input and "< " for expected output. "$DIR" stands for a fresh temporary folder, and a
"= name: text" line writes a fixture file into it before the probe starts (the text is a JSON
string). An expected answer {"id": N, "err": "IGNORED"} matches any error answer of that call.
"""
import json
import subprocess
import sys
import tempfile
from pathlib import Path


def same_line(got, expected) -> bool:
    if isinstance(expected, dict) and expected.get("err") == "IGNORED":
        return isinstance(got, dict) and got.get("id") == expected.get("id") and \
            isinstance(got.get("err"), str) and "ok" not in got
    return got == expected


def main() -> int:
    probe, case = sys.argv[1], Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as tmp:
        inputs, expected = [], []
        for raw in case.read_text(encoding="utf-8").splitlines():
            line = raw.replace("$DIR", tmp)
            if line.startswith("> "):
                inputs.append(line[2:])
            elif line.startswith("< "):
                expected.append(line[2:])
            elif line.startswith("= "):
                name, _, text = line[2:].partition(": ")
                Path(tmp, name).write_bytes(json.loads(text).encode("utf-8"))
        env = {"HOME": tmp, "PATH": "/usr/bin:/bin"}
        run = subprocess.run([probe], input="\n".join(inputs) + "\n", capture_output=True,
                             text=True, timeout=60, env=env)
        got = run.stdout.splitlines()
        # Compare as JSON, so that key order inside payloads is not what decides.
        ok = run.returncode == 0 and len(got) == len(expected) and all(
            same_line(json.loads(g), json.loads(e)) for g, e in zip(got, expected))
        if not ok:
            print("probe exit code:", run.returncode)
            print("--- expected\n" + "\n".join(expected))
            print("--- got\n" + "\n".join(got))
            print("--- stderr\n" + run.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
