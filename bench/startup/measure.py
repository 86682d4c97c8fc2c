"""Start-up time and resident memory of the program beside a bare WebKitGTK window.

Both run under one Xvfb with a HOME whose Documents folder holds a synced profile, so the
main page opens no prompt. Time: from just before the process starts to its load-finished
marker (TALLYHALL_TRACE_LOAD=1). Memory: the sum of VmRSS over the process and all its
descendants (the web and network processes), two seconds after load-finished.

The program's update check runs as it does at every start: `./dev bench` builds it to ask a
release server on 127.0.0.1 (TALLYHALL_UPDATE_HOST in the build's CMake cache), where this
script listens, takes the connection and never answers, so the check waits out its whole
time-out while the window loads.
"""

import json
import os
import re
import socket
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RUNS = int(os.environ.get("STARTUP_RUNS", "7"))


def tree(pid):
    found = [pid]
    i = 0
    while i < len(found):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == found[i]:
                        found.append(int(entry))
            except (OSError, ValueError, IndexError):
                pass
        i += 1
    return found


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def one_run(binary, env):
    start = time.time()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    loaded = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        line = proc.stderr.readline()
        if not line:
            break
        if line.startswith("tallyhall: load-finished main "):
            loaded = float(line.split()[-1])
            break
    if loaded is None:
        proc.kill()
        raise RuntimeError(f"{binary} did not report load-finished")
    time.sleep(2)
    memory = rss_kib(tree(proc.pid))
    for pid in reversed(tree(proc.pid)):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass
    proc.wait()
    proc.stderr.close()
    return (loaded - start) * 1000.0, memory


class SilentReleaseServer:
    """Listens where the build's update check asks, takes every connection and never says
    anything; `connections` counts what it took."""

    def __init__(self, build):
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            found = re.search(r"^TALLYHALL_UPDATE_HOST:STRING=127\.0\.0\.1:(\d+)$", f.read(), re.M)
        if not found:
            raise RuntimeError("the bench build's TALLYHALL_UPDATE_HOST is not 127.0.0.1:PORT; "
                               "configure it with ./dev bench")
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(("127.0.0.1", int(found.group(1))))
        self._listener.listen(64)
        self._held = []
        threading.Thread(target=self._take, daemon=True).start()

    def _take(self):
        while True:
            try:
                self._held.append(self._listener.accept()[0])
            except OSError:
                return

    @property
    def connections(self):
        return len(self._held)

    def close(self):
        self._listener.close()
        for c in self._held:
            c.close()


def main():
    build = os.environ.get("BUILD", "build-bench")
    release_server = SilentReleaseServer(build)
    program = os.path.join(build, "tallyhall")
    bare = os.path.join(build, "bench", "startup_bare_window")
    home = tempfile.mkdtemp(prefix="tallyhall-bench-")
    config = os.path.join(home, "Documents", "Quillmar", "tallyhall", "config")
    os.makedirs(config)
    os.makedirs(os.path.join(home, "Documents", "Quillmar", "tallyhall", "timesheets"))
    with open(os.path.join(config, "cache.json"), "w") as f:
        json.dump({"lastFile": "N/A", "nameLast": "Doe", "nameFirst": "Ann",
                   "email": "ann@example.com", "username": "ann", "weekEndDate": "N/A",
                   "autoTime": True, "debug": True}, f, separators=(",", ":"))
    for name in ("organizations.json", "categories.json"):
        with open(os.path.join(config, name), "w") as f:
            f.write('[["1","One"]]')
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)

    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                             "1920x1080x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = ":" + os.read(read_end, 16).decode().strip()
    os.close(read_end)
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "WEBKIT_INSPECTOR_SERVER")}
    env.update({"HOME": home, "DISPLAY": display, "XDG_RUNTIME_DIR": runtime,
                "NO_AT_BRIDGE": "1", "TALLYHALL_TRACE_LOAD": "1"})
    results = {"program": [], "bare": []}
    try:
        one_run(bare, env)  # warm the disk cache for both
        one_run(program, env)
        for _ in range(RUNS):
            results["bare"].append(one_run(bare, env))
            results["program"].append(one_run(program, env))
    finally:
        release_server.close()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)

    if release_server.connections < RUNS:
        raise RuntimeError(f"the update check connected {release_server.connections} times in "
                           f"{RUNS + 1} starts of the program")

    print(f"update check: {release_server.connections} connections to the silent release server, "
          f"none answered")

    def median(kind, i):
        return statistics.median(r[i] for r in results[kind])

    t_prog, t_bare = median("program", 0), median("bare", 0)
    m_prog, m_bare = median("program", 1), median("bare", 1)
    print(f"start-up to load-finished, median of {RUNS}: program {t_prog:.0f} ms, "
          f"bare window {t_bare:.0f} ms, ratio {t_prog / t_bare:.3f} (target <= 1.10)")
    print(f"resident memory of the process tree, median of {RUNS}: program {m_prog / 1024:.1f} MiB, "
          f"bare window {m_bare / 1024:.1f} MiB, ratio {m_prog / m_bare:.3f} (target <= 1.10)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
