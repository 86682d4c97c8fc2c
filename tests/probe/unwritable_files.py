"""Saves, as a user other than root, over files that the user may not write and through links
that cannot be followed, and checks that each save is refused and every file stays as it was.

Permission bits do not stop root, so when the suite runs as root the probe runs as "nobody"
(through runuser, or setpriv), in a home folder made for that user; any other user runs it
directly. Cases: a sheet and "cache.json" made read-only (mode 0444) in folders the user may
write, a sheet path that is a loop of links, and a link into a folder that the user may not
search. A writable sheet and list file beside them must still save.
"""
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIPPED = 77  # ctest's SKIP_RETURN_CODE for this test

OLD_SHEET = "a@example.org^Doe^Jane^2024-06-09^^^^\n" \
            "2024-06-03^9:00 AM^10:30 AM^1:30^4711^DEV^ORG1^sent\n"
NEW_ROWS = ["a@example.org^Doe^Jane^2024-06-09^^^^",
            "2024-06-04^1:00 PM^2:00 PM^1:00^^DEV^ORG1^changed"]
NEW_TEXT = '{"lastFile":"changed"}'


def other_user_prefix():
    """The command prefix that runs the probe as a user whom file modes bind, or a text that
    says why there is none."""
    if os.geteuid() != 0:
        return [], None
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        return None, "running as root, and there is no user 'nobody' to run the probe as"
    if shutil.which("runuser"):
        return ["runuser", "-u", "nobody", "--"], nobody
    if shutil.which("setpriv"):
        return ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                "--clear-groups", "--"], nobody
    return None, "running as root, and neither runuser nor setpriv is there to change user"


def snapshot(root):
    """Every entry under `root`: its kind, mode and bytes, or a link's text."""
    entries = {}
    for folder, names, files in os.walk(root):
        for name in names + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            if os.path.islink(path):
                entries[path] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[path] = ("folder", oct(info.st_mode & 0o7777))
            else:
                entries[path] = ("file", oct(info.st_mode & 0o7777), Path(path).read_bytes())
    return entries


def main() -> int:
    probe = sys.argv[1]
    prefix, user = other_user_prefix()
    if prefix is None:
        print("skipped:", user)
        return SKIPPED
    failures = []
    home = tempfile.mkdtemp(prefix="unwritable-")
    try:
        config = Path(home, "Documents", "Quillmar", "tallyhall", "config")
        timesheets = config.parent / "timesheets"
        locked = Path(home, "locked")
        config.mkdir(parents=True)
        timesheets.mkdir()
        locked.mkdir(mode=0o700)

        sent = timesheets / "sent.qmrk"
        sent.write_text(OLD_SHEET)
        cache = config / "cache.json"
        cache.write_text('{"lastFile":"sent.qmrk"}')
        loop = timesheets / "loop-a.qmrk"
        os.symlink("loop-b.qmrk", loop)
        os.symlink("loop-a.qmrk", timesheets / "loop-b.qmrk")
        through = timesheets / "through.qmrk"
        (locked / "week.qmrk").write_text(OLD_SHEET)
        os.symlink(str(locked / "week.qmrk"), through)
        open_sheet = timesheets / "open.qmrk"
        open_sheet.write_text(OLD_SHEET)
        organizations = config / "organizations.json"
        organizations.write_text('[["ORG1","North"]]')

        if user is not None:
            for folder, names, files in os.walk(home):
                for name in [folder] + [os.path.join(folder, n) for n in names + files]:
                    os.lchown(name, user.pw_uid, user.pw_gid)
        sent.chmod(0o444)
        cache.chmod(0o444)
        before = snapshot(home)
        locked.chmod(0o000)

        # (call, the path its answer must name, the reason it must give); None: it must save.
        cases = [
            ({"cmd": "write_to_file", "args": {"rows": NEW_ROWS, "filePath": str(sent)}},
             str(sent), "Permission denied"),
            ({"op": "fs.writeTextFile", "args": {"path": str(cache), "contents": NEW_TEXT}},
             str(cache), "Permission denied"),
            ({"cmd": "write_to_file", "args": {"rows": NEW_ROWS, "filePath": str(loop)}},
             str(loop), "Too many levels of symbolic links"),
            ({"cmd": "write_to_file", "args": {"rows": NEW_ROWS, "filePath": str(through)}},
             str(through), "Permission denied"),
            ({"cmd": "write_to_file", "args": {"rows": NEW_ROWS, "filePath": str(open_sheet)}},
             None, None),
            ({"op": "fs.writeTextFile",
              "args": {"path": str(organizations), "contents": NEW_TEXT}}, None, None),
        ]
        calls = "".join(json.dumps({"id": i, **call}) + "\n" for i, (call, _, _) in
                        enumerate(cases, 1))
        env = ["env", "-i", f"HOME={home}", "PATH=/usr/bin:/bin"]
        run = subprocess.run(prefix + env + [probe], input=calls, capture_output=True,
                             text=True, timeout=60)
        locked.chmod(0o700)
        answers = {}
        for line in run.stdout.splitlines():
            answer = json.loads(line)
            answers[answer.get("id")] = answer
        if run.returncode != 0:
            failures.append(f"the probe ended with {run.returncode}")
        for i, (call, named, reason) in enumerate(cases, 1):
            answer = answers.get(i)
            if named is None:
                if answer != {"id": i, "ok": None}:
                    failures.append(f"the writable file of call {i} did not save: {answer}")
            elif not (isinstance(answer, dict) and isinstance(answer.get("err"), str)
                      and named in answer["err"] and reason in answer["err"]):
                failures.append(f"call {i} must be refused naming {named} and {reason!r}, "
                                f"was answered {answer}")

        after = snapshot(home)
        if open_sheet.read_text() != "\n".join(NEW_ROWS) + "\n":
            failures.append("the writable sheet does not hold the new lines")
        if organizations.read_text() != NEW_TEXT:
            failures.append("the writable list file does not hold the new text")
        for changed in (str(open_sheet), str(organizations)):
            before.pop(changed)
            after.pop(changed, None)
        if after != before:
            for path in sorted(set(before) | set(after)):
                if before.get(path) != after.get(path):
                    failures.append(f"{path} was {before.get(path)}, is {after.get(path)}")
        if failures:
            print("\n".join(failures))
            print("--- stdout\n" + run.stdout + "--- stderr\n" + run.stderr)
            return 1
    finally:
        Path(home, "locked").chmod(0o700)
        shutil.rmtree(home)
    return 0


if __name__ == "__main__":
    sys.exit(main())
